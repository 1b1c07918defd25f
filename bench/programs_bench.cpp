// Whole programs side by side: unzel and zel beside unzip, 7z, tar with pigz
// and write_only (a program that only opens, writes and closes the files, the
// floor of any extraction), run as real processes on the same generated
// files with a warm cache:
//   small_fresh   1,000 entries of 1-9 KB script text into a fresh folder:
//                 unzel, unzip, write_only
//   mixed_fresh   1,000 entries of 32 KB mixed data (text, runs, noise,
//                 repeats) into a fresh folder: the same three
//   small_over    the 1-9 KB entries again over the files of the last run:
//                 unzel, unzip -o
//   small_differ  the same names over files that all differ: each run
//                 alternates between two archives of other bytes, so that
//                 every file is replaced: unzel, unzip -o
//   create_large  100 KB entries of mixed data: zel create -9 (on every core
//                 and with -j 1), 7z a -tzip, tar -I pigz
//   create_many   4-16 KB entries of text: the same three
//   extract_large, extract_many   zel extract (every core, -j 1), unzip,
//                                 into fresh folders
//   test_large, test_many         zel test (every core, -j 1), unzip -t,
//                                 7z t (one thread)
// zel create makes the zel archives and zip -q -r the zip files, once. The
// large inputs hold UNZEL_BENCH_MB megabytes (210 by default: 2,100 entries
// of 100 KB, 21,000 of 4-16 KB; 1050 gives 10,500 and 105,000).
//
// Every iteration runs one program once, timed from fork to its exit; the
// repetitions of all benchmarks are interleaved at random, so a change of
// load falls on every program alike. The first run of each benchmark is
// untimed and its output is compared with the input files. After the runs
// the summary gives the median of every program's single runs, the cores it
// kept busy (CPU time over wall time) and the time of each of our programs
// over each peer's, then the system calls per entry of the small_fresh
// programs (strace -f -c, once, untimed). A peer that is not installed is
// reported and skipped.
//
// Every benchmark that writes files runs once on each file system: tmpfs
// (/dev/shm: no disk write-back) and a disk (the folder of this program,
// below the build folder), named by their type (tmpfs/, ext4/ ...). The
// inputs and archives lie in one scratch folder on the first of them.
// UNZEL_BENCH_DIR names other parents, separated by ':'. UNZEL_BENCH_PROGRAMS
// names a folder whose unzel and zel run instead of this build's (an older
// build, for figures before a change).
//
//   programs_bench [--benchmark_filter=REGEX] [--benchmark_repetitions=N]
//   UNZEL_BENCH_MB=1050 programs_bench      # the full-size inputs
//   programs_bench --benchmark_filter='small_(over|differ)'
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const uint32_t SMALL_ENTRIES = 1000;
const uint32_t DEFAULT_MEGABYTES = 210;
// Per megabyte of UNZEL_BENCH_MB: 10 entries of 100 KB, or 100 of 4-16 KB.
const uint32_t LARGE_ENTRIES_PER_MB = 10;
const uint32_t MANY_ENTRIES_PER_MB = 100;
const uint32_t LARGE_ENTRY_BYTES = 100000;
const int DEFAULT_REPETITIONS = 5;

std::string gScratch;

// A parent folder that the writing benchmarks run in, named by its file
// system's type.
struct Place {
    std::string label;
    std::string scratch;  // this run's folder below it
};
std::vector<Place> gPlaces;

// ---- generated inputs -------------------------------------------------

uint64_t nextRandom(uint64_t& state) {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint32_t below(uint64_t& state, uint32_t n) { return static_cast<uint32_t>(nextRandom(state) % n); }

const char* const WORDS[] = {
    "the",    "a",       "you",    "I",        "we",       "is",       "was",    "not",
    "to",     "of",      "and",    "in",       "that",     "it",       "for",    "on",
    "with",   "at",      "from",   "here",     "there",    "now",      "again",  "never",
    "door",   "castle",  "forest", "sword",    "letter",   "lantern",  "river",  "village",
    "night",  "morning", "king",   "princess", "guard",    "merchant", "shadow", "promise",
    "go",     "come",    "look",   "wait",     "remember", "forget",   "find",   "open",
    "quiet",  "strange", "old",    "cold",     "bright",   "broken",   "last",   "first",
    "really", "maybe",   "please", "thank",    "sorry",    "what",     "why",    "where"};
const char* const SPEAKERS[] = {"Aiko", "Ren", "Mother", "Guard", "Merchant", "Old man"};
const char* const COMMANDS[] = {"#wait ",      "#bgm town_", "#se door_",
                                "#show aiko_", "#hide ren_", "#fade "};

void appendWords(std::string& out, uint64_t& random, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) out += ' ';
        out += WORDS[below(random, sizeof WORDS / sizeof WORDS[0])];
    }
}

// One line of a game script: a label, a command, dialogue or narration.
void appendScriptLine(std::string& out, uint64_t& random) {
    const uint32_t kind = below(random, 20);
    if (kind < 2) {
        out += "*scene_" + std::to_string(below(random, 400)) + "\n";
    } else if (kind < 6) {
        out += COMMANDS[below(random, 6)] + std::to_string(below(random, 60)) + "\n";
    } else if (kind < 16) {
        out += SPEAKERS[below(random, 6)];
        out += ": \"";
        appendWords(out, random, 3 + below(random, 12));
        out += kind % 3 == 0 ? "?\"\n" : ".\"\n";
    } else {
        appendWords(out, random, 6 + below(random, 16));
        out += ".\n";
    }
}

std::string scriptText(size_t size, uint64_t seed) {
    std::string out;
    uint64_t random = seed;
    while (out.size() < size) appendScriptLine(out, random);
    out.resize(size);
    return out;
}

// Stretches of script text, runs of one byte, noise, and copies of earlier
// bytes from near (within zel's 1 KB window) and far.
std::string mixedData(size_t size, uint64_t seed) {
    std::string out;
    uint64_t random = seed;
    while (out.size() < size) {
        const uint32_t kind = below(random, 20);
        if (kind < 8) {
            const size_t end = out.size() + 200 + below(random, 1800);
            while (out.size() < end) appendScriptLine(out, random);
        } else if (kind < 11) {
            out.append(8 + below(random, 400), static_cast<char>(nextRandom(random)));
        } else if (kind < 15) {
            for (uint32_t n = 64 + below(random, 960); n > 0; --n)
                out += static_cast<char>(nextRandom(random));
        } else if (out.size() >= 64) {
            const size_t distance =
                1 + below(random, static_cast<uint32_t>(std::min<size_t>(out.size(), 4096)));
            for (uint32_t n = 16 + below(random, 300); n > 0; --n)
                out += out[out.size() - distance];
        }
    }
    out.resize(size);
    return out;
}

enum Content : uint8_t { SCRIPT_TEXT, MIXED_DATA };

// A folder of generated files and the archives made of it, all below the
// scratch folder under the workload's name.
struct Workload {
    const char* name;
    const char* entryPrefix;
    uint32_t count;
    uint32_t minSize;
    uint32_t maxSize;
    Content content;
    uint64_t salt;  // other bytes under the same names
    bool heavy;     // one iteration per repetition
    // Filled in by prepare().
    bool prepared;
    std::string failure;  // why the inputs could not be made
    std::vector<std::string> names;
    uint64_t bytes;
};

std::string sourceOf(const Workload& w) { return gScratch + "/" + w.name; }
std::string zelOf(const Workload& w) { return gScratch + "/" + w.name + ".zel"; }
std::string zipOf(const Workload& w) { return gScratch + "/" + w.name + ".zip"; }
std::string manifestOf(const Workload& w) { return gScratch + "/" + w.name + ".manifest"; }
std::string blobOf(const Workload& w) { return gScratch + "/" + w.name + ".blob"; }

Workload gWorkloads[] = {
    {"small", "t", SMALL_ENTRIES, 1024, 9 * 1024, SCRIPT_TEXT, 0, false, false, {}, {}, 0},
    {"mixed", "m", SMALL_ENTRIES, 32 * 1024, 32 * 1024, MIXED_DATA, 0, false, false, {}, {}, 0},
    {"large", "b", 0, LARGE_ENTRY_BYTES, LARGE_ENTRY_BYTES, MIXED_DATA, 0, true, false, {}, {}, 0},
    {"many", "s", 0, 4 * 1024, 16 * 1024, SCRIPT_TEXT, 0, true, false, {}, {}, 0},
    {"other/small", "t", SMALL_ENTRIES, 1024, 9 * 1024, SCRIPT_TEXT, 1, false, false, {}, {}, 0},
};
Workload& SMALL = gWorkloads[0];
Workload& MIXED = gWorkloads[1];
Workload& LARGE = gWorkloads[2];
Workload& MANY = gWorkloads[3];
// SMALL's names with other bytes.
Workload& OTHER = gWorkloads[4];

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        std::fprintf(stderr, "programs_bench: cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// ---- running programs -------------------------------------------------

struct Run {
    int status;  // exit code; -1 when it did not exit on its own or could not start
    double seconds;
    double cpuSeconds;  // user and system time of the process and its children
};

// Runs argv[0], found on PATH, in folder cwd, in a new session (no
// controlling terminal, so unzel's closing key wait returns at once), with
// standard input and output on /dev/null and standard error into errorLog.
Run runProgram(const std::vector<std::string>& arguments, const std::string& cwd,
               const std::string& errorLog) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int null = open("/dev/null", O_RDWR);
        const int log = open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || log < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return {-1, 0.0, 0.0};
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, wall.count(), cpu};
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// The Debian package that brings a peer.
std::string packageOf(const std::string& program) {
    return program == "7z" ? "p7zip-full" : program;
}

// "" when every program is on PATH, else what is missing.
std::string missingOf(const std::vector<std::string>& programs) {
    std::string missing;
    for (const std::string& p : programs) {
        if (onPath(p)) continue;
        missing += (missing.empty() ? "" : "; ") + p + " is not installed (apt-get install " +
                   packageOf(p) + ")";
    }
    return missing;
}

// The generated files, a manifest and blob of them for write_only, the zel
// archive (zel create -9) and, when zip is there, the zip file (zip -q -r,
// deflate at its default level).
void prepare(Workload& w) {
    if (w.prepared) return;
    w.prepared = true;
    const std::string source = sourceOf(w);
    fs::create_directories(source);
    // write_only's input, for the workloads it runs on.
    const bool bundle = !w.heavy;
    std::string manifest;
    std::ofstream blob;
    if (bundle) blob.open(blobOf(w), std::ios::binary | std::ios::trunc);
    uint64_t random = 0x5EEDull * (1 + static_cast<uint64_t>(w.content)) + w.count + 0x9E37ull * w.salt;
    char name[32];
    for (uint32_t i = 0; i < w.count; ++i) {
        std::snprintf(name, sizeof name, "%s%06u.%s", w.entryPrefix, static_cast<unsigned>(i),
                      w.content == SCRIPT_TEXT ? "txt" : "dat");
        const uint32_t size = w.minSize + below(random, w.maxSize - w.minSize + 1);
        const uint64_t seed = nextRandom(random);
        const std::string bytes =
            w.content == SCRIPT_TEXT ? scriptText(size, seed) : mixedData(size, seed);
        writeFile(source + "/" + name, bytes);
        if (bundle) {
            blob.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            manifest += std::string(name) + " " + std::to_string(size) + "\n";
        }
        w.names.push_back(name);
        w.bytes += size;
    }
    if (bundle) {
        blob.close();
        writeFile(manifestOf(w), manifest);
    }
    const Run zel = runProgram({"zel", "create", "-9", "-C", source, zelOf(w), "."}, gScratch,
                               gScratch + "/prepare.log");
    if (zel.status != 0) w.failure = "zel create failed: " + readFile(gScratch + "/prepare.log");
    if (onPath("zip")) {
        const Run zip =
            runProgram({"zip", "-q", "-r", zipOf(w), "."}, source, gScratch + "/prepare.log");
        if (zip.status != 0) w.failure = "zip failed: " + readFile(gScratch + "/prepare.log");
    }
}

// ---- the benchmarks ---------------------------------------------------

enum Job : uint8_t {
    FRESH_FOLDER,   // extracts into a folder removed before each run
    OVER_EXISTING,  // extracts over the files of the previous run
    OVER_DIFFERENT, // extracts over files that all differ: runs alternate between two archives
    NEW_ARCHIVE,    // writes an archive removed before each run
    CHECK,          // only reads
};

struct Case {
    std::string group;
    std::string program;  // its name in the summary
    Workload* workload;
    Job job;
    std::vector<std::string> arguments;
    std::vector<std::string> otherArguments;  // OVER_DIFFERENT: every other run
    std::string cwd;
    std::string output;              // the folder or archive that a run makes
    std::vector<std::string> needs;  // programs that must be on PATH
    bool checked;
    std::string failure;
    std::vector<double> seconds;
    std::vector<double> cpuSeconds;
};

std::vector<Case> gCases;

void clearOutput(const Case& c) {
    std::error_code ignored;
    if (c.job == FRESH_FOLDER || c.job == NEW_ARCHIVE) fs::remove_all(c.output, ignored);
}

// "" when the output folder holds exactly the workload's files with their
// bytes.
std::string compareOutput(const Case& c) {
    const Workload& w = *c.workload;
    std::error_code error;
    size_t files = 0;
    for (fs::directory_iterator it(c.output, error), end; !error && it != end; it.increment(error))
        ++files;
    if (error) return "no output folder " + c.output;
    if (files != w.names.size())
        return std::to_string(files) + " files in " + c.output + ", not " +
               std::to_string(w.names.size());
    for (const std::string& name : w.names)
        if (readFile(c.output + "/" + name) != readFile(sourceOf(w) + "/" + name))
            return name + " differs from its input";
    return "";
}

// A group's name as a file name: its place's label and its own joined.
std::string flat(std::string group) {
    std::replace(group.begin(), group.end(), '/', '-');
    return group;
}

std::string errorLogOf(const Case& c) {
    return gScratch + "/" + flat(c.group) + "." + c.program + ".log";
}

// The arguments of a case's next run: OVER_DIFFERENT alternates.
const std::vector<std::string>& argumentsOf(const Case& c) {
    return c.job == OVER_DIFFERENT && c.seconds.size() % 2 == 0 ? c.otherArguments : c.arguments;
}

// The first run, untimed (two for OVER_EXISTING: the second replaces what
// the first wrote; for OVER_DIFFERENT the other archive's first), and the
// check of what it did.
std::string firstRun(Case& c) {
    clearOutput(c);
    Run run = runProgram(c.job == OVER_DIFFERENT ? c.otherArguments : c.arguments, c.cwd,
                         errorLogOf(c));
    if (run.status == 0 && (c.job == OVER_EXISTING || c.job == OVER_DIFFERENT))
        run = runProgram(c.arguments, c.cwd, errorLogOf(c));
    if (run.status != 0)
        return c.program + " exited with " + std::to_string(run.status) + ": " +
               readFile(errorLogOf(c));
    if (c.job != NEW_ARCHIVE && c.job != CHECK) return compareOutput(c);
    std::error_code error;
    if (c.job == NEW_ARCHIVE && (fs::file_size(c.output, error) == 0 || error))
        return "no archive " + c.output;
    return "";
}

void runCase(benchmark::State& state, size_t index) {
    Case& c = gCases[index];
    Workload& w = *c.workload;
    if (!c.checked) {
        c.checked = true;
        c.failure = missingOf(c.needs);
        if (c.failure.empty()) {
            prepare(w);
            c.failure = w.failure;
        }
        if (c.failure.empty() && c.job == OVER_DIFFERENT) {
            prepare(OTHER);
            c.failure = OTHER.failure;
        }
        if (c.failure.empty()) c.failure = firstRun(c);
    }
    if (!c.failure.empty()) {
        state.SkipWithError(c.failure.c_str());
        return;
    }
    double wall = 0.0;
    double cpu = 0.0;
    for (auto _ : state) {
        clearOutput(c);
        const Run run = runProgram(argumentsOf(c), c.cwd, errorLogOf(c));
        if (run.status != 0) {
            state.SkipWithError((c.program + " failed: " + readFile(errorLogOf(c))).c_str());
            break;
        }
        state.SetIterationTime(run.seconds);
        c.seconds.push_back(run.seconds);
        c.cpuSeconds.push_back(run.cpuSeconds);
        wall += run.seconds;
        cpu += run.cpuSeconds;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * w.count);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.bytes));
    state.counters["cores"] = wall > 0 ? cpu / wall : 0.0;
}

// The place that the cases being registered write in.
const Place* gPlace = nullptr;

std::string runFolder(const std::string& group, const std::string& program) {
    return gPlace->scratch + "/run-" + flat(group) + "-" + program;
}

// One program of a group; cwd "" is a folder of the case's own.
void addCase(const std::string& group, const std::string& program, Workload& w, Job job,
             std::vector<std::string> arguments, std::string cwd, std::string output,
             std::vector<std::string> needs) {
    if (cwd.empty()) {
        cwd = runFolder(group, program);
        fs::create_directories(cwd);
    }
    gCases.push_back({group,
                      program,
                      &w,
                      job,
                      std::move(arguments),
                      {},
                      std::move(cwd),
                      std::move(output),
                      std::move(needs),
                      false,
                      {},
                      {},
                      {}});
}

// The three extractors of 1,000 entries into a fresh folder. unzel is
// started by its bare name, so its folder lands in the current directory.
void addFreshExtraction(const std::string& group, Workload& w) {
    addCase(group, "unzel", w, FRESH_FOLDER, {"unzel", zelOf(w)}, "",
            runFolder(group, "unzel") + "/" + w.name, {});
    addCase(group, "unzip", w, FRESH_FOLDER,
            {"unzip", "-q", zipOf(w), "-d", runFolder(group, "unzip") + "/out"}, "",
            runFolder(group, "unzip") + "/out", {"unzip", "zip"});
    addCase(group, "write_only", w, FRESH_FOLDER,
            {"write_only", manifestOf(w), blobOf(w), runFolder(group, "write_only") + "/out"}, "",
            runFolder(group, "write_only") + "/out", {});
}

void addCreation(const std::string& group, Workload& w) {
    const std::string out = gPlace->scratch + "/" + flat(group);
    addCase(group, "zel", w, NEW_ARCHIVE,
            {"zel", "create", "-9", "-C", sourceOf(w), out + ".zel", "."}, "", out + ".zel", {});
    addCase(group, "zel_j1", w, NEW_ARCHIVE,
            {"zel", "create", "-9", "-j", "1", "-C", sourceOf(w), out + ".j1.zel", "."}, "",
            out + ".j1.zel", {});
    addCase(group, "7z", w, NEW_ARCHIVE, {"7z", "a", "-tzip", out + ".7z.zip", "."}, sourceOf(w),
            out + ".7z.zip", {"7z"});
    addCase(group, "tar_pigz", w, NEW_ARCHIVE, {"tar", "-I", "pigz", "-cf", out + ".tar.gz", "."},
            sourceOf(w), out + ".tar.gz", {"tar", "pigz"});
}

void addExtraction(const std::string& extract, Workload& w) {
    addCase(extract, "zel", w, FRESH_FOLDER,
            {"zel", "extract", "-o", runFolder(extract, "zel") + "/out", zelOf(w)}, "",
            runFolder(extract, "zel") + "/out", {});
    addCase(extract, "zel_j1", w, FRESH_FOLDER,
            {"zel", "extract", "-j", "1", "-o", runFolder(extract, "zel_j1") + "/out", zelOf(w)},
            "", runFolder(extract, "zel_j1") + "/out", {});
    addCase(extract, "unzip", w, FRESH_FOLDER,
            {"unzip", "-q", zipOf(w), "-d", runFolder(extract, "unzip") + "/out"}, "",
            runFolder(extract, "unzip") + "/out", {"unzip", "zip"});
}

// Tests only read: they run once, in the inputs' place.
void addTest(const std::string& test, Workload& w) {
    addCase(test, "zel", w, CHECK, {"zel", "test", zelOf(w)}, "", "", {});
    addCase(test, "zel_j1", w, CHECK, {"zel", "test", "-j", "1", zelOf(w)}, "", "", {});
    addCase(test, "unzip", w, CHECK, {"unzip", "-tq", zipOf(w)}, "", "", {"unzip", "zip"});
    addCase(test, "7z", w, CHECK, {"7z", "t", "-mmt=1", "-bd", "-bso0", "-bsp0", zipOf(w)}, "", "",
            {"7z", "zip"});
}

// unzel and unzip -o over the files of the previous run, and over files
// that all differ (every other run the other archive's bytes).
void addOverExisting(const std::string& label) {
    const std::string over = label + "small_over";
    addCase(over, "unzel", SMALL, OVER_EXISTING, {"unzel", zelOf(SMALL)}, "",
            runFolder(over, "unzel") + "/" + SMALL.name, {});
    addCase(over, "unzip", SMALL, OVER_EXISTING,
            {"unzip", "-q", "-o", zipOf(SMALL), "-d", runFolder(over, "unzip") + "/out"}, "",
            runFolder(over, "unzip") + "/out", {"unzip", "zip"});
    const std::string differ = label + "small_differ";
    addCase(differ, "unzel", SMALL, OVER_DIFFERENT, {"unzel", zelOf(SMALL)}, "",
            runFolder(differ, "unzel") + "/" + SMALL.name, {});
    gCases.back().otherArguments = {"unzel", zelOf(OTHER)};
    const std::string unzipOut = runFolder(differ, "unzip") + "/out";
    addCase(differ, "unzip", SMALL, OVER_DIFFERENT,
            {"unzip", "-q", "-o", zipOf(SMALL), "-d", unzipOut}, "", unzipOut, {"unzip", "zip"});
    gCases.back().otherArguments = {"unzip", "-q", "-o", zipOf(OTHER), "-d", unzipOut};
}

void registerCases() {
    for (const Place& place : gPlaces) {
        gPlace = &place;
        const std::string label = place.label + "/";
        addFreshExtraction(label + "small_fresh", SMALL);
        addFreshExtraction(label + "mixed_fresh", MIXED);
        addOverExisting(label);
        addCreation(label + "create_large", LARGE);
        addCreation(label + "create_many", MANY);
        addExtraction(label + "extract_large", LARGE);
        addExtraction(label + "extract_many", MANY);
    }
    gPlace = &gPlaces.front();
    addTest("test_large", LARGE);
    addTest("test_many", MANY);
    for (size_t i = 0; i < gCases.size(); ++i) {
        const Case& c = gCases[i];
        benchmark::internal::Benchmark* b =
            benchmark::RegisterBenchmark((c.group + "/" + c.program).c_str(), runCase, i);
        b->UseManualTime()->Unit(benchmark::kMillisecond);
        if (c.workload->heavy) b->Iterations(1);
    }
}

// ---- the summary ------------------------------------------------------

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A group's own name, without its place.
std::string baseOf(const std::string& group) { return group.substr(group.rfind('/') + 1); }

const char* describe(const std::string& group) {
    const std::string base = baseOf(group);
    if (base == "small_fresh") return "1,000 entries of 1-9 KB text, fresh folder";
    if (base == "mixed_fresh") return "1,000 entries of 32 KB mixed data, fresh folder";
    if (base == "small_over") return "1,000 entries of 1-9 KB text over the files of the last run";
    if (base == "small_differ") return "1,000 entries of 1-9 KB text over files that all differ";
    if (base == "create_large" || base == "extract_large" || base == "test_large")
        return "100 KB entries";
    return "4-16 KB entries";
}

bool isOurs(const Case& c) { return c.program == "unzel" || c.program.rfind("zel", 0) == 0; }

void printMedians() {
    std::printf("\nMedians of every single run; inputs in %s; ratios are each of our programs' "
                "time over the peer's.\n",
                gScratch.c_str());
    for (const Place& place : gPlaces)
        std::printf("%s/: %s\n", place.label.c_str(), place.scratch.c_str());
    for (size_t start = 0; start < gCases.size();) {
        size_t end = start;
        while (end < gCases.size() && gCases[end].group == gCases[start].group) ++end;
        bool shown = false;
        for (size_t i = start; i < end; ++i) {
            const Case& c = gCases[i];
            if (!c.checked) continue;  // left out by the filter
            if (!shown) {
                shown = true;
                std::printf("%s: %s (%u entries, %.1f MB)\n", c.group.c_str(), describe(c.group),
                            c.workload->count, static_cast<double>(c.workload->bytes) / 1e6);
            }
            if (c.seconds.empty()) {
                std::printf("  %-11s %s\n", c.program.c_str(),
                            c.failure.empty() ? "did not run" : c.failure.c_str());
                continue;
            }
            const double time = median(c.seconds);
            double wall = 0.0;
            double cpu = 0.0;
            for (size_t k = 0; k < c.seconds.size(); ++k) {
                wall += c.seconds[k];
                cpu += c.cpuSeconds[k];
            }
            std::printf("  %-11s %10.1f ms  %4.1f cores  %3zu runs", c.program.c_str(), time * 1e3,
                        cpu / wall, c.seconds.size());
            for (size_t k = start; k < end && !isOurs(c); ++k) {
                const Case& ours = gCases[k];
                if (isOurs(ours) && !ours.seconds.empty())
                    std::printf("   %s/%s %.2f", ours.program.c_str(), c.program.c_str(),
                                median(ours.seconds) / time);
            }
            std::printf("\n");
        }
        start = end;
    }
}

// System calls per entry of every small_fresh program that ran, from one
// run under strace -f -c, with the most frequent calls.
void printSystemCalls() {
    const std::string group = gPlaces.front().label + "/small_fresh";
    const bool ran = std::any_of(gCases.begin(), gCases.end(), [&](const Case& c) {
        return c.group == group && !c.seconds.empty();
    });
    if (!ran) return;
    std::printf(
        "\nSystem calls per entry, %u entries of 1-9 KB text into a fresh folder on %s (strace -f "
        "-c):\n",
        SMALL.count, gPlaces.front().label.c_str());
    if (!onPath("strace")) {
        std::printf("  strace is not installed (apt-get install strace)\n");
        return;
    }
    for (const Case& c : gCases) {
        if (c.group != group || c.seconds.empty()) continue;
        const std::string counts = gScratch + "/strace." + c.program;
        std::vector<std::string> arguments = {"strace", "-f", "-c", "-o", counts, "--"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        clearOutput(c);
        if (runProgram(arguments, c.cwd, errorLogOf(c)).status != 0) {
            std::printf("  %-11s strace failed: %s\n", c.program.c_str(),
                        readFile(errorLogOf(c)).c_str());
            continue;
        }
        // Lines of "% time, seconds, usecs/call, calls, [errors], syscall".
        std::stringstream lines(readFile(counts));
        std::string line;
        uint64_t total = 0;
        std::vector<std::pair<uint64_t, std::string>> calls;
        while (std::getline(lines, line)) {
            std::stringstream fields(line);
            std::vector<std::string> words;
            for (std::string word; fields >> word;) words.push_back(word);
            if (words.size() < 5 || !std::isdigit(static_cast<unsigned char>(words[0][0])))
                continue;
            const uint64_t n = std::strtoull(words[3].c_str(), nullptr, 10);
            if (words.back() == "total")
                total = n;
            else
                calls.push_back({n, words.back()});
        }
        std::sort(calls.rbegin(), calls.rend());
        const double entries = c.workload->count;
        std::printf("  %-11s %5.2f  (", c.program.c_str(), static_cast<double>(total) / entries);
        for (size_t i = 0; i < calls.size() && i < 6; ++i)
            std::printf("%s%s %.2f", i > 0 ? ", " : "", calls[i].second.c_str(),
                        static_cast<double>(calls[i].first) / entries);
        std::printf(")\n");
    }
}

// The name of the file system that path lies on.
std::string fileSystemOf(const std::string& path) {
    struct statfs st {};
    if (statfs(path.c_str(), &st) != 0) return "unknown";
    switch (static_cast<uint64_t>(st.f_type)) {
    case 0x01021994: return "tmpfs";
    case 0xEF53: return "ext4";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x794C7630: return "overlay";
    default: {
        char hex[24];
        std::snprintf(hex, sizeof hex, "fs%llx", static_cast<unsigned long long>(st.f_type));
        return hex;
    }
    }
}

// The places (UNZEL_BENCH_DIR, else tmpfs and the disk that this program
// lies on), a scratch folder in each, the inputs' in the first, and PATH
// with a folder of links to our programs first, so that every program
// starts by its bare name.
void makeScratch(const char* self) {
    std::vector<std::string> parents;
    if (const char* chosen = std::getenv("UNZEL_BENCH_DIR")) {
        std::stringstream list(chosen);
        for (std::string parent; std::getline(list, parent, ':');)
            if (!parent.empty()) parents.push_back(parent);
    } else {
        if (access("/dev/shm", W_OK) == 0) parents.push_back("/dev/shm");
        std::error_code error;
        const fs::path own = fs::canonical(self, error).parent_path();
        parents.push_back(error ? fs::temp_directory_path().string() : own.string());
    }
    for (const std::string& parent : parents) {
        std::string pattern = parent + "/unzel-programs-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror(pattern.c_str());
            std::exit(2);
        }
        std::string label = fileSystemOf(pattern);
        for (const Place& p : gPlaces)
            if (p.label == label) label += std::to_string(gPlaces.size());
        gPlaces.push_back({label, pattern});
    }
    if (gPlaces.empty()) {
        std::fprintf(stderr, "programs_bench: UNZEL_BENCH_DIR names no folder\n");
        std::exit(2);
    }
    gScratch = gPlaces.front().scratch;
    const char* programs = std::getenv("UNZEL_BENCH_PROGRAMS");
    const std::string unzel = programs != nullptr ? std::string(programs) + "/unzel" : UNZEL_PROGRAM;
    const std::string zel = programs != nullptr ? std::string(programs) + "/zel" : ZEL_PROGRAM;
    const std::string bin = gScratch + "/bin";
    fs::create_directories(bin);
    fs::create_symlink(fs::absolute(unzel), bin + "/unzel");
    fs::create_symlink(fs::absolute(zel), bin + "/zel");
    fs::create_symlink(WRITE_ONLY_PROGRAM, bin + "/write_only");
    const char* path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
}

// Input sizes from UNZEL_BENCH_MB.
void sizeWorkloads() {
    const char* text = std::getenv("UNZEL_BENCH_MB");
    const long megabytes = text != nullptr ? std::strtol(text, nullptr, 10) : DEFAULT_MEGABYTES;
    const uint32_t mb = megabytes > 0 ? static_cast<uint32_t>(megabytes) : DEFAULT_MEGABYTES;
    LARGE.count = LARGE_ENTRIES_PER_MB * mb;
    MANY.count = MANY_ENTRIES_PER_MB * mb;
}

bool hasFlag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    makeScratch(argv[0]);
    sizeWorkloads();
    registerCases();
    // Repetitions interleaved at random, and only their aggregates shown,
    // unless the command line says otherwise.
    std::vector<char*> arguments(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=" + std::to_string(DEFAULT_REPETITIONS);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    if (!hasFlag(argc, argv, "--benchmark_repetitions")) arguments.push_back(repetitions.data());
    if (!hasFlag(argc, argv, "--benchmark_enable_random_interleaving"))
        arguments.push_back(interleave.data());
    if (!hasFlag(argc, argv, "--benchmark_report_aggregates_only"))
        arguments.push_back(aggregates.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    printMedians();
    printSystemCalls();
    benchmark::Shutdown();
    std::error_code ignored;
    for (const Place& place : gPlaces) fs::remove_all(place.scratch, ignored);
    return 0;
}
