// What zel create and zel update take and what they leave: the bytes that a
// one-shot zlib would give, whatever the sizes; no file that is no archive
// replaced; the archive never packed into itself; links followed only when
// asked; the archive's access and its links kept; memory bounded by one
// entry; an interrupt leaving the old archive and no temporary file; and no
// final name ever unlinked.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/decoder_inputs.h"
#include "tests/support/locales.h"
#include "tests/support/process.h"
#include "tests/support/sanitizer.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_run.h"
#include "tests/support/zel_writer.h"
#include "core/files.h"

namespace fs = std::filesystem;

namespace {

class ZelPackTest : public ZelScratchTest {};

using Names = std::vector<std::string>;

// Entries are compressed a piece at a time into the archive; the bytes are
// those of one call to zlib over the whole file, for sizes below, at and
// across the pieces, and for a file that compresses to more than it holds.
// Two whole pieces of a read and part of a third.
constexpr size_t ACROSS_PIECES = 700 * 1024 + 3;
static_assert(ACROSS_PIECES > 2 * FILE_PIECE_SIZE && ACROSS_PIECES < 3 * FILE_PIECE_SIZE);

TEST_F(ZelPackTest, CreateWritesWhatOneCallToZlibGives) {
    const std::vector<TreeFile> files = {
        {"a", {}},
        {"b", bytesOf("1")},
        {"c", textBytes(40, 1)},
        {"d", textBytes(FILE_PIECE_SIZE, 2)},
        {"e", textBytes(ACROSS_PIECES, 3)},
        {"f", noiseBytes(300 * 1024, 4)},
        {"g", textBytes(100, 5)},
    };
    writeTree(root + "/src", files);
    for (const int level : {0, 1, 6, 9}) {
        SCOPED_TRACE(level);
        const ProcessResult r = zel({"create", std::string("-").append(std::to_string(level)), "out.zel", "-C", "src", "."});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(readFileBytes(root + "/out.zel").value() == createdArchive(files, level));
    }
}

// create replaces an archive, but no other file unless -f says so.
TEST_F(ZelPackTest, CreateReplacesOnlyAnArchiveUnlessForced) {
    put("b.txt", bytesOf("b"));
    put("notes.txt", bytesOf("my notes"));
    put("empty", {});
    put("old.zel", bytesOf("KZRA\0\0\0\0"));
    fs::create_directory(root + "/folder.zel");
    fs::create_symlink("notes.txt", root + "/link.zel");
    struct Case {
        std::string output;
        bool force;
        int exitCode;
        std::string said;
    };
    const Case cases[] = {
        {"notes.txt", false, 2, "zel: notes.txt: exists and is no zel archive (it does not begin with KZRA); -f replaces it\n"},
        {"empty", false, 2, "zel: empty: exists and is no zel archive (it does not begin with KZRA); -f replaces it\n"},
        {"link.zel", false, 2, "zel: link.zel: exists and is no zel archive (it does not begin with KZRA); -f replaces it\n"},
        {"folder.zel", true, 2, "zel: folder.zel: a folder, not an archive\n"},
        {"old.zel", false, 0, ""},
        {"empty", true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = {"create", c.output, "b.txt"};
        if (c.force) args.insert(args.begin() + 1, "-f");
        const ProcessResult r = zel(args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.said);
        if (c.exitCode == 0) {
            EXPECT_EQ(names(c.output), Names{"b.txt"});
        }
    }
    EXPECT_EQ(text("notes.txt"), "my notes");
    EXPECT_EQ(zel({"create", "--force", "notes.txt", "b.txt"}).exitCode, 0);
    EXPECT_EQ(names("notes.txt"), Names{"b.txt"});
}

// The archive and its temporary file may lie in the tree being packed, or be
// reached from it through a link: neither is ever packed.
TEST_F(ZelPackTest, TheArchiveIsNeverPackedIntoItself) {
    writeTree(root + "/tree", {{"f1", bytesOf("1")}, {"sub/f2", bytesOf("2")}});
    const Names tree = {"tree\\f1", "tree\\sub\\f2"};
    struct Case {
        std::vector<std::string> args;
        std::string archive;
        std::vector<std::string> removeFirst;
        Names packed;
    };
    const Case cases[] = {
        {{"create", "tree/out.zel", "tree"}, "tree/out.zel", {}, tree},
        {{"create", "tree/out.zel", "tree"}, "tree/out.zel", {}, tree},  // now there already
        {{"update", "tree/out.zel", "tree"}, "tree/out.zel", {}, tree},
        {{"create", "tree/sub/deep.zel", "tree/sub", "tree"}, "tree/sub/deep.zel", {"tree/out.zel"},
         {"tree\\sub\\f2", "tree\\f1"}},
        // tree/alias leads to the archive.
        {{"create", "-h", "other.zel", "tree"}, "other.zel", {"tree/sub/deep.zel"}, tree},
    };
    put("other.zel", bytesOf("KZRA\0\0\0\0"));
    fs::create_symlink("../other.zel", root + "/tree/alias");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.archive);
        for (const std::string& path : c.removeFirst) fs::remove(root + "/" + path);
        const ProcessResult r = zel(c.args);
        EXPECT_EQ(r.exitCode, c.archive == "other.zel" ? 0 : 1) << r.err;
        EXPECT_EQ(names(c.archive), c.packed);
    }
    fs::remove(root + "/tree/alias");
    EXPECT_EQ(filesBelow(root + "/tree"), (std::vector<std::string>{"f1", "sub/f2"}))
        << "no temporary file stays";
}

// Without -h a link is passed over with a warning and exit code 1, so that
// a link out of the tree never packs what lies outside; with -h links are
// followed, but not round in a circle.
TEST_F(ZelPackTest, LinksAreFollowedOnlyWithDereference) {
    put("secret.txt", bytesOf("outside"));
    writeTree(root + "/tree", {{"file", bytesOf("inside")}});
    writeTree(root + "/elsewhere", {{"x", bytesOf("x")}});
    fs::create_symlink("../secret.txt", root + "/tree/secret");
    fs::create_symlink("../elsewhere", root + "/tree/folder");
    fs::create_symlink("nowhere", root + "/tree/dangling");
    const std::string notFollowed = ": a symbolic link, not followed (-h follows links)";
    // Entries in sub-folders draw a warning per folder: unzel makes none.
    const auto noFolder = [](const std::string& folder, const std::string& archive) {
        return "unzel creates no folders: the entries in " + entryName(folder) +
               "\\ fail unless the folder " + folder + " exists in " + archive +
               ", the folder that unzel extracts into";
    };
    struct Case {
        std::vector<std::string> options;
        std::string archive;
        std::vector<std::string> paths;
        int exitCode;
        std::vector<std::string> said;  // one line each
        Names packed;
    };
    const Case cases[] = {
        {{}, "a.zel", {"tree"}, 1,
         {"tree/dangling" + notFollowed, "tree/folder" + notFollowed, "tree/secret" + notFollowed,
          noFolder("tree", "a")},
         {"tree\\file"}},
        {{}, "b.zel", {"tree/secret", "tree/file"}, 1,
         {"tree/secret" + notFollowed, noFolder("tree", "b")}, {"tree\\file"}},
        {{"-h"}, "c.zel", {"tree"}, 0,
         {"tree/dangling: skipped, neither a regular file nor a folder", noFolder("tree", "c"),
          noFolder("tree/folder", "c")},
         {"tree\\file", "tree\\folder\\x", "tree\\secret"}},
        {{"--dereference"}, "d.zel", {"tree/secret"}, 0, {noFolder("tree", "d")}, {"tree\\secret"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        std::vector<std::string> args = {"create"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.archive);
        args.insert(args.end(), c.paths.begin(), c.paths.end());
        const ProcessResult r = zel(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), std::ptrdiff_t(c.said.size())) << r.err;
        for (const std::string& line : c.said)
            EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << line << " in " << r.err;
        EXPECT_EQ(names(c.archive), c.packed);
    }

    // A followed link to a folder that holds it is not walked again.
    writeTree(root + "/loop", {{"f", bytesOf("f")}, {"d/g", bytesOf("g")}});
    fs::create_symlink("..", root + "/loop/d/up");
    const ProcessResult r = zel({"create", "-h", "e.zel", "loop"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "zel: warning: loop/d/up: a link to a folder that holds it, not followed\n"
                     "zel: warning: " + noFolder("loop/d", "e") + "\n"
                     "zel: warning: " + noFolder("loop", "e") + "\n");
    EXPECT_EQ(names("e.zel"), (Names{"loop\\d\\g", "loop\\f"}));
}

// update keeps the archive's permission bits and, as root, its owner; an
// archive reached through links is replaced where they lead, the links
// staying as they were.
TEST_F(ZelPackTest, UpdateKeepsAccessAndLinks) {
    put("src/f", bytesOf("f"));
    put("src/g", bytesOf("g"));
    for (const mode_t mode : {0600, 0640, 0604, 0751}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(zel({"create", "a.zel", "-C", "src", "f"}).exitCode, 0);
        ASSERT_EQ(chmod((root + "/a.zel").c_str(), mode), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(chown((root + "/a.zel").c_str(), 4321, 8765), 0);
        }
        ASSERT_EQ(zel({"update", "a.zel", "-C", "src", "g"}).exitCode, 0);
        struct stat st {};
        ASSERT_EQ(stat((root + "/a.zel").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        if (geteuid() == 0) {
            EXPECT_EQ(st.st_uid, 4321u);
            EXPECT_EQ(st.st_gid, 8765u);
        }
        EXPECT_EQ(names("a.zel"), (Names{"f", "g"}));
    }

    // link2.zel -> link.zel -> real/a.zel, each relative to its own folder.
    fs::create_directory(root + "/real");
    fs::create_directory(root + "/links");
    ASSERT_EQ(zel({"create", "real/a.zel", "-C", "src", "f"}).exitCode, 0);
    fs::create_symlink("../real/a.zel", root + "/links/link.zel");
    fs::create_symlink("links/link.zel", root + "/link2.zel");
    ProcessResult r = zel({"update", "link2.zel", "-C", "src", "g"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fs::read_symlink(root + "/link2.zel"), "links/link.zel");
    EXPECT_EQ(fs::read_symlink(root + "/links/link.zel"), "../real/a.zel");
    EXPECT_EQ(names("real/a.zel"), (Names{"f", "g"}));
    EXPECT_EQ(filesBelow(root + "/real"), std::vector<std::string>{"a.zel"});
    // create writes where the links lead too.
    r = zel({"create", "link2.zel", "-C", "src", "g"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(root + "/link2.zel"));
    EXPECT_EQ(names("real/a.zel"), Names{"g"});
}

// create and update hold one entry's buffers, never the payloads: a tree of
// 192 MB packs in an address space of 100 MB.
TEST_F(ZelPackTest, PackingTakesMemoryForOneEntryOnly) {
    if (UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "its shadow memory takes more address space";
    constexpr uint64_t ZEROS = 176u << 20;
    writeTree(root + "/src", {{"text", textBytes(16u << 20, 6)}, {"zeros", {}}});
    fs::resize_file(root + "/src/zeros", ZEROS);
    ProcessResult r = runZel({"create", "big.zel", "-C", "src", "."}, root, {}, 0, MEMORY_LIMIT);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    writeTree(root + "/src", {{"text", textBytes(16u << 20, 7)}});
    r = runZel({"update", "big.zel", "-C", "src", "text"}, root, {}, 0, MEMORY_LIMIT);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = runZel({"x", "big.zel"}, root, {}, 0, MEMORY_LIMIT);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFileBytes(root + "/big/text"), textBytes(16u << 20, 7));
    EXPECT_EQ(fs::file_size(root + "/big/zeros"), ZEROS);
}

// An interrupt while create writes removes the temporary archive and ends
// zel as the signal does (the shell's 130 for SIGINT, 143 for SIGTERM); the
// archive it was to replace stays whole.
TEST_F(ZelPackTest, AnInterruptLeavesTheOldArchiveAndNoTemporaryFile) {
    std::vector<TreeFile> big;
    for (int i = 0; i < 12; ++i)
        big.push_back({std::string("n").append(std::to_string(i)), noiseBytes(4u << 20, uint32_t(i))});
    writeTree(root + "/src", big);
    put("old.zel", buildZel({storedItem("old", bytesOf("as it was"))}));
    const Bytes before = readFileBytes(root + "/old.zel").value();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        ProcessRun run = startProcess(zelCall({"create", "old.zel", "-C", "src", "."}, root));
        const bool writing = waitForWriting(root, {"old.zel", "src"}, 1u << 20);
        kill(run.pid, signal);
        const ProcessResult r = finishProcess(&run);
        ASSERT_TRUE(writing) << "the temporary archive grew";
        EXPECT_EQ(r.signal, signal) << r.err;
        EXPECT_EQ(readFileBytes(root + "/old.zel"), before);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(root)) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"old.zel", "src"}));
    }
}

// The quoted paths of a traced call, in order.
std::vector<std::string> quotedIn(const std::string& line) {
    std::vector<std::string> quoted;
    for (size_t open = line.find('"'); open != std::string::npos; open = line.find('"', open)) {
        const size_t close = line.find('"', open + 1);
        if (close == std::string::npos) break;
        quoted.push_back(line.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return quoted;
}

// Under strace: an archive that update replaces, and files that extract
// replaces, are only ever the target of a rename, never unlinked, so that
// at every moment the name holds the old bytes or the new ones.
TEST_F(ZelPackTest, NoFinalNameIsEverUnlinked) {
    if (!straceInstalled()) {
        if (runningInCi()) FAIL() << "strace is needed in CI";
        GTEST_SKIP() << "strace is missing (apt-get install strace)";
    }
    put("src/f", bytesOf("f"));
    put("src/g", bytesOf("g"));
    put("out/f", bytesOf("old f"));
    put("out/g", bytesOf("old g"));
    ASSERT_EQ(zel({"create", "a.zel", "-C", "src", "f"}).exitCode, 0);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> replaced;
    };
    const Case cases[] = {
        {{"update", "a.zel", "-C", "src", "g"}, {"a.zel"}},
        {{"x", "-o", "out", "a.zel"}, {"f", "g"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const TracedRun run = runTraced(zelCall(c.args, root), "unlink,unlinkat,rename,renameat,renameat2",
                                        root + "/trace");
        ASSERT_EQ(run.result.exitCode, 0);
        std::istringstream lines(run.log);
        std::set<std::string> renamedOnto;
        for (std::string line; std::getline(lines, line);) {
            const std::vector<std::string> paths = quotedIn(line);
            const bool rename = line.find("rename") != std::string::npos;
            for (const std::string& name : c.replaced) {
                for (size_t i = 0; i < paths.size(); ++i) {
                    if (paths[i] != name) continue;
                    EXPECT_TRUE(rename && i + 1 == paths.size() && paths.size() == 2) << line;
                    if (line.find(" = 0") != std::string::npos) renamedOnto.insert(name);
                }
            }
        }
        EXPECT_EQ(renamedOnto, std::set<std::string>(c.replaced.begin(), c.replaced.end()));
    }
    EXPECT_EQ(text("out/f"), "f");
    EXPECT_EQ(text("out/g"), "g");
}

}  // namespace
