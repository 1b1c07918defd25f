// zel's subcommands one by one: exit codes, extract's choices and safety,
// create's refusals and warnings, update, and unzel reading what zel wrote.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/cp932.h"
#include "tests/support/decoder_inputs.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_run.h"
#include "tests/support/zel_writer.h"

namespace fs = std::filesystem;

namespace {

// Runs the zel program on small archives and files in a scratch folder and checks three things:
// the exit code, what was printed and which files are there afterwards. Archives that zel itself
// would not write, such as damaged ones or ones with two records of one name, are built record by
// record with buildZel; others come from zel create. Steps within a test often build on the files
// that earlier steps left, so their order matters. Where the two programs have to agree, unzel()
// runs the other extractor on the same archive and its result is compared with zel's.
class ZelCommandTest : public ZelScratchTest {
protected:
    // Runs unzel on the archive; its output folder is bin/BASE.
    ProcessResult unzel(const std::string& archive) {
        // Some tests remove bin between runs, so it is made again here; a folder that is already
        // there is no error.
        fs::create_directories(root + "/bin");
        // The program started is UNZEL_PATH, but argv[0] is a path below the scratch folder, where
        // the tests then look for the output.
        return runProcess({.program = UNZEL_PATH,
                           .argv = {root + "/bin/unzel", root + "/" + archive},
                           .cwd = root,
                           .environment = {"LC_ALL=C.UTF-8"}});
    }
};

// 0 means done, 1 that the archive was read but a record failed or a NAME matched nothing, 2 that
// the command line, the archive or an input path could not be used.
TEST_F(ZelCommandTest, ExitCodesForEachOutcome) {
    // One flipped bit in the last payload byte leaves the sizes and the other record as they were.
    // The archive still opens, so test and extract end with 1 and not 2.
    const Bytes damaged = [] {
        ZelItem item = compressedItem("bad", textBytes(3000, 1), 9);
        item.payload.back() ^= 1;
        return buildZel({storedItem("good", bytesOf("g")), item});
    }();
    put("damaged.zel", damaged);
    put("sound.zel", buildZel({storedItem("good", bytesOf("g"))}));
    // These two fail at different points: the first already differs in its four opening letters,
    // the second opens with KZRA but ends a few bytes later.
    put("notzel.zel", bytesOf("KZRB\0\0\0\0"));
    put("cut.zel", bytesOf("KZRA\2\0\0\0short"));
    put("file.txt", bytesOf("x"));
    // A plain open of a FIFO for reading waits for a writer, and none comes here. The name ends in
    // .zel, so the refusal cannot rest on the extension.
    ASSERT_EQ(mkfifo((root + "/fifo.zel").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // The cases share one folder and run in this order. Each extract has its own output folder, o1
    // to o4, so no case meets files from another.
    const Case cases[] = {
        {{"--version"}, 0},
        {{"--help"}, 0},
        {{"extract", "--help"}, 0},
        {{"list", "sound.zel"}, 0},
        {{"test", "sound.zel"}, 0},
        {{"x", "-o", "o1", "sound.zel"}, 0},
        {{"c", "new.zel", "file.txt"}, 0},
        {{"test", "damaged.zel"}, 1},
        {{"x", "-o", "o2", "damaged.zel"}, 1},
        {{"x", "-o", "o3", "sound.zel", "nosuch"}, 1},
        {{"list", "missing.zel"}, 2},
        {{"test", "notzel.zel"}, 2},
        {{"list", "cut.zel"}, 2},
        {{"list", "fifo.zel"}, 2},
        {{"x", "-o", "o4", "notzel.zel"}, 2},
        {{"u", "notzel.zel", "file.txt"}, 2},
        {{"c", "new2.zel", "missing.txt"}, 2},
        {{}, 2},
        {{"frobnicate"}, 2},
        {{"list"}, 2},
        {{"x", "--bogus", "sound.zel"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const ProcessResult r = zel(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // Picks the usage errors out of the cases that end with 2. The order of the tests guards
        // the indexing: args[0] is read once the list is known not to be empty, args[1] once it is
        // known to have more than one word. A missing or unreadable archive is not held to one
        // line here.
        if (c.exitCode == 2 && (c.args.empty() || c.args[0] == "frobnicate" || c.args.size() == 1 ||
                                c.args[1] == "--bogus")) {
            // The first newline has to be the last character, so a second line of text fails.
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "a usage error is one line: " << r.err;
            EXPECT_TRUE(r.out.empty());
        }
    }
    EXPECT_EQ(zel({"--version"}).out, "zel " ZEL_PROGRAM_VERSION "\n");
    // The create that could not find missing.txt must not leave even an empty archive behind.
    EXPECT_FALSE(fs::exists(root + "/new2.zel"));
}

TEST_F(ZelCommandTest, ExtractChoosesNamesKeepsFilesAndNeverFollowsLinks) {
    // In code page 932 表 is 95 5C and ソ is 83 5C, and 5C is also the backslash. The name 表\ソ is
    // thus 95 5C 5C 83 5C, where just the middle 5C separates folders; splitting byte by byte
    // would cut both characters.
    put("a.zel", buildZel({storedItem("one.txt", bytesOf("1")), storedItem("two.txt", bytesOf("2")),
                           storedItem("sub\\three", bytesOf("3")),
                           storedItem(toCp932("表\\ソ"), bytesOf("4")),
                           storedItem("link\\x", bytesOf("5")), storedItem("victim", bytesOf("6")),
                           storedItem(toCp932("日本"), bytesOf("7")), storedItem("twice", bytesOf("first")),
                           storedItem("twice", bytesOf("second"))}));
    // Patterns and exact names; '/' in a pattern stands for '\'.
    ProcessResult r = zel({"x", "-v", "a.zel", "o*.txt", "sub/three", "表?ソ"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // -v prints the record's name with its backslash, while the file on disk lies in a real
    // sub-folder. The '?' in 表?ソ matches the separator, and o*.txt leaves two.txt out.
    EXPECT_EQ(r.out, "one.txt\nsub\\three\n表\\ソ\n");
    // Without -o the output goes to a folder named after the archive, a for a.zel. The steps below
    // plant their files and links there.
    EXPECT_EQ(filesBelow(root + "/a"), (std::vector<std::string>{"one.txt", "sub/three", "表/ソ"}));

    // -k keeps what is there; without it the file is replaced.
    put("a/one.txt", bytesOf("mine"));
    // A file that was kept is no failure, so the exit code stays 0.
    EXPECT_EQ(zel({"x", "-k", "a.zel", "one.txt"}).exitCode, 0);
    EXPECT_EQ(text("a/one.txt"), "mine");
    EXPECT_EQ(zel({"x", "a.zel", "one.txt"}).exitCode, 0);
    EXPECT_EQ(text("a/one.txt"), "1");

    // A link at an entry's name is replaced, a linked sub-folder refused;
    // nothing outside the folder changes.
    put("outside/victim", bytesOf("safe"));
    // Both links lead to places where a write would show: following the first would turn "safe"
    // into "6", following the second would create outside/x.
    fs::create_symlink(root + "/outside/victim", root + "/a/victim");
    fs::create_symlink(root + "/outside", root + "/a/link");
    r = zel({"x", "a.zel", "victim", "link/x"});
    // The refused link\x alone makes this 1; victim in the same run is still extracted, as the
    // last check of this step shows.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("link\\x: its sub-folder is a link"), std::string::npos) << r.err;
    EXPECT_EQ(text("outside/victim"), "safe");
    EXPECT_FALSE(fs::exists(root + "/outside/x"));
    EXPECT_FALSE(fs::is_symlink(root + "/a/victim"));
    EXPECT_EQ(text("a/victim"), "6");

    // Of two records with one name, the first one's bytes stay, as with unzel.
    r = zel({"x", "a.zel", "twice"});
    // The skipped duplicate is reported on standard error but does not raise the exit code.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(text("a/twice"), "first");
    EXPECT_NE(r.err.find("twice: a later record of this name is skipped"), std::string::npos) << r.err;

    // --raw-names keeps the code page 932 bytes, as unzel does; on POSIX a
    // trail byte 0x5C is a byte of the name like any other.
    EXPECT_EQ(zel({"x", "--raw-names", "-o", "raw", "a.zel", "日本"}).exitCode, 0);
    // The pattern is typed in UTF-8 and still finds the record; --raw-names changes the name of
    // the file written, not how names are matched.
    EXPECT_EQ(text("raw/" + toCp932("日本")), "7");
    r = zel({"x", "--raw-names", "-o", "raw", "a.zel", "表?ソ"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(text("raw/" + toCp932("表") + "/" + toCp932("ソ")), "4");
}

TEST_F(ZelCommandTest, CreateRefusesNamesThatDoNotFitAndWritesNothing) {
    put("src/abcdefghijklmnopq", bytesOf("17 bytes"));
    put("src/ok", bytesOf("fine"));
    put("src/smile😀", bytesOf("no code page 932"));
    put("old.zel", bytesOf("KZRA, the old archive"));
    // Both bad names go into one run and both must be reported, so create may not stop at the
    // first. The name a to q has 17 letters; 16 still fit, as the round trip with unzel below
    // shows.
    ProcessResult r = zel({"create", "old.zel", "-C", "src", "ok", "abcdefghijklmnopq", "smile😀"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("abcdefghijklmnopq: its name takes 17 bytes"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("smile😀: code page 932 cannot express"), std::string::npos) << r.err;
    EXPECT_EQ(text("old.zel"), "KZRA, the old archive");
    // The four are old.zel and the three files in src.
    EXPECT_EQ(filesBelow(root).size(), 4u) << "no temporary file stays";

    // A name that unzel refuses on Windows is packed with a warning.
    put("dev/CON", bytesOf("c"));
    // CON is a reserved device name on Windows, which is why the name draws a warning although it
    // fits the format.
    r = zel({"create", "dev.zel", "-C", "dev", "CON"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("warning: unzel on Windows refuses the name CON"), std::string::npos) << r.err;

    // A FIFO below a folder is skipped, never read.
    put("tree/file", bytesOf("f"));
    ASSERT_EQ(mkfifo((root + "/tree/fifo").c_str(), 0600), 0);
    r = zel({"create", "tree.zel", "tree"});
    // A FIFO met while walking a folder is passed over with a message and exit code 0, unlike one
    // given as the archive, which ends with 2.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("tree/fifo: skipped"), std::string::npos) << r.err;
    EXPECT_NE(zel({"list", "tree.zel"}).out.find("tree\\file"), std::string::npos);
}

// The new text for "replaced" has another length than the old, so records after it may move;
// payloads are therefore found through the new listing's offsets, not compared at fixed places.
TEST_F(ZelCommandTest, UpdateCopiesUntouchedPayloadsAndKeepsReplacedPrefixes) {
    const ZelItem kept = compressedItem("kept", textBytes(9000, 2), 9);  // prefix A0 A1 ...
    const ZelItem replaced = compressedItem("replaced", textBytes(9000, 3), 9);
    ZelItem storedKept = storedItem("stored", bytesOf("as it was"));
    const Bytes before = buildZel({kept, replaced, storedKept});
    put("a.zel", before);
    put("src/replaced", textBytes(20000, 4));
    put("src/added", bytesOf("new"));
    const ProcessResult r = zel({"update", "a.zel", "-C", "src", "replaced", "added"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const nlohmann::json list = records("a.zel");
    // The alias lists as the command does.
    EXPECT_EQ(zel({"l", "--json", "a.zel"}).out, zel({"list", "--json", "a.zel"}).out);
    const Bytes after = readFileBytes(root + "/a.zel").value();
    ASSERT_EQ(list.size(), 4u);
    // A replaced record keeps its place and a new one goes to the end.
    const std::string names[] = {"kept", "replaced", "stored", "added"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(list[i]["name"], names[i]);
    // The offsets come from the listing taken after the update, so list and after must describe
    // the same state of the archive.
    auto payloadOf = [&](size_t i) {
        const uint32_t offset = list[i]["offset"];
        const uint32_t size = list[i]["packedSize"];
        return Bytes(after.begin() + offset, after.begin() + offset + size);
    };
    EXPECT_EQ(payloadOf(0), kept.payload);
    EXPECT_EQ(payloadOf(2), storedKept.payload);
    const Bytes newPayload = payloadOf(1);
    // The new content is packed behind the old record's first PREFIX_SIZE bytes. The test and
    // extract runs below show that the payload still unpacks to the new text with that prefix.
    EXPECT_EQ(Bytes(newPayload.begin(), newPayload.begin() + PREFIX_SIZE),
              Bytes(replaced.payload.begin(), replaced.payload.begin() + PREFIX_SIZE));
    EXPECT_EQ(zel({"test", "a.zel"}).exitCode, 0);
    EXPECT_EQ(zel({"x", "a.zel"}).exitCode, 0);
    EXPECT_EQ(readFileBytes(root + "/a/replaced").value(), textBytes(20000, 4));
    EXPECT_EQ(text("a/added"), "new");
}

// Under a file-size limit every write fails part way: the archive that
// update was to replace, and a file that extract was to replace, keep their
// bytes, and no temporary file stays.
TEST_F(ZelCommandTest, FailedWritesLeaveEveryFileAsItWas) {
    // The limit is handed to the zel runs, so put can still write the larger files. The 80000
    // bytes of big exceed it alone, while src/small with 50000 stays below it.
    constexpr uint64_t LIMIT = 60000;
    put("a.zel", buildZel({storedItem("big", noiseBytes(80000, 9)), storedItem("small", bytesOf("s"))}));
    put("src/small", noiseBytes(50000, 10));
    const Bytes before = readFileBytes(root + "/a.zel").value();
    // With -0 the new entry is stored, so the rewritten archive needs at least 80000 + 50000 bytes
    // and must hit the limit of 60000.
    ProcessResult r = runZel({"update", "-0", "a.zel", "-C", "src", "small"}, root, {}, LIMIT);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
    EXPECT_EQ(readFileBytes(root + "/a.zel"), before);
    EXPECT_EQ(filesBelow(root), (std::vector<std::string>{"a.zel", "src/small"}));

    put("out/big", bytesOf("mine"));
    r = runZel({"x", "-o", "out", "a.zel"}, root, {}, LIMIT);
    // Extract fails per record: big does not fit under the limit, small does and is written, hence
    // 1 and not 2.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("big: cannot write the file"), std::string::npos) << r.err;
    EXPECT_EQ(text("out/big"), "mine");
    EXPECT_EQ(filesBelow(root + "/out"), (std::vector<std::string>{"big", "small"}));
}

TEST_F(ZelCommandTest, UnzelExtractsWhatZelWroteByteForByte) {
    // Edge cases for both programs: no bytes at all, text that packs well, noise that does not, a
    // name in two-byte characters and a name of exactly 16 bytes.
    const std::vector<TreeFile> files = {
        {"empty", {}}, {"text.txt", textBytes(30000, 5)}, {"noise", noiseBytes(3000, 6)},
        {"日本語.txt", textBytes(2000, 7)}, {"abcdefghijklmnop", bytesOf("sixteen")}};
    writeTree(root + "/src", files);
    const ProcessResult r = zel({"create", "pack.zel", "-C", "src", "."});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "") << "no warning within unzel's limits";
    const ProcessResult u = unzel("pack.zel");
    EXPECT_EQ(u.exitCode, 0);
    for (const TreeFile& f : files) {
        SCOPED_TRACE(f.path);
        // unzel prints and writes names in their code page 932 bytes, so the expected text and the
        // path are converted first.
        EXPECT_NE(u.out.find(extracted(toCp932(f.path))), std::string::npos) << u.out;
        EXPECT_EQ(readFileBytes(root + "/bin/pack/" + toCp932(f.path)), f.bytes);
    }
}

// zel warns about an entry exactly when unzel's arena cannot extract it:
// stepping an entry's size across the limit, the first size that draws a
// warning is the first that unzel fails on.
TEST_F(ZelCommandTest, WarningsMatchWhatUnzelCannotExtract) {
    struct Case {
        const char* label;
        std::vector<std::string> options;
        size_t from;  // sizes tried: from, from + step, ...
        size_t step;
        bool compressible;
    };
    // The first size of a case has to fit: the check of the figure reads fitting.zel, which is
    // written after a size that unzel could extract. Noise is used for the stored case, text for
    // the compressed one.
    const Case cases[] = {
        {"stored", {"-0"}, 95800, 4, false},
        {"compressed", {}, 60000, 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        bool warned = false;
        // At most 200 sizes are tried, for stored entries 95800 to 96596. The first warning ends
        // the loop.
        for (size_t size = c.from; !warned && size < c.from + 200 * c.step; size += c.step) {
            removeTree(root + "/bin");
            const Bytes bytes = c.compressible ? textBytes(size, 8) : noiseBytes(size, 8);
            writeTree(root + "/src", {{"entry", bytes}, {"small", bytesOf("s")}});
            std::vector<std::string> args = {"c"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.insert(args.end(), {"w.zel", "-C", "src", "entry", "small"});
            const ProcessResult r = zel(args);
            ASSERT_EQ(r.exitCode, 0);
            warned = r.err.find("warning: unzel cannot extract entry") != std::string::npos;
            const ProcessResult u = unzel("w.zel");
            const bool unzelDid = u.out.find(extracted("entry")) != std::string::npos;
            // Checks both directions: a warning for an entry that unzel does extract fails just as
            // a missing warning does.
            ASSERT_EQ(unzelDid, !warned) << "size " << size << ": " << r.err;
            if (unzelDid) {
                EXPECT_EQ(readFileBytes(root + "/bin/w/entry"), bytes);
                // Kept as the last archive that fitted, to compare with the figure once a warning
                // comes.
                fs::copy_file(root + "/w.zel", root + "/fitting.zel", fs::copy_options::overwrite_existing);
                continue;
            }
            // The figure in the warning is what the last entry that unzel
            // extracted took: its bytes, or its unpacked and packed bytes.
            std::smatch figure;
            ASSERT_TRUE(std::regex_search(r.err, figure, std::regex("it holds at most ([0-9.]+) KB (of the two together )?per entry in an archive of 2 records\n")))
                << r.err;
            const nlohmann::json fitting = records("fitting.zel")[0];
            // A stored entry counts once; a compressed one counts packed and unpacked size
            // together.
            const uint64_t took = uint64_t(fitting["packedSize"]) +
                                  (fitting["method"] == "stored" ? 0 : uint64_t(fitting["size"]));
            // The figure is cut to its tenth, never rounded up past what fits.
            const double said = std::stod(figure[1]) * 1024;
            // The true limit lies between the last size that fitted and the next one tried. A step
            // can add its length to both the unpacked and the packed size, hence twice the step.
            // Downwards, cutting to a tenth of a KB loses less than 102.4 bytes: a limit of 96000
            // is 93.75 KB, is shown as 93.7 and reads back as 95948.8.
            EXPECT_LE(said, double(took) + 2 * double(c.step)) << r.err;
            EXPECT_GT(said, double(took) - 0.1 * 1024) << r.err;
        }
        EXPECT_TRUE(warned) << "the sizes tried reach past the limit";
    }

    // A record count beyond what unzel's arena holds draws one warning; empty
    // entries fit even beside the largest directory.
    struct CountCase {
        int count;
        size_t fileSize;
        size_t warnings;
    };
    for (const CountCase& c : {CountCase{1712, 1, 0}, CountCase{1713, 1, 1}, CountCase{1712, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.count) + " records of " + std::to_string(c.fileSize));
        // The case of 1713 files runs before the last one of 1712. Were its f1712 left in the
        // folder, that case would pack one record too many.
        removeTree(root + "/many");
        removeTree(root + "/bin");
        std::vector<TreeFile> many;
        for (int i = 0; i < c.count; ++i)
            many.push_back({std::string("f").append(std::to_string(i)), Bytes(c.fileSize, 'x')});
        writeTree(root + "/many", many);
        const ProcessResult r = zel({"c", "many.zel", "-C", "many", "."});
        ASSERT_EQ(r.exitCode, 0);
        // Counting newlines counts the warnings: too many records draw one for the archive, not
        // one for each entry.
        EXPECT_EQ(size_t(std::count(r.err.begin(), r.err.end(), '\n')), c.warnings) << r.err.substr(0, 300);
        if (c.count > 1712) {
            EXPECT_NE(r.err.find("unzel cannot open an archive of 1713 records"), std::string::npos);
        }
        const ProcessResult u = unzel("many.zel");
        // f0 stands for the whole archive: when unzel cannot open it, not even this record comes
        // out.
        EXPECT_EQ(u.out.find(extracted("f0")) != std::string::npos, c.warnings == 0);
    }
}

}  // namespace
