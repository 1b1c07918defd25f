// Output throughput of inflateEntry, and of inflateStreamed in 256 KB chunks
// (as zel decodes), beside zlib's inflate and libdeflate's zlib
// decompressor, on the same zlib streams (1,024-byte window, level 6).
// Each corpus is many distinct entries, and a round decodes all of them:
//   text    32 KB entries cut from text files (/usr/share/doc, /usr/include)
//   binary  32 KB entries cut from the executables in /usr/bin
//   image   32 KB entries of 24-bit pixels: gradients, noise, flat regions
//   small   1,000 entries of 1 KB, text and binary by turns
//   small_text  1,000 entries of 1 KB text, where building the tables of
//           each entry's dynamic block weighs most
// Prints ours/zlib (the faster of windowBits 10 and 15), ours/libdeflate and
// streamed/entry per corpus after the runs.
//
//   inflate_bench --matrix [CORPUS...]
// times inflateEntry beside libdeflate on level 9 streams as zel packs them
// (windowBits 10, memLevel 8), in entries of 1 KB, 8 KB, 64 KB and 1 MB cut
// from four corpora of MATRIX_CORPUS_BYTES each: text files, ELF
// executables, 24-bit pictures, and files that are compressed already (png,
// jpg, gz). Both decode the same raw DEFLATE data (libdeflate without the
// zlib framing, which inflateEntry passes over unchecked), in
// MATRIX_ROUNDS rounds that take turns; the table gives the best round of
// each and libdeflate's time / ours; CORPUS names (text_1k ...) take only
// those.
//
//   inflate_bench --count DECODER CORPUS ROUNDS
// decodes one corpus ROUNDS times with one decoder (unzel, unzel_streamed,
// zlib_w10, zlib_w15, libdeflate) and nothing else, for instruction counts
// under valgrind --tool=callgrind; CORPUS is one of the above or a matrix
// one, text_1k to compressed_1m. Only the decoding is counted with
//   valgrind --tool=callgrind --toggle-collect='*countedRounds*'
//       inflate_bench --count unzel text_1k 3
// (one command line); libdeflate_raw is libdeflate as the matrix runs it.
//
// --plain in front of any of these runs the plain build of the fast loop,
// the one that processors without BMI2 get, instead of the one chosen at
// run time.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "inflate/codes.h"
#include "inflate/inflate.h"

#ifdef UNZEL_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

const uint32_t ENTRY_SIZE = 32 * 1024;
const uint32_t SMALL_ENTRY_SIZE = 1024;
const uint32_t SMALL_ENTRIES = 1000;
const size_t CORPUS_BYTES = 4u << 20;
const size_t BYTES_PER_FILE = 64u << 10;

uint32_t nextRandom(uint32_t& seed) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
}

bool endsWith(const std::string& name, const char* suffix) {
    const size_t length = std::strlen(suffix);
    return name.size() >= length && name.compare(name.size() - length, std::string::npos, suffix) == 0;
}

// Whether a file's bytes are taken, from its name and the bytes read of it.
using KeepFile = bool (*)(const std::string& name, const char* bytes, size_t length);

// Up to budget bytes of the regular files below root, in path order, at
// most BYTES_PER_FILE from each; files whose name ends in skipSuffix are
// left out, and so are those that keep, when given, refuses.
std::vector<uint8_t> filesBelow(const char* root, size_t budget, const char* skipSuffix,
                                KeepFile keep = nullptr) {
    namespace fs = std::filesystem;
    std::vector<fs::path> paths;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied,
                                             error),
         end;
         it != end; it.increment(error)) {
        if (error) break;
        if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
        const std::string name = it->path().string();
        if (skipSuffix != nullptr && endsWith(name, skipSuffix)) continue;
        paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<uint8_t> bytes;
    for (const fs::path& path : paths) {
        if (bytes.size() >= budget) break;
        std::ifstream file(path, std::ios::binary);
        std::vector<char> chunk(std::min(BYTES_PER_FILE, budget - bytes.size()));
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const size_t got = static_cast<size_t>(file.gcount());
        if (keep != nullptr && !keep(path.string(), chunk.data(), got)) continue;
        bytes.insert(bytes.end(), chunk.data(), chunk.data() + got);
    }
    return bytes;
}

// 24-bit pixels: gradients with noise and flat regions, each entry its own
// picture.
std::vector<uint8_t> imageBytes(uint32_t entries) {
    std::vector<uint8_t> data(size_t{entries} * ENTRY_SIZE);
    for (uint32_t e = 0; e < entries; ++e) {
        uint32_t seed = 3 + e * 7919;
        const uint32_t width = 96 + 16 * (e % 5);
        for (uint32_t i = 0; i < ENTRY_SIZE; ++i) {
            uint32_t pixel = i / 3;
            uint32_t x = pixel % width;
            uint32_t y = pixel / width;
            uint32_t channel = i % 3;
            uint32_t value = (x * (channel + 2 + e % 3) + y * (3 + e % 4)) / 2;
            if ((x / 32 + y / 16 + e) % 4 == 0) {
                value = 200 - 50 * channel + e;
            } else {
                value += nextRandom(seed) % (4 + e % 5);
            }
            data[size_t{e} * ENTRY_SIZE + i] = static_cast<uint8_t>(value);
        }
    }
    return data;
}

struct Entry {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> stream;   // zlib stream, 1,024-byte window
    std::vector<uint8_t> payload;  // prefix + stream, as an archive holds it
};

struct Corpus {
    std::string name;
    std::vector<Entry> entries;
    size_t plainBytes = 0;
    size_t streamBytes = 0;
};

std::vector<uint8_t> compress(const std::vector<uint8_t>& data, int level = Z_DEFAULT_COMPRESSION) {
    z_stream z = {};
    deflateInit2(&z, level, Z_DEFLATED, 10, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void addEntry(Corpus& corpus, const uint8_t* plain, size_t size, int level = Z_DEFAULT_COMPRESSION) {
    Entry entry;
    entry.plain.assign(plain, plain + size);
    entry.stream = compress(entry.plain, level);
    entry.payload.assign(PAYLOAD_PREFIX_SIZE, 0x5A);
    entry.payload.insert(entry.payload.end(), entry.stream.begin(), entry.stream.end());
    corpus.plainBytes += size;
    corpus.streamBytes += entry.stream.size();
    corpus.entries.push_back(std::move(entry));
}

Corpus cutInto(const std::string& name, const std::vector<uint8_t>& bytes, uint32_t entrySize,
              int level = Z_DEFAULT_COMPRESSION) {
    Corpus corpus;
    corpus.name = name;
    for (size_t at = 0; at + entrySize <= bytes.size(); at += entrySize) {
        addEntry(corpus, bytes.data() + at, entrySize, level);
    }
    return corpus;
}

std::vector<Corpus>& corpora() {
    static std::vector<Corpus> all;
    if (all.empty()) {
        std::vector<uint8_t> text = filesBelow("/usr/share/doc", CORPUS_BYTES / 2, ".gz");
        std::vector<uint8_t> headers = filesBelow("/usr/include", CORPUS_BYTES / 2, nullptr);
        text.insert(text.end(), headers.begin(), headers.end());
        std::vector<uint8_t> binary = filesBelow("/usr/bin", CORPUS_BYTES, nullptr);
        all.push_back(cutInto("text", text, ENTRY_SIZE));
        all.push_back(cutInto("binary", binary, ENTRY_SIZE));
        all.push_back(cutInto("image", imageBytes(64), ENTRY_SIZE));
        Corpus small;
        small.name = "small";
        for (uint32_t i = 0; i < SMALL_ENTRIES; ++i) {
            const std::vector<uint8_t>& from = i % 2 == 0 ? text : binary;
            // Spread over the whole of each source.
            size_t at = (size_t{i / 2} * 7919 * SMALL_ENTRY_SIZE) % (from.size() - SMALL_ENTRY_SIZE);
            if (from.size() > SMALL_ENTRY_SIZE) addEntry(small, from.data() + at, SMALL_ENTRY_SIZE);
        }
        all.push_back(std::move(small));
        Corpus smallText;
        smallText.name = "small_text";
        for (uint32_t i = 0; i < SMALL_ENTRIES && text.size() > SMALL_ENTRY_SIZE; ++i) {
            const size_t spread = size_t{i} * 7919 * SMALL_ENTRY_SIZE;
            addEntry(smallText, text.data() + spread % (text.size() - SMALL_ENTRY_SIZE),
                     SMALL_ENTRY_SIZE);
        }
        all.push_back(std::move(smallText));
    }
    return all;
}

// Output buffers for one round: one per entry, as the archive reader gives
// each entry its own destination block.
std::vector<std::vector<uint8_t>> outputsFor(const Corpus& corpus) {
    std::vector<std::vector<uint8_t>> outputs;
    for (const Entry& entry : corpus.entries) outputs.emplace_back(entry.plain.size());
    return outputs;
}

bool sameAsPlain(const Corpus& corpus, const std::vector<std::vector<uint8_t>>& outputs) {
    for (size_t i = 0; i < corpus.entries.size(); ++i) {
        if (outputs[i] != corpus.entries[i].plain) return false;
    }
    return true;
}

// One round with each decoder: true when every entry came out whole.
bool roundUnzel(const Corpus& corpus, std::vector<std::vector<uint8_t>>& outputs) {
    bool ok = true;
    for (size_t i = 0; i < corpus.entries.size(); ++i) {
        const Entry& entry = corpus.entries[i];
        int32_t result = 0;
        uint32_t count =
            inflateEntry(entry.payload.data(), static_cast<uint32_t>(entry.payload.size()),
                         outputs[i].data(), static_cast<uint32_t>(outputs[i].size()), &result);
        ok = ok && result == 0 && count == outputs[i].size();
    }
    return ok;
}

// The streamed decode's input is the whole stream in one piece (an entry is
// smaller than the 256 KB that zel reads at a time); its consumer takes each
// chunk, and copies it into the entry's output only when copyTo is set, so
// that the timed rounds measure the decoder and not a copy.
const uint32_t STREAMED_CHUNK_SIZE = 256 * 1024;

struct StreamedEntry {
    const uint8_t* stream;
    uint32_t streamSize;
    bool pulled;
    uint8_t* copyTo;
    uint64_t delivered;
};

const uint8_t* pullWhole(void* context, uint32_t* length) {
    StreamedEntry* entry = static_cast<StreamedEntry*>(context);
    *length = entry->pulled ? 0 : entry->streamSize;
    entry->pulled = true;
    return entry->stream;
}

bool takeChunk(void* context, const uint8_t* bytes, uint32_t length) {
    StreamedEntry* entry = static_cast<StreamedEntry*>(context);
    if (entry->copyTo != nullptr) std::memcpy(entry->copyTo + entry->delivered, bytes, length);
    entry->delivered += length;
    return true;
}

bool streamedRound(const Corpus& corpus, std::vector<std::vector<uint8_t>>& outputs, bool copy) {
    static InflateWorkspace workspace;
    static std::vector<uint8_t> chunk(STREAMED_CHUNK_SIZE);
    bool ok = true;
    for (size_t i = 0; i < corpus.entries.size(); ++i) {
        const Entry& entry = corpus.entries[i];
        StreamedEntry context{entry.stream.data(), static_cast<uint32_t>(entry.stream.size()), false,
                              copy ? outputs[i].data() : nullptr, 0};
        const InflateStreamIo io{pullWhole, chunk.data(), STREAMED_CHUNK_SIZE, takeChunk,
                                 outputs[i].size(), &context};
        const InflateReport report = inflateStreamed(&workspace, &io);
        ok = ok && report.result == 0 && report.produced == outputs[i].size();
    }
    return ok;
}

bool roundStreamed(const Corpus& corpus, std::vector<std::vector<uint8_t>>& outputs) {
    return streamedRound(corpus, outputs, false);
}

bool roundStreamedCopied(const Corpus& corpus, std::vector<std::vector<uint8_t>>& outputs) {
    return streamedRound(corpus, outputs, true);
}

z_stream* zlibStream(int windowBits) {
    static std::map<int, z_stream*> streams;
    z_stream*& z = streams[windowBits];
    if (z == nullptr) {
        z = new z_stream();
        inflateInit2(z, windowBits);
    }
    return z;
}

bool roundZlib(const Corpus& corpus, std::vector<std::vector<uint8_t>>& outputs, int windowBits) {
    z_stream* z = zlibStream(windowBits);
    bool ok = true;
    for (size_t i = 0; i < corpus.entries.size(); ++i) {
        const Entry& entry = corpus.entries[i];
        inflateReset(z);
        z->next_in = const_cast<uint8_t*>(entry.stream.data());
        z->avail_in = static_cast<uInt>(entry.stream.size());
        z->next_out = outputs[i].data();
        z->avail_out = static_cast<uInt>(outputs[i].size());
        ok = inflate(z, Z_FINISH) == Z_STREAM_END && ok;
    }
    return ok;
}

bool roundZlib10(const Corpus& corpus, std::vector<std::vector<uint8_t>>& outputs) {
    return roundZlib(corpus, outputs, 10);
}

bool roundZlib15(const Corpus& corpus, std::vector<std::vector<uint8_t>>& outputs) {
    return roundZlib(corpus, outputs, 15);
}

#ifdef UNZEL_HAVE_LIBDEFLATE
bool roundLibdeflate(const Corpus& corpus, std::vector<std::vector<uint8_t>>& outputs) {
    static libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    bool ok = true;
    for (size_t i = 0; i < corpus.entries.size(); ++i) {
        const Entry& entry = corpus.entries[i];
        size_t produced = 0;
        ok = libdeflate_zlib_decompress(decompressor, entry.stream.data(), entry.stream.size(),
                                        outputs[i].data(), outputs[i].size(),
                                        &produced) == LIBDEFLATE_SUCCESS &&
             produced == outputs[i].size() && ok;
    }
    return ok;
}
#endif

using Round = bool (*)(const Corpus& corpus, std::vector<std::vector<uint8_t>>& outputs);

// The matrix: four corpora, each cut into entries of four sizes and packed
// at level 9, as zel create packs them.
const size_t MATRIX_CORPUS_BYTES = 4u << 20;
const int MATRIX_LEVEL = 9;
const int MATRIX_ROUNDS = 15;

struct MatrixSize {
    const char* name;
    uint32_t bytes;
};
const MatrixSize MATRIX_SIZES[] = {{"1k", 1u << 10}, {"8k", 8u << 10}, {"64k", 64u << 10},
                                   {"1m", 1u << 20}};

// Text: no control bytes but tabs, line ends, form feeds and escapes.
bool isText(const std::string& name, const char* bytes, size_t length) {
    if (endsWith(name, ".gz")) return false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x09 || (byte > 0x0D && byte < 0x20 && byte != 0x1B)) return false;
    }
    return length != 0;
}

bool isElf(const std::string&, const char* bytes, size_t length) {
    return length >= 4 && std::memcmp(bytes, "\x7f" "ELF", 4) == 0;
}

bool isPng(const std::string& name, const char*, size_t) { return endsWith(name, ".png"); }
bool isJpeg(const std::string& name, const char*, size_t) {
    return endsWith(name, ".jpg") || endsWith(name, ".jpeg");
}
bool isGzip(const std::string& name, const char*, size_t) { return endsWith(name, ".gz"); }

// The bytes of one matrix corpus, MATRIX_CORPUS_BYTES of them where the
// machine has that many.
std::vector<uint8_t> matrixBytes(const std::string& corpus) {
    const size_t half = MATRIX_CORPUS_BYTES / 2;
    std::vector<uint8_t> bytes;
    auto append = [&bytes](const std::vector<uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
    };
    if (corpus == "text") {
        append(filesBelow("/usr/share/doc", half, nullptr, isText));
        append(filesBelow("/usr/include", MATRIX_CORPUS_BYTES - bytes.size(), nullptr, isText));
    } else if (corpus == "elf") {
        append(filesBelow("/usr/bin", MATRIX_CORPUS_BYTES, nullptr, isElf));
        if (bytes.size() < MATRIX_CORPUS_BYTES)
            append(filesBelow("/usr/lib", MATRIX_CORPUS_BYTES - bytes.size(), nullptr, isElf));
    } else if (corpus == "image") {
        bytes = imageBytes(static_cast<uint32_t>(MATRIX_CORPUS_BYTES / ENTRY_SIZE));
    } else if (corpus == "compressed") {
        // Pictures and gzip files in about equal parts, the few JPEG ones
        // among the pictures.
        append(filesBelow("/usr/share", MATRIX_CORPUS_BYTES / 8, nullptr, isJpeg));
        append(filesBelow("/usr/share", half - bytes.size(), nullptr, isPng));
        append(filesBelow("/usr/share", MATRIX_CORPUS_BYTES - bytes.size(), nullptr, isGzip));
    }
    return bytes;
}

const char* const MATRIX_CORPORA[] = {"text", "elf", "image", "compressed"};

Corpus matrixCorpus(const std::string& corpus, const MatrixSize& size) {
    return cutInto(corpus + "_" + size.name, matrixBytes(corpus), size.bytes, MATRIX_LEVEL);
}

// A matrix corpus by its name (text_1k to compressed_1m); empty when there
// is none of that name.
Corpus matrixCorpusNamed(const std::string& name) {
    for (const char* corpus : MATRIX_CORPORA) {
        for (const MatrixSize& size : MATRIX_SIZES) {
            if (name == std::string(corpus) + "_" + size.name) return matrixCorpus(corpus, size);
        }
    }
    return Corpus{};
}

#ifdef UNZEL_HAVE_LIBDEFLATE
// libdeflate on the raw DEFLATE data inside each zlib stream.
bool roundLibdeflateRaw(const Corpus& corpus, std::vector<std::vector<uint8_t>>& outputs) {
    static libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    bool ok = true;
    for (size_t i = 0; i < corpus.entries.size(); ++i) {
        const Entry& entry = corpus.entries[i];
        size_t produced = 0;
        ok = libdeflate_deflate_decompress(decompressor, entry.stream.data() + 2,
                                           entry.stream.size() - 6, outputs[i].data(),
                                           outputs[i].size(), &produced) == LIBDEFLATE_SUCCESS &&
             produced == outputs[i].size() && ok;
    }
    return ok;
}
#endif

double secondsOf(Round round, const Corpus& corpus, std::vector<std::vector<uint8_t>>& outputs,
                 bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = round(corpus, outputs) && ok;
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

// --matrix [CORPUS...]: the best of MATRIX_ROUNDS rounds of each decoder,
// taking turns, on every matrix corpus or on those named (text_1k ...).
int runMatrix(int count, char** names) {
#ifndef UNZEL_HAVE_LIBDEFLATE
    std::fprintf(stderr, "--matrix needs libdeflate, which this build lacks\n");
    return 2;
#else
    std::printf("level %d streams, windowBits 10, memLevel 8; best of %d rounds in turns\n",
                MATRIX_LEVEL, MATRIX_ROUNDS);
    std::printf("%-16s %8s %10s %8s %12s %12s %8s\n", "corpus", "entries", "MB", "fixed",
                "unzel MB/s", "libdef MB/s", "ratio");
    int status = 0;
    for (const char* name : MATRIX_CORPORA) {
        const bool wanted = count == 0 || std::any_of(names, names + count, [name](const char* n) {
            return std::strncmp(n, name, std::strlen(name)) == 0 && n[std::strlen(name)] == '_';
        });
        if (!wanted) continue;
        const std::vector<uint8_t> bytes = matrixBytes(name);
        for (const MatrixSize& size : MATRIX_SIZES) {
            const std::string corpusName = std::string(name) + "_" + size.name;
            if (count != 0 && std::find(names, names + count, corpusName) == names + count) continue;
            const Corpus corpus = cutInto(corpusName, bytes, size.bytes, MATRIX_LEVEL);
            if (corpus.entries.empty()) continue;
            // Entries whose first block is a fixed one (its type bits 01).
            size_t fixed = 0;
            for (const Entry& entry : corpus.entries) fixed += ((entry.stream[2] >> 1) & 3) == 1;
            std::vector<std::vector<uint8_t>> ours = outputsFor(corpus);
            std::vector<std::vector<uint8_t>> theirs = outputsFor(corpus);
            bool ok = true;
            double best = 1e9;
            double bestPeer = 1e9;
            for (int round = 0; round < MATRIX_ROUNDS; ++round) {
                best = std::min(best, secondsOf(roundUnzel, corpus, ours, ok));
                bestPeer = std::min(bestPeer, secondsOf(roundLibdeflateRaw, corpus, theirs, ok));
            }
            ok = ok && sameAsPlain(corpus, ours) && sameAsPlain(corpus, theirs);
            const double megabytes = static_cast<double>(corpus.plainBytes) / 1e6;
            std::printf("%-16s %8zu %10.2f %8zu %12.1f %12.1f %8.2f%s\n", corpus.name.c_str(),
                        corpus.entries.size(), megabytes, fixed, megabytes / best,
                        megabytes / bestPeer, bestPeer / best, ok ? "" : "  OUTPUT DIFFERS");
            std::fflush(stdout);
            if (!ok) status = 1;
        }
    }
    return status;
#endif
}

// round is timed; check is a round that leaves every entry's bytes in the
// outputs, run once afterwards to compare them with the input.
struct Decoder {
    const char* name;
    Round round;
    Round check;
    bool inSuite = true;  // run by the benchmark library
};

const Decoder DECODERS[] = {
    {"unzel", roundUnzel, roundUnzel},
    {"unzel_streamed", roundStreamed, roundStreamedCopied},
    {"zlib_w10", roundZlib10, roundZlib10},
    {"zlib_w15", roundZlib15, roundZlib15},
#ifdef UNZEL_HAVE_LIBDEFLATE
    {"libdeflate", roundLibdeflate, roundLibdeflate},
    // On the raw data, as the matrix times it; for --count only.
    {"libdeflate_raw", roundLibdeflateRaw, roundLibdeflateRaw, false},
#endif
};

void benchRound(benchmark::State& state, const Decoder* decoder, size_t index) {
    const Corpus& corpus = corpora()[index];
    std::vector<std::vector<uint8_t>> outputs = outputsFor(corpus);
    bool ok = true;
    for (auto _ : state) {
        ok = decoder->round(corpus, outputs) && ok;
        benchmark::ClobberMemory();
    }
    if (decoder->check != decoder->round) ok = decoder->check(corpus, outputs) && ok;
    if (!ok || !sameAsPlain(corpus, outputs)) state.SkipWithError("output differs from the input");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(corpus.plainBytes));
    state.counters["entries"] = static_cast<double>(corpus.entries.size());
    state.counters["ratio"] = static_cast<double>(corpus.streamBytes) / corpus.plainBytes;
}

// Keeps the bytes-per-second of every run, by its name, for the summary.
// With repetitions, the summary takes their median: the median aggregate
// when the library reports one, else the median of the single runs (with
// --benchmark_report_aggregates_only only the aggregates arrive here).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> runs;
    std::map<std::string, double> medians;

    void ReportRuns(const std::vector<Run>& reported) override {
        for (const Run& run : reported) {
            auto found = run.counters.find("bytes_per_second");
            if (found == run.counters.end() || run.error_occurred) continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians[name] = found->second.value;
            } else {
                runs[name].push_back(found->second.value);
            }
        }
        ConsoleReporter::ReportRuns(reported);
    }

    // Bytes per second of the named benchmark, 0 when it did not run.
    double speed(const std::string& name) const {
        auto median = medians.find(name);
        if (median != medians.end()) return median->second;
        auto found = runs.find(name);
        if (found == runs.end() || found->second.empty()) return 0.0;
        std::vector<double> values = found->second;
        std::sort(values.begin(), values.end());
        size_t middle = values.size() / 2;
        return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }
};

// The rounds that --count runs, in a function of their own so that
// callgrind can count them alone (--toggle-collect='*countedRounds*').
__attribute__((noinline)) bool countedRounds(const Decoder& decoder, const Corpus& corpus,
                                             std::vector<std::vector<uint8_t>>& outputs,
                                             long rounds) {
    bool ok = true;
    for (long r = 0; r < rounds; ++r) ok = decoder.round(corpus, outputs) && ok;
    return ok;
}

// --count DECODER CORPUS ROUNDS: decodes and reports, without the library.
// DECODER all runs each decoder in turn. A matrix corpus is made alone.
int countRounds(const char* decoderName, const char* corpusName, const char* roundsText) {
    const long rounds = std::strtol(roundsText, nullptr, 10);
    std::vector<Corpus> matrix;
    Corpus named = matrixCorpusNamed(corpusName);
    if (!named.entries.empty()) matrix.push_back(std::move(named));
    const std::vector<Corpus>& searched = matrix.empty() ? corpora() : matrix;
    int status = 2;
    for (const Decoder& decoder : DECODERS) {
        if (std::strcmp(decoderName, "all") != 0 && std::strcmp(decoder.name, decoderName) != 0)
            continue;
        for (const Corpus& corpus : searched) {
            if (corpus.name != corpusName) continue;
            std::vector<std::vector<uint8_t>> outputs = outputsFor(corpus);
            bool ok = countedRounds(decoder, corpus, outputs, rounds);
            if (decoder.check != decoder.round) ok = decoder.check(corpus, outputs) && ok;
            ok = ok && sameAsPlain(corpus, outputs);
            std::printf("%s %s: %ld rounds of %zu entries, %zu bytes each round%s\n", decoder.name,
                        corpusName, rounds, corpus.entries.size(), corpus.plainBytes,
                        ok ? "" : ", OUTPUT DIFFERS");
            status = ok && status != 1 ? 0 : 1;
        }
    }
    if (status == 2) std::fprintf(stderr, "no decoder %s or corpus %s\n", decoderName, corpusName);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--plain") == 0) {
        fastLoopChoice = FAST_LOOP_PLAIN;
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    if (argc == 5 && std::strcmp(argv[1], "--count") == 0) return countRounds(argv[2], argv[3], argv[4]);
    if (argc >= 2 && std::strcmp(argv[1], "--matrix") == 0) return runMatrix(argc - 2, argv + 2);
    const std::vector<Corpus>& all = corpora();
    for (size_t i = 0; i < all.size(); ++i) {
        for (const Decoder& decoder : DECODERS) {
            if (!decoder.inSuite) continue;
            benchmark::RegisterBenchmark((std::string(decoder.name) + "/" + all[i].name).c_str(),
                                         benchRound, &decoder, i);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-10s %8s %10s %10s %10s %10s %10s %11s %12s %15s\n", "corpus", "entries",
                "unzel", "streamed", "zlib_w10", "zlib_w15", "libdeflate", "unzel/zlib",
                "unzel/libdef", "streamed/unzel");
    for (const Corpus& corpus : all) {
        auto mbps = [&](const std::string& peer) {
            return reporter.speed(peer + "/" + corpus.name) / 1e6;
        };
        double ours = mbps("unzel");
        double streamed = mbps("unzel_streamed");
        double zlib10 = mbps("zlib_w10");
        double zlib15 = mbps("zlib_w15");
        double libdeflate = mbps("libdeflate");
        double zlibBest = zlib10 > zlib15 ? zlib10 : zlib15;
        std::printf("%-10s %8zu %10.1f %10.1f %10.1f %10.1f %10.1f %11.2f %12.2f %15.3f   (MB/s)\n",
                    corpus.name.c_str(), corpus.entries.size(), ours, streamed, zlib10, zlib15,
                    libdeflate, zlibBest > 0 ? ours / zlibBest : 0.0,
                    libdeflate > 0 ? ours / libdeflate : 0.0, ours > 0 ? streamed / ours : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
