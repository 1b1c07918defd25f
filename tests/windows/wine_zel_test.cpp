// zel.exe under wine: a Japanese round trip with the ANSI code page at 1252
// (en_US.UTF-8), which shows that names do not pass through it; the Windows
// device names that extract refuses; names that Windows takes for an
// earlier record's file; lead bytes with no trail byte; a file name that
// code page 932 would change; names on a console; paths that begin with a
// slash; the bytes of -O unchanged and a -T list on standard input; sum,
// diff, rename and delete with Japanese names; a start from Explorer; and
// the package's README.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cp932.h"
#include "tests/support/decoder_inputs.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_writer.h"
#include "tests/windows/wine_run.h"

namespace fs = std::filesystem;

namespace {

constexpr char ENGLISH_LOCALE[] = "en_US.UTF-8";

class WineZelTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeScratchFolder();
        fs::copy_file(ZEL_WINDOWS_EXE, root + "/zel.exe");
    }
    void TearDown() override { removeTree(root); }

    ProcessResult zel(std::vector<std::string> args, const std::string& locale) {
        args.insert(args.begin(), windowsPath(root + "/zel.exe"));
        return runWine(WineCall{args, root, locale});
    }
    std::string win(const std::string& relative) const { return windowsPath(root + "/" + relative); }

    std::string root;
};

TEST_F(WineZelTest, JapaneseNamesRoundTripWhateverTheAnsiCodePage) {
    // 表 and ソ end in the byte 0x5C, which code page 1252 would keep as a
    // backslash and every other character would lose.
    std::vector<std::pair<std::string, std::string>> files = {
        {"表/ソ.txt", "first"}, {"ソフト.txt", "second"}, {"日本語.txt", "third"}};
    for (const auto& [path, text] : files) {
        fs::create_directories(fs::path(root + "/src/" + path).parent_path());
        writeFileBytes(root + "/src/" + path, bytesOf(text));
    }
    ProcessResult r = zel({"create", win("out.zel"), "-C", win("src"), "."}, ENGLISH_LOCALE);
    ASSERT_EQ(r.exitCode, 0);

    // The archive holds the code page 932 bytes of the names.
    const Bytes archive = readFileBytes(root + "/out.zel").value();
    const std::string names(archive.begin(), archive.end());
    for (const auto& [path, text] : files) {
        EXPECT_NE(names.find(toCp932(entryName(path))), std::string::npos) << path;
    }

    r = zel({"list", "--json", win("out.zel")}, ENGLISH_LOCALE);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("\"name\":\"表\\\\ソ.txt\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"nameBytes\":\"955c5c835c2e747874\""), std::string::npos) << r.out;

    // update replaces a record through the same names.
    writeFileBytes(root + "/src/ソフト.txt", bytesOf("second, updated"));
    r = zel({"update", win("out.zel"), "-C", win("src"), "ソフト.txt"}, ENGLISH_LOCALE);
    EXPECT_EQ(r.exitCode, 0);
    files[1].second = "second, updated";

    r = zel({"test", win("out.zel")}, ENGLISH_LOCALE);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    r = zel({"extract", "-o", win("dst"), win("out.zel")}, ENGLISH_LOCALE);
    EXPECT_EQ(r.exitCode, 0);
    std::vector<std::string> expected;
    for (const auto& [path, text] : files) {
        expected.push_back(path);
        const auto bytes = readFileBytes(root + "/dst/" + path);
        EXPECT_EQ(bytes, bytesOf(text)) << path;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesBelow(root + "/dst"), expected);
}

// The toolbox over Japanese names whose second byte is a backslash: sum's
// lines check the extracted files with sha256sum -c, diff finds the one
// edit, rename gives a record such a name and delete selects by a folder.
TEST_F(WineZelTest, ToolboxCommandsTakeJapaneseNames) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"表/ソ.txt", "first"}, {"ソフト.txt", "second"}, {"日本語.txt", "third"}};
    for (const auto& [path, text] : files) {
        fs::create_directories(fs::path(root + "/src/" + path).parent_path());
        writeFileBytes(root + "/src/" + path, bytesOf(text));
    }
    ASSERT_EQ(zel({"create", win("a.zel"), "-C", win("src"), "."}, ENGLISH_LOCALE).exitCode, 0);

    ProcessResult r = zel({"sum", win("a.zel")}, ENGLISH_LOCALE);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string lines = r.out;
    lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
    EXPECT_NE(lines.find("  表/ソ.txt\n"), std::string::npos) << lines;
    const ProcessResult checked = runProcess({.program = "/usr/bin/sha256sum",
                                              .argv = {"sha256sum", "-c", "--strict"},
                                              .cwd = root + "/src",
                                              .environment = {"LC_ALL=C.UTF-8"},
                                              .input = INPUT_BYTES,
                                              .inputBytes = lines});
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;

    writeFileBytes(root + "/src/ソフト.txt", bytesOf("second, edited"));
    r = zel({"diff", win("a.zel"), win("src")}, ENGLISH_LOCALE);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "M ソフト.txt\r\n");

    r = zel({"rename", "-v", win("a.zel"), "ソフト.txt", "表示.txt"}, ENGLISH_LOCALE);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "renamed ソフト.txt to 表示.txt\r\n");
    r = zel({"delete", "-v", win("a.zel"), "表"}, ENGLISH_LOCALE);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "deleted 表\\ソ.txt\r\n");
    r = zel({"list", "--null", win("a.zel")}, ENGLISH_LOCALE);
    EXPECT_EQ(r.out, std::string("表示.txt\0日本語.txt\0", 25));
    r = zel({"test", win("a.zel")}, ENGLISH_LOCALE);
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

// Extracting again: a file that holds its entry's bytes is not written (its
// inode and time stay), one that differs in its last byte alone is replaced.
TEST_F(WineZelTest, ExtractingAgainRewritesOnlyWhatDiffers) {
    const Bytes packed = textBytes(5000, 2);
    Bytes changed = packed;
    changed.back() ^= 1;
    writeFileBytes(root + "/a.zel", buildZel({compressedItem("same.txt", packed), storedItem("last.txt", packed)}));
    ASSERT_EQ(zel({"extract", "-o", win("out"), win("a.zel")}, ENGLISH_LOCALE).exitCode, 0);
    const std::string out = root + "/out";
    ASSERT_TRUE(ageFile(out + "/same.txt") && ageFile(out + "/last.txt"));
    const FileIdentity same = identityOf(out + "/same.txt");
    const FileIdentity last = identityOf(out + "/last.txt");
    writeFileBytes(root + "/a.zel",
                   buildZel({compressedItem("same.txt", packed), storedItem("last.txt", changed)}));
    const ProcessResult r = zel({"extract", "-o", win("out"), win("a.zel")}, ENGLISH_LOCALE);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(identityOf(out + "/same.txt").inode, same.inode);
    EXPECT_EQ(identityOf(out + "/same.txt").modifiedSeconds, OLD_FILE_TIME) << "not written";
    EXPECT_NE(identityOf(out + "/last.txt").inode, last.inode) << "replaced";
    EXPECT_EQ(readFileBytes(out + "/last.txt"), changed);
    EXPECT_EQ(filesBelow(out), (std::vector<std::string>{"last.txt", "same.txt"}));
}

TEST_F(WineZelTest, ExtractRefusesWindowsDeviceNames) {
    clearPrefixDeviceLinks();
    // Names that do no harm if the refusal were missing, and names that end
    // in a separator, which unzel refuses everywhere.
    writeFileBytes(root + "/dev.zel",
                   buildZel({storedItem("NUL", bytesOf("1")), storedItem("nul.txt", bytesOf("2")),
                             storedItem("CON", bytesOf("3")), storedItem("Prn.log", bytesOf("4")),
                             storedItem("dot.", bytesOf("5")), storedItem("ok.txt", bytesOf("6")),
                             storedItem("x4/", bytesOf("7")), storedItem("x5\\", bytesOf("8"))}));
    const ProcessResult r = zel({"x", "-o", win("out"), win("dev.zel")}, "ja_JP.UTF-8");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(filesBelow(root + "/out"), std::vector<std::string>{"ok.txt"});
}

// Windows compares names without case: a record whose name differs from an
// earlier one's only so fails, and the earlier one's file keeps its bytes.
// An exact duplicate is skipped, as everywhere.
TEST_F(WineZelTest, ExtractFailsNamesThatMeetAnEarlierRecordsFile) {
    writeFileBytes(root + "/case.zel",
                   buildZel({storedItem("A.txt", bytesOf("upper")), storedItem("a.txt", bytesOf("lower")),
                             storedItem("Sub\\x", bytesOf("1")), storedItem("SUB\\X", bytesOf("2")),
                             storedItem("same", bytesOf("first")), storedItem("same", bytesOf("second"))}));
    ProcessResult r = zel({"x", "-o", win("out"), win("case.zel")}, "ja_JP.UTF-8");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(filesBelow(root + "/out"), (std::vector<std::string>{"A.txt", "Sub/x", "same"}));
    EXPECT_EQ(readFileBytes(root + "/out/A.txt"), bytesOf("upper"));
    EXPECT_EQ(readFileBytes(root + "/out/Sub/x"), bytesOf("1"));
    EXPECT_EQ(readFileBytes(root + "/out/same"), bytesOf("first"));

    // Only the exact duplicate: nothing failed.
    r = zel({"x", "-o", win("again"), win("case.zel"), "same"}, "ja_JP.UTF-8");
    EXPECT_EQ(r.exitCode, 0);
}

// A lead byte at the end of a name, or before a byte that is no trail byte,
// is no character of code page 932: such a name fails, and no shorter name
// (NUL, a) is reached in its place.
TEST_F(WineZelTest, ExtractFailsLeadBytesWithoutTrailBytes) {
    clearPrefixDeviceLinks();
    writeFileBytes(root + "/lead.zel",
                   buildZel({storedItem("NUL\x81", bytesOf("1")), storedItem("a.\x81", bytesOf("2")),
                             storedItem("b\x81 c", bytesOf("3")), storedItem("d\x9f\x7f", bytesOf("4")),
                             storedItem("ok\x82\xa0", bytesOf("5"))}));
    const ProcessResult r = zel({"x", "-o", win("out"), win("lead.zel")}, "ja_JP.UTF-8");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(filesBelow(root + "/out"), std::vector<std::string>{"okあ"});
    // --raw-names would read them in the ANSI code page: no help here.
    EXPECT_NE(r.err.find(": the name is no code page 932 text\r\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("--raw-names"), std::string::npos) << r.err;
}

// U+00A5 has no code in code page 932 of its own: create names the file and
// writes nothing.
TEST_F(WineZelTest, CreateRefusesANameThatCodePage932Changes) {
    fs::create_directory(root + "/src");
    writeFileBytes(root + "/src/a¥b", bytesOf("yen"));
    writeFileBytes(root + "/src/plain", bytesOf("plain"));
    const ProcessResult r = zel({"create", win("out.zel"), "-C", win("src"), "a¥b", "plain"}, "ja_JP.UTF-8");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(fs::exists(root + "/out.zel"));
}

// A path that starts with a slash is a path on the current drive, never an
// option.
TEST_F(WineZelTest, APathThatBeginsWithASlashIsAPath) {
    fs::create_directory(root + "/src");
    writeFileBytes(root + "/src/a.txt", bytesOf("a"));
    const std::string slashed = root + "/out.zel";  // the drive is Z:, whose root is /
    ProcessResult r = zel({"create", "-C", win("src"), slashed, "."}, "ja_JP.UTF-8");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(root + "/out.zel"));
    r = zel({"list", slashed}, "ja_JP.UTF-8");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("  a.txt\r\n"), std::string::npos) << r.out;
}

// A folder or file that Windows refuses is named with FormatMessage's words
// (no period, no line end), in the run and the dry run alike; -q prints
// only the failing records; list --json of two archives is one array.
TEST_F(WineZelTest, MessagesCarryTheSystemsReasonQuietAndJson) {
    ZelItem damaged = compressedItem("bad", textBytes(3000, 2), 9);
    damaged.payload.back() ^= 1;
    writeFileBytes(root + "/a.zel", buildZel({storedItem("one", bytesOf("1")), damaged}));
    writeFileBytes(root + "/plain", bytesOf("a file"));
    struct Case {
        std::vector<std::string> args;
        std::string said;  // the message up to the system's reason
    };
    const Case cases[] = {
        {{"extract", "-o", win("plain/sub"), win("a.zel")},
         "zel: " + win("plain/sub") + ": cannot create the folder: "},
        {{"create", win("missing/n.zel"), win("plain")},
         "zel: " + win("missing/n.zel") + ": cannot create a file in its folder: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const ProcessResult r = zel(c.args, ENGLISH_LOCALE);
        EXPECT_EQ(r.exitCode, 2);
        ASSERT_EQ(r.err.rfind(c.said, 0), 0u) << r.err;
        const std::string line = r.err.substr(c.said.size());
        const std::string reason = line.substr(0, line.find_first_of("\r\n"));
        EXPECT_GT(reason.size(), 3u) << r.err;
        EXPECT_NE(reason.back(), '.') << r.err;
        EXPECT_EQ(line.substr(reason.size()), "\r\n") << r.err;
        std::vector<std::string> dry = c.args;
        dry.insert(dry.begin() + 1, "-n");
        EXPECT_EQ(zel(dry, ENGLISH_LOCALE).err, r.err);
    }
    ProcessResult r = zel({"test", "-q", win("a.zel")}, ENGLISH_LOCALE);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.rfind("1 bad: Adler-32 trailer ", 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    r = zel({"list", "--json", win("a.zel"), win("a.zel")}, ENGLISH_LOCALE);
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_TRUE(nlohmann::json::accept(r.out)) << r.out;
    EXPECT_EQ(nlohmann::json::parse(r.out).size(), 2u);
}

// -O gives the entries' bytes unchanged: no "\n" becomes "\r\n", no 0x1A
// ends them; and -T - reads a list with CRLF line ends from standard input.
TEST_F(WineZelTest, ToStdoutIsBinaryAndListsComeFromStandardInput) {
    const std::string data("line\nnext\r\n\x1a\0end\n", 17);
    const Bytes big = textBytes(400000, 5);
    writeFileBytes(root + "/d.zel", buildZel({storedItem("a", bytesOf(data)),
                                              compressedItem("b", big, 9)}));
    ProcessResult r = zel({"extract", "-O", win("d.zel")}, "ja_JP.UTF-8");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out == data + std::string(big.begin(), big.end())) << r.out.size();

    fs::create_directories(root + "/src/表");
    writeFileBytes(root + "/src/表/ソ.txt", bytesOf("1"));
    writeFileBytes(root + "/src/b.txt", bytesOf("2"));
    ProcessCall call = wineProcess(WineCall{
        {windowsPath(root + "/zel.exe"), "create", "-C", win("src"), win("l.zel"), "-T", "-"},
        root, "ja_JP.UTF-8"});
    call.input = INPUT_BYTES;
    call.inputBytes = "表\\ソ.txt\r\nb.txt\r\n";
    r = runProcess(call);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = zel({"extract", "-O", win("l.zel"), "表"}, "ja_JP.UTF-8");
    EXPECT_EQ(r.out, "1");
    r = zel({"extract", "-O", win("l.zel"), "b.txt"}, "ja_JP.UTF-8");
    EXPECT_EQ(r.out, "2");

    // list --null is data too: UTF-8 names, '/' between folders, a line
    // break in a name as it is, NUL after each.
    writeFileBytes(root + "/n.zel", buildZel({storedItem(toCp932("表\\ソ.txt"), bytesOf("1")),
                                              storedItem("a\nb", bytesOf("2"))}));
    r = zel({"list", "--null", win("n.zel")}, ENGLISH_LOCALE);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string("表/ソ.txt") + '\0' + "a\nb" + '\0');
}

// Wine gives zel.exe a console of its own when it runs on a terminal: zel is
// then alone in it, as when Explorer starts it.
class WineZelConsoleTest : public WineZelTest {
protected:
    static constexpr char CLOSING[] = "Press any key to close this window.";

    ProcessCall onConsole(std::vector<std::string> args, const std::string& locale) {
        args.insert(args.begin(), windowsPath(root + "/zel.exe"));
        ProcessCall call = wineProcess(WineCall{args, root, locale});
        call.terminal = true;
        call.input = INPUT_TERMINAL;
        call.outputOnTerminal = true;
        call.errorsOnTerminal = true;
        call.timeoutSeconds = 30;
        return call;
    }
};

TEST_F(WineZelConsoleTest, NamesShowOnTheConsoleWhateverItsCodePage) {
    writeFileBytes(root + "/names.zel", buildZel({storedItem(toCp932("表示.txt"), bytesOf("1"))}));
    for (const char* locale : {"ja_JP.UTF-8", ENGLISH_LOCALE}) {
        SCOPED_TRACE(locale);
        ProcessCall call = onConsole({"list", win("names.zel")}, locale);
        call.typed = "q";
        call.typeAfter = CLOSING;
        const ProcessResult r = runProcess(call);
        EXPECT_EQ(r.exitCode, 0);
        const std::string shown = withoutTerminalControls(r.shown);
        EXPECT_NE(shown.find("  表示.txt\n1 records"), std::string::npos) << shown;
        // Redirected, the bytes are UTF-8.
        EXPECT_NE(zel({"list", win("names.zel")}, locale).out.find("  表示.txt\r\n"), std::string::npos);
    }
}

TEST_F(WineZelConsoleTest, StartedAloneItSaysWhatToTypeAndWaitsForAKey) {
    writeFileBytes(root + "/game.zel", buildZel({storedItem("a.txt", bytesOf("a"))}));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {"a double click", {}, "zel works in a console window"},
        {"an archive dropped on it", {win("game.zel")}, "list \"" + win("game.zel") + "\""},
        {"a command", {"test", "-v", win("game.zel")}, "0 a.txt: OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessRun run = startProcess(onConsole(c.args, "ja_JP.UTF-8"));
        EXPECT_TRUE(waitForText(&run, STREAM_TERMINAL, CLOSING, 60000)) << run.result.shown;
        EXPECT_NE(withoutTerminalControls(run.result.shown).find(c.said), std::string::npos)
            << run.result.shown;
        EXPECT_FALSE(exitsWithin(&run, 500)) << "closed without a key";
        ASSERT_TRUE(typeKeys(&run, "q"));
        EXPECT_TRUE(exitsWithin(&run, 20000)) << "the key did not end the wait";
        stopProcess(&run);
    }
    // A console that a shell shares, or output to a file: no wait.
    ProcessCall shared = onConsole({}, "ja_JP.UTF-8");
    shared.argv = {"cmd", "/c", windowsPath(root + "/zel.exe"), "test", win("game.zel")};
    ProcessCall redirected = onConsole({"test", win("game.zel")}, "ja_JP.UTF-8");
    redirected.outputOnTerminal = false;
    for (const ProcessCall& call : {shared, redirected}) {
        const ProcessResult r = runProcess(call);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ((r.out + r.shown).find(CLOSING), std::string::npos) << r.shown;
    }
}

// The package's README.txt, for Windows' own editors: CRLF line ends, every
// command, -C, and how to change files of an archive.
TEST(WineZelPackage, TheReadmeHasCrlfLineEndsAndCoversEveryCommand) {
    const std::string readme = fileText(ZEL_PACKAGE_README);
    ASSERT_NE(readme, "<missing>");
    for (size_t i = readme.find('\n'); i != std::string::npos; i = readme.find('\n', i + 1))
        ASSERT_TRUE(i > 0 && readme[i - 1] == '\r') << "a bare line feed at byte " << i;
    for (const char* part : {"zel list", "zel test", "zel extract", "zel create", "zel update",
                             "zel help", "-C, --directory DIR", "copy game.zel game-new.zel",
                             "zel update -C game game-new.zel", "zel delete", "zel rename", "zel diff",
                             "zel sum", "--like", "zel diff game.zel game"})
        EXPECT_NE(readme.find(part), std::string::npos) << part;
}

}  // namespace
