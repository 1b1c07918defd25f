// A sound compressed payload under every unpacked size a record may claim:
// 1 to 300 bytes and its true size give or take 8, run through the real
// unzel, zel test and zel extract. The decoder's destination then ends at
// every point of its loops; in the sanitizer build a write past it is
// reported and ends the program. Only the record of the true size may come
// out as good; every file unzel writes holds exactly its record's size: the
// true bytes, cut there or followed by zeros.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/cp932.h"
#include "tests/support/decoder_inputs.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_run.h"
#include "tests/support/zel_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t SMALL_SIZES = 300;  // every size from 1 up to this
constexpr uint32_t AROUND_TRUE = 8;    // and the true size give or take this

// Text of 8 letters, each half as frequent as the one before, and a byte of
// any value now and then: the rare letters and bytes take literal codes
// longer than the decoder's 9-bit root. These very bytes (not those of the
// decoder tests' skewedText) are the ones that showed the fault named at
// ShortHuffmanOnlyStreams.
Bytes skewedLetters(size_t size, uint32_t seed) {
    static constexpr char LETTERS[] = "etaoinsh";
    std::mt19937 random(seed);
    Bytes out(size);
    for (uint8_t& b : out)
        b = random() % 16 == 0 ? uint8_t(random())
                               : uint8_t(LETTERS[std::countr_zero(uint32_t(random()) | 0x80u)]);
    return out;
}

// A compressed entry's payload: the prefix, then data as a zlib stream with
// a 1,024-byte window.
Bytes packed(const Bytes& data, int level, int strategy) {
    return compressedPayload(Bytes(PREFIX_SIZE, 0), zlibCompress(data, level, 10, strategy, 9));
}

struct Payload {
    std::string tag;  // its records are named TAG-SIZE
    Bytes data;       // the true bytes
    Bytes packed;
};

Payload huffmanOnly(const std::string& tag, size_t size, uint32_t seed) {
    Bytes data = skewedLetters(size, seed);
    return {tag, data, packed(data, 9, Z_HUFFMAN_ONLY)};
}

struct Record {
    std::string name;
    uint32_t size;
    const Payload* payload;
    bool trueSize() const { return size == payload->data.size(); }
    // What unzel's file must hold: the true bytes cut to the size or
    // followed by zeros.
    Bytes expected() const {
        Bytes bytes = payload->data;
        bytes.resize(size, 0);
        return bytes;
    }
};

std::vector<Record> recordsOf(const std::vector<const Payload*>& payloads) {
    std::vector<Record> records;
    for (const Payload* p : payloads) {
        const uint32_t trueSize = uint32_t(p->data.size());
        std::set<uint32_t> sizes;
        for (uint32_t s = 1; s <= SMALL_SIZES; ++s) sizes.insert(s);
        for (uint32_t s = trueSize > AROUND_TRUE ? trueSize - AROUND_TRUE : 1;
             s <= trueSize + AROUND_TRUE; ++s)
            sizes.insert(s);
        for (uint32_t s : sizes) records.push_back({p->tag + "-" + std::to_string(s), s, p});
    }
    return records;
}

// The archive: every record of a payload points at the one copy of it.
Bytes archiveOf(const std::vector<Record>& records) {
    std::vector<ZelItem> items;
    std::map<const Payload*, uint32_t> offsets;
    uint32_t place = uint32_t(8 + 28 * records.size());
    for (const Record& r : records) {
        ZelItem item{r.name, {}, r.size, uint32_t(r.payload->packed.size()), {}};
        const auto [at, first] = offsets.emplace(r.payload, place);
        if (first) {
            item.payload = r.payload->packed;
            place += uint32_t(item.payload.size());
        }
        item.offset = at->second;
        items.push_back(item);
    }
    return buildZel(items);
}

std::string difference(const Bytes& got, const Bytes& want) {
    if (got == want) return "";
    std::ostringstream text;
    text << got.size() << " bytes, want " << want.size();
    for (size_t i = 0; i < got.size() && i < want.size(); ++i)
        if (got[i] != want[i]) {
            text << "; first difference at byte " << i;
            break;
        }
    return text.str();
}

// The end of a long text, for messages.
std::string tailOf(const std::string& text) {
    return text.size() <= 400 ? text : "..." + text.substr(text.size() - 400);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class SizesSweepTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeScratchFolder();
        fs::create_directories(root + "/bin");
    }
    void TearDown() override { removeTree(root); }

    // Runs unzel, zel test and zel extract on an archive of every record of
    // the payloads and checks what each says and writes.
    void sweep(const std::string& base, const std::vector<const Payload*>& payloads) {
        SCOPED_TRACE(base);
        const std::vector<Record> records = recordsOf(payloads);
        writeFileBytes(root + "/" + base + ".zel", archiveOf(records));
        checkUnzel(base, records);
        checkZelTest(base, records);
        checkZelExtract(base, records);
    }

    void checkUnzel(const std::string& base, const std::vector<Record>& records) {
        const ProcessResult run =
            runProcess({.program = UNZEL_PATH,
                        .argv = {root + "/bin/unzel", root + "/" + base + ".zel"},
                        .cwd = root,
                        .environment = {"LC_ALL=C.UTF-8"},
                        .timeoutSeconds = 60});
        ASSERT_EQ(run.exitCode, 0) << "unzel stopped after " << run.out.size()
                                   << " bytes of output";
        std::string want;
        for (const Record& r : records) want += r.trueSize() ? extracted(r.name) : failedEntry(r.name);
        want += closing(base);
        const std::vector<std::string> got = linesOf(run.out);
        const std::vector<std::string> wanted = linesOf(want);
        for (size_t i = 0; i < got.size() && i < wanted.size(); ++i)
            ASSERT_EQ(got[i], wanted[i]) << "line " << i;
        EXPECT_EQ(got.size(), wanted.size());
        EXPECT_TRUE(run.out == want);
        for (const Record& r : records) {
            const auto file = readFileBytes(root + "/bin/" + base + "/" + r.name);
            ASSERT_TRUE(file.has_value()) << r.name;
            EXPECT_EQ(difference(*file, r.expected()), "") << r.name;
        }
    }

    void checkZelTest(const std::string& base, const std::vector<Record>& records) {
        const ProcessResult run = runZel({"test", "-v", base + ".zel"}, root);
        ASSERT_EQ(run.err.find("Sanitizer:"), std::string::npos) << tailOf(run.err);
        ASSERT_EQ(run.exitCode, 1) << tailOf(run.err);
        std::map<std::string, std::string> verdicts;
        for (const std::string& line : linesOf(run.out)) {
            const size_t colon = line.find(": ");
            if (colon != std::string::npos) verdicts[line.substr(0, colon)] = line.substr(colon + 2);
        }
        for (size_t i = 0; i < records.size(); ++i) {
            const std::string key = std::to_string(i) + " " + records[i].name;
            ASSERT_EQ(verdicts.count(key), 1u) << key;
            EXPECT_EQ(verdicts[key] == "OK", records[i].trueSize()) << key << ": " << verdicts[key];
        }
    }

    // zel extract writes no file for a record whose stream does not give its
    // size, names it on standard error, and ends with 1.
    void checkZelExtract(const std::string& base, const std::vector<Record>& records) {
        const std::string out = root + "/out-" + base;
        const ProcessResult run = runZel({"x", "-o", out, base + ".zel"}, root);
        ASSERT_EQ(run.err.find("Sanitizer:"), std::string::npos) << tailOf(run.err);
        ASSERT_EQ(run.exitCode, 1) << tailOf(run.err);
        std::set<std::string> named;
        for (const std::string& line : linesOf(run.err)) {
            const size_t colon = line.find(": ", 5);
            if (line.rfind("zel: ", 0) == 0 && colon != std::string::npos)
                named.insert(line.substr(5, colon - 5));
        }
        std::vector<std::string> written;
        for (const Record& r : records) {
            if (!r.trueSize()) {
                EXPECT_EQ(named.count(r.name), 1u) << r.name;
                continue;
            }
            written.push_back(r.name);
            const auto file = readFileBytes(out + "/" + r.name);
            ASSERT_TRUE(file.has_value()) << r.name;
            EXPECT_EQ(difference(*file, r.payload->data), "") << r.name;
        }
        std::sort(written.begin(), written.end());
        EXPECT_EQ(filesBelow(out), written);
    }

    std::string root;
};

// Huffman-only streams of skewed text, whose rare literals sit behind
// links of the literal table. A fast loop whose output margin is one byte
// short writes past destinations of 93 bytes (h140, h183) and 5 (h183).
TEST_F(SizesSweepTest, ShortHuffmanOnlyStreams) {
    const Payload payloads[] = {
        huffmanOnly("h140", 140, 1), huffmanOnly("h183", 183, 1), huffmanOnly("h20", 20, 2),
        huffmanOnly("h64", 64, 3),   huffmanOnly("h200", 200, 4),
    };
    sweep("short", {&payloads[0], &payloads[1], &payloads[2], &payloads[3], &payloads[4]});
}

// One long Huffman-only stream: 60,000 bytes and a 20 KB stream, which
// unzel's arena still holds beside a directory of 317 records.
TEST_F(SizesSweepTest, LongHuffmanOnlyStream) {
    const Payload big = huffmanOnly("big", 60000, 5);
    sweep("long", {&big});
}

// Dynamic blocks with back-references, fixed blocks and a stored block.
TEST_F(SizesSweepTest, OtherBlockKinds) {
    const Bytes text = textBytes(3000, 1);
    const Bytes fixedText = textBytes(700, 2);
    const Bytes noise = noiseBytes(280, 3);
    const Payload payloads[] = {
        {"dyn", text, packed(text, 9, Z_DEFAULT_STRATEGY)},
        {"fix", fixedText, packed(fixedText, 9, Z_FIXED)},
        {"sto", noise, packed(noise, 0, Z_DEFAULT_STRATEGY)},
    };
    sweep("other", {&payloads[0], &payloads[1], &payloads[2]});
}

}  // namespace
