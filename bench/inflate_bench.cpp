// Output throughput of inflateEntry beside zlib's inflate and libdeflate's
// zlib decompressor, on the same zlib streams (1,024-byte window) of text,
// binary and image-like entries of about 32 KB. Prints ours/zlib and
// ours/libdeflate per corpus after the runs.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "inflate/inflate.h"

#ifdef UNZEL_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

const uint32_t ENTRY_SIZE = 32 * 1024;
const uint32_t PREFIX_SIZE = 36;

uint32_t nextRandom(uint32_t& seed) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
}

std::vector<uint8_t> textCorpus() {
    static const char* const WORDS[] = {
        "the",     "archive", "entry",   "window",   "of",     "a",      "decoder", "and",
        "stream",  "bytes",   "block",   "code",     "is",     "length", "to",      "distance",
        "table",   "in",      "output",  "with",     "Huffman", "literal", "pool",  "state",
        "console", "folder",  "message", "character", "file",  "name",   "page",    "buffer"};
    uint32_t seed = 7;
    std::vector<uint8_t> data;
    uint32_t column = 0;
    while (data.size() < ENTRY_SIZE) {
        // Zipf-like choice: low indices far more often.
        uint32_t r = nextRandom(seed) % 1024;
        uint32_t index = 0;
        while (index < 31 && r < (1024u >> (index / 2 + 1))) ++index;
        index = (index * 7 + nextRandom(seed) % 3) % 32;
        const char* word = WORDS[index];
        data.insert(data.end(), word, word + std::strlen(word));
        column += static_cast<uint32_t>(std::strlen(word)) + 1;
        if (column > 72) {
            data.push_back('\n');
            column = 0;
        } else {
            data.push_back(nextRandom(seed) % 12 == 0 ? ',' : ' ');
        }
    }
    data.resize(ENTRY_SIZE);
    return data;
}

// Records as a program's data might hold them: counters, small fields,
// offsets, short names and some noise.
std::vector<uint8_t> binaryCorpus() {
    uint32_t seed = 99;
    std::vector<uint8_t> data;
    uint32_t id = 1000;
    while (data.size() < ENTRY_SIZE) {
        uint8_t record[28] = {};
        std::snprintf(reinterpret_cast<char*>(record), 16, "item%03u.dat", id % 400);
        uint32_t fields[3] = {id * 17 % 70000, (id * 4096) & 0xFFFFF, nextRandom(seed) % 3 == 0
                                                                          ? nextRandom(seed)
                                                                          : id % 7};
        std::memcpy(record + 16, fields, sizeof fields);
        data.insert(data.end(), record, record + sizeof record);
        ++id;
        if (nextRandom(seed) % 5 == 0) {
            for (uint32_t i = 0; i < 8; ++i) data.push_back(static_cast<uint8_t>(nextRandom(seed)));
        }
    }
    data.resize(ENTRY_SIZE);
    return data;
}

// 24-bit pixels: gradients with noise and flat regions.
std::vector<uint8_t> imageCorpus() {
    uint32_t seed = 3;
    std::vector<uint8_t> data(ENTRY_SIZE);
    const uint32_t width = 128;
    for (uint32_t i = 0; i < ENTRY_SIZE; ++i) {
        uint32_t pixel = i / 3;
        uint32_t x = pixel % width;
        uint32_t y = pixel / width;
        uint32_t channel = i % 3;
        uint32_t value = (x * (channel + 2) + y * 3) / 2;
        if ((x / 32 + y / 16) % 4 == 0) {
            value = 200 - 50 * channel;
        } else {
            value += nextRandom(seed) % 6;
        }
        data[i] = static_cast<uint8_t>(value);
    }
    return data;
}

struct Corpus {
    std::string name;
    std::vector<uint8_t> plain;
    std::vector<uint8_t> stream;   // zlib stream, 1,024-byte window
    std::vector<uint8_t> payload;  // prefix + stream, as an archive holds it
};

std::vector<uint8_t> compress(const std::vector<uint8_t>& data) {
    z_stream z = {};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 10, 8, Z_DEFAULT_STRATEGY);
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

std::vector<Corpus>& corpora() {
    static std::vector<Corpus> all;
    if (all.empty()) {
        const std::pair<const char*, std::vector<uint8_t> (*)()> makers[] = {
            {"text", textCorpus}, {"binary", binaryCorpus}, {"image", imageCorpus}};
        for (const auto& maker : makers) {
            Corpus corpus;
            corpus.name = maker.first;
            corpus.plain = maker.second();
            corpus.stream = compress(corpus.plain);
            corpus.payload.assign(PREFIX_SIZE, 0x5A);
            corpus.payload.insert(corpus.payload.end(), corpus.stream.begin(), corpus.stream.end());
            all.push_back(corpus);
        }
    }
    return all;
}

void finish(benchmark::State& state, const Corpus& corpus, const std::vector<uint8_t>& out,
            bool ok) {
    if (!ok || out != corpus.plain) state.SkipWithError("output differs from the input");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(corpus.plain.size()));
    state.counters["ratio"] = static_cast<double>(corpus.stream.size()) / corpus.plain.size();
}

void benchUnzel(benchmark::State& state, size_t index) {
    const Corpus& corpus = corpora()[index];
    std::vector<uint8_t> out(corpus.plain.size());
    int32_t result = 0;
    uint32_t count = 0;
    for (auto _ : state) {
        count = inflateEntry(corpus.payload.data(), static_cast<uint32_t>(corpus.payload.size()),
                             out.data(), static_cast<uint32_t>(out.size()), &result);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state, corpus, out, result == 0 && count == out.size());
}

void benchZlib(benchmark::State& state, size_t index, int windowBits) {
    const Corpus& corpus = corpora()[index];
    std::vector<uint8_t> out(corpus.plain.size());
    bool ok = true;
    for (auto _ : state) {
        z_stream z = {};
        inflateInit2(&z, windowBits);
        z.next_in = const_cast<uint8_t*>(corpus.stream.data());
        z.avail_in = static_cast<uInt>(corpus.stream.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        ok = inflate(&z, Z_FINISH) == Z_STREAM_END && ok;
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state, corpus, out, ok);
}

#ifdef UNZEL_HAVE_LIBDEFLATE
void benchLibdeflate(benchmark::State& state, size_t index) {
    const Corpus& corpus = corpora()[index];
    std::vector<uint8_t> out(corpus.plain.size());
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    bool ok = true;
    for (auto _ : state) {
        size_t produced = 0;
        ok = libdeflate_zlib_decompress(decompressor, corpus.stream.data(), corpus.stream.size(),
                                        out.data(), out.size(), &produced) == LIBDEFLATE_SUCCESS &&
             produced == out.size() && ok;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    libdeflate_free_decompressor(decompressor);
    finish(state, corpus, out, ok);
}
#endif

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

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Corpus>& all = corpora();
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string& name = all[i].name;
        benchmark::RegisterBenchmark(("unzel/" + name).c_str(), benchUnzel, i);
        benchmark::RegisterBenchmark(("zlib_w10/" + name).c_str(), benchZlib, i, 10);
        benchmark::RegisterBenchmark(("zlib_w15/" + name).c_str(), benchZlib, i, 15);
#ifdef UNZEL_HAVE_LIBDEFLATE
        benchmark::RegisterBenchmark(("libdeflate/" + name).c_str(), benchLibdeflate, i);
#endif
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-8s %10s %10s %10s %10s %12s %12s\n", "corpus", "unzel", "zlib_w10",
                "zlib_w15", "libdeflate", "unzel/zlib", "unzel/libdef");
    for (const Corpus& corpus : all) {
        auto mbps = [&](const std::string& peer) {
            return reporter.speed(peer + "/" + corpus.name) / 1e6;
        };
        double ours = mbps("unzel");
        double zlib10 = mbps("zlib_w10");
        double zlib15 = mbps("zlib_w15");
        double libdeflate = mbps("libdeflate");
        double zlibBest = zlib10 > zlib15 ? zlib10 : zlib15;
        std::printf("%-8s %10.1f %10.1f %10.1f %10.1f %12.2f %12.2f   (MB/s)\n",
                    corpus.name.c_str(), ours, zlib10, zlib15, libdeflate,
                    zlibBest > 0 ? ours / zlibBest : 0.0, libdeflate > 0 ? ours / libdeflate : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
