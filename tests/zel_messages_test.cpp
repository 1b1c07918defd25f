// What each command prints, and how much: -q leaves the errors alone (and
// the exit code as it was), test -v gives every record's line,
// --no-unzel-warnings leaves out what unzel could not extract, and every
// message about a file or folder that the system refused carries the
// system's reason, in the run as in the dry run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/decoder_inputs.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_run.h"
#include "tests/support/zel_writer.h"

namespace fs = std::filesystem;

namespace {

class ZelMessagesTest : public ZelScratchTest {
protected:
    // A sound record, one that unzel cannot hold (test notes it), and a
    // damaged one in bad.zel; a payload past the end in cut.zel.
    void putArchives() {
        put("good.zel", buildZel({storedItem("a", bytesOf("1")),
                                  compressedItem("big", textBytes(300000, 1), 9)}));
        ZelItem damaged = compressedItem("bad", textBytes(3000, 2), 9);
        damaged.payload.back() ^= 1;
        put("bad.zel", buildZel({storedItem("a", bytesOf("1")), damaged}));
        Bytes cut = buildZel({storedItem("a", bytesOf("1")), storedItem("gone", bytesOf("22222"))});
        cut.resize(cut.size() - 2);
        put("cut.zel", cut);
    }
};

// The messages of text that are no warnings: its lines that start with
// "zel: " but not "zel: warning: ".
std::string errorsOf(const std::string& text) {
    std::string kept;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        if (line.rfind("zel: ", 0) == 0 && line.rfind("zel: warning: ", 0) != 0) kept += line;
        start = end;
    }
    return kept;
}

size_t lineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// Each command run as it is and with -q: the same exit code and the same
// files written; under -q standard output holds only what is given (test's
// failing records, the bytes of -O) and standard error the messages that
// are no warnings, but for a link passed over, which is why the exit code
// is 1.
TEST_F(ZelMessagesTest, QuietLeavesTheErrorsAndTheExitCode) {
    putArchives();
    const std::string tested = zel({"test", "bad.zel"}).out;
    const std::string bad = tested.substr(0, tested.find('\n') + 1);
    ASSERT_EQ(bad.rfind("1 bad: Adler-32 trailer ", 0), 0u) << bad;
    writeTree(root + "/src", {{"small", bytesOf("s")}, {"big.bin", noiseBytes(150000, 3)},
                              {"sub/CON", bytesOf("c")}});
    fs::create_symlink("small", root + "/src/link");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string quietOut;
        std::string written;  // a file or folder compared between the two runs
    };
    const std::string link = "zel: warning: link: a symbolic link, not followed (-h follows links)\n";
    const Case cases[] = {
        {{"list", "good.zel", "bad.zel"}, 0, "", ""},
        {{"list", "--json", "good.zel"}, 0, "", ""},
        {{"list", "--null", "good.zel"}, 0, "", ""},
        {{"list", "cut.zel"}, 1, "", ""},
        {{"test", "good.zel"}, 0, "", ""},
        {{"test", "-v", "bad.zel", "good.zel"}, 1, bad, ""},
        {{"test", "bad.zel", "missing.zel"}, 2, bad, ""},
        {{"x", "-v", "-o", "out", "good.zel"}, 0, "", "out"},
        {{"x", "-n", "cut.zel"}, 1, "", ""},
        {{"x", "-v", "-O", "good.zel", "a"}, 0, "1", ""},
        {{"create", "-v", "-C", "src", "n.zel", "."}, 1, "", "n.zel"},
        {{"update", "-n", "-v", "-C", "src", "good.zel", "small"}, 0, "", ""},
        {{"update", "-v", "-C", "src", "bad.zel", "small"}, 0, "", "bad.zel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        // The quiet run gets what the loud one started from.
        const std::string written = root + "/" + c.written;
        if (!c.written.empty() && fs::exists(written)) fs::copy_file(written, written + ".before");
        const ProcessResult loud = zel(c.args);
        std::vector<std::string> quiet = c.args;
        quiet.insert(quiet.begin() + 1, "-q");
        if (!c.written.empty()) {
            fs::rename(written, written + ".loud");
            if (fs::exists(written + ".before")) fs::rename(written + ".before", written);
        }
        const ProcessResult q = zel(quiet);
        EXPECT_EQ(loud.exitCode, c.exitCode) << loud.err;
        EXPECT_EQ(q.exitCode, c.exitCode) << q.err;
        EXPECT_EQ(q.out, c.quietOut);
        EXPECT_EQ(q.err, (c.args[0] == "create" ? link : "") + errorsOf(loud.err));
        if (fs::is_directory(written + ".loud")) {
            EXPECT_EQ(readTree(written), readTree(written + ".loud"));
        } else if (!c.written.empty()) {
            EXPECT_EQ(bytes(c.written), bytes(c.written + ".loud"));
        }
    }
    // What the loud runs said that -q leaves out.
    EXPECT_NE(zel({"test", "good.zel"}).err.find("zel: warning: unzel cannot extract big"),
              std::string::npos);
    EXPECT_EQ(lineCount(zel({"create", "-C", "src", "m.zel", "."}).err), 4u);
    EXPECT_NE(zel({"update", "-n", "-C", "src", "good.zel", "small"}).err.find("(dry run"),
              std::string::npos);
}

// test prints the failing records and the summary, as unzip -tq does; -v
// every record's line.
TEST_F(ZelMessagesTest, TestVerboseGivesEveryRecordsLine) {
    putArchives();
    const std::string bad = zel({"test", "-v", "bad.zel"}).out.substr(sizeof "0 a: OK\n" - 1);
    ASSERT_EQ(bad.rfind("1 bad: Adler-32 trailer ", 0), 0u) << bad;
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"test", "good.zel"}, "2 records, 2 OK, 0 failed\n"},
        {{"test", "-v", "good.zel"}, "0 a: OK\n1 big: OK\n2 records, 2 OK, 0 failed\n"},
        {{"test", "bad.zel"}, bad},
        {{"t", "--verbose", "bad.zel"}, "0 a: OK\n" + bad},
        {{"test", "good.zel", "bad.zel"}, "good.zel:\n2 records, 2 OK, 0 failed\n\nbad.zel:\n" + bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const ProcessResult r = zel(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exitCode, c.out.find(" 1 failed") == std::string::npos ? 0 : 1);
    }
}

// --no-unzel-warnings: nothing of unzel's limits, its folders or its name
// rule; what is no matter of unzel's stays.
TEST_F(ZelMessagesTest, NoUnzelWarningsLeavesOutOnlyThose) {
    writeTree(root + "/src", {{"big.bin", noiseBytes(150000, 3)}, {"sub/CON", bytesOf("c")},
                              {"small", bytesOf("s")}});
    ProcessResult r = zel({"create", "-C", "src", "n.zel", "."});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lineCount(r.err), 3u) << r.err;
    const Bytes warned = bytes("n.zel");
    r = zel({"create", "--no-unzel-warnings", "-C", "src", "n.zel", "."});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(bytes("n.zel"), warned);

    // update: a record added in a sub-folder, and a link passed over, which
    // is no matter of unzel's.
    put("more/x/y", bytesOf("y"));
    fs::create_symlink("x", root + "/more/link");
    r = zel({"update", "--no-unzel-warnings", "-C", "more", "n.zel", "."});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "zel: warning: link: a symbolic link, not followed (-h follows links)\n");
    EXPECT_EQ(names("n.zel"), (std::vector<std::string>{"big.bin", "small", "sub\\CON", "x\\y"}));
}

// The message says what the system said when it refused a file or a
// folder, and the dry run says the same. A plain file on the way gives the
// reasons that work as root too.
TEST_F(ZelMessagesTest, RefusedFilesAndFoldersCarryTheSystemsReason) {
    put("a.zel", buildZel({storedItem("one", bytesOf("1"))}));
    put("plain", bytesOf("a file"));
    put("f", bytesOf("f"));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string said;
    };
    const Case cases[] = {
        {{"x", "-o", "plain/sub", "a.zel"}, 2, "zel: plain/sub: cannot create the folder: Not a directory\n"},
        {{"x", "-o", "plain", "a.zel"}, 2, "zel: plain: cannot create the folder: File exists\n"},
        {{"x", "-o", "plain/sub/deeper", "a.zel"}, 2,
         "zel: plain/sub/deeper: cannot create the folder: Not a directory\n"},
        {{"create", "plain/n.zel", "f"}, 2,
         "zel: plain/n.zel: cannot create a file in its folder: Not a directory\n"},
        {{"create", "missing/n.zel", "f"}, 2,
         "zel: missing/n.zel: cannot create a file in its folder: No such file or directory\n"},
        {{"list", "plain/a.zel"}, 2, "zel: plain/a.zel: cannot be opened for reading: Not a directory\n"},
        {{"update", "plain/a.zel", "f"}, 2,
         "zel: plain/a.zel: cannot be opened for reading: Not a directory\n"},
    };
    for (const Case& c : cases) {
        for (const bool dry : {false, true}) {
            std::vector<std::string> args = c.args;
            if (dry && args[0] != "list") args.insert(args.begin() + 1, "-n");
            SCOPED_TRACE(joined(args));
            const ProcessResult r = zel(args);
            EXPECT_EQ(r.exitCode, c.exitCode);
            EXPECT_EQ(r.err, c.said);
        }
    }
    EXPECT_EQ(filesBelow(root), (std::vector<std::string>{"a.zel", "f", "plain"}));

    // A write past a file size limit.
    put("src/big", noiseBytes(80000, 4));
    const ProcessResult r = runZel({"create", "n.zel", "-C", "src", "."}, root, {}, 40000);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "zel: n.zel: cannot write the archive: File too large; nothing was changed\n");
}

// Folders and files that the user may not write or read: as root every
// access is granted, so the programs run as nobody there (setpriv), or as
// the user who runs the tests.
TEST_F(ZelMessagesTest, AccessDeniedCarriesTheSystemsReason) {
    std::vector<std::string> asUser;
    if (geteuid() == 0) {
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "as root this needs setpriv to run as nobody";
        asUser = {"--reuid=65534", "--regid=65534", "--clear-groups"};
        ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    }
    put("a.zel", buildZel({storedItem("one", bytesOf("1")), storedItem("sub\\two", bytesOf("2"))}));
    put("closed.zel", bytesOf("KZRA"));
    ASSERT_EQ(chmod((root + "/closed.zel").c_str(), 0), 0);
    put("f", bytesOf("f"));
    fs::create_directories(root + "/ro/sub");
    ASSERT_EQ(chmod((root + "/ro/sub").c_str(), 0555), 0);
    ASSERT_EQ(chmod((root + "/ro").c_str(), 0555), 0);
    const auto run = [&](std::vector<std::string> args) {
        ProcessCall call = zelCall(args, root);
        if (!asUser.empty()) {
            call.program = "/usr/bin/setpriv";
            call.argv = {"setpriv"};
            call.argv.insert(call.argv.end(), asUser.begin(), asUser.end());
            call.argv.push_back(ZEL_PATH);
            call.argv.insert(call.argv.end(), args.begin(), args.end());
        }
        return runProcess(call);
    };
    const std::string denied = "Permission denied\n";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string said;
    };
    const Case cases[] = {
        {{"x", "-o", "ro/out", "a.zel"}, 2, "zel: ro/out: cannot create the folder: " + denied},
        {{"x", "-o", "ro/new/out", "a.zel"}, 2, "zel: ro/new/out: cannot create the folder: " + denied},
        {{"x", "-o", "ro", "a.zel", "one"}, 1, "zel: one: cannot create a file in its folder: " + denied},
        {{"create", "ro/n.zel", "f"}, 2, "zel: ro/n.zel: cannot create a file in its folder: " + denied},
        {{"list", "closed.zel"}, 2, "zel: closed.zel: cannot be opened for reading: " + denied},
    };
    for (const Case& c : cases) {
        for (const bool dry : {false, true}) {
            std::vector<std::string> args = c.args;
            if (dry && args[0] != "list") args.insert(args.begin() + 1, "-n");
            SCOPED_TRACE(joined(args));
            const ProcessResult r = run(args);
            EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
            EXPECT_EQ(r.err, c.said);
        }
    }
    EXPECT_EQ(filesBelow(root + "/ro"), std::vector<std::string>{});
    chmod((root + "/ro/sub").c_str(), 0755);
    chmod((root + "/ro").c_str(), 0755);
}

}  // namespace
