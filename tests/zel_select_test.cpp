// Choosing what zel works on and where it goes: extract -O to standard
// output, folders as NAMEs, --exclude for create, update and extract, -T
// lists of PATHs, and extract -n, which writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cp932.h"
#include "tests/support/decoder_inputs.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_run.h"
#include "tests/support/zel_writer.h"

namespace fs = std::filesystem;

namespace {

class ZelSelectTest : public ZelScratchTest {
protected:
    // zel with the bytes on standard input.
    ProcessResult zelReading(const std::string& input, const std::vector<std::string>& args) {
        ProcessCall call = zelCall(args, root);
        call.input = INPUT_BYTES;
        call.inputBytes = input;
        return runProcess(call);
    }
    void put(const std::string& relative, const std::string& text) {
        writeTree(root, {{relative, bytesOf(text)}});
    }
};

TEST_F(ZelSelectTest, ToStdoutWritesTheEntriesBytesInDirectoryOrderAndNothingElse) {
    // Large entries are written in their turn, small ones wait parked: both,
    // many of them, in an order that is not the names'.
    std::vector<ZelItem> items;
    std::string all;
    for (int i = 0; i < 120; ++i) {
        const Bytes data = textBytes(i % 40 == 7 ? 700000 : size_t(1 + i * 37), uint32_t(i));
        char name[8];
        std::snprintf(name, sizeof name, "f%d", 119 - i);
        items.push_back(i % 3 == 0 ? storedItem(name, data) : compressedItem(name, data, 9));
        all += textOf(data);
    }
    items.push_back(storedItem("sub\\last", bytesOf("line\r\nend\n")));
    all += "line\r\nend\n";
    writeFileBytes(root + "/a.zel", buildZel(items));
    for (const char* jobs : {"1", "4", "16"}) {
        SCOPED_TRACE(jobs);
        const ProcessResult r = zel({"x", "--to-stdout", "-j", jobs, "a.zel"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == all) << "the bytes differ, " << r.out.size() << " of " << all.size();
    }
    EXPECT_EQ(filesBelow(root), (std::vector<std::string>{"a.zel"})) << "no folder is made";

    // NAMEs choose, in the directory's order; -v names go to standard error.
    const ProcessResult r = zel({"x", "-O", "-v", "a.zel", "sub", "f118", "f119"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, textOf(textBytes(1, 0)) + textOf(textBytes(38, 1)) + "line\r\nend\n");
    EXPECT_EQ(r.err, "f119\nf118\nsub\\last\n");

    // Standard output that takes no bytes (open for reading only) stops the
    // run: exit code 2, one message.
    for (const char* jobs : {"1", "4"}) {
        const ProcessResult refused = runProcess(
            {.program = "/bin/bash",
             .argv = {"bash", "-c", "\"$0\" x -O -j \"$1\" a.zel 1<a.zel", ZEL_PATH, jobs},
             .cwd = root,
             .environment = {"LC_ALL=C.UTF-8"}});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.err.rfind("zel: standard output: cannot be written", 0), 0u) << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    }
}

TEST_F(ZelSelectTest, ToStdoutNamesADamagedEntryAndGoesOn) {
    const Bytes before = textBytes(5000, 1);
    const Bytes after = textBytes(300, 2);
    ZelItem bad = compressedItem("bad", textBytes(3000, 3), 9);
    bad.payload.back() ^= 1;  // the trailer no longer matches
    ZelItem cut = compressedItem("cut", textBytes(900000, 4), 9);
    cut.payload.resize(cut.payload.size() / 2);
    writeFileBytes(root + "/d.zel", buildZel({compressedItem("before", before, 9), bad, cut,
                                              storedItem("after", after)}));
    std::string first;
    for (const char* jobs : {"1", "8"}) {
        SCOPED_TRACE(jobs);
        const ProcessResult r = zel({"x", "-O", "-j", jobs, "d.zel"});
        EXPECT_EQ(r.exitCode, 1);
        // What was written of a damaged entry stays written, as with unzip -p.
        EXPECT_EQ(r.out.rfind(textOf(before), 0), 0u);
        ASSERT_GE(r.out.size(), after.size());
        EXPECT_EQ(r.out.substr(r.out.size() - after.size()), textOf(after));
        EXPECT_NE(r.err.find("zel: bad: "), std::string::npos) << r.err;
        EXPECT_LT(r.err.find("zel: bad: "), r.err.find("zel: cut: ")) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        if (first.empty()) first = r.out;
        EXPECT_TRUE(r.out == first) << "-j changes what comes out";
    }
}

TEST_F(ZelSelectTest, AFolderNameSelectsEveryRecordBelowIt) {
    writeFileBytes(root + "/g.zel",
                   buildZel({storedItem("game\\a", bytesOf("1")), storedItem("game\\sub\\b", bytesOf("2")),
                             storedItem("gamex", bytesOf("3")), storedItem("game.txt", bytesOf("4")),
                             storedItem("both", bytesOf("5")), storedItem("both\\x", bytesOf("6")),
                             storedItem(toCp932("表\\ソ"), bytesOf("7"))}));
    struct Case {
        std::vector<std::string> names;
        std::string printed;
        int exitCode;
    };
    const Case cases[] = {
        {{"game"}, "game\\a\ngame\\sub\\b\n", 0},
        {{"game/"}, "game\\a\ngame\\sub\\b\n", 0},
        {{"game\\"}, "game\\a\ngame\\sub\\b\n", 0},
        {{"game/sub"}, "game\\sub\\b\n", 0},
        {{"ga?e"}, "game\\a\ngame\\sub\\b\n", 0},  // a pattern for the folder
        {{"表"}, "表\\ソ\n", 0},
        {{"both"}, "both\n", 0},  // a record's own name names that record
        {{"game", "gamex"}, "game\\a\ngame\\sub\\b\ngamex\n", 0},
        {{"gam"}, "", 1},  // no folder, only the start of one
        {{"game/s"}, "", 1},
        {{"/"}, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.names));
        std::vector<std::string> args = {"x", "-n", "g.zel"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        const ProcessResult r = zel(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.out, c.printed);
        if (c.exitCode != 0) {
            EXPECT_NE(r.err.find(": no such entry in the archive"), std::string::npos);
        }
    }
    // And extracted so.
    const ProcessResult r = zel({"x", "g.zel", "game/"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(filesBelow(root + "/g"), (std::vector<std::string>{"game/a", "game/sub/b"}));
}

TEST_F(ZelSelectTest, DryRunSaysWhatExtractWouldDoAndWritesNothing) {
    writeFileBytes(root + "/a.zel",
                   buildZel({storedItem("one", bytesOf("1")), storedItem("sub\\two", bytesOf("2")),
                             storedItem("..\\up", bytesOf("3")), storedItem("one", bytesOf("4"))}));
    ProcessResult r = zel({"x", "--dry-run", "a.zel"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "one\nsub\\two\n");
    EXPECT_NE(r.err.find("zel: ..\\up: refused"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("zel: one: a later record of this name is skipped"), std::string::npos)
        << r.err;
    EXPECT_EQ(filesBelow(root), (std::vector<std::string>{"a.zel"}));
    EXPECT_FALSE(fs::exists(root + "/a")) << "no folder is made";

    // -k: the files that would be kept are named so, each time a record
    // meets one.
    put("out/one", "mine");
    r = zel({"x", "-n", "-k", "-o", "out", "a.zel", "one", "sub"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "kept one\nsub\\two\nkept one\n");
    // -O: the names where -O -v puts them, on standard error; no bytes.
    r = zel({"x", "-n", "-O", "a.zel", "one", "sub"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "one\nsub\\two\none\n");
    EXPECT_EQ(filesBelow(root), (std::vector<std::string>{"a.zel", "out/one"}));
    EXPECT_EQ(fileText(root + "/out/one"), "mine");
}

TEST_F(ZelSelectTest, ExcludeLeavesOutFilesFoldersAndRecordsAtAnyDepth) {
    for (const char* path : {"keep.txt", "a.bak", "sub/x.bak", "sub/y.txt", "tmp/t.txt",
                             "sub/tmp/u.txt", "tmpfile", "sub/deep/z.o"})
        put(std::string("src/") + path, path);
    ProcessResult r = zel({"c", "-C", "src", "a.zel", ".", "--exclude", "*.bak", "--exclude", "tmp",
                           "--exclude", "sub/deep"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(names("a.zel"), (std::vector<std::string>{"keep.txt", "sub\\y.txt", "tmpfile"}));
    // A PATH of the command line that a pattern takes is left out too.
    r = zel({"c", "--exclude", "tmp", "-C", "src", "b.zel", "tmp/t.txt", "keep.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(names("b.zel"), (std::vector<std::string>{"keep.txt"}));

    // update packs no excluded file: its record stays as it was.
    put("src/keep.txt", "edited");
    put("src/tmpfile", "edited too");
    r = zel({"u", "-C", "src", "a.zel", "keep.txt", "tmpfile", "--exclude", "tmpf*"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(zel({"x", "-O", "a.zel", "keep.txt", "tmpfile"}).out, "editedtmpfile");

    // extract matches the records' names, '/' for their '\'.
    struct Case {
        std::vector<std::string> args;
        std::string printed;
    };
    const Case cases[] = {
        {{"--exclude", "*.txt"}, "tmpfile\n"},
        {{"--exclude", "sub"}, "keep.txt\ntmpfile\n"},
        {{"--exclude", "sub/*.txt", "--exclude", "k*"}, "tmpfile\n"},
        {{"--exclude", "y.txt", "sub"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        std::vector<std::string> args = {"x", "-n", "a.zel"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = zel(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.printed);
    }
}

TEST_F(ZelSelectTest, FilesFromListsJoinThePathsAndMeetTheSameChecks) {
    for (const char* path : {"a.txt", "b.txt", "dir/c.txt", "dir/d.txt", "e f.txt"}) put(std::string("src/") + path, path);
    // CRLF or LF, a byte order mark, empty lines, no final line end.
    put("list", "\xEF\xBB\xBF" "b.txt\r\n\r\ndir\n\ne f.txt");
    ProcessResult r = zel({"c", "-C", "src", "a.zel", "a.txt", "-T", "list"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(names("a.zel"),
              (std::vector<std::string>{"a.txt", "b.txt", "dir\\c.txt", "dir\\d.txt", "e f.txt"}));

    // Standard input, for update too; a list alone needs no PATH.
    put("src/b.txt", "new b");
    r = zelReading("b.txt\n", {"u", "-C", "src", "a.zel", "--files-from", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(zel({"x", "-O", "a.zel", "b.txt"}).out, "new b");
    r = zelReading("", {"c", "empty.zel", "-T", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(names("empty.zel"), std::vector<std::string>{});

    // What a list holds is checked as PATHs are; a list that cannot be read
    // stops the command. Nothing is written then.
    put("bad1", "a.txt\nmissing.txt\n");
    put("bad2", "../list\n");
    put("bad3", std::string("a.txt\nb\0c\n", 10));
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"-T", "bad1"}, "zel: missing.txt: no such file or folder\n"},
        {{"-T", "bad2"}, "zel: ../list: lies outside the folder that names are relative to\n"},
        {{"-T", "bad3"}, "zel: bad3: line 2 holds a NUL byte\n"},
        {{"-T", "nolist"}, "zel: nolist: no such file, for --files-from\n"},
        {{"-T", "src"}, "zel: src: a folder, not a list of PATHs\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        std::vector<std::string> args = {"c", "-C", "src", "new.zel"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = zel(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, c.said);
        EXPECT_FALSE(fs::exists(root + "/new.zel"));
    }
}

}  // namespace
