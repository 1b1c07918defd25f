// zel's speed: extraction per byte beside unzel's own path on the same
// archive, listing an archive of 100,000 records, and create over trees of
// up to 100,000 files, whose time grows as n log n.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "archive/arena_budget.h"
#include "arena/arena_view.h"
#include "unzel/archive.h"
#include "unzel/driver.h"
#include "zel/commands.h"

namespace fs = std::filesystem;

namespace {

// Entries that unzel's arena can still take beside a directory of this many
// records.
constexpr int EXTRACT_ENTRIES = 400;
constexpr size_t EXTRACT_ENTRY_BYTES = 40000;
// Whatever create makes of an entry, compressed to fewer bytes than it
// holds or stored as it is, unzel extracts it there at any offset.
static_assert(unzelExtracts(EXTRACT_ENTRIES, uint32_t(EXTRACT_ENTRY_BYTES),
                            uint32_t(EXTRACT_ENTRY_BYTES - 1), 1, UINT32_MAX) &&
              unzelExtracts(EXTRACT_ENTRIES, 0, uint32_t(EXTRACT_ENTRY_BYTES), 1, UINT32_MAX));
constexpr uint32_t LIST_RECORDS = 100000;

const std::string& scratch() {
    static const std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "zel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return folder;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Text that compresses about as well as game scripts do.
std::string textOf(size_t size, uint32_t seed) {
    static const char* const WORDS[] = {"zel ", "archive ", "entry ", "window ", "stream ",
                                        "block ", "script ", "\n"};
    std::string out;
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        out += WORDS[(x >> 16) % 8];
    }
    out.resize(size);
    return out;
}

// An archive of EXTRACT_ENTRIES compressed entries, made by zel create.
const std::string& extractArchive() {
    static const std::string path = [] {
        const std::string src = scratch() + "/src";
        fs::create_directories(src);
        for (int i = 0; i < EXTRACT_ENTRIES; ++i)
            writeFile(src + "/e" + std::to_string(i), textOf(EXTRACT_ENTRY_BYTES, uint32_t(i)));
        const std::string archive = scratch() + "/bench.zel";
        PackOptions options{archive, 9, src, {"."}, false, false, 0, false, false, {}};
        if (runCreate(options) != EXIT_ALL_DONE) std::abort();
        return archive;
    }();
    return path;
}

// An archive of LIST_RECORDS empty stored records.
const std::string& listArchive() {
    static const std::string path = [] {
        std::string bytes = "KZRA";
        const uint32_t count = LIST_RECORDS;
        bytes.append(reinterpret_cast<const char*>(&count), 4);
        const uint32_t end = ARCHIVE_HEADER_SIZE + RECORD_SIZE * LIST_RECORDS;
        for (uint32_t i = 0; i < LIST_RECORDS; ++i) {
            DirectoryRecord r{};
            std::snprintf(reinterpret_cast<char*>(r.name), NAME_SIZE, "file%06u.txt", unsigned(i));
            r.offset = end;
            bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
        }
        const std::string archive = scratch() + "/list.zel";
        writeFile(archive, bytes);
        return archive;
    }();
    return path;
}

// Standard output (or another descriptor) goes to /dev/null while a
// benchmark runs its loop.
struct QuietOutput {
    int fd;
    int saved;
};
QuietOutput quiet(int fd = STDOUT_FILENO) {
    std::fflush(nullptr);
    QuietOutput q{fd, dup(fd)};
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, fd);
    close(null);
    return q;
}
void loud(const QuietOutput& q) {
    std::fflush(nullptr);
    dup2(q.saved, q.fd);
    close(q.saved);
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * EXTRACT_ENTRIES * int64_t(EXTRACT_ENTRY_BYTES));
}

void BM_ZelExtract(benchmark::State& state) {
    const std::string& archive = extractArchive();
    ExtractOptions options{archive, scratch() + "/zel-out", false, false, false, {}, 0, false, false, {}};
    for (auto _ : state)
        if (runExtract(options) != EXIT_ALL_DONE) state.SkipWithError("zel extract failed");
    setBytes(state);
}
BENCHMARK(BM_ZelExtract)->Unit(benchmark::kMillisecond);

// unzel's own path: openArchive and extractAll, with the arena fresh for
// every run as in a new process.
void BM_UnzelExtract(benchmark::State& state) {
    const std::string& archive = extractArchive();
    const std::string tool = scratch() + "/unzel";
    const QuietOutput q = quiet();
    for (auto _ : state) {
        arenaResetForTest();
        if (openArchive(archive.c_str()) == 0) state.SkipWithError("unzel cannot open it");
        extractAll(tool.c_str(), "unzel-out");
    }
    loud(q);
    setBytes(state);
}
BENCHMARK(BM_UnzelExtract)->Unit(benchmark::kMillisecond);

void BM_ZelList(benchmark::State& state) {
    const ListOptions options{.archive = listArchive(), .json = state.range(0) != 0, .null = false};
    const QuietOutput q = quiet();
    for (auto _ : state)
        if (runList(options) != EXIT_ALL_DONE) state.SkipWithError("zel list failed");
    loud(q);
    state.SetItemsProcessed(int64_t(state.iterations()) * LIST_RECORDS);
}
BENCHMARK(BM_ZelList)->Arg(0)->Arg(1)->ArgName("json")->Unit(benchmark::kMillisecond);

// A folder of count empty files, made once per count.
const std::string& manyFiles(int64_t count) {
    static std::map<int64_t, std::string> made;
    const auto found = made.find(count);
    if (found != made.end()) return found->second;
    const std::string folder = scratch() + "/many" + std::to_string(count);
    fs::create_directories(folder);
    for (int64_t i = 0; i < count; ++i) writeFile(folder + "/f" + std::to_string(i), "");
    return made.emplace(count, folder).first->second;
}

// create over count files: the walk, the name checks, the one sort that
// finds duplicates, and the records.
void BM_ZelCreateManyFiles(benchmark::State& state) {
    const std::string& folder = manyFiles(state.range(0));
    const PackOptions options{scratch() + "/many.zel", 9, folder, {"."}, false, false, 0, false, false, {}};
    // The warning that unzel cannot open so many records goes to stderr.
    const QuietOutput q = quiet(STDERR_FILENO);
    for (auto _ : state)
        if (runCreate(options) != EXIT_ALL_DONE) state.SkipWithError("zel create failed");
    loud(q);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ZelCreateManyFiles)
    ->RangeMultiplier(2)
    ->Range(12500, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(scratch());
    return 0;
}
