// The real binary, run as a user would: argument 0 points into a scratch
// folder, the archive lies elsewhere, and the current directory is a third
// folder (where loose files are looked up).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cp932.h"
#include "tests/support/locales.h"
#include "tests/support/decoder_inputs.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/tool_folders.h"
#include "tests/support/zel_writer.h"

namespace fs = std::filesystem;

namespace {

// Checks the extractor from the outside, by the lines it prints and the files it leaves. A typical
// test plants files or folders under the scratch root, hands an archive built in memory to
// extract(), which passes through run() to runProcess(), then compares the output as a whole
// string: one line per record, in record order, then the closing text. Files must be planted
// before the run, since the tool reacts to what it finds. out() reads below bin/sample, so it fits
// runs whose argument 0 lies in bin/ and whose archive is named sample.zel. Tests that need
// another current directory, a limit or a timeout call runProcess() directly.
class ToolTest : public ToolFolders {
protected:
    // Writes the archive to in/NAME and runs the tool on it.
    ProcessResult extract(const Bytes& archive, const std::string& name = "sample.zel") {
        writeFileBytes(root + "/in/" + name, archive);
        return run({root + "/bin/unzel", root + "/in/" + name});
    }
    // The program started is UNZEL_PATH whatever argv[0] says, so a test can claim any tool folder
    // without copying the binary there. The current directory is fixed to work/, which is where
    // loose files are planted.
    ProcessResult run(const std::vector<std::string>& argv) {
        ProcessResult r = runProcess({.program = UNZEL_PATH, .argv = argv, .cwd = root + "/work"});
        // Failed entries and refused archives are expected to exit with 0 as well, so outcomes are
        // told apart by the printed lines. EXPECT is needed here because ASSERT cannot be used in
        // a function that returns a value.
        EXPECT_EQ(r.exitCode, 0);
        return r;
    }
    std::string out(const std::string& relative) { return text("bin/sample/" + relative); }
};

TEST_F(ToolTest, MessagesWithoutAnArchive) {
    EXPECT_EQ(run({root + "/bin/unzel"}).out,
              toCp932("展開するzelファイルを指定してください。\n") + KEY);

    const std::string notZel = toCp932("指定されたファイルはKZRA形式のzelではありません。\n") +
                               toCp932("展開に失敗しました。\n") + KEY;
    EXPECT_EQ(run({root + "/bin/unzel", root + "/in/missing.zel"}).out, notZel);
    // The mark differs from KZRA in its last letter alone, and the answer is the same as for a
    // file that does not exist.
    EXPECT_EQ(extract(bytesOf("KZRB\1\0\0\0")).out, notZel);
    EXPECT_FALSE(fs::exists(root + "/bin/sample")) << "no folder for a file that is no zel";
}

TEST_F(ToolTest, ExtractsEveryRecordInOrder) {
    const Bytes big(30000, 'z');
    // The third record repeats the name a.txt with other bytes. It still gets a success line of
    // its own, but the bytes are looked up by name, so the file ends as "alpha" and not as
    // "shadowed".
    const ProcessResult r = extract(buildZel({storedItem("a.txt", bytesOf("alpha\n")),
                                              storedItem("empty", {}),
                                              storedItem("a.txt", bytesOf("shadowed")),
                                              storedItem("big.bin", big)}),
                                    "sample.zel");
    EXPECT_EQ(r.out, extracted("a.txt") + extracted("empty") + extracted("a.txt") +
                         extracted("big.bin") + closing("sample"));
    EXPECT_EQ(out("a.txt"), "alpha\n") << "a repeated name is read from its first record";
    EXPECT_EQ(out("empty"), "");
    EXPECT_EQ(out("big.bin"), std::string(big.begin(), big.end()));
}

TEST_F(ToolTest, BundledSampleGivesBackItsSourceFiles) {
    const std::string examples = UNZEL_SOURCE_DIR "/examples";
    // The archive is read from the source tree, yet the output still lands in bin/sample: the
    // folder comes from argument 0 and the archive's base name, not from where the archive lies.
    const ProcessResult r = run({root + "/bin/unzel", examples + "/sample.zel"});
    EXPECT_EQ(r.out, extracted("readme.txt") + extracted("words.txt") +
                         extracted("gradient.raw") + closing("sample"));
    for (const char* name : {"readme.txt", "words.txt", "gradient.raw"}) {
        const auto original = readFileBytes(examples + "/sample-files/" + name);
        // Must stop the test here, because the next line dereferences the optional.
        ASSERT_TRUE(original.has_value()) << name;
        EXPECT_EQ(out(name), std::string(original->begin(), original->end())) << name;
    }
}

TEST_F(ToolTest, OutputFolderFollowsArgumentZeroAndTheBaseName) {
    const Bytes archive = buildZel({storedItem("f", bytesOf("x"))});
    // Only the last extension is dropped from the archive's name, so a.b.zel gives the folder a.b.
    // For .zel nothing is left in front of the extension, which gives the empty base name used
    // further down.
    writeFileBytes(root + "/in/a.b.zel", archive);
    writeFileBytes(root + "/in/.zel", archive);

    // The tool started by its bare name: the folder lands in the current
    // directory.
    EXPECT_EQ(run({"unzel", root + "/in/a.b.zel"}).out, extracted("f") + closing("a.b"));
    EXPECT_TRUE(fs::exists(root + "/work/a.b/f"));

    // An empty base name: the entries land in the tool's own folder.
    EXPECT_EQ(run({root + "/bin/unzel", root + "/in/.zel"}).out, extracted("f") + closing(""));
    EXPECT_TRUE(fs::exists(root + "/bin/f"));

    // No records: the folder is made all the same.
    writeFileBytes(root + "/in/none.zel", buildZel({}));
    // With no records the closing text is the whole output.
    EXPECT_EQ(run({root + "/bin/unzel", root + "/in/none.zel"}).out, closing("none"));
    EXPECT_TRUE(fs::is_directory(root + "/bin/none"));
}

TEST_F(ToolTest, SeparatorsReachExistingSubfoldersOnly) {
    // Sub-folders have to be made by the test, since the tool creates none below its output
    // folder: nosub is left out on purpose, and its entry must fail.
    fs::create_directories(root + "/bin/sample/sub");
    // The most folders a 16-byte name reaches: 7 on the way to a file. A
    // name that ends in a separator names no file and is refused.
    fs::create_directories(root + "/bin/sample/a/b/c/d/e/f/g/h");
    // Both kinds of slash separate folders. The last name fills all 16 bytes, and its folder h
    // exists, so its failure comes from the trailing separator and not from a missing folder.
    const ProcessResult r = extract(buildZel({storedItem("sub\\in.txt", bytesOf("1")),
                                              storedItem("sub/fwd.txt", bytesOf("2")),
                                              storedItem("nosub\\x", bytesOf("3")),
                                              storedItem("a/b/c/d/e/f/g/x", bytesOf("4")),
                                              storedItem("a/b/c/d/e/f/g/h/", bytesOf("5"))}));
    EXPECT_EQ(r.out, extracted("sub\\in.txt") + extracted("sub/fwd.txt") +
                         failedEntry("nosub\\x") + extracted("a/b/c/d/e/f/g/x") +
                         failedEntry("a/b/c/d/e/f/g/h/") + closing("sample"));
    EXPECT_EQ(out("sub/in.txt"), "1");
    EXPECT_EQ(out("sub/fwd.txt"), "2");
    EXPECT_EQ(out("a/b/c/d/e/f/g/x"), "4");
}

TEST_F(ToolTest, RefusedNamesWriteNothingAnywhere) {
    // Targets that a traversal would hit, inside and outside the scratch
    // root; none may appear.
    const ProcessResult r = extract(buildZel({storedItem("..\\escape1", bytesOf("x")),
                                              storedItem("../escape2", bytesOf("x")),
                                              storedItem("a/../../esc3", bytesOf("x")),
                                              storedItem("..", bytesOf("x")),
                                              storedItem("/tmp/esc4", bytesOf("x")),
                                              storedItem("\\esc5", bytesOf("x")),
                                              storedItem("C:esc6", bytesOf("x")),
                                              storedItem("ok:stream", bytesOf("x")),
                                              storedItem("fine", bytesOf("kept"))}));
    // The refused names are listed in record order, because the output is compared as one string.
    // The entry "fine" comes last to show that eight refusals in a row do not end the run.
    std::string expected;
    for (const char* name : {"..\\escape1", "../escape2", "a/../../esc3", "..", "/tmp/esc4",
                             "\\esc5", "C:esc6", "ok:stream"})
        expected += failedEntry(name);
    EXPECT_EQ(r.out, expected + extracted("fine") + closing("sample"));
    // Listing the whole scratch root catches a stray file wherever it lands, for example
    // bin/escape1 from ..\escape1. The absolute name points outside the root, which this list
    // cannot see, so it gets a check of its own.
    EXPECT_EQ(filesBelow(root), (std::vector<std::string>{"bin/sample/fine", "in/sample.zel"}));
    EXPECT_FALSE(fs::exists("/tmp/esc4"));
}

TEST_F(ToolTest, LooseFilesReplaceEntries) {
    writeFileBytes(root + "/work/a.txt", bytesOf("loose"));
    // An empty loose file still wins over the archived bytes: it is the file's existence that
    // decides, not its size. The entry c.txt has no loose file and shows the fallback to the
    // archive.
    writeFileBytes(root + "/work/b.txt", {});
    const ProcessResult r = extract(buildZel({storedItem("a.txt", bytesOf("archived")),
                                              storedItem("b.txt", bytesOf("archived")),
                                              storedItem("c.txt", bytesOf("archived"))}));
    EXPECT_EQ(r.out,
              extracted("a.txt") + extracted("b.txt") + extracted("c.txt") + closing("sample"));
    EXPECT_EQ(out("a.txt"), "loose");
    EXPECT_EQ(out("b.txt"), "");
    EXPECT_EQ(out("c.txt"), "archived");
}

TEST_F(ToolTest, LooseFileThatIsItsOwnOutputKeepsItsBytes) {
    // Run from inside the output folder: each entry's loose file is the
    // output file itself, which must not be emptied before it is read.
    fs::create_directories(root + "/bin/sample");
    // The two contents differ so that the result tells which source was read. An output file
    // emptied before reading would give neither of them.
    writeFileBytes(root + "/bin/sample/a.txt", bytesOf("previous run"));
    writeFileBytes(root + "/in/sample.zel", buildZel({storedItem("a.txt", bytesOf("archived"))}));
    // Calls runProcess() directly because run() would set the current directory to work/.
    const ProcessResult r = runProcess({.program = UNZEL_PATH,
                                        .argv = {root + "/bin/unzel", root + "/in/sample.zel"},
                                        .cwd = root + "/bin/sample"});
    EXPECT_EQ(r.out, extracted("a.txt") + closing("sample"));
    EXPECT_EQ(out("a.txt"), "previous run");
}

TEST_F(ToolTest, EntriesThatCannotBeProducedAreReported) {
    ZelItem huge = storedItem("huge", bytesOf("x"));
    // The record claims 200000 bytes while the payload holds one. The tool produces nothing for
    // it, so the file planted below under the same name must stay as it was.
    huge.storedSize = 200000;
    ZelItem past = storedItem("past", bytesOf("tail"));
    // The record claims 9 bytes but the payload has 4. The entry behind it is empty, so "past"
    // holds the last payload bytes of the archive and the missing 5 lie beyond its end. A
    // non-empty entry placed after it would supply those bytes and change the result.
    past.storedSize = 9;
    // A file of the unproducible entry's name from an earlier run survives.
    fs::create_directories(root + "/bin/sample");
    writeFileBytes(root + "/bin/sample/huge", bytesOf("earlier"));
    const ProcessResult r =
        extract(buildZel({huge, storedItem("ok", bytesOf("good")), past, storedItem("gone", {})}));
    EXPECT_EQ(r.out, failedEntry("huge") + extracted("ok") + failedEntry("past") +
                         extracted("gone") + closing("sample"));
    EXPECT_EQ(out("huge"), "earlier") << "no bytes, so no file is touched";
    // The explicit length 9 is needed: built from the literal alone, the string would stop at the
    // first zero and hold just "tail". The file is written although its line reports a failure.
    EXPECT_EQ(out("past"), std::string("tail\0\0\0\0\0", 9)) << "full length, zeros behind";
}

TEST_F(ToolTest, SixteenByteNamesEndWithTheirField) {
    // The name fills its 16-byte field, leaving no room for a terminating zero. Code that looked
    // for one would read past the field and get a longer name.
    const ProcessResult r = extract(buildZel({storedItem("sixteen-bytes.ab", bytesOf("full"))}));
    EXPECT_EQ(r.out, extracted("sixteen-bytes.ab") + closing("sample"));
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
    // fits is the longest name length, in bytes, that the folder leaves room for; good is a name
    // of that length and bad is one byte longer.
    struct Case {
        size_t fits;
        std::string good, bad;
    } cases[] = {{14, "fourteen-byt.x", "fifteen-bytes.x"}, {1, "z", "yy"}};
    for (const Case& c : cases) {
        // For fits = 14 the folder is 237 bytes long: 237 + 1 + 6 + 1 + 14 = 259. For fits = 1 it
        // is 250 bytes.
        const size_t dirLength = 259 - c.fits - 1 - 6 - 1;
        // Guards the unsigned subtraction in the next statement: with a root longer than the
        // wanted folder it would wrap round to a huge count of d's.
        ASSERT_LT(root.size() + 2, dirLength) << "scratch root too long for this test";
        const std::string tool = root + "/" + std::string(dirLength - root.size() - 1, 'd');
        fs::create_directories(tool);
        const ProcessResult r = run({tool + "/unzel", root + "/in/sample.zel"});
        std::string expected;
        // With fits = 14 only the 15-byte name fails; with fits = 1 only "z" is extracted. The
        // loop follows the record order of the archive written above.
        for (const std::string name : {"fifteen-bytes.x", "fourteen-byt.x", "z", "yy"})
            expected += name.size() <= c.fits ? extracted(name) : failedEntry(name);
        EXPECT_EQ(r.out, expected + closing("sample")) << c.fits;
        EXPECT_TRUE(fs::exists(tool + "/sample/" + c.good));
        EXPECT_FALSE(fs::exists(tool + "/sample/" + c.bad));
        // Clears the extracted files, so that the last check of this test finds nothing but the
        // archive below the root.
        removeTree(tool);
    }

    // A directory part of more than 255 bytes is not cut to another folder:
    // every record fails.
    const std::string longDir = root + "/" + std::string(150, 'L') + "/" + std::string(110, 'L');
    // The length is spread over two folders, 150 and 110 bytes, because Linux allows at most 255
    // bytes in a single file name. With the separators they add 262 bytes to the root, which is
    // past 255 whatever the root's length.
    fs::create_directories(longDir);
    const ProcessResult r = run({longDir + "/unzel", root + "/in/sample.zel"});
    EXPECT_EQ(r.out, failedEntry("fifteen-bytes.x") + failedEntry("fourteen-byt.x") +
                         failedEntry("z") + failedEntry("yy") + closing("sample"));
    EXPECT_EQ(filesBelow(root), std::vector<std::string>{"in/sample.zel"});
}

TEST_F(ToolTest, ShiftJisNamesKeepTheirTrailBytes) {
    // In a Shift-JIS locale the 0x5C trail bytes of 表 (95 5C) and ソ (83 5C)
    // are no separators: the folder is 表, and ソ\\f reaches the sub-folder ソ.
    const auto sjis = shiftJisEnvironment();
    // A machine without such a locale may skip the test, but in CI its absence is a failure, so
    // the case cannot drop out unnoticed there.
    if (!sjis) {
        ASSERT_FALSE(runningInCi()) << NO_SHIFT_JIS_LOCALE;
        GTEST_SKIP() << NO_SHIFT_JIS_LOCALE;
    }
    const std::vector<std::string> environment = *sjis;
    const std::string hyo = "\x95\x5c";
    const std::string so = "\x83\x5c";
    // The sub-folder has to exist beforehand, as the tool makes only the output folder itself.
    fs::create_directories(root + "/bin/" + hyo + "/" + so);
    // The first name holds the bytes 83 5C 5C 66: the first 5C belongs to the character, the
    // second is the separator. The second name is 95 5C 2E 2E. Read byte by byte it would end in a
    // ".." component and be refused; read as characters it is an ordinary file name, so it must be
    // extracted.
    writeFileBytes(root + "/in/" + hyo + ".zel",
                   buildZel({storedItem(so + "\\f", bytesOf("deep")),
                             storedItem(hyo + "..", bytesOf("dots"))}));
    const ProcessResult r =
        runProcess({.program = UNZEL_PATH,
                    .argv = {root + "/bin/unzel", root + "/in/" + hyo + ".zel"},
                    .cwd = root + "/work",
                    .environment = environment});
    EXPECT_EQ(r.out, extracted(so + "\\f") + extracted(hyo + "..") + closing(hyo));
    const auto deep = readFileBytes(root + "/bin/" + hyo + "/" + so + "/f");
    EXPECT_EQ(deep, bytesOf("deep"));
    EXPECT_EQ(readFileBytes(root + "/bin/" + hyo + "/" + hyo + ".."), bytesOf("dots"));
}

TEST_F(ToolTest, CompressedEntriesComeOutExactly) {
    const Bytes noise = noiseBytes(20000, 1);
    // This local hides the fixture's text() inside the test body. out() still reaches the method,
    // because it looks the name up in the class.
    const Bytes text = textBytes(40000, 1);
    // The last entry's stored size is 0: its payload runs to the archive's end.
    ZelItem open = compressedItem("open-ended", textBytes(3000, 2), 6, 9);
    // This entry has to stay last in the archive: any payload behind it would be taken as part of
    // its own.
    open.storedSize = 0;
    const ProcessResult r = extract(buildZel({compressedItem("text.txt", text, 9, 10),
                                              compressedItem("noise.bin", noise, 1, 10),
                                              storedItem("plain", bytesOf("stored")), open}));
    EXPECT_EQ(r.out, extracted("text.txt") + extracted("noise.bin") + extracted("plain") +
                         extracted("open-ended") + closing("sample"));
    EXPECT_EQ(out("text.txt"), std::string(text.begin(), text.end()));
    EXPECT_EQ(out("noise.bin"), std::string(noise.begin(), noise.end()));
    // Generated again from the same size and seed, so the comparison relies on textBytes() giving
    // the same bytes for the same arguments.
    const Bytes openText = textBytes(3000, 2);
    EXPECT_EQ(out("open-ended"), std::string(openText.begin(), openText.end()));
}

TEST_F(ToolTest, DamagedCompressedEntriesAreReportedAndKeepTheirSize) {
    const Bytes text = textBytes(5000, 3);
    const std::string textString(text.begin(), text.end());
    ZelItem truncated = compressedItem("truncated", text);
    // Keeps the prefix and 40 bytes of the stream behind it, far too few for 5000 bytes of text.
    // The file still gets its declared size.
    truncated.payload.resize(PREFIX_SIZE + 40);
    ZelItem shortSize = compressedItem("declared-less", text);
    // The stream still unpacks to 5000 bytes. With 3000 declared, the file holds the first 3000;
    // with 6000 declared below, it holds all 5000 and then 1000 zeros. Both count as failures,
    // since stream and record disagree.
    shortSize.unpackedSize = 3000;
    ZelItem longSize = compressedItem("declared-more", text);
    longSize.unpackedSize = 6000;
    ZelItem garbage = storedItem("garbage", Bytes(500, 0xFF));
    // Giving the item an unpacked size makes the tool decode its payload, although storedItem()
    // built it. The bytes are no valid stream, yet a file of 2048 bytes is left.
    garbage.unpackedSize = 2048;
    ZelItem tooLarge = compressedItem("too-large", text);
    // The declared size alone rules this entry out, although its stream is intact. Unlike the
    // other damaged entries it leaves no file at all.
    tooLarge.unpackedSize = 150000;
    // Without the last two bytes before the trailer the stream would need
    // bytes past its end; without its trailer alone it is complete.
    ZelItem cutEnd = compressedItem("cut-end", text);
    // Six bytes are the 4-byte trailer and the last 2 bytes of compressed data. The item below
    // loses the 4 trailer bytes alone and must still count as extracted.
    cutEnd.payload.resize(cutEnd.payload.size() - 6);
    ZelItem noTrailer = compressedItem("no-trailer", text);
    noTrailer.payload.resize(noTrailer.payload.size() - 4);

    // The intact entry goes last to show that the failures before it do not disturb later
    // decoding. The output folder starts without files of these names, which matters: a failed
    // entry leaves its partial result where no file stood, but does not replace one that is there.
    const ProcessResult r = extract(buildZel({truncated, shortSize, longSize, garbage, tooLarge,
                                              cutEnd, noTrailer, compressedItem("good", text)}));
    EXPECT_EQ(r.out, failedEntry("truncated") + failedEntry("declared-less") +
                         failedEntry("declared-more") + failedEntry("garbage") +
                         failedEntry("too-large") + failedEntry("cut-end") +
                         extracted("no-trailer") + extracted("good") + closing("sample"));
    EXPECT_EQ(out("cut-end").size(), 5000u);
    EXPECT_EQ(out("no-trailer"), textString);
    EXPECT_EQ(out("truncated").size(), 5000u);
    EXPECT_EQ(out("declared-less"), textString.substr(0, 3000)) << "cut at its declared size";
    EXPECT_EQ(out("declared-more"), textString + std::string(1000, '\0')) << "zeros after the stream";
    EXPECT_EQ(out("garbage").size(), 2048u);
    EXPECT_FALSE(fs::exists(root + "/bin/sample/too-large")) << "no bytes, no file";
    EXPECT_EQ(out("good"), textString);
}

// Links planted in the output folder by someone else: the link at an entry's
// name is replaced, never followed; a linked sub-folder makes the entry fail.
TEST_F(ToolTest, LinksInTheOutputFolderAreNeverFollowed) {
    fs::create_directories(root + "/outside");
    writeFileBytes(root + "/outside/victim.txt", bytesOf("victim"));
    fs::create_directories(root + "/bin/sample");
    // A relative link is resolved from the folder that holds it, so ../../ leads from bin/sample
    // to the scratch root.
    fs::create_symlink("../../outside/victim.txt", root + "/bin/sample/evil.txt");
    // The target does not exist. Creating a file through this link would make outside/nothing-yet,
    // which the final listing of outside/ would show.
    fs::create_symlink("../../outside/nothing-yet", root + "/bin/sample/dangling");
    fs::create_symlink("../../outside", root + "/bin/sample/sub");
    const ProcessResult r = extract(buildZel({storedItem("evil.txt", bytesOf("new")),
                                              storedItem("dangling", bytesOf("new")),
                                              storedItem("sub\\planted", bytesOf("new")),
                                              storedItem("sub/planted", bytesOf("new"))}));
    EXPECT_EQ(r.out, extracted("evil.txt") + extracted("dangling") +
                         failedEntry("sub\\planted") + failedEntry("sub/planted") +
                         closing("sample"));
    EXPECT_EQ(readFileBytes(root + "/outside/victim.txt"), bytesOf("victim"));
    // Needed beside the content check: out() would read the new bytes through a link just as well.
    EXPECT_FALSE(fs::is_symlink(root + "/bin/sample/evil.txt"));
    EXPECT_EQ(out("evil.txt"), "new");
    EXPECT_EQ(out("dangling"), "new");
    EXPECT_EQ(filesBelow(root + "/outside"), std::vector<std::string>{"victim.txt"});
}

TEST_F(ToolTest, AnOutputFolderThatIsALinkIsTheUsersChoice) {
    fs::create_directories(root + "/real");
    // Here the output folder itself is the link, and it is followed. The links refused or replaced
    // in the test above stand below that folder.
    fs::create_symlink("../real", root + "/bin/sample");
    const ProcessResult r = extract(buildZel({storedItem("a", bytesOf("1"))}));
    EXPECT_EQ(r.out, extracted("a") + closing("sample"));
    EXPECT_EQ(readFileBytes(root + "/real/a"), bytesOf("1"));
}

// A write that fails part way (a file-size limit here) gives the failure
// line, leaves no temporary file and keeps an earlier file of that name.
TEST_F(ToolTest, FailedWritesKeepEarlierFilesAndSayTheyFailed) {
    fs::create_directories(root + "/bin/sample");
    writeFileBytes(root + "/bin/sample/big", bytesOf("earlier"));
    // The limit below is 4096 bytes: "small" fits with 1000, "big" does not with 5000. What counts
    // for "packed" is the 6000 bytes it unpacks to, not the size of its payload in the archive.
    writeFileBytes(root + "/in/sample.zel",
                   buildZel({storedItem("small", Bytes(1000, 's')), storedItem("big", Bytes(5000, 'b')),
                             compressedItem("packed", textBytes(6000, 4))}));
    const ProcessResult r = runProcess({.program = UNZEL_PATH,
                                        .argv = {root + "/bin/unzel", root + "/in/sample.zel"},
                                        .cwd = root + "/work",
                                        .fileSizeLimit = 4096});
    EXPECT_EQ(r.out,
              extracted("small") + failedEntry("big") + failedEntry("packed") + closing("sample"));
    EXPECT_EQ(out("small"), std::string(1000, 's'));
    EXPECT_EQ(out("big"), "earlier");
    // A listing of all of bin/ shows that neither a temporary file nor a part of "packed" is left.
    EXPECT_EQ(filesBelow(root + "/bin"), (std::vector<std::string>{"sample/big", "sample/small"}));
}

// A full file system, where one can be mounted (root in a machine that
// allows it).
TEST_F(ToolTest, AFullDiskGivesFailureLines) {
    const std::string bin = root + "/bin";
    if (mount("tmpfs", bin.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // The mount covers whatever bin/ held before, so the output folder is made anew on the small
    // file system.
    fs::create_directories(bin + "/sample");
    writeFileBytes(bin + "/sample/second", bytesOf("earlier"));
    // The 64k disk has 65536 bytes: the first 40000 fit, a second 40000 do not. The one byte of
    // "third" goes in afterwards, which also shows that the failed write did not keep the disk
    // full.
    const ProcessResult r = extract(buildZel({storedItem("first", Bytes(40000, '1')),
                                              storedItem("second", Bytes(40000, '2')),
                                              storedItem("third", bytesOf("3"))}));
    // The results have to be collected before the unmount, because the contents of a tmpfs are
    // lost with it. The checks follow once the disk is gone again.
    const auto files = filesBelow(bin);
    const auto second = readFileBytes(bin + "/sample/second");
    umount(bin.c_str());
    EXPECT_EQ(r.out,
              extracted("first") + failedEntry("second") + extracted("third") + closing("sample"));
    EXPECT_EQ(files, (std::vector<std::string>{"sample/first", "sample/second", "sample/third"}));
    EXPECT_EQ(second, bytesOf("earlier"));
}

// Entries that are folders, FIFOs or devices are no files: nothing may hang
// on them or read them as data.
TEST_F(ToolTest, OnlyRegularFilesAreRead) {
    ASSERT_EQ(mkfifo((root + "/work/fifo").c_str(), 0600), 0);
    // Read as a loose file, /dev/null would give an empty entry, and an empty loose file does
    // replace the archived bytes. Finding "b" in the output therefore shows that the device was
    // passed over.
    fs::create_symlink("/dev/null", root + "/work/device");
    fs::create_directories(root + "/work/folder");
    // Here the obstacle stands in the output folder: a file cannot take the place of a folder, so
    // this entry fails and the folder stays.
    fs::create_directories(root + "/bin/sample/taken");
    writeFileBytes(root + "/in/sample.zel", buildZel({storedItem("fifo", bytesOf("a")),
                                                      storedItem("device", bytesOf("b")),
                                                      storedItem("folder", bytesOf("c")),
                                                      storedItem("taken", bytesOf("d"))}));
    // Opening a FIFO for reading blocks until a writer comes, and none does here. The timeout
    // turns such a hang into a failed test.
    ProcessCall bounded{.program = UNZEL_PATH,
                        .argv = {root + "/bin/unzel", root + "/in/sample.zel"},
                        .cwd = root + "/work",
                        .timeoutSeconds = 10};
    ProcessResult r = runProcess(bounded);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, extracted("fifo") + extracted("device") + extracted("folder") +
                         failedEntry("taken") + closing("sample"));
    EXPECT_EQ(out("fifo"), "a");
    EXPECT_EQ(out("device"), "b");
    EXPECT_EQ(out("folder"), "c");
    EXPECT_TRUE(fs::is_directory(root + "/bin/sample/taken"));

    // The same trap for the archive argument: a FIFO is answered like a file that is no zel, again
    // within the time limit.
    ASSERT_EQ(mkfifo((root + "/in/pipe.zel").c_str(), 0600), 0);
    bounded.argv[1] = root + "/in/pipe.zel";
    r = runProcess(bounded);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, toCp932("指定されたファイルはKZRA形式のzelではありません。\n") +
                         toCp932("展開に失敗しました。\n") + KEY);
}

TEST_F(ToolTest, ArchivesCutShortExtractNothing) {
    const std::string notZel = toCp932("指定されたファイルはKZRA形式のzelではありません。\n") +
                               toCp932("展開に失敗しました。\n") + KEY;
    Bytes cut = buildZel({storedItem("a", bytesOf("1")), storedItem("b", bytesOf("2"))});
    // Keeps the first 46 bytes of an archive with two entries. The expected output has no entry
    // lines, so the archive is refused as a whole and not extracted up to the cut.
    cut.resize(8 + 28 + 10);
    for (const Bytes& archive : {bytesOf("KZRA"), bytesOf("KZRA\1\0\0"), cut})
        EXPECT_EQ(extract(archive).out, notZel);
    // The output folder is made only after the archive has been accepted, so none of the three
    // runs may leave one.
    EXPECT_FALSE(fs::exists(root + "/bin/sample"));
}

}  // namespace
