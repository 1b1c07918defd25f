// zel's buffers that bound its memory, each walked across by every size
// around it: the piece and chunk that readEntry reads a payload through,
// the buffer a packing worker keeps its stream in, and the row that zel list
// formats in place. These buffers are std::vector allocations of exactly
// their size, so in the sanitize build AddressSanitizer's redzone right
// behind each one stands where a guard page would: a read or write one byte
// past it ends the run. The same sweeps run in the release build, where
// they check the bytes and the verdicts.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/format.h"
#include "platform/files.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_run.h"
#include "tests/support/zel_writer.h"
#include "core/archive_file.h"
#include "core/payload.h"
#include "zel/commands.h"

namespace {

// Every size this far on either side of a buffer's size is walked.
constexpr uint32_t ENTRY_AROUND = 64;
// The multiples of a buffer's size walked across: its first end, and the
// end of a second use of the same buffer.
constexpr uint32_t CROSSINGS = 2;
// zel packs with a 1,024-byte window: 2^10.
constexpr int WINDOW_BITS = 10;
constexpr int MEMORY_LEVEL = 8;

// Noise with a run of text now and then (16 of every 64 bytes): deflate
// finds matches and builds Huffman codes, and the stream stays nearly as
// long as the bytes, so that its size tracks theirs.
Bytes noiseAndText(size_t size, uint32_t seed) {
    static constexpr char WORDS[] = "the entry is read a piece at a time and handed on in chunks ";
    std::mt19937 random(seed);
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = i % 64 < 48 ? uint8_t(random()) : uint8_t(WORDS[(i / 64 * 7 + i % 64) % (sizeof WORDS - 1)]);
    return out;
}

Bytes noise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (uint8_t& b : out) b = uint8_t(random());
    return out;
}

// Every size within around of each multiple of size, up to crossings.
std::set<uint32_t> sizesAcross(uint32_t size, uint32_t around, uint32_t crossings) {
    std::set<uint32_t> sizes;
    for (uint32_t k = 1; k <= crossings; ++k)
        for (uint32_t n = k * size - around; n <= k * size + around; ++n) sizes.insert(n);
    return sizes;
}

// zlib streams of every prefix of input from start on: deflate runs once up
// to start, and each stream copies that state and adds only its tail.
struct PrefixStreams {
    const Bytes* input;
    size_t start;
    z_stream head;
    Bytes headOut;
};

void beginPrefixStreams(PrefixStreams* s, const Bytes& input, size_t start) {
    s->input = &input;
    s->start = start;
    s->head = z_stream{};
    ASSERT_EQ(deflateInit2(&s->head, 6, Z_DEFLATED, WINDOW_BITS, MEMORY_LEVEL, Z_DEFAULT_STRATEGY), Z_OK);
    s->headOut.resize(deflateBound(&s->head, uLong(start)));
    s->head.next_in = const_cast<Bytef*>(input.data());
    s->head.avail_in = uInt(start);
    s->head.next_out = s->headOut.data();
    s->head.avail_out = uInt(s->headOut.size());
    ASSERT_EQ(deflate(&s->head, Z_NO_FLUSH), Z_OK);
    ASSERT_EQ(s->head.avail_in, 0u);
    s->headOut.resize(s->headOut.size() - s->head.avail_out);
}

void endPrefixStreams(PrefixStreams* s) { deflateEnd(&s->head); }

// A compressed payload: the zero prefix, then the stream of input's first
// size bytes, whose tail past start is packed at tailLevel.
Bytes prefixPayload(PrefixStreams* s, size_t size, int tailLevel) {
    z_stream z{};
    if (deflateCopy(&z, &s->head) != Z_OK) return {};
    Bytes out(PAYLOAD_PREFIX_SIZE, 0);
    out.insert(out.end(), s->headOut.begin(), s->headOut.end());
    const size_t at = out.size();
    out.resize(at + deflateBound(&z, uLong(size)) + 1024);
    z.next_out = out.data() + at;
    z.avail_out = uInt(out.size() - at);
    if (tailLevel != 6 && deflateParams(&z, tailLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        deflateEnd(&z);
        return {};
    }
    z.next_in = const_cast<Bytef*>(s->input->data() + s->start);
    z.avail_in = uInt(size - s->start);
    const int status = deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return status == Z_STREAM_END ? out : Bytes{};
}

// A file that readEntry reads records of, written anew for each payload.
struct PayloadFile {
    std::string path;
    ZelArchive archive;
};

void openPayload(PayloadFile* f, const Bytes& bytes) {
    writeFileBytes(f->path, bytes);
    f->archive.path = f->path;
    f->archive.file = openRegularFile(f->path.c_str());
    ASSERT_NE(f->archive.file, nullptr);
    f->archive.fileSize = fileSize(f->archive.file);
}

void closePayload(PayloadFile* f) {
    closeFile(f->archive.file);
    f->archive.file = nullptr;
}

bool collect(void* context, const uint8_t* bytes, uint32_t length) {
    Bytes* out = static_cast<Bytes*>(context);
    out->insert(out->end(), bytes, bytes + length);
    return true;
}

struct Delivered {
    PayloadReport report;
    Bytes bytes;
};

Delivered readRecord(const PayloadFile& f, const DirectoryRecord& record, EntryBuffers* buffers,
                     bool strict) {
    Delivered d{{}, {}};
    d.report = readEntry(f.archive, record, buffers, EntrySink{collect, &d.bytes}, strict);
    return d;
}

DirectoryRecord recordOf(uint32_t unpackedSize, uint32_t storedSize) {
    DirectoryRecord r{};
    r.name[0] = 'e';
    r.unpackedSize = unpackedSize;
    r.storedSize = storedSize;
    r.offset = 0;
    return r;
}

// True when got holds exactly input's first size bytes.
bool samePrefix(const Bytes& got, const Bytes& input, size_t size) {
    return got.size() == size && std::memcmp(got.data(), input.data(), size) == 0;
}

const char* mode(bool strict) { return strict ? "strict" : "plain"; }

class EntrySizes : public ::testing::Test {
protected:
    void SetUp() override { folder = makeScratchFolder(); }
    void TearDown() override { removeTree(folder); }
    std::string folder;
};

// Stored payloads of every size across the piece and the chunk (equal
// today: one walk crosses both), as a slice of one file of noise and text.
TEST_F(EntrySizes, StoredPayloadsAcrossThePiece) {
    std::set<uint32_t> sizes = sizesAcross(ENTRY_PIECE_SIZE, ENTRY_AROUND, CROSSINGS);
    const std::set<uint32_t> chunkSizes = sizesAcross(ENTRY_CHUNK_SIZE, ENTRY_AROUND, CROSSINGS);
    sizes.insert(chunkSizes.begin(), chunkSizes.end());
    const Bytes input = noiseAndText(*sizes.rbegin(), 1);
    PayloadFile f{folder + "/stored", {}};
    openPayload(&f, input);
    EntryBuffers buffers;
    for (const bool strict : {false, true})
        for (const uint32_t size : sizes) {
            const Delivered d = readRecord(f, recordOf(0, size), &buffers, strict);
            ASSERT_EQ(d.report.fault, FAULT_NONE) << size << " " << mode(strict) << ": " << d.report.detail;
            ASSERT_TRUE(samePrefix(d.bytes, input, size)) << size << " " << mode(strict);
        }
    closePayload(&f);
}

// Compressed entries of every unpacked size across the chunk, once and
// twice over; then the same streams under a record that claims one byte
// fewer (the stream overruns the claim) or one more (it ends short). The
// verdict for a wrong claim is the same at every size, and no byte past
// the claim ever reaches the sink.
TEST_F(EntrySizes, CompressedEntriesAcrossTheChunk) {
    const Bytes input = noiseAndText(CROSSINGS * ENTRY_CHUNK_SIZE + ENTRY_AROUND, 2);
    PayloadFile f{folder + "/compressed", {}};
    EntryBuffers buffers;
    // The claim that was one off, and the fault each such claim gave first.
    std::map<std::pair<int32_t, bool>, int32_t> wrongClaimFault;
    for (uint32_t k = 1; k <= CROSSINGS; ++k) {
        PrefixStreams streams{};
        beginPrefixStreams(&streams, input, k * ENTRY_CHUNK_SIZE - 4 * ENTRY_AROUND);
        for (uint32_t size = k * ENTRY_CHUNK_SIZE - ENTRY_AROUND;
             size <= k * ENTRY_CHUNK_SIZE + ENTRY_AROUND; ++size) {
            const Bytes payload = prefixPayload(&streams, size, 6);
            ASSERT_FALSE(payload.empty()) << size;
            openPayload(&f, payload);
            for (const bool strict : {false, true}) {
                const Delivered d =
                    readRecord(f, recordOf(size, uint32_t(payload.size())), &buffers, strict);
                ASSERT_EQ(d.report.fault, FAULT_NONE) << size << " " << mode(strict) << ": " << d.report.detail;
                ASSERT_TRUE(samePrefix(d.bytes, input, size)) << size << " " << mode(strict);
                for (const int32_t off : {-1, 1}) {
                    const uint32_t claim = size + off;
                    const Delivered w =
                        readRecord(f, recordOf(claim, uint32_t(payload.size())), &buffers, strict);
                    EXPECT_EQ(w.report.fault, FAULT_SIZE)
                        << size << " claimed as " << claim << " " << mode(strict) << ": " << w.report.detail;
                    auto [first, fresh] = wrongClaimFault.emplace(std::make_pair(off, strict), w.report.fault);
                    EXPECT_EQ(w.report.fault, first->second) << size << " claimed as " << claim << " " << mode(strict);
                    ASSERT_LE(w.bytes.size(), claim) << size << " " << mode(strict);
                    ASSERT_TRUE(samePrefix(w.bytes, input, w.bytes.size())) << size << " " << mode(strict);
                }
            }
            closePayload(&f);
        }
        endPrefixStreams(&streams);
    }
}

// Compressed payloads of every size across the piece, once and twice over:
// the stream's last bytes and its trailer fall at every place around a
// piece's end. Each payload size is found among nearby unpacked sizes, the
// tail packed at level 6 or 1, or stored (level 0), whose size grows by one
// with each byte, where neither hits it.
TEST_F(EntrySizes, CompressedPayloadsAcrossThePiece) {
    const Bytes input = noiseAndText(2 * CROSSINGS * ENTRY_PIECE_SIZE, 3);
    PayloadFile f{folder + "/pieces", {}};
    EntryBuffers buffers;
    for (uint32_t k = 1; k <= CROSSINGS; ++k) {
        const uint32_t lowest = k * ENTRY_PIECE_SIZE - ENTRY_AROUND;
        const uint32_t highest = k * ENTRY_PIECE_SIZE + ENTRY_AROUND;
        // The stream of noise and text is a little shorter than its bytes:
        // its share at the lowest size tells where to begin.
        const Bytes estimate = zlibCompress(Bytes(input.begin(), input.begin() + lowest), 6,
                                            WINDOW_BITS, Z_DEFAULT_STRATEGY, MEMORY_LEVEL);
        const double ratio = double(PAYLOAD_PREFIX_SIZE + estimate.size()) / lowest;
        const size_t first = size_t(lowest / ratio) - 8 * ENTRY_AROUND;
        PrefixStreams streams{};
        beginPrefixStreams(&streams, input, first - 8 * ENTRY_AROUND);
        // Payload size -> (unpacked size, tail level).
        std::map<uint32_t, std::pair<uint32_t, int>> found;
        for (size_t size = first; found.size() < highest - lowest + 1 && size < input.size(); ++size) {
            bool below = false;
            for (const int level : {6, 1, 0}) {
                const Bytes payload = prefixPayload(&streams, size, level);
                ASSERT_FALSE(payload.empty()) << size;
                if (payload.size() <= highest) below = true;
                if (payload.size() < lowest || payload.size() > highest) continue;
                found.emplace(uint32_t(payload.size()), std::make_pair(uint32_t(size), level));
            }
            if (!below) break;
        }
        endPrefixStreams(&streams);
        ASSERT_EQ(found.size(), highest - lowest + 1) << "payload sizes around " << k << " pieces";
        beginPrefixStreams(&streams, input, first - 8 * ENTRY_AROUND);
        for (const auto& [payloadSize, how] : found) {
            const auto [size, level] = how;
            const Bytes payload = prefixPayload(&streams, size, level);
            ASSERT_EQ(payload.size(), payloadSize);
            openPayload(&f, payload);
            for (const bool strict : {false, true}) {
                const Delivered d = readRecord(f, recordOf(size, payloadSize), &buffers, strict);
                ASSERT_EQ(d.report.fault, FAULT_NONE)
                    << "payload " << payloadSize << " level " << level << " " << mode(strict) << ": " << d.report.detail;
                ASSERT_TRUE(samePrefix(d.bytes, input, size)) << "payload " << payloadSize << " " << mode(strict);
            }
            closePayload(&f);
        }
        endPrefixStreams(&streams);
    }
}

// The buffer a packing worker keeps its compressed bytes in until its turn,
// seen through the zel binary.
constexpr uint32_t PACKED_BUFFER = PACKED_BUFFER_SIZE;
// Every size this far on either side of it. Each size costs six runs of
// zel, so the window is narrower than the entry buffers' one.
constexpr uint32_t PACKED_AROUND = 8;

// The swept entry is stored (noise of every size around the buffer's: a
// stored entry waits in memory only up to that size) or compressed (a
// stream of every size around it: the buffer ends short of it, full with
// it, or spills into the scratch file). The first file holds the turn for a
// while (more to compress than the rest), so that with -j 4 the swept file
// parks or spills and the small ones park beside it.
class PackedSizes : public ZelScratchTest, public ::testing::WithParamInterface<const char*> {};

// The swept file for offset: noise of the buffer's size and offset, or
// noise with zeros behind it whose level-1 stream is that long.
// *start: the noise length to begin the search with, then the one found.
Bytes sweptFile(bool stored, int32_t offset, const Bytes& noiseBytes, int64_t* start) {
    const uint32_t target = PACKED_BUFFER + offset;
    if (stored) return Bytes(noiseBytes.begin(), noiseBytes.begin() + target);
    // Steps toward the target by the stream's distance from it; where a
    // block boundary makes the stream skip the target, more zeros move it.
    for (uint32_t zeros = 64 * 1024; zeros < 64 * 1024 + 4096; zeros += 257) {
        int64_t length = *start;
        for (int32_t step = 0; step < 32; ++step) {
            Bytes file(noiseBytes.begin(), noiseBytes.begin() + length);
            file.resize(size_t(length) + zeros, 0);
            const Bytes stream = zlibCompress(file, 1, WINDOW_BITS, Z_DEFAULT_STRATEGY, MEMORY_LEVEL);
            if (stream.size() == target) {
                *start = length + 1;
                return file;
            }
            const int64_t distance = int64_t(target) - int64_t(stream.size());
            length += distance > 0 ? distance : -1;
        }
    }
    return {};
}

void sweepPacked(const std::string& root, bool stored) {
    const Bytes noiseBytes = noise(PACKED_BUFFER + 2 * 1024 * 1024, 4);
    // The level-1 stream of noise is a little longer than the noise.
    int64_t start = PACKED_BUFFER - 8 * 1024;
    const Bytes holder = noiseAndText(3 * PACKED_BUFFER, 5);
    const Bytes small1 = noiseAndText(1000, 6);
    const Bytes small2 = bytesOf("a few bytes\n");
    const Bytes small3 = noise(4096, 7);
    for (int32_t offset = -int32_t(PACKED_AROUND); offset <= int32_t(PACKED_AROUND); ++offset) {
        const Bytes swept = sweptFile(stored, offset, noiseBytes, &start);
        ASSERT_FALSE(swept.empty()) << "no file whose stream is the buffer's size " << offset;
        const std::vector<TreeFile> files = {{"holder", holder}, {"swept", swept}, {"small1", small1},
                                             {"small2", small2}, {"small3", small3}};
        removeTree(root + "/src");
        writeTree(root + "/src", files);
        Bytes first;
        for (const char* jobs : {"1", "4"}) {
            const std::string tag = std::string("offset ") + std::to_string(offset) + " -j " + jobs;
            removeTree(root + "/out");
            std::remove((root + "/a.zel").c_str());
            ProcessResult r = runZel({"create", "-1", "-j", jobs, "a.zel", "-C", "src", "holder", "swept",
                                      "small1", "small2", "small3"}, root);
            ASSERT_EQ(r.exitCode, 0) << tag << r.err;
            const std::optional<Bytes> archive = readFileBytes(root + "/a.zel");
            ASSERT_TRUE(archive.has_value()) << tag;
            DirectoryRecord record{};
            std::memcpy(&record, archive->data() + ARCHIVE_HEADER_SIZE + RECORD_SIZE, RECORD_SIZE);
            if (stored) {
                ASSERT_EQ(record.unpackedSize, 0u) << tag;
                ASSERT_EQ(record.storedSize, PACKED_BUFFER + offset) << tag;
            } else {
                ASSERT_EQ(record.storedSize, PAYLOAD_PREFIX_SIZE + PACKED_BUFFER + offset) << tag;
            }
            if (first.empty()) first = *archive;
            else ASSERT_TRUE(first == *archive) << tag << ": -j 4 wrote other bytes than -j 1";
            r = runZel({"test", "-j", jobs, "a.zel"}, root);
            ASSERT_EQ(r.exitCode, 0) << tag << r.out << r.err;
            r = runZel({"x", "-j", jobs, "-o", "out", "a.zel"}, root);
            ASSERT_EQ(r.exitCode, 0) << tag << r.err;
            const std::vector<TreeFile> back = readTree(root + "/out");
            ASSERT_EQ(back.size(), files.size()) << tag;
            for (const TreeFile& file : back) {
                bool same = false;
                for (const TreeFile& given : files) same = same || (given.path == file.path && given.bytes == file.bytes);
                ASSERT_TRUE(same) << tag << ": " << file.path;
            }
        }
    }
}

TEST_P(PackedSizes, AcrossTheWorkersBuffer) { sweepPacked(root, std::string(GetParam()) == "stored"); }

INSTANTIATE_TEST_SUITE_P(Entries, PackedSizes, ::testing::Values("stored", "compressed"));

class ListRows : public ZelScratchTest {};

// zel list formats each row in a buffer of its own: names of 1 to 16 bytes,
// every byte one that is shown as a four-character escape, come out whole.
TEST_F(ListRows, NamesOfControlBytesComeOutWhole) {
    std::vector<ZelItem> items;
    std::vector<std::string> shownNames;
    for (uint32_t length = 1; length <= NAME_SIZE; ++length) {
        std::string name;
        std::string shownText;
        for (uint32_t i = 0; i < length; ++i) {
            const uint8_t b = i % 2 == 0 ? 0x1b : uint8_t(0x01 + (length + i) % 8);
            name.push_back(char(b));
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", unsigned(b));
            shownText += escape;
        }
        items.push_back(storedItem(name, bytesOf("entry " + std::to_string(length))));
        shownNames.push_back(shownText);
    }
    writeFileBytes(root + "/c.zel", buildZel(items));
    const ProcessResult r = zel({"list", "c.zel"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < r.out.size()) {
        const size_t end = r.out.find('\n', at);
        lines.push_back(r.out.substr(at, end - at));
        at = end == std::string::npos ? r.out.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), items.size() + 2) << r.out;
    uint32_t offset = ARCHIVE_HEADER_SIZE + RECORD_SIZE * uint32_t(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        char row[256];
        const uint32_t size = uint32_t(items[i].payload.size());
        std::snprintf(row, sizeof row, "%7zu  %-7s  %10u  %10u  %10u  %s", i, "stored", size, size, offset,
                      shownNames[i].c_str());
        EXPECT_EQ(lines[i + 1], row) << i;
        EXPECT_EQ(lines[i + 1].size(), 54 + 4 * (i + 1)) << i;
        offset += size;
    }
}

}  // namespace
