// The real binary, run as a user would: argument 0 points into a scratch
// folder, the archive lies elsewhere, and the current directory is a third
// folder (where loose files are looked up).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cp932.h"
#include "tests/support/run_tool.h"
#include "tests/support/zel_writer.h"

namespace fs = std::filesystem;

namespace {

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeScratchFolder();
        fs::create_directories(root + "/bin");
        fs::create_directories(root + "/in");
        fs::create_directories(root + "/work");
    }
    void TearDown() override { removeTree(root); }

    // Writes the archive to in/NAME and runs the tool on it.
    ToolRun extract(const Bytes& archive, const std::string& name = "sample.zel") {
        writeFileBytes(root + "/in/" + name, archive);
        return run({root + "/bin/unzel", root + "/in/" + name});
    }
    ToolRun run(const std::vector<std::string>& argv) {
        ToolRun r = runTool(UNZEL_PATH, argv, root + "/work");
        EXPECT_EQ(r.exitCode, 0);
        return r;
    }
    std::string out(const std::string& relative) {
        const auto bytes = readFileBytes(root + "/bin/sample/" + relative);
        return bytes ? std::string(bytes->begin(), bytes->end()) : "<missing>";
    }

    std::string root;
};

TEST_F(ToolTest, MessagesWithoutAnArchive) {
    EXPECT_EQ(run({root + "/bin/unzel"}).output,
              toCp932("展開するzelファイルを指定してください。\n") + KEY);

    const std::string notZel = toCp932("指定されたファイルはKZRA形式のzelではありません。\n") +
                               toCp932("展開に失敗しました。\n") + KEY;
    EXPECT_EQ(run({root + "/bin/unzel", root + "/in/missing.zel"}).output, notZel);
    EXPECT_EQ(extract(bytesOf("KZRB\1\0\0\0")).output, notZel);
    EXPECT_FALSE(fs::exists(root + "/bin/sample")) << "no folder for a file that is no zel";
}

TEST_F(ToolTest, ExtractsEveryRecordInOrder) {
    const Bytes big(30000, 'z');
    const ToolRun r = extract(buildZel({storedItem("a.txt", bytesOf("alpha\n")),
                                        storedItem("empty", {}),
                                        storedItem("a.txt", bytesOf("shadowed")),
                                        storedItem("big.bin", big)}),
                              "sample.zel");
    EXPECT_EQ(r.output, extracted("a.txt") + extracted("empty") + extracted("a.txt") +
                            extracted("big.bin") + closing("sample"));
    EXPECT_EQ(out("a.txt"), "alpha\n") << "a repeated name is read from its first record";
    EXPECT_EQ(out("empty"), "");
    EXPECT_EQ(out("big.bin"), std::string(big.begin(), big.end()));
}

TEST_F(ToolTest, BundledSampleGivesBackItsSourceFiles) {
    const std::string examples = UNZEL_SOURCE_DIR "/examples";
    const ToolRun r = run({root + "/bin/unzel", examples + "/sample.zel"});
    EXPECT_EQ(r.output, extracted("readme.txt") + extracted("words.txt") +
                            extracted("gradient.raw") + closing("sample"));
    for (const char* name : {"readme.txt", "words.txt", "gradient.raw"}) {
        const auto original = readFileBytes(examples + "/sample-files/" + name);
        ASSERT_TRUE(original.has_value()) << name;
        EXPECT_EQ(out(name), std::string(original->begin(), original->end())) << name;
    }
}

TEST_F(ToolTest, OutputFolderFollowsArgumentZeroAndTheBaseName) {
    const Bytes archive = buildZel({storedItem("f", bytesOf("x"))});
    writeFileBytes(root + "/in/a.b.zel", archive);
    writeFileBytes(root + "/in/.zel", archive);

    // The tool started by its bare name: the folder lands in the current
    // directory.
    EXPECT_EQ(run({"unzel", root + "/in/a.b.zel"}).output, extracted("f") + closing("a.b"));
    EXPECT_TRUE(fs::exists(root + "/work/a.b/f"));

    // An empty base name: the entries land in the tool's own folder.
    EXPECT_EQ(run({root + "/bin/unzel", root + "/in/.zel"}).output, extracted("f") + closing(""));
    EXPECT_TRUE(fs::exists(root + "/bin/f"));

    // No records: the folder is made all the same.
    writeFileBytes(root + "/in/none.zel", buildZel({}));
    EXPECT_EQ(run({root + "/bin/unzel", root + "/in/none.zel"}).output, closing("none"));
    EXPECT_TRUE(fs::is_directory(root + "/bin/none"));
}

TEST_F(ToolTest, SeparatorsReachExistingSubfoldersOnly) {
    fs::create_directories(root + "/bin/sample/sub");
    const ToolRun r = extract(buildZel({storedItem("sub\\in.txt", bytesOf("1")),
                                        storedItem("sub/fwd.txt", bytesOf("2")),
                                        storedItem("nosub\\x", bytesOf("3"))}));
    EXPECT_EQ(r.output, extracted("sub\\in.txt") + extracted("sub/fwd.txt") +
                            failedEntry("nosub\\x") + closing("sample"));
    EXPECT_EQ(out("sub/in.txt"), "1");
    EXPECT_EQ(out("sub/fwd.txt"), "2");
}

TEST_F(ToolTest, RefusedNamesWriteNothingAnywhere) {
    // Targets that a traversal would hit, inside and outside the scratch
    // root; none may appear.
    const ToolRun r = extract(buildZel({storedItem("..\\escape1", bytesOf("x")),
                                        storedItem("../escape2", bytesOf("x")),
                                        storedItem("a/../../esc3", bytesOf("x")),
                                        storedItem("..", bytesOf("x")),
                                        storedItem("/tmp/esc4", bytesOf("x")),
                                        storedItem("\\esc5", bytesOf("x")),
                                        storedItem("C:esc6", bytesOf("x")),
                                        storedItem("ok:stream", bytesOf("x")),
                                        storedItem("fine", bytesOf("kept"))}));
    std::string expected;
    for (const char* name : {"..\\escape1", "../escape2", "a/../../esc3", "..", "/tmp/esc4",
                             "\\esc5", "C:esc6", "ok:stream"})
        expected += failedEntry(name);
    EXPECT_EQ(r.output, expected + extracted("fine") + closing("sample"));
    EXPECT_EQ(filesBelow(root), (std::vector<std::string>{"bin/sample/fine", "in/sample.zel"}));
    EXPECT_FALSE(fs::exists("/tmp/esc4"));
}

TEST_F(ToolTest, LooseFilesReplaceEntries) {
    writeFileBytes(root + "/work/a.txt", bytesOf("loose"));
    writeFileBytes(root + "/work/b.txt", {});
    const ToolRun r = extract(buildZel({storedItem("a.txt", bytesOf("archived")),
                                        storedItem("b.txt", bytesOf("archived")),
                                        storedItem("c.txt", bytesOf("archived"))}));
    EXPECT_EQ(r.output,
              extracted("a.txt") + extracted("b.txt") + extracted("c.txt") + closing("sample"));
    EXPECT_EQ(out("a.txt"), "loose");
    EXPECT_EQ(out("b.txt"), "");
    EXPECT_EQ(out("c.txt"), "archived");
}

TEST_F(ToolTest, LooseFileThatIsItsOwnOutputKeepsItsBytes) {
    // Run from inside the output folder: each entry's loose file is the
    // output file itself, which must not be emptied before it is read.
    fs::create_directories(root + "/bin/sample");
    writeFileBytes(root + "/bin/sample/a.txt", bytesOf("previous run"));
    writeFileBytes(root + "/in/sample.zel", buildZel({storedItem("a.txt", bytesOf("archived"))}));
    const ToolRun r = runTool(UNZEL_PATH, {root + "/bin/unzel", root + "/in/sample.zel"},
                              root + "/bin/sample");
    EXPECT_EQ(r.output, extracted("a.txt") + closing("sample"));
    EXPECT_EQ(out("a.txt"), "previous run");
}

TEST_F(ToolTest, EntriesThatCannotBeProducedAreReported) {
    ZelItem huge = storedItem("huge", bytesOf("x"));
    huge.storedSize = 200000;
    ZelItem past = storedItem("past", bytesOf("tail"));
    past.storedSize = 9;
    // A file of the unproducible entry's name from an earlier run survives.
    fs::create_directories(root + "/bin/sample");
    writeFileBytes(root + "/bin/sample/huge", bytesOf("earlier"));
    const ToolRun r =
        extract(buildZel({huge, storedItem("ok", bytesOf("good")), past, storedItem("gone", {})}));
    EXPECT_EQ(r.output, failedEntry("huge") + extracted("ok") + failedEntry("past") +
                            extracted("gone") + closing("sample"));
    EXPECT_EQ(out("huge"), "earlier") << "no bytes, so no file is touched";
    EXPECT_EQ(out("past"), std::string("tail\0\0\0\0\0", 9)) << "full length, zeros behind";
}

TEST_F(ToolTest, SixteenByteNamesEndWithTheirField) {
    const ToolRun r = extract(buildZel({storedItem("sixteen-bytes.ab", bytesOf("full"))}));
    EXPECT_EQ(r.output, extracted("sixteen-bytes.ab") + closing("sample"));
    EXPECT_EQ(out("sixteen-bytes.ab"), "full");
}

TEST_F(ToolTest, PathsThatDoNotFitAreRefused) {
    // A tool folder D such that D + "/" + "sample" + "\\" + N bytes is exactly
    // 259 bytes: an N-byte name fits, its temporary file too, and a name one
    // byte longer does not.
    writeFileBytes(root + "/in/sample.zel", buildZel({storedItem("fifteen-bytes.x", bytesOf("1")),
                                                      storedItem("fourteen-byt.x", bytesOf("2")),
                                                      storedItem("z", bytesOf("3")),
                                                      storedItem("yy", bytesOf("4"))}));
    struct Case {
        size_t fits;
        std::string good, bad;
    } cases[] = {{14, "fourteen-byt.x", "fifteen-bytes.x"}, {1, "z", "yy"}};
    for (const Case& c : cases) {
        const size_t dirLength = 259 - c.fits - 1 - 6 - 1;
        ASSERT_LT(root.size() + 2, dirLength) << "scratch root too long for this test";
        const std::string tool = root + "/" + std::string(dirLength - root.size() - 1, 'd');
        fs::create_directories(tool);
        const ToolRun r = run({tool + "/unzel", root + "/in/sample.zel"});
        std::string expected;
        for (const std::string name : {"fifteen-bytes.x", "fourteen-byt.x", "z", "yy"})
            expected += name.size() <= c.fits ? extracted(name) : failedEntry(name);
        EXPECT_EQ(r.output, expected + closing("sample")) << c.fits;
        EXPECT_TRUE(fs::exists(tool + "/sample/" + c.good));
        EXPECT_FALSE(fs::exists(tool + "/sample/" + c.bad));
        removeTree(tool);
    }

    // A directory part of more than 255 bytes is not cut to another folder:
    // every record fails.
    const std::string longDir = root + "/" + std::string(150, 'L') + "/" + std::string(110, 'L');
    fs::create_directories(longDir);
    const ToolRun r = run({longDir + "/unzel", root + "/in/sample.zel"});
    EXPECT_EQ(r.output, failedEntry("fifteen-bytes.x") + failedEntry("fourteen-byt.x") +
                            failedEntry("z") + failedEntry("yy") + closing("sample"));
    EXPECT_EQ(filesBelow(root), std::vector<std::string>{"in/sample.zel"});
}

TEST_F(ToolTest, ShiftJisNamesKeepTheirTrailBytes) {
    // In a Shift-JIS locale the 0x5C trail bytes of 表 (95 5C) and ソ (83 5C)
    // are no separators: the folder is 表, and ソ\\f reaches the sub-folder ソ.
    if (std::system("locale -a 2>/dev/null | grep -qi '^ja_JP.sjis$'") != 0)
        GTEST_SKIP() << "no ja_JP.SJIS locale (localedef -i ja_JP -f SHIFT_JIS ja_JP.SJIS)";
    const std::string hyo = "\x95\x5c";
    const std::string so = "\x83\x5c";
    fs::create_directories(root + "/bin/" + hyo + "/" + so);
    writeFileBytes(root + "/in/" + hyo + ".zel",
                   buildZel({storedItem(so + "\\f", bytesOf("deep")),
                             storedItem(hyo + "..", bytesOf("dots"))}));
    const ToolRun r = runTool(UNZEL_PATH, {root + "/bin/unzel", root + "/in/" + hyo + ".zel"},
                              root + "/work", {"LC_ALL=ja_JP.SJIS"});
    EXPECT_EQ(r.output, extracted(so + "\\f") + extracted(hyo + "..") + closing(hyo));
    const auto deep = readFileBytes(root + "/bin/" + hyo + "/" + so + "/f");
    EXPECT_EQ(deep, bytesOf("deep"));
    EXPECT_EQ(readFileBytes(root + "/bin/" + hyo + "/" + hyo + ".."), bytesOf("dots"));
}

Bytes textOf(size_t n) {
    Bytes b;
    const char* words[] = {"window ", "stream ", "block ", "arena ", "entry ", "table\n"};
    for (size_t i = 0; b.size() < n; ++i) {
        const char* w = words[(i * 7 + i / 5) % 6];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}

TEST_F(ToolTest, CompressedEntriesComeOutExactly) {
    Bytes noise(20000);
    uint32_t x = 1;
    for (uint8_t& b : noise) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    const Bytes text = textOf(40000);
    // The last entry's stored size is 0: its payload runs to the archive's end.
    ZelItem open = compressedItem("open-ended", textOf(3000), 6, 9);
    open.storedSize = 0;
    const ToolRun r = extract(buildZel({compressedItem("text.txt", text, 9, 10),
                                        compressedItem("noise.bin", noise, 1, 10),
                                        storedItem("plain", bytesOf("stored")), open}));
    EXPECT_EQ(r.output, extracted("text.txt") + extracted("noise.bin") + extracted("plain") +
                            extracted("open-ended") + closing("sample"));
    EXPECT_EQ(out("text.txt"), std::string(text.begin(), text.end()));
    EXPECT_EQ(out("noise.bin"), std::string(noise.begin(), noise.end()));
    const Bytes openText = textOf(3000);
    EXPECT_EQ(out("open-ended"), std::string(openText.begin(), openText.end()));
}

TEST_F(ToolTest, DamagedCompressedEntriesAreReportedAndKeepTheirSize) {
    const Bytes text = textOf(5000);
    const std::string textString(text.begin(), text.end());
    ZelItem truncated = compressedItem("truncated", text);
    truncated.payload.resize(36 + 40);
    ZelItem shortSize = compressedItem("declared-less", text);
    shortSize.unpackedSize = 3000;
    ZelItem longSize = compressedItem("declared-more", text);
    longSize.unpackedSize = 6000;
    ZelItem garbage = storedItem("garbage", Bytes(500, 0xFF));
    garbage.unpackedSize = 2048;
    ZelItem tooLarge = compressedItem("too-large", text);
    tooLarge.unpackedSize = 150000;

    const ToolRun r = extract(buildZel({truncated, shortSize, longSize, garbage, tooLarge,
                                        compressedItem("good", text)}));
    EXPECT_EQ(r.output, failedEntry("truncated") + failedEntry("declared-less") +
                            failedEntry("declared-more") + failedEntry("garbage") +
                            failedEntry("too-large") + extracted("good") + closing("sample"));
    EXPECT_EQ(out("truncated").size(), 5000u);
    EXPECT_EQ(out("declared-less"), textString.substr(0, 3000)) << "cut at its declared size";
    EXPECT_EQ(out("declared-more"), textString + std::string(1000, '\0')) << "zeros after the stream";
    EXPECT_EQ(out("garbage").size(), 2048u);
    EXPECT_FALSE(fs::exists(root + "/bin/sample/too-large")) << "no bytes, no file";
    EXPECT_EQ(out("good"), textString);
}

}  // namespace
