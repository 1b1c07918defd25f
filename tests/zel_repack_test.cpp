// Repacking a game's archive with zel update: the records whose files are
// unchanged keep their bytes, whatever level made them; update says what it
// did, and warns about a PATH that was meant relative to a folder; -n says
// what would be done and writes nothing; the warnings about unzel name only
// the records written now; list --json gives every prefix.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cp932.h"
#include "tests/support/decoder_inputs.h"
#include "tests/support/locales.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_run.h"
#include "tests/support/zel_writer.h"
#include "core/files.h"
#include "core/payload.h"

namespace fs = std::filesystem;

namespace {

class ZelRepackTest : public ZelScratchTest {
protected:
    void copy(const std::string& from, const std::string& to) { put(to, bytes(from)); }
};

// big.dat's size: two whole pieces of a read and part of a third.
constexpr uint32_t BIG_SIZE = 700 * 1024 + 5;
static_assert(BIG_SIZE > 2 * FILE_PIECE_SIZE && BIG_SIZE < 3 * FILE_PIECE_SIZE);
// update compares a file a piece at a time with its entry's bytes a chunk
// at a time: one edit at a piece's start meets both while they are of one
// size.
static_assert(FILE_PIECE_SIZE == ENTRY_CHUNK_SIZE);

// A game's archive as the fixture writer makes it: compressed entries at
// several levels behind prefixes of their own, stored ones, an empty one,
// and one large enough to take several pieces of a read.
Bytes gameArchive() {
    std::vector<ZelItem> items = {
        compressedItem(toCp932("表示.txt"), textBytes(5000, 1), 9),
        compressedItem("text\\intro.txt", textBytes(3000, 2), 1),
        storedItem("logo.bmp", noiseBytes(2000, 3)),
        storedItem("empty", {}),
        compressedItem("big.dat", textBytes(BIG_SIZE, 4), 6),
        storedItem("noise", noiseBytes(600 * 1024, 5)),
    };
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].unpackedSize != 0)
            for (size_t b = 0; b < PREFIX_SIZE; ++b) items[i].payload[b] = uint8_t(i * 37 + b * 11 + 1);
    return buildZel(items);
}

// With nothing edited, update leaves the archive byte for byte as it was,
// whatever level made it and whatever -j; after one edit, only that record
// changes, and a compressed one keeps its prefix.
TEST_F(ZelRepackTest, UpdateKeepsTheRecordsOfUnchangedFiles) {
    put("game.zel", gameArchive());
    ASSERT_EQ(zel({"x", "game.zel"}).exitCode, 0);
    writeTree(root + "/mod", readTree(root + "/game"));
    ASSERT_EQ(zel({"create", "-1", "-C", "mod", "made1.zel", "."}).exitCode, 0);
    for (const std::string archive : {"game.zel", "made1.zel"}) {
        for (const std::string jobs : {"1", "4"}) {
            SCOPED_TRACE(archive + " -j " + jobs);
            copy(archive, "new.zel");
            const ProcessResult r = zel({"update", "-v", "-j", jobs, "-C", "game", "new.zel", "."});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(bytes("new.zel") == bytes(archive));
        }
    }

    // Edits that keep the size, at the first byte, across a piece of the
    // read and at the last byte, and one that changes the size.
    const Bytes original = bytes("game.zel");
    const std::vector<std::string> before = recordBytes(original, records("game.zel"));
    struct Case {
        const char* file;
        size_t record;
        size_t at;  // the byte changed; past the end: one byte appended
    };
    const Case cases[] = {
        {"表示.txt", 0, 0},
        {"big.dat", 4, FILE_PIECE_SIZE},
        {"big.dat", 4, BIG_SIZE - 1},
        {"noise", 5, 600 * 1024 - 1},
        {"logo.bmp", 2, 2000},
        {"empty", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.at));
        ASSERT_EQ(zel({"x", "game.zel", c.file}).exitCode, 0);
        Bytes edited = bytes("game/" + std::string(c.file));
        if (c.at < edited.size()) edited[c.at] ^= 0x20;
        else edited.push_back('!');
        put("game/" + std::string(c.file), edited);
        for (const std::string jobs : {"1", "3"}) {
            copy("game.zel", "new" + jobs + ".zel");
            const ProcessResult r =
                zel({"update", "-v", "-j", jobs, "-C", "game", "new" + jobs + ".zel", "."});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out, "replaced " + std::string(c.file) + "\n");
        }
        EXPECT_TRUE(bytes("new1.zel") == bytes("new3.zel")) << "the same archive for every -j";
        copy("new1.zel", "new.zel");
        const Bytes updated = bytes("new.zel");
        const nlohmann::json list = records("new.zel");
        const std::vector<std::string> after = recordBytes(updated, list);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) {
            if (i == c.record) {
                EXPECT_NE(after[i], before[i]);
            } else {
                EXPECT_EQ(after[i], before[i]) << "record " << i;
            }
        }
        const std::string prefix = list[c.record]["prefix"].is_null() ? "" : list[c.record]["prefix"];
        if (c.record == 0 || c.record == 4) {
            const nlohmann::json old = records("game.zel");
            EXPECT_EQ(prefix, old[c.record]["prefix"].get<std::string>());
        }
        ASSERT_EQ(zel({"x", "-o", "check", "new.zel", c.file}).exitCode, 0);
        EXPECT_EQ(bytes("check/" + std::string(c.file)), edited);
        ASSERT_EQ(zel({"x", "game.zel", c.file}).exitCode, 0);  // back as it was
    }
}

// update says what it did: a line per replaced or added record with -v, a
// summary on a terminal, and a warning when -f adds a record beside the one
// that a PATH was meant to replace (zel_toolbox_test: refused without -f).
TEST_F(ZelRepackTest, UpdateSaysWhatItDid) {
    std::vector<ZelItem> items = {storedItem(toCp932("表示.txt"), bytesOf("old text")),
                                  storedItem("txt\\intro", bytesOf("intro")),
                                  storedItem("a", bytesOf("a"))};
    for (int i = 0; i < 5; ++i) items.push_back(storedItem(std::string("k").append(std::to_string(i)), bytesOf("k")));
    put("orig.zel", buildZel(items));
    ASSERT_EQ(zel({"x", "orig.zel", "-o", "game"}).exitCode, 0);
    put("game/表示.txt", bytesOf("new text"));
    put("game/txt/intro", bytesOf("new intro"));
    put("work/game/表示.txt", bytesOf("new text"));
    const std::string unzelFolders = "zel: warning: unzel creates no folders";
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string warning;  // the misplaced-path warning, empty for none
    };
    const Case cases[] = {
        {{"-v", "-f", "a.zel", "game/表示.txt"}, "added game\\表示.txt\n",
         "game/表示.txt is added as a new record beside 表示.txt; did you mean -C game?"},
        {{"-v", "-f", "a.zel", "game/txt/intro"}, "added game\\txt\\intro\n",
         "game/txt/intro is added as a new record beside txt\\intro; did you mean -C game?"},
        {{"-v", "-f", "-C", "work", "a.zel", "game/表示.txt"}, "added game\\表示.txt\n",
         "game/表示.txt is added as a new record beside 表示.txt; did you mean -C work/game?"},
        {{"-v", "-C", "game", "a.zel", "表示.txt", "txt", "a"}, "replaced 表示.txt\nreplaced txt\\intro\n", ""},
        {{"-C", "game", "a.zel", "表示.txt"}, "", ""},
        {{"--verbose", "-C", "game", "a.zel", "."}, "replaced 表示.txt\nreplaced txt\\intro\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        copy("orig.zel", "a.zel");
        std::vector<std::string> args = {"update"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = zel(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        // Without a terminal, no summary.
        EXPECT_EQ(r.err.find("unchanged"), std::string::npos) << r.err;
        std::string warnings = r.err;
        for (size_t at; (at = warnings.find(unzelFolders)) != std::string::npos;)
            warnings.erase(at, warnings.find('\n', at) + 1 - at);
        EXPECT_EQ(warnings, c.warning.empty() ? "" : "zel: warning: " + c.warning + "\n");
    }

    // On a terminal, a summary on standard error, after -v's lines.
    copy("orig.zel", "a.zel");
    ProcessCall call = zelCall({"update", "-v", "-C", "game", "a.zel", "."}, root);
    call.terminal = true;
    call.errorsOnTerminal = true;
    const ProcessResult r = runProcess(call);
    EXPECT_EQ(r.exitCode, 0) << r.shown;
    EXPECT_EQ(r.out, "replaced 表示.txt\nreplaced txt\\intro\n");
    EXPECT_NE(r.shown.find("replaced 2, added 0, unchanged 6\r\n"), std::string::npos) << r.shown;
}

// The calls that create or change a file, from strace's lines.
std::vector<std::string> writingCalls(const std::string& traced) {
    std::vector<std::string> calls;
    std::istringstream lines(traced);
    for (std::string line; std::getline(lines, line);) {
        const bool opens = line.find("open") != std::string::npos;
        if ((opens && (line.find("O_WRONLY") != std::string::npos || line.find("O_RDWR") != std::string::npos ||
                       line.find("O_CREAT") != std::string::npos)) ||
            line.find("rename") != std::string::npos || line.find("unlink") != std::string::npos ||
            line.find("mkdir") != std::string::npos || line.find("creat(") != std::string::npos)
            calls.push_back(line);
    }
    return calls;
}

// -n prints what -v would and writes nothing, not even a temporary file:
// every file below the folder stays as it was, and no call creates one.
TEST_F(ZelRepackTest, DryRunPrintsWhatWouldBeDoneAndWritesNothing) {
    put("orig.zel", gameArchive());
    ASSERT_EQ(zel({"x", "orig.zel", "-o", "game"}).exitCode, 0);
    put("game/logo.bmp", noiseBytes(2000, 9));
    put("game/new/added.txt", bytesOf("added"));
    put("notes.txt", bytesOf("not an archive"));
    const std::string summary = "replaced 1, added 1, unchanged 5";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string summary;  // on standard error, empty for none
    };
    const Case cases[] = {
        {{"update", "-n", "-C", "game", "orig.zel", "."}, 0, "replaced logo.bmp\nadded new\\added.txt\n",
         summary + " (dry run: nothing was written)"},
        {{"update", "--dry-run", "-v", "-j", "3", "-C", "game", "orig.zel", "."}, 0,
         "replaced logo.bmp\nadded new\\added.txt\n", summary + " (dry run: nothing was written)"},
        {{"create", "-n", "-C", "game", "fresh.zel", "logo.bmp", "new"}, 0,
         "added logo.bmp\nadded new\\added.txt\n", ""},
        {{"create", "-n", "notes.txt", "game"}, 2, "", ""},
    };
    const std::vector<TreeFile> tree = readTree(root);
    const bool traced = straceInstalled();
    if (!traced && runningInCi()) FAIL() << "strace is needed in CI";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ProcessResult r = zel(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.out, c.out);
        if (!c.summary.empty()) {
            EXPECT_NE(r.err.find(c.summary + "\n"), std::string::npos) << r.err;
        }
        EXPECT_TRUE(readTree(root) == tree) << "every file as it was, no file more";
        if (!traced) continue;
        const TracedRun run = runTraced(zelCall(c.args, root), "%file", root + "/trace");
        EXPECT_EQ(run.result.exitCode, c.exitCode);
        EXPECT_EQ(writingCalls(run.log), std::vector<std::string>{});
    }

    // What -n said is what update then does.
    const ProcessResult r = zel({"update", "-v", "-C", "game", "orig.zel", "."});
    EXPECT_EQ(r.out, "replaced logo.bmp\nadded new\\added.txt\n");
}

// The warnings about unzel's limits name the records written now, not the
// ones copied, in words and figures a user can act on; entries in
// sub-folders draw one warning per folder.
TEST_F(ZelRepackTest, WarningsNameOnlyTheRecordsWritten) {
    put("orig.zel", buildZel({storedItem("big", noiseBytes(200000, 1)), storedItem("CON", bytesOf("c")),
                              storedItem("small", bytesOf("s"))}));
    ASSERT_EQ(zel({"x", "--raw-names", "orig.zel", "-o", "src"}).exitCode, 0);
    put("src/new", bytesOf("n"));
    put("edited/CON", bytesOf("changed"));
    put("edited/big", noiseBytes(5u << 20, 2));
    const std::string conRefused = "zel: warning: unzel on Windows refuses the name CON\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"update", "-C", "src", "a.zel", "."}, ""},
        {{"update", "-C", "src", "a.zel", "new", "big", "CON"}, ""},
        {{"update", "-C", "edited", "a.zel", "CON"}, conRefused},
        {{"update", "-0", "-C", "edited", "a.zel", "big"},
         "zel: warning: unzel cannot extract big: 5.0 MB, it holds at most 93.5 KB per entry in an "
         "archive of 3 records\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        copy("orig.zel", "a.zel");
        const ProcessResult r = zel(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
    }

    // Sub-folders: one warning each, in the order of their first entries;
    // update warns for the folders of the records it adds.
    writeTree(root + "/tree", {{"text/a", bytesOf("a")}, {"text/b", bytesOf("b")},
                               {"text/sub/c", bytesOf("c")}, {"top", bytesOf("t")}});
    const std::string folderWarning = "zel: warning: unzel creates no folders: the entries in ";
    ProcessResult r = zel({"create", "-C", "tree", "t.zel", "."});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, folderWarning + "text\\ fail unless the folder text exists in t, the folder that "
                                     "unzel extracts into\n" +
                         folderWarning + "text\\sub\\ fail unless the folder text/sub exists in t, the "
                                         "folder that unzel extracts into\n");
    put("tree/text/d", bytesOf("d"));
    r = zel({"update", "-C", "tree", "t.zel", "text"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, folderWarning + "text\\ fail unless the folder text exists in t, the folder that "
                                     "unzel extracts into\n");
    r = zel({"update", "-C", "tree", "t.zel", "text"});
    EXPECT_EQ(r.err, "") << "nothing added, nothing to warn of";
}

// The lines of a text, sorted.
std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// zel test notes each record that unzel cannot extract, in the words that
// create warns with, and counts no failure for it: a test of the archive
// that create wrote says what create said.
TEST_F(ZelRepackTest, TestNotesWhatUnzelCannotExtractAsCreateWarns) {
    writeTree(root + "/src", {{"big", noiseBytes(200000, 1)},
                              {"CON", bytesOf("c")},
                              {"text", textBytes(400000, 2)},
                              {"small", bytesOf("s")}});
    const ProcessResult created = zel({"create", "-C", "src", "a.zel", "big", "CON", "text", "small"});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    ASSERT_EQ(sortedLines(created.err).size(), 3u) << created.err;
    ProcessResult r = zel({"test", "-v", "a.zel"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "0 big: OK\n1 CON: OK\n2 text: OK\n3 small: OK\n4 records, 4 OK, 0 failed\n");
    EXPECT_EQ(sortedLines(r.err), sortedLines(created.err));

    // More records than unzel opens: one note, as create's one warning.
    std::vector<TreeFile> many;
    for (uint32_t i = 0; i < 1713; ++i) many.push_back({"m/" + std::to_string(10000 + i), {}});
    writeTree(root, many);
    const ProcessResult manyCreated = zel({"create", "-C", "m", "m.zel", "."});
    ASSERT_EQ(manyCreated.exitCode, 0);
    r = zel({"test", "m.zel"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, manyCreated.err);
    EXPECT_EQ(r.err, "zel: warning: unzel cannot open an archive of 1713 records: it holds at most "
                     "1712 records per archive\n");
}

// list --json gives each compressed record's 36-byte prefix in hex, null
// for a stored one, so that a tool can write every record again exactly.
TEST_F(ZelRepackTest, ListJsonGivesEveryPrefix) {
    const Bytes archive = gameArchive();
    put("game.zel", archive);
    const nlohmann::json list = records("game.zel");
    ASSERT_EQ(list.size(), 6u);
    for (const auto& r : list) {
        SCOPED_TRACE(r["name"].get<std::string>());
        if (r["method"] == "stored") {
            EXPECT_TRUE(r["prefix"].is_null());
            continue;
        }
        const uint32_t offset = r["offset"];
        std::string hex;
        char digits[3];
        for (size_t i = 0; i < PREFIX_SIZE; ++i) {
            std::snprintf(digits, sizeof digits, "%02x", archive[offset + i]);
            hex += digits;
        }
        EXPECT_EQ(r["prefix"].get<std::string>(), hex);
        EXPECT_EQ(hex.size(), 72u);
    }
}

}  // namespace
