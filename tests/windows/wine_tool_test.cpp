// The Windows build under wine with the ANSI code page 932: Shift-JIS names,
// the forms of argument 0, sub-folders, refused names, compressed and damaged
// entries, the exact message bytes, and the console: the key wait and the
// messages shown on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cp932.h"
#include "tests/support/decoder_inputs.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/tool_folders.h"
#include "tests/support/zel_writer.h"
#include "tests/windows/wine_run.h"

namespace fs = std::filesystem;

namespace {

// bin/ holds a copy of unzel.exe.
class WineToolTest : public ToolFolders {
protected:
    void SetUp() override {
        ToolFolders::SetUp();
        fs::copy_file(UNZEL_WINDOWS_EXE, root + "/bin/unzel.exe");
    }

    std::string tool() const { return windowsPath(root + "/bin/unzel.exe"); }

    // Writes the archive to in/NAME (a UTF-8 file name, as wine stores names)
    // and runs the tool on it from work/.
    ProcessResult extract(const Bytes& archive, const std::string& name = "sample.zel") {
        writeFileBytes(root + "/in/" + name, archive);
        return run({{tool(), windowsPath(root + "/in/" + name)}, root + "/work"});
    }
    ProcessResult run(const WineCall& call) {
        ProcessResult r = runWine(call);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.find('\r'), std::string::npos) << "\"\\n\" goes out as it is";
        return r;
    }
};

TEST_F(WineToolTest, ShiftJisNamesWithTrailByte5CAreNotSplit) {
    // 表 is 0x95 0x5C and ソ is 0x83 0x5C: their trail byte is a backslash.
    struct Case {
        const char* archive;  // UTF-8 file name of the archive
        const char* folder;   // UTF-8 name of the folder it must give
    };
    const Case cases[] = {
        {"表.zel", "表"},
        {"ソフト.zel", "ソフト"},
        {"表ソ.v1.zel", "表ソ.v1"},
        {"ソ", "ソ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const std::string entryA = toCp932("ソ.txt");
        const std::string entryB = toCp932("表示表");
        const ProcessResult r = extract(buildZel({storedItem(entryA, bytesOf("so")),
                                                  storedItem(entryB, bytesOf("hyo"))}),
                                        c.archive);
        const std::string folder = std::string("bin/") + c.folder;
        EXPECT_EQ(text(folder + "/ソ.txt"), "so");
        EXPECT_EQ(text(folder + "/表示表"), "hyo");
        EXPECT_EQ(r.out, extracted(entryA) + extracted(entryB) + closing(toCp932(c.folder)));
        removeTree(root + "/" + folder);
    }
}

TEST_F(WineToolTest, ToolNameEndingInTrailByte5CKeepsItsFolder) {
    // Were the 0x5C of ソ a separator, the output would go below "unzel\x83".
    fs::rename(root + "/bin/unzel.exe", root + "/bin/unzelソ.exe");
    writeFileBytes(root + "/in/sample.zel", buildZel({storedItem("a.txt", bytesOf("A"))}));
    const ProcessResult r =
        run({{windowsPath(root + "/bin/unzelソ.exe"), windowsPath(root + "/in/sample.zel")},
             root + "/work"});
    EXPECT_EQ(text("bin/sample/a.txt"), "A");
    EXPECT_EQ(r.out, extracted("a.txt") + closing("sample"));
}

TEST_F(WineToolTest, OutputGoesToTheDriveAndDirectoryOfArgumentZero) {
    // Started straight from the wine loader, argument 0 is the full Windows
    // path. Through cmd it is the command word as typed.
    struct Case {
        const char* what;
        std::vector<std::string> args;  // before the archive path
        const char* cwd;
        const char* folder;  // where the output folder must appear
    };
    writeFileBytes(root + "/in/sample.zel", buildZel({storedItem("a.txt", bytesOf("A"))}));
    const std::string archive = windowsPath(root + "/in/sample.zel");
    const Case cases[] = {
        {"full path with a drive letter", {tool()}, "work", "bin"},
        {"full path typed in cmd", {"cmd", "/c", tool()}, "work", "bin"},
        {"relative path typed in cmd", {"cmd", "/c", "bin\\unzel.exe"}, "", "bin"},
        {"bare name typed in cmd", {"cmd", "/c", "unzel.exe"}, "bin", "bin"},
        {"tool's folder as drive-relative path", {"cmd", "/c", "Z:unzel.exe"}, "bin", "bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WineCall call{c.args, root + "/" + c.cwd};
        call.args.push_back(archive);
        const ProcessResult r = run(call);
        EXPECT_EQ(text(std::string(c.folder) + "/sample/a.txt"), "A");
        EXPECT_EQ(r.out, extracted("a.txt") + closing("sample"));
        EXPECT_EQ(filesBelow(root).size(), 3u) << "nothing written anywhere else";
        removeTree(root + "/" + c.folder + "/sample");
    }
}

TEST_F(WineToolTest, EntriesWithASeparatorReachAnExistingSubFolder) {
    fs::create_directories(root + "/bin/sample/sub");
    fs::create_directories(root + "/bin/sample/ソ");
    const std::string inSo = toCp932("ソ") + "\\d.txt";
    const ProcessResult r = extract(buildZel({
        storedItem("sub\\a.txt", bytesOf("back")),
        storedItem("sub/b.txt", bytesOf("slash")),
        storedItem("none\\c.txt", bytesOf("no folder")),
        storedItem(inSo, bytesOf("so")),
    }));
    EXPECT_EQ(text("bin/sample/sub/a.txt"), "back");
    EXPECT_EQ(text("bin/sample/sub/b.txt"), "slash");
    EXPECT_EQ(text("bin/sample/ソ/d.txt"), "so");
    EXPECT_EQ(r.out, extracted("sub\\a.txt") + extracted("sub/b.txt") +
                         failedEntry("none\\c.txt") + extracted(inSo) + closing("sample"));
    EXPECT_EQ(filesBelow(root), (std::vector<std::string>{"bin/sample/sub/a.txt", "bin/sample/sub/b.txt",
                                                    "bin/sample/ソ/d.txt", "bin/unzel.exe",
                                                    "in/sample.zel"}));
}

TEST_F(WineToolTest, RefusedNamesWriteNothingAndFail) {
    const char* const refused[] = {
        "..\\up.txt", "../up.txt", "..", "sub\\..\\..\\x", "\\root-unzel.txt", "/root-unzel2.txt",
        "Z:drive.txt", "C:drive.txt", "a:stream", "x4/", "x5\\",
    };
    fs::create_directories(root + "/bin/sample/sub");
    std::vector<ZelItem> items;
    for (const char* name : refused) items.push_back(storedItem(name, bytesOf("escaped")));
    items.push_back(storedItem("ok.txt", bytesOf("ok")));
    const ProcessResult r = extract(buildZel(items));
    std::string expected;
    for (const char* name : refused) expected += failedEntry(name);
    EXPECT_EQ(r.out, expected + extracted("ok.txt") + closing("sample"));
    EXPECT_EQ(filesBelow(root),
              (std::vector<std::string>{"bin/sample/ok.txt", "bin/unzel.exe", "in/sample.zel"}));
    // A leading separator would mean the root of drive Z:, the Unix root.
    for (const char* outside : {"/root-unzel.txt", "/root-unzel2.txt"}) {
        EXPECT_FALSE(fs::exists(outside)) << outside;
        fs::remove(outside);
    }
}

// Names that open devices, or that Windows would store under another name.
// Only names that stay harmless if the rule were missing are tried, and the
// prefix's links to the host's serial and parallel ports are removed first.
TEST_F(WineToolTest, DeviceNamesAndTrailingDotsOrSpacesFail) {
    clearPrefixDeviceLinks();
    const char* const reserved[] = {"NUL", "nul.txt", "CON", "Prn.log", "con .txt", "dot.",
                                    "space ", "sub\\Nul", "sub.\\x", "sub \\x"};
    fs::create_directories(root + "/bin/sample/sub");
    std::vector<ZelItem> items;
    for (const char* name : reserved) items.push_back(storedItem(name, bytesOf("device")));
    items.push_back(storedItem("console.txt", bytesOf("plain")));
    items.push_back(storedItem("nul_.txt", bytesOf("plain")));
    const ProcessResult r = extract(buildZel(items));
    std::string expected;
    for (const char* name : reserved) expected += failedEntry(name);
    EXPECT_EQ(r.out, expected + extracted("console.txt") + extracted("nul_.txt") +
                         closing("sample"));
    EXPECT_EQ(filesBelow(root + "/bin/sample"),
              (std::vector<std::string>{"console.txt", "nul_.txt"}));
}

// Names that Windows takes for another file: one whose lead byte has no
// valid trail byte (the ANSI functions would drop the byte and open NUL, or
// store the file as "a"), and one that equals an earlier record's but for
// case. Exact duplicates are written from the first record, as always. The
// lone lead bytes show as escapes, so that none joins the line's next byte.
TEST_F(WineToolTest, NamesWindowsWouldTakeForAnotherFileFail) {
    clearPrefixDeviceLinks();
    const ProcessResult r = extract(buildZel({
        storedItem("A.txt", bytesOf("first")),
        storedItem("a.txt", bytesOf("second")),
        storedItem("A.txt", bytesOf("third")),
        storedItem("b.txt", bytesOf("b")),
        storedItem("B.txt", bytesOf("B")),
        storedItem("B.txt", bytesOf("B again")),
        storedItem("NUL\x81", bytesOf("device")),
        storedItem("a.\x81", bytesOf("dropped")),
        storedItem("ok\x81\x20", bytesOf("bad trail")),
        storedItem(toCp932("表.txt"), bytesOf("valid")),
    }));
    EXPECT_EQ(r.out, extracted("A.txt") + failedEntry("a.txt") + extracted("A.txt") +
                         extracted("b.txt") + failedEntry("B.txt") + failedEntry("B.txt") +
                         failedEntry("NUL\\x81") + failedEntry("a.\\x81") +
                         failedEntry("ok\\x81 ") + extracted(toCp932("表.txt")) +
                         closing("sample"));
    EXPECT_EQ(filesBelow(root + "/bin/sample"),
              (std::vector<std::string>{"A.txt", "b.txt", "表.txt"}));
    EXPECT_EQ(text("bin/sample/A.txt"), "first") << "the first record's bytes, written again";
    EXPECT_EQ(text("bin/sample/b.txt"), "b") << "the first record of the file keeps it";
}

TEST_F(WineToolTest, CompressedAndDamagedEntries) {
    const Bytes original = textBytes(5000, 1);
    ZelItem truncated = compressedItem("broken.txt", original);
    truncated.payload.resize(36 + 40);
    const ProcessResult r = extract(buildZel({
        compressedItem("packed.txt", original, 9, 10),
        truncated,
        storedItem("plain.txt", bytesOf("plain")),
    }));
    EXPECT_EQ(text("bin/sample/packed.txt"), std::string(original.begin(), original.end()));
    EXPECT_EQ(text("bin/sample/broken.txt").size(), original.size()) << "keeps its full size";
    EXPECT_EQ(text("bin/sample/plain.txt"), "plain");
    EXPECT_EQ(r.out, extracted("packed.txt") + failedEntry("broken.txt") + extracted("plain.txt") +
                         closing("sample"));
}

// Extracting again: a file that holds its entry's bytes is not written (its
// inode and time stay), one that differs in its last byte alone is replaced.
TEST_F(WineToolTest, ExtractingAgainRewritesOnlyWhatDiffers) {
    const Bytes packed = textBytes(5000, 2);
    Bytes changed = packed;
    changed.back() ^= 1;
    extract(buildZel({compressedItem("same.txt", packed), storedItem("last.txt", packed)}));
    const std::string out = root + "/bin/sample";
    ASSERT_TRUE(ageFile(out + "/same.txt") && ageFile(out + "/last.txt"));
    const FileIdentity same = identityOf(out + "/same.txt");
    const FileIdentity last = identityOf(out + "/last.txt");
    const ProcessResult r =
        extract(buildZel({compressedItem("same.txt", packed), storedItem("last.txt", changed)}));
    EXPECT_EQ(r.out, extracted("same.txt") + extracted("last.txt") + closing("sample"));
    EXPECT_EQ(identityOf(out + "/same.txt").inode, same.inode);
    EXPECT_EQ(identityOf(out + "/same.txt").modifiedSeconds, OLD_FILE_TIME) << "not written";
    EXPECT_NE(identityOf(out + "/last.txt").inode, last.inode) << "replaced";
    EXPECT_EQ(readFileBytes(out + "/last.txt"), changed);
    EXPECT_EQ(filesBelow(out), (std::vector<std::string>{"last.txt", "same.txt"}));
}

TEST_F(WineToolTest, MessagesAreTheStoredCp932Bytes) {
    writeFileBytes(root + "/in/not.zel", bytesOf("KZRB\0\0\0\0"));
    const std::string notZel = toCp932("指定されたファイルはKZRA形式のzelではありません。\n") +
                               toCp932("展開に失敗しました。\n") + KEY;
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string output;
    };
    const Case cases[] = {
        {"no archive", {}, toCp932("展開するzelファイルを指定してください。\n") + KEY},
        {"wrong signature", {windowsPath(root + "/in/not.zel")}, notZel},
        {"missing archive", {windowsPath(root + "/in/missing.zel")}, notZel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WineCall call{{tool()}, root + "/work"};
        call.args.insert(call.args.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(run(call).out, c.output);
    }
    EXPECT_EQ(filesBelow(root), (std::vector<std::string>{"bin/unzel.exe", "in/not.zel"}));
}

// The console: wine gives the tool one when it has a controlling terminal.
// Wine's console takes its keys from the terminal only when that is
// standard input too; with keys of their own on standard input (a pipe) the
// console gets none.
class WineConsoleTest : public WineToolTest {
protected:
    // The tool on a terminal, its standard error there too; standard output
    // captured unless it is put on the terminal.
    ProcessCall onTerminal(ProcessInput input, bool captureOutput, const std::string& entry = "a.txt",
                           const std::string& locale = "ja_JP.UTF-8") {
        writeFileBytes(root + "/in/sample.zel", buildZel({storedItem(entry, bytesOf("A"))}));
        ProcessCall call =
            wineProcess({{tool(), windowsPath(root + "/in/sample.zel")}, root + "/work", locale});
        call.input = input;
        call.terminal = true;
        call.outputOnTerminal = !captureOutput;
        call.errorsOnTerminal = true;
        return call;
    }
};

TEST_F(WineConsoleTest, AKeyThatYieldsACharacterOrAnExtendedCodeEndsTheWait) {
    struct Case {
        const char* what;
        const char* bytes;  // what the terminal sends for the key
    };
    const Case cases[] = {
        {"a letter", "q"},
        {"Ctrl+C", "\x03"},
        {"an arrow key (no character)", "\x1b[A"},
        {"F5 (no character)", "\x1b[15~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessRun t = startProcess(onTerminal(INPUT_TERMINAL, true));
        EXPECT_TRUE(waitForText(&t, STREAM_OUT, KEY, 60000)) << t.result.out;
        EXPECT_EQ(t.result.out, extracted("a.txt") + closing("sample"))
            << "redirected: the stored bytes";
        EXPECT_FALSE(exitsWithin(&t, 300)) << "ended without a key";
        ASSERT_TRUE(typeKeys(&t, c.bytes));
        EXPECT_TRUE(exitsWithin(&t, 20000)) << "the key did not end the wait";
        EXPECT_EQ(stopProcess(&t).exitCode, 0);
        removeTree(root + "/bin/sample");
    }
}

TEST_F(WineConsoleTest, StandardInputIsNeverRead) {
    // The console is there (on the terminal) but gets no keys under wine;
    // the keys on standard input must not end the wait.
    ProcessCall call = onTerminal(INPUT_BYTES, true);
    call.inputBytes = "xyz\n";
    ProcessRun t = startProcess(call);
    EXPECT_TRUE(waitForText(&t, STREAM_OUT, KEY, 60000)) << t.result.out;
    EXPECT_FALSE(exitsWithin(&t, 1500)) << "standard input ended the wait";
    stopProcess(&t);
}

TEST_F(WineConsoleTest, MessagesAreReadableOnTheConsole) {
    // At code page 932 (ja_JP) the console gets the stored bytes; at another
    // code page (C.UTF-8 gives 1252, console 437) the fixed text is converted.
    // The name's control characters are shown as escapes. Either way the
    // terminal shows the Japanese text.
    struct Case {
        const char* locale;
        std::string entry;  // in the ANSI code page of that locale
        const char* shown;  // the entry as the console shows it
    };
    const Case cases[] = {
        {"ja_JP.UTF-8", toCp932("表ソ.txt"), "表ソ.txt"},
        {"C.UTF-8", "del\x7f.txt", "del\\x7f.txt"},
    };
    const std::string lastLine = "何かキーを押すとアプリを終了します。";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        ProcessCall call = onTerminal(INPUT_TERMINAL, false, c.entry, c.locale);
        call.typed = "q";
        call.typeAfter = lastLine;
        const ProcessResult r = runProcess(call);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0);
        const std::string text = withoutTerminalControls(r.shown);
        EXPECT_NE(text.find(std::string(c.shown) + "を展開\n\n.\\sampleに展開しました。\n" + lastLine),
                  std::string::npos)
            << text;
        removeTree(root + "/bin/sample");
    }
}

}  // namespace
