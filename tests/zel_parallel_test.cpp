// zel on several workers does what it does on one: create and update write
// the same bytes for every -j, whatever the entries' sizes and within a
// bounded address space; extract keeps the first record of a name, tells
// every outcome in the directory's order, and after an interrupt leaves
// only whole files; test prints its lines in the directory's order.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/decoder_inputs.h"
#include "tests/support/process.h"
#include "tests/support/sanitizer.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_run.h"
#include "tests/support/zel_writer.h"
#include "zel/commands.h"

namespace fs = std::filesystem;

namespace {

class ZelParallelTest : public ZelScratchTest {};

// The numbers of workers tried: one, a few, more than the entries, and
// more than zel runs at once.
const char* const JOBS[] = {"1", "2", "5", "64", "1000"};

// Text and noise in turns of 512 bytes: about half of it compresses, so
// that a few MB give a stream longer than a worker's buffer.
Bytes halfNoise(size_t size, uint32_t seed) {
    Bytes out;
    for (uint32_t part = 0; out.size() < size; ++part) {
        const Bytes piece = part % 2 == 0 ? textBytes(512, seed + part) : noiseBytes(512, seed + part);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    out.resize(size);
    return out;
}

// The large entries of half noise: their noise alone outweighs a worker's
// buffer.
constexpr size_t LARGE = 3u << 20;
static_assert(LARGE / 2 > PACKED_BUFFER_SIZE);
// Noise stored beyond a worker's buffer, and within it.
constexpr size_t NOISE_BEYOND = 1500000;
constexpr size_t NOISE_WITHIN = 70000;
static_assert(NOISE_BEYOND > PACKED_BUFFER_SIZE && NOISE_WITHIN < PACKED_BUFFER_SIZE);

// Entries of every kind a worker meets: empty, tiny, compressed within its
// buffer and beyond it (its stream then waits in a scratch file, or goes
// straight into the archive once its turn has come), stored within the
// buffer and beyond it, many small ones between the large ones.
std::vector<TreeFile> mixedTree() {
    std::vector<TreeFile> files = {
        {"a/empty", {}},
        {"a/one", bytesOf("1")},
        {"b/large1", halfNoise(LARGE, 1)},
        {"b/large2", halfNoise(2500000, 2)},
        {"b/noise-large", noiseBytes(NOISE_BEYOND, 3)},
        {"b/noise-small", noiseBytes(NOISE_WITHIN, 4)},
        {"c/large3", halfNoise(2u << 20, 5)},
        {"c/text", textBytes(300000, 6)},
    };
    for (uint32_t i = 0; i < 40; ++i)
        files.push_back({std::string("d/s").append(std::to_string(100 + i)), textBytes(100 + i * 97, 10 + i)});
    files.push_back({"e/large4", halfNoise(LARGE, 7)});
    return files;
}

// create gives the one-shot zlib bytes for every -j and level, and update
// (copying, replacing with the old prefix and appending) gives one archive
// for every -j.
TEST_F(ZelParallelTest, ArchivesAreTheSameForEveryNumberOfJobs) {
    const std::vector<TreeFile> files = mixedTree();
    writeTree(root + "/src", files);
    for (const int level : {0, 1, 9}) {
        const Bytes expected = createdArchive(files, level);
        for (const char* jobs : JOBS) {
            SCOPED_TRACE(std::string("-") + std::to_string(level) + " -j " + jobs);
            const ProcessResult r =
                zel({"create", std::string("-").append(std::to_string(level)), "-j", jobs, "out.zel", "-C", "src", "."});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(bytes("out.zel") == expected);
        }
    }

    writeTree(root + "/new", {{"b/large2", halfNoise(2u << 20, 20)},
                              {"d/s105", noiseBytes(5000, 21)},
                              {"f/added", halfNoise(1800000, 22)},
                              {"f/small", bytesOf("small")}});
    Bytes first;
    for (const char* jobs : JOBS) {
        SCOPED_TRACE(std::string("update -j ") + jobs);
        ASSERT_EQ(zel({"create", "-1", "-j", "1", "old.zel", "-C", "src", "."}).exitCode, 0);
        const ProcessResult r = zel({"update", "-j", jobs, "old.zel", "-C", "new", "."});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        if (first.empty()) first = bytes("old.zel");
        EXPECT_TRUE(bytes("old.zel") == first);
    }
    const ProcessResult r = zel({"x", "-o", "back", "old.zel"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(bytes("back/f/added"), halfNoise(1800000, 22));
    EXPECT_EQ(bytes("back/b/large2"), halfNoise(2u << 20, 20));
    EXPECT_EQ(bytes("back/c/large3"), halfNoise(2u << 20, 5));
    for (const std::string& name : filesBelow(root))
        EXPECT_EQ(name.find('~'), std::string::npos) << "no scratch file stays: " << name;
}

// Entries larger than a worker's buffer, one per worker and more, pack,
// test and extract in an address space of 100 MB with one worker per
// processor.
TEST_F(ZelParallelTest, ManyLargeEntriesTakeBoundedMemory) {
    if (UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "its shadow memory takes more address space";
    std::vector<TreeFile> files;
    for (uint32_t i = 0; i < 20; ++i)
        files.push_back({std::string("large").append(std::to_string(10 + i)), halfNoise(LARGE, 30 + i)});
    files.push_back({"noise", noiseBytes(12u << 20, 50)});
    writeTree(root + "/src", files);
    ProcessResult r = runZel({"create", "-1", "big.zel", "-C", "src", "."}, root, {}, 0, MEMORY_LIMIT);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(bytes("big.zel") == createdArchive(files, 1));
    r = runZel({"test", "big.zel"}, root, {}, 0, MEMORY_LIMIT);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    r = runZel({"x", "big.zel"}, root, {}, 0, MEMORY_LIMIT);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(readTree(root + "/big") == readTree(root + "/src"));
}

// A compressed entry whose Adler-32 trailer is wrong: extract never writes it.
ZelItem damagedItem(const std::string& name, const Bytes& data) {
    ZelItem item = compressedItem(name, data, 1);
    item.payload.back() ^= 0x55;
    return item;
}

// An archive's records, and the names that extract -v prints for the ones
// it writes, in order.
struct Meeting {
    std::vector<ZelItem> items;
    std::string written;
};

// A record, written as shown when shown is not empty.
void add(Meeting* m, ZelItem item, const std::string& shown = {}) {
    if (!shown.empty()) m->written += shown + "\n";
    m->items.push_back(std::move(item));
}

// count small records folder f<from>, f<from + 1>, ..., all written.
void addMany(Meeting* m, const std::string& folder, uint32_t from, uint32_t count) {
    for (uint32_t i = from; i < from + count; ++i) {
        const std::string name = folder + "f" + std::to_string(i);
        add(m, compressedItem(name, textBytes(2000 + i, i), 1), name);
    }
}

// Records that meet one another's files and folders, the earlier ones slow
// to decode so that the later ones are ready first, among many that meet
// nothing: sub-folders that many records share, names like the temporary
// files of the other workers.
Meeting meetingRecords() {
    Meeting m;
    addMany(&m, "sub\\", 0, 30);
    // The first of three records of one name is damaged: the second wins.
    add(&m, damagedItem("same", halfNoise(LARGE, 1)));
    add(&m, storedItem("same", bytesOf("second")), "same");
    addMany(&m, "sub\\deep\\", 30, 20);
    add(&m, storedItem("same", bytesOf("third")));
    // Names of earlier records, spelled with other separators.
    add(&m, storedItem("sub/f3", bytesOf("slash")));
    add(&m, storedItem("sub\\\\f5", bytesOf("doubled")));
    // A file where a later record needs a folder, and the other way round.
    add(&m, compressedItem("x", halfNoise(LARGE, 2), 1), "x");
    add(&m, storedItem("x\\y", bytesOf("y")));
    add(&m, compressedItem("z\\w", halfNoise(LARGE, 3), 1), "z\\w");
    add(&m, storedItem("z", bytesOf("z")));
    // Names like the temporary files that workers make beside their files.
    add(&m, storedItem("~0000001", bytesOf("t1")), "~0000001");
    add(&m, storedItem("sub\\~0000002", bytesOf("t2")), "sub\\~0000002");
    addMany(&m, "sub\\", 50, 30);
    add(&m, storedItem("~0000003", bytesOf("t3")), "~0000003");
    addMany(&m, "", 80, 40);
    // The NEC and the IBM code of Roman numeral one give one file name.
    add(&m, compressedItem("\x87\x54", halfNoise(2u << 20, 4), 1), "Ⅰ");
    add(&m, storedItem("\xFA\x4A", bytesOf("ibm")));
    addMany(&m, "sub\\deep\\", 120, 20);
    return m;
}

constexpr char SKIPPED[] = ": a later record of this name is skipped; the first one's bytes stay, "
                           "as with unzel";

// Every outcome comes as one worker would give it, in the directory's
// order, for every -j; the first record of a name keeps its file.
TEST_F(ZelParallelTest, ExtractTellsAndKeepsAsOneWorkerWould) {
    const Meeting m = meetingRecords();
    writeFileBytes(root + "/m.zel", buildZel(m.items));
    const std::vector<std::string> said = {
        "zel: same: Adler-32 trailer ",  // the start of the line
        std::string("zel: same") + SKIPPED,
        std::string("zel: sub/f3") + SKIPPED,
        std::string("zel: sub\\\\f5") + SKIPPED,
        "zel: x\\y: its sub-folder is a link or no folder",
        "zel: z: a folder of that name is in the way",
        "zel: Ⅰ: it names the file of the earlier record Ⅰ, whose bytes stay",
    };
    std::vector<TreeFile> firstTree;
    // Into a fresh folder, and again over its files: then every file is
    // written beside its name and renamed, and the records named like
    // temporary files meet the other workers' temporary files.
    for (const char* jobs : {"1", "1", "2", "2", "5", "5", "64", "64"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string folder = std::string("out") + jobs;
        const ProcessResult r = zel({"x", "-v", "-j", jobs, "-o", folder, "m.zel"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, m.written);
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(r.err.substr(at, end - at));
        ASSERT_EQ(lines.size(), said.size()) << r.err;
        EXPECT_EQ(lines[0].rfind(said[0], 0), 0u) << lines[0];
        for (size_t i = 1; i < said.size(); ++i) EXPECT_EQ(lines[i], said[i]);

        const std::string base = root + "/" + folder + "/";
        EXPECT_EQ(fileText(base + "same"), "second");
        EXPECT_EQ(readFileBytes(base + "sub/f3"), textBytes(2003, 3));
        EXPECT_EQ(readFileBytes(base + "x"), halfNoise(LARGE, 2));
        EXPECT_EQ(readFileBytes(base + "z/w"), halfNoise(LARGE, 3));
        EXPECT_EQ(readFileBytes(base + "Ⅰ"), halfNoise(2u << 20, 4));
        EXPECT_EQ(fileText(base + "~0000001"), "t1");
        EXPECT_EQ(fileText(base + "sub/~0000002"), "t2");
        const std::vector<TreeFile> tree = readTree(base);
        EXPECT_EQ(tree.size(), 147u);
        if (firstTree.empty()) firstTree = tree;
        EXPECT_TRUE(tree == firstTree) << "the same files for every -j";
    }
}

// The name of the temporary file that a run makes on its attempt-th try:
// '~' and seven digits in base 36.
std::string temporaryLike(uint32_t attempt) {
    std::string name = "~0000000";
    for (size_t i = name.size() - 1; attempt != 0; --i, attempt /= 36)
        name[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[attempt % 36];
    return name;
}

// Files that replace old ones are written under temporary names, which a
// worker takes while they are free; a record of such a name must not take
// another worker's temporary file for its own. Each one comes right behind
// a record whose replacement may be written under that name.
TEST_F(ZelParallelTest, NamesLikeTemporaryFilesMeetNoWorkersTemporaryFile) {
    std::vector<ZelItem> items;
    std::vector<TreeFile> expected;
    for (uint32_t i = 0; i < 40; ++i) {
        const std::string name = std::string("r").append(std::to_string(10 + i));
        items.push_back(compressedItem(name, textBytes(100000, i), 1));
        items.push_back(storedItem(temporaryLike(i), bytesOf(temporaryLike(i))));
        expected.push_back({name, textBytes(100000, i)});
        expected.push_back({temporaryLike(i), bytesOf(temporaryLike(i))});
    }
    std::sort(expected.begin(), expected.end(),
              [](const TreeFile& a, const TreeFile& b) { return a.path < b.path; });
    writeFileBytes(root + "/t.zel", buildZel(items));
    for (const char* jobs : {"2", "5", "64", "64", "64"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        removeTree(root + "/out");
        for (uint32_t i = 0; i < 40; ++i)
            writeTree(root + "/out", {{std::string("r").append(std::to_string(10 + i)), bytesOf("old")}});
        const ProcessResult r = zel({"x", "-j", jobs, "-o", "out", "t.zel"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(readTree(root + "/out") == expected);
    }
}

// zel test prints one line per record in the directory's order, the same
// for every -j, and fails for the damaged one.
TEST_F(ZelParallelTest, TestPrintsItsLinesInDirectoryOrder) {
    const Meeting m = meetingRecords();
    writeFileBytes(root + "/m.zel", buildZel(m.items));
    const ProcessResult one = zel({"test", "-v", "-j", "1", "m.zel"});
    EXPECT_EQ(one.exitCode, 1);
    size_t at = 0;
    for (size_t i = 0; i < m.items.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string start = std::to_string(i) + " ";
        ASSERT_EQ(one.out.compare(at, start.size(), start), 0) << one.out.substr(at, 80);
        const size_t end = one.out.find('\n', at);
        const bool ok = one.out.compare(end - 4, 4, ": OK") == 0;
        EXPECT_EQ(ok, i != 30) << one.out.substr(at, end - at);
        at = end + 1;
    }
    EXPECT_EQ(one.out.substr(at), std::to_string(m.items.size()) + " records, " +
                                      std::to_string(m.items.size() - 1) + " OK, 1 failed\n");
    for (const char* jobs : JOBS) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const ProcessResult r = zel({"t", "--verbose", "--jobs", jobs, "m.zel"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, one.out);
        // The notes of what unzel cannot extract, each in its record's turn.
        EXPECT_EQ(r.err, one.err);
    }
}

// An interrupt while workers write their files removes every file being
// written: what stays is whole.
TEST_F(ZelParallelTest, AnInterruptedExtractLeavesOnlyWholeFiles) {
    constexpr uint32_t SIZE = 32u << 20;
    const ZelItem zeros = compressedItem("", Bytes(SIZE, 0), 1);
    std::vector<ZelItem> items;
    for (int i = 0; i < 16; ++i) {
        ZelItem item = zeros;
        item.name = std::string("z").append(std::to_string(10 + i));
        items.push_back(item);
    }
    writeFileBytes(root + "/z.zel", buildZel(items));
    fs::create_directory(root + "/out");
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        ProcessRun run = startProcess(zelCall({"x", "-o", "out", "z.zel"}, root));
        const bool writing = waitForWriting(root + "/out", {}, 1u << 20);
        kill(run.pid, signal);
        const ProcessResult r = finishProcess(&run);
        ASSERT_TRUE(writing) << "a file grew";
        EXPECT_EQ(r.signal, signal) << r.err;
        for (const std::string& name : filesBelow(root + "/out")) {
            SCOPED_TRACE(name);
            EXPECT_EQ(name[0], 'z') << "no temporary file stays";
            EXPECT_EQ(fs::file_size(root + "/out/" + name), SIZE) << filesBelow(root + "/out").size();
        }
        removeTree(root + "/out");
        fs::create_directory(root + "/out");
    }
}

// -j takes a number of workers from 1 on; more than zel runs at once are
// as many as it runs.
TEST_F(ZelParallelTest, JobsAreCountedFromOne) {
    writeFileBytes(root + "/a.zel", buildZel({storedItem("a", bytesOf("a"))}));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string said;
    };
    const Case cases[] = {
        {{"t", "-j", "0", "a.zel"}, 2, "zel: test: --jobs takes a number from 1 on, not '0'\n"},
        {{"x", "--jobs", "-3", "a.zel"}, 2, "zel: extract: --jobs takes a number from 1 on, not '-3'\n"},
        {{"c", "-jmany", "b.zel", "a.zel"}, 2, "zel: create: --jobs takes a number from 1 on, not 'many'\n"},
        {{"t", "-j", "1", "a.zel"}, 0, ""},
        {{"x", "--jobs=3", "a.zel"}, 0, ""},
        {{"c", "-j", "40000000000000000000", "b.zel", "a.zel"}, 0, ""},
        {{"u", "-j7", "b.zel", "a.zel"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ProcessResult r = zel(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.said);
    }
}

// zel fits its workers to the limit of open files, so that -j 64 does what
// -j 1 does within it; when not even one worker fits, it says so with the
// limit, before it writes anything.
TEST_F(ZelParallelTest, WorkersFitTheLimitOfOpenFiles) {
    std::vector<TreeFile> files;
    for (uint32_t i = 0; i < 600; ++i)
        files.push_back({std::string("f").append(std::to_string(1000 + i)), textBytes(300 + i * 7, i)});
    writeTree(root + "/src", files);
    ASSERT_EQ(zel({"create", "-j", "1", "-C", "src", "one.zel", "."}).exitCode, 0);
    const auto limited = [&](const std::vector<std::string>& args, uint64_t limit) {
        ProcessCall call = zelCall(args, root);
        call.descriptorLimit = limit;
        return runProcess(call);
    };
    for (const uint64_t limit : {16, 6}) {
        SCOPED_TRACE(std::string("ulimit -n ").append(std::to_string(limit)));
        removeTree(root + "/out");
        ProcessResult r = limited({"x", "-j", "64", "-o", "out", "one.zel"}, limit);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(readTree(root + "/out") == files);
        r = limited({"t", "-j", "64", "one.zel"}, limit);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    ProcessResult r = limited({"c", "-j", "64", "-C", "src", "many.zel", "."}, 16);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(bytes("many.zel"), bytes("one.zel"));
    put("src/f1000", bytesOf("edited"));
    r = limited({"u", "-j", "64", "-C", "src", "many.zel", "."}, 16);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(zel({"u", "-j", "1", "-C", "src", "one.zel", "."}).exitCode, 0);
    EXPECT_EQ(bytes("many.zel"), bytes("one.zel"));

    // Too few for one worker: create holds the archive's folder and its
    // temporary file, and lists a folder through two descriptors; a record
    // two folders deep holds them open beside the archive, the output folder
    // and its file. The rest of the message counts what the program was
    // given beside its standard streams.
    const std::vector<std::string> before = filesBelow(root);
    writeFileBytes(root + "/deep.zel", buildZel({storedItem("d\\e\\g", bytesOf("x"))}));
    struct Case {
        std::vector<std::string> args;
        uint64_t limit;
        std::string said;
    };
    const Case cases[] = {
        {{"c", "-j", "64", "-C", "src", "six.zel", "."}, 6,
         "zel: six.zel: one worker needs 4 files and folders open at once, but the limit of 6 open "
         "files (ulimit -n) leaves "},
        {{"u", "-C", "src", "many.zel", "."}, 7,
         "zel: many.zel: one worker needs 5 files and folders open at once, but the limit of 7 open "
         "files (ulimit -n) leaves "},
        {{"x", "-o", "deep", "deep.zel"}, 7,
         "zel: deep.zel: one worker needs 5 files and folders open at once, but the limit of 7 open "
         "files (ulimit -n) leaves "},
        {{"x", "-n", "-o", "deep", "deep.zel"}, 7,
         "zel: deep.zel: one worker needs 5 files and folders open at once, but the limit of 7 open "
         "files (ulimit -n) leaves "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        r = limited(c.args, c.limit);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind(c.said, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(bytes("many.zel"), bytes("one.zel"));
    std::vector<std::string> after = filesBelow(root);
    after.erase(std::find(after.begin(), after.end(), "deep.zel"));
    EXPECT_EQ(after, before) << "nothing written";
    r = limited({"x", "-o", "deep", "deep.zel"}, 8);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(text("deep/d/e/g"), "x");
}

}  // namespace
