// The modder's toolbox: diff of archives and folders, delete, rename,
// create --like and sum, and update's refusal of a PATH meant relative to a
// folder, each run as a user would on a small game archive.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <zlib.h>

#include <algorithm>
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

class ZelToolboxTest : public ZelScratchTest {
protected:
    void copy(const std::string& from, const std::string& to) { put(to, bytes(from)); }
};

// A game's archive: compressed entries at several levels behind prefixes
// of their own, stored ones, an empty one, one in a folder and a Japanese
// name.
std::vector<ZelItem> gameItems() {
    std::vector<ZelItem> items = {
        compressedItem(toCp932("表示.txt"), textBytes(5000, 1), 9),
        compressedItem("text\\intro.txt", textBytes(3000, 2), 1),
        storedItem("logo.bmp", noiseBytes(2000, 3)),
        storedItem("empty", {}),
        compressedItem("text\\end.txt", textBytes(7000, 4), 6),
        storedItem("readme", bytesOf("read me")),
    };
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].unpackedSize != 0)
            for (size_t b = 0; b < PREFIX_SIZE; ++b) items[i].payload[b] = uint8_t(i * 37 + b * 11 + 1);
    return items;
}

// The archive with its directory's records in another order (record
// order[i] of the archive as the i-th), its payloads where they were.
Bytes withDirectoryOrder(const Bytes& archive, const std::vector<size_t>& order) {
    Bytes out = archive;
    for (size_t i = 0; i < order.size(); ++i)
        std::copy_n(archive.begin() + 8 + 28 * order[i], 28, out.begin() + 8 + 28 * i);
    return out;
}

TEST_F(ZelToolboxTest, DiffTellsWhatChangedBetweenArchivesAndFolders) {
    put("game.zel", buildZel(gameItems()));
    ASSERT_EQ(zel({"x", "game.zel"}).exitCode, 0);
    ProcessResult r = zel({"diff", "game.zel", "game"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = zel({"diff", "-v", "game", "game.zel"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "= empty\n= logo.bmp\n= readme\n= text\\end.txt\n= text\\intro.txt\n= 表示.txt\n");

    // One edit of the same size, one of another size, one file gone, two new.
    Bytes edited = textBytes(3000, 2);
    edited[1500] ^= 1;
    put("game/text/intro.txt", edited);
    put("game/readme", bytesOf("read me now"));
    fs::remove(root + "/game/logo.bmp");
    put("game/new.txt", bytesOf("new"));
    put("game/a.txt", bytesOf("a"));
    const std::string lines = "M text\\intro.txt\nD logo.bmp\nM readme\nA a.txt\nA new.txt\n";
    r = zel({"diff", "game.zel", "game"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, lines);
    EXPECT_EQ(r.err, "");

    // The same between two archives, the new one made by create.
    ASSERT_EQ(zel({"create", "-C", "game", "new.zel", "."}).exitCode, 0);
    r = zel({"diff", "game.zel", "new.zel"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, lines);
    r = zel({"f", "--json", "-v", "game.zel", "new.zel"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const nlohmann::json document = nlohmann::json::parse(r.out);
    EXPECT_EQ(document["differences"], 5);
    ASSERT_EQ(document["entries"].size(), 8u);
    EXPECT_EQ(document["entries"][0]["change"], "=");
    EXPECT_EQ(document["entries"][0]["name"], "表示.txt");
    EXPECT_EQ(document["entries"][0]["nameBytes"], "955c8ea62e747874");
    EXPECT_EQ(document["entries"][7]["change"], "A");

    // --exclude leaves a folder's files out, as create does.
    r = zel({"diff", "--exclude", "*.txt", "game.zel", "game"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "D 表示.txt\nD text\\intro.txt\nD logo.bmp\nD text\\end.txt\nM readme\n");

    // Trouble is status 2, whatever else differs.
    r = zel({"diff", "missing.zel", "game"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "zel: missing.zel: no such file\n");
}

// Two archives with the same bytes but other payloads are equal, unless
// --payloads: then other levels, prefixes and order differ.
TEST_F(ZelToolboxTest, DiffPayloadsComparesWhatIsStored) {
    std::vector<ZelItem> items = gameItems();
    put("game.zel", buildZel(items));
    ASSERT_EQ(zel({"x", "game.zel"}).exitCode, 0);
    ASSERT_EQ(zel({"create", "-C", "game", "plain.zel", "."}).exitCode, 0);
    ProcessResult r = zel({"diff", "game.zel", "plain.zel"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = zel({"diff", "--payloads", "game.zel", "plain.zel"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("M 表示.txt\n"), std::string::npos) << r.out;  // another prefix
    EXPECT_EQ(r.out.find("M empty\n"), std::string::npos) << r.out;      // stored alike

    // One record moved to the end: it alone is out of order.
    std::rotate(items.begin() + 1, items.begin() + 2, items.end());
    put("moved.zel", buildZel(items));
    r = zel({"diff", "game.zel", "moved.zel"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    r = zel({"diff", "--payloads", "game.zel", "moved.zel"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "M text\\intro.txt\n");
    r = zel({"diff", "--payloads", "game.zel", "game.zel"});
    EXPECT_EQ(r.exitCode, 0);
    r = zel({"diff", "--payloads", "game.zel", "game"});
    EXPECT_EQ(r.exitCode, 2);
}

// A damaged record is a difference, even beside the file it was made of,
// and standard error says why in zel test's words.
TEST_F(ZelToolboxTest, DiffNamesADamagedRecord) {
    ZelItem cut = compressedItem("cut.txt", textBytes(40000, 7), 9);
    cut.payload.resize(cut.payload.size() - 9);
    put("z.zel", buildZel({storedItem("a", bytesOf("a")), cut}));
    put("tree/a", bytesOf("a"));
    put("tree/cut.txt", textBytes(40000, 7));
    const ProcessResult tested = zel({"test", "z.zel"});
    const size_t at = tested.out.find("1 cut.txt: ");
    ASSERT_NE(at, std::string::npos) << tested.out;
    const std::string reason = tested.out.substr(at + 11, tested.out.find('\n', at) - at - 11);
    for (const auto& sides : {std::vector<std::string>{"z.zel", "tree"}, {"tree", "z.zel"}, {"z.zel", "z.zel"}}) {
        const ProcessResult r = zel({"diff", sides[0], sides[1]});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, "M cut.txt\n");
        EXPECT_EQ(r.err, "zel: cut.txt: z.zel: " + reason + "\n");
    }
}

TEST_F(ZelToolboxTest, DeleteRemovesWhatTheNamesSelectAndKeepsTheRest) {
    const Bytes original = buildZel(gameItems());
    put("game.zel", original);
    const std::vector<std::string> before = recordBytes(original, records("game.zel"));
    struct Case {
        std::vector<std::string> names;
        std::vector<size_t> kept;  // of the records before
        std::string lines;         // of -v
    };
    const Case cases[] = {
        {{"logo.bmp"}, {0, 1, 3, 4, 5}, "deleted logo.bmp\n"},
        {{"*.txt"}, {2, 3, 5}, "deleted 表示.txt\ndeleted text\\intro.txt\ndeleted text\\end.txt\n"},
        {{"text"}, {0, 2, 3, 5}, "deleted text\\intro.txt\ndeleted text\\end.txt\n"},
        {{"text/end.txt", "empty", "readme"}, {0, 1, 2}, "deleted empty\ndeleted text\\end.txt\ndeleted readme\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names[0]);
        put("a.zel", original);
        std::vector<std::string> args = {"delete", "-v", "a.zel"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        const ProcessResult r = zel(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.lines);
        std::vector<std::string> expected;
        for (const size_t k : c.kept) expected.push_back(before[k]);
        EXPECT_EQ(recordBytes(bytes("a.zel"), records("a.zel")), expected);
        EXPECT_EQ(zel({"test", "a.zel"}).exitCode, 0);
    }
    // A NAME that selects nothing: a message, status 1, nothing written.
    put("a.zel", original);
    const ProcessResult r = zel({"d", "a.zel", "logo.bmp", "nosuch"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "zel: nosuch: no such entry in the archive; nothing was deleted\n");
    EXPECT_EQ(bytes("a.zel"), original);
    EXPECT_EQ(filesBelow(root), (std::vector<std::string>{"a.zel", "game.zel"}));
}

// An interrupt while delete copies leaves the old archive and no
// temporary file. The archive holds a large hole, so that the new one takes
// a while to reach the disk.
TEST_F(ZelToolboxTest, AnInterruptedDeleteLeavesTheOldArchive) {
    constexpr uint32_t HOLE = 256u << 20;
    Bytes head = buildZel({storedItem("small", bytesOf("small")), storedItem("big", {})});
    // big's payload: HOLE bytes behind small's, read from the hole.
    const uint32_t bigOffset = uint32_t(head.size());
    for (int b = 0; b < 4; ++b) head[8 + 28 + 20 + b] = uint8_t(HOLE >> (8 * b));
    for (int b = 0; b < 4; ++b) head[8 + 28 + 24 + b] = uint8_t(bigOffset >> (8 * b));
    put("old.zel", head);
    fs::resize_file(root + "/old.zel", uint64_t(bigOffset) + HOLE);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        ProcessRun run = startProcess(zelCall({"delete", "old.zel", "small"}, root));
        const bool writing = waitForWriting(root, {"old.zel"}, 1u << 20);
        kill(run.pid, signal);
        const ProcessResult r = finishProcess(&run);
        ASSERT_TRUE(writing) << "the temporary archive grew";
        EXPECT_EQ(r.signal, signal) << r.err;
        EXPECT_EQ(fs::file_size(root + "/old.zel"), uint64_t(bigOffset) + HOLE);
        EXPECT_EQ(names("old.zel"), (std::vector<std::string>{"small", "big"}));
        EXPECT_EQ(filesBelow(root), (std::vector<std::string>{"old.zel"}));
    }
}

TEST_F(ZelToolboxTest, RenameChecksTheNewNameAsANewRecordsName) {
    const Bytes original = buildZel(gameItems());
    put("game.zel", original);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    const Case refused[] = {
        {{"readme", "logo.bmp"}, 2, "zel: logo.bmp: is the name of another record; delete that one first\n"},
        {{"readme", "a-name-of-17-bytes"}, 2,
         "zel: a-name-of-17-bytes: its name takes 18 bytes in code page 932; an entry name holds at most 16\n"},
        {{"readme", "a¥b"}, 2, "zel: a¥b: code page 932 changes this name: it would come back as a\\b\n"},
        {{"readme", "../up"}, 2, "zel: ../up: lies outside the folder that names are relative to\n"},
        {{"nosuch", "b"}, 1, "zel: nosuch: no such entry in the archive; nothing was renamed\n"},
        {{"text/*", "b"}, 2, "zel: text/*: names 2 records; rename takes a name of one record\n"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args[1]);
        const ProcessResult r = zel({"rename", "game.zel", c.args[0], c.args[1]});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(bytes("game.zel"), original);
    }
    // Only the name changes, in its record; a name that unzel refuses on
    // Windows draws create's warning, unless --no-unzel-warnings.
    ProcessResult r = zel({"rename", "-v", "game.zel", "text/intro.txt", "CON.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "renamed text\\intro.txt to CON.txt\n");
    EXPECT_EQ(r.err, "zel: warning: unzel on Windows refuses the name CON.txt\n");
    Bytes expected = original;
    const std::string newName("CON.txt\0\0\0\0\0\0\0\0\0", 16);
    std::copy(newName.begin(), newName.end(), expected.begin() + 8 + 28);
    EXPECT_EQ(bytes("game.zel"), expected);
    r = zel({"rename", "--no-unzel-warnings", "game.zel", "CON.txt", "表示2.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(names("game.zel")[1], "表示2.txt");
}

// create --like rebuilds an unedited tree as the original byte for byte,
// its payloads in their order and the directory in its own; after one
// edit only that record changes, and a new file comes last.
TEST_F(ZelToolboxTest, CreateLikeGivesTheOriginalBack) {
    const Bytes original = withDirectoryOrder(buildZel(gameItems()), {3, 0, 5, 1, 4, 2});
    put("game.zel", original);
    ASSERT_EQ(zel({"x", "game.zel"}).exitCode, 0);
    for (const char* jobs : {"1", "4"}) {
        const ProcessResult r = zel({"create", "-j", jobs, "--like", "game.zel", "-C", "game", "new.zel", "."});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(bytes("new.zel"), original);
    }
    Bytes edited = textBytes(7000, 4);
    edited[10] ^= 1;
    put("game/text/end.txt", edited);
    put("game/added", bytesOf("added"));
    const ProcessResult r = zel({"create", "-v", "--like", "game.zel", "-C", "game", "new.zel", "."});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "replaced text\\end.txt\nadded added\n");
    std::vector<std::string> before = recordBytes(original, records("game.zel"));
    const std::vector<std::string> after = recordBytes(bytes("new.zel"), records("new.zel"));
    ASSERT_EQ(after.size(), before.size() + 1);
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i].find("656e642e747874") == std::string::npos) {
            EXPECT_EQ(after[i], before[i]) << i;
        }
    EXPECT_EQ(names("new.zel").back(), "added");
    // The edited record keeps its prefix.
    const nlohmann::json list = records("new.zel");
    EXPECT_EQ(list[4]["prefix"], records("game.zel")[4]["prefix"]);
    EXPECT_EQ(zel({"diff", "new.zel", "game"}).exitCode, 0);
}

// zel sum's lines check the extracted files with sha256sum -c, names with
// a line feed among them; list --sums gives the same SHA-256 and zlib's
// CRC-32.
TEST_F(ZelToolboxTest, SumIsCheckedBySha256sumInTheExtractedFolder) {
    std::vector<ZelItem> items = gameItems();
    items.push_back(storedItem("line\nfeed", bytesOf("two\nlines")));
    put("game.zel", buildZel(items));
    ASSERT_EQ(zel({"x", "game.zel"}).exitCode, 0);
    const ProcessResult summed = zel({"sum", "game.zel"});
    ASSERT_EQ(summed.exitCode, 0) << summed.err;
    EXPECT_NE(summed.out.find("  text/intro.txt\n"), std::string::npos) << summed.out;
    EXPECT_NE(summed.out.find("\n\\"), std::string::npos) << "the escaped line: " << summed.out;
    EXPECT_NE(summed.out.find("  line\\nfeed\n"), std::string::npos) << summed.out;
    ProcessCall check{.program = "/usr/bin/sha256sum",
                      .argv = {"sha256sum", "-c", "--strict"},
                      .cwd = root + "/game",
                      .environment = {"LC_ALL=C.UTF-8"},
                      .input = INPUT_BYTES,
                      .inputBytes = summed.out};
    ProcessResult r = runProcess(check);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), long(items.size()));

    // An edited file fails the check.
    put("game/readme", bytesOf("read me!"));
    r = runProcess(check);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("readme: FAILED"), std::string::npos) << r.out;

    const nlohmann::json list = records("game.zel");
    const ProcessResult sums = zel({"list", "--json", "--sums", "game.zel"});
    ASSERT_EQ(sums.exitCode, 0) << sums.err;
    const nlohmann::json listed = nlohmann::json::parse(sums.out).at(0)["records"];
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string sha = listed[i]["sha256"];
        EXPECT_NE(summed.out.find(sha + "  "), std::string::npos) << i;
        const Bytes data = i == 0 ? textBytes(5000, 1) : i == 6 ? bytesOf("two\nlines") : Bytes{};
        if (i != 0 && i != 6) continue;
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08lx", crc32(0, data.data(), uInt(data.size())));
        EXPECT_EQ(listed[i]["crc32"], crc) << i;
    }
    // list -v shows them as columns, beside the prefix.
    const ProcessResult table = zel({"list", "-v", "game.zel"});
    EXPECT_EQ(table.exitCode, 0);
    EXPECT_NE(table.out.find(list[0]["prefix"].get<std::string>() + "  "), std::string::npos) << table.out;
    EXPECT_NE(table.out.find(listed[0]["sha256"].get<std::string>() + "  表示.txt\n"), std::string::npos);

    // A damaged record has no line; standard error says why.
    ZelItem cut = compressedItem("cut", textBytes(40000, 7), 9);
    cut.payload.resize(cut.payload.size() - 9);
    put("cut.zel", buildZel({storedItem("a", bytesOf("a")), cut}));
    r = zel({"sum", "cut.zel"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    EXPECT_NE(r.err.find("zel: cut: stream is cut short"), std::string::npos) << r.err;
}

// A PATH whose last parts name a record of the archive was meant relative
// to its folder: update refuses it with the hint, writing nothing, unless
// -f adds it.
TEST_F(ZelToolboxTest, UpdateRefusesAPathBesideTheRecordItNames) {
    const Bytes original = buildZel(gameItems());
    put("game.zel", original);
    ASSERT_EQ(zel({"x", "game.zel"}).exitCode, 0);
    put("game/表示.txt", bytesOf("edited"));
    for (const bool dry : {true, false}) {
        std::vector<std::string> args = {"update", "game.zel", "game/表示.txt"};
        if (dry) args.insert(args.begin() + 1, "-n");
        const ProcessResult r = zel(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "zel: game/表示.txt would be added as a new record beside 表示.txt; did you mean "
                         "-C game? (-f adds it; nothing was written)\n");
        EXPECT_EQ(bytes("game.zel"), original);
    }
    const ProcessResult r = zel({"update", "-f", "game.zel", "game/表示.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("zel: warning: game/表示.txt is added as a new record beside 表示.txt"),
              std::string::npos);
    EXPECT_EQ(names("game.zel").back(), "game\\表示.txt");
}

}  // namespace
