// -n says exactly what the run does: for each scene the dry run goes first,
// changes nothing, and gives the lines, the messages and the exit code
// that the run then gives (the lines of -v; update's summary, marked as a
// dry run, aside), and under -q the run's errors.
#include <gtest/gtest.h>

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

// Runs a table of scenes through the zel program and compares a dry run with the real one. Each
// scene fills a folder of its own, which is photographed, dry-run, photographed again and only
// then changed by the real run, so the order of these steps carries the test. Builders near the
// top make damaged records, and the table joins them with arguments and an expected exit code. A
// last pair of quiet runs starts from whatever the real run left behind.
class ZelDryRunTest : public ZelScratchTest {};

// The text without the lines that end in marker.
std::string withoutLines(const std::string& text, const std::string& marker) {
    // The marker counts only directly before a line break, so a last line without one is kept even
    // if it ends in the marker.
    std::string kept;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // The break stays with its line, so the kept pieces join up unchanged. Without the npos
        // case, npos + 1 would wrap to 0 and the loop would start over.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        if (line.find(marker + "\n") == std::string::npos) kept += line;
        start = end;
    }
    return kept;
}

// Every file and folder below folder, with its size and time, and the
// bytes of each file but the huge ones (holes that are never read).
std::vector<std::string> snapshot(const std::string& folder) {
    // A folder adds its path alone, so a new or missing folder shows but a changed folder time
    // does not.
    std::vector<std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string line = entry.path().string();
        if (entry.is_regular_file()) {
            line.append(" ").append(std::to_string(entry.file_size()));
            // The time reveals a file that was rewritten with the very bytes it had.
            line.append(" ").append(std::to_string(entry.last_write_time().time_since_epoch().count()));
            // From 1 MiB up, only size and time are compared; this spares reading the file of over
            // 4 GiB that one scene makes.
            if (entry.file_size() < (1u << 20)) line.append(" ").append(fileText(entry.path().string()));
        }
        seen.push_back(line);
    }
    // Directory iteration has no fixed order, so two snapshots of the same tree compare equal only
    // once sorted.
    std::sort(seen.begin(), seen.end());
    return seen;
}

// The nine bytes are the four of the Adler-32 trailer and the last five of the compressed data, so
// the stream itself breaks off. The payload must be longer than that, or the unsigned subtraction
// wraps.
ZelItem cutItem(const std::string& name) {
    ZelItem item = compressedItem(name, textBytes(40000, 11), 9);
    item.payload.resize(item.payload.size() - 9);
    return item;
}

// The record claims 400 bytes but brings 5. The claim passes the archive's end only while little
// follows it, so scenes put it last or before a one-byte entry.
ZelItem pastTheEnd(const std::string& name) {
    ZelItem item = storedItem(name, bytesOf("short"));
    item.storedSize = 400;
    return item;
}

struct Scene {
    const char* label;
    // A plain function pointer, so the lambdas in the table can capture nothing and get the folder
    // as their argument.
    void (*prepare)(const std::string& folder);  // the files the scene starts with
    // The command comes first, since the test inserts its options right behind it; paths are
    // relative to the scene's folder.
    std::vector<std::string> args;  // the run; the dry run adds -n
    int exitCode;                   // the run's
    bool bytesOut;                  // the run writes entries' bytes to standard output
};

void putArchive(const std::string& folder, const std::vector<ZelItem>& items) {
    writeFileBytes(folder + "/z.zel", buildZel(items));
}

const Scene SCENES[] = {
    {"-k keeps a file whose entry runs past the end, and reads nothing of it",
     [](const std::string& f) {
         // Reading a.txt would fail, so exit code 0 needs the existing file to be noticed before
         // the entry's range matters.
         putArchive(f, {pastTheEnd("a.txt"), storedItem("b.txt", bytesOf("b"))});
         writeTree(f, {{"out/a.txt", bytesOf("mine")}});
     },
     {"x", "-v", "-k", "-o", "out", "z.zel"}, 0, false},
    {"-k keeps the file each time a record of its name meets it",
     [](const std::string& f) {
         putArchive(f, {storedItem("a.txt", bytesOf("1")), storedItem("a.txt", bytesOf("2"))});
         writeTree(f, {{"out/a.txt", bytesOf("mine")}});
     },
     {"x", "-v", "-k", "-o", "out", "z.zel"}, 0, false},
    {"-k keeps no folder in a file's place",
     [](const std::string& f) {
         putArchive(f, {storedItem("a.txt", bytesOf("1"))});
         fs::create_directories(f + "/out/a.txt");
     },
     {"x", "-v", "-k", "-o", "out", "z.zel"}, 1, false},
    {"a folder at a file's name, a file at a folder's name",
     [](const std::string& f) {
         // The backslash separates folder from file: d\f needs a folder d, where a file stands.
         // Nothing stands in the way of b.txt, the record after both obstacles.
         putArchive(f, {storedItem("a.txt", bytesOf("1")), storedItem("d\\f", bytesOf("2")),
                        storedItem("b.txt", bytesOf("3"))});
         fs::create_directories(f + "/out/a.txt");
         writeTree(f, {{"out/d", bytesOf("a file")}});
     },
     {"x", "-v", "-o", "out", "z.zel"}, 1, false},
    {"what earlier records of the run make, in a folder that does not exist yet",
     [](const std::string& f) {
         // None of these obstacles is on disk when the dry run starts, so it has to remember what
         // it would have made. d\x makes the folder d, which blocks the file d; the file e then
         // blocks e\f; the last two records meet files from this same run.
         putArchive(f, {storedItem("d\\x", bytesOf("1")), storedItem("d", bytesOf("2")),
                        storedItem("e", bytesOf("3")), storedItem("e\\f", bytesOf("4")),
                        storedItem("e", bytesOf("5")), storedItem("d\\x", bytesOf("6"))});
     },
     {"x", "-v", "-o", "new/out", "z.zel"}, 1, false},
    {"damage that shows once an entry is decoded",
     [](const std::string& f) {
         ZelItem flipped = compressedItem("flipped", textBytes(30000, 3), 9);
         // The last byte belongs to the Adler-32, so the data decodes in full and only the final
         // comparison fails.
         flipped.payload.back() ^= 0x10;
         putArchive(f, {compressedItem("sound", textBytes(5000, 2), 9), cutItem("cut"), flipped,
                        pastTheEnd("past")});
     },
     {"x", "-v", "-o", "out", "z.zel"}, 1, false},
    {"-O: damage and names on standard error",
     [](const std::string& f) {
         putArchive(f, {storedItem("a", bytesOf("1")), cutItem("cut"), pastTheEnd("past")});
     },
     {"x", "-v", "-O", "z.zel"}, 1, true},
    {"refused names, a name twice, a NAME that names nothing",
     [](const std::string& f) {
         // The first name would climb out of the output folder; "*" covers the records, while
         // "nosuch" matches none.
         putArchive(f, {storedItem("..\\up", bytesOf("1")), storedItem("one", bytesOf("2")),
                        storedItem("one", bytesOf("3"))});
     },
     {"x", "-v", "-o", "out", "z.zel", "*", "nosuch"}, 1, false},
    {"an output folder that cannot be made",
     [](const std::string& f) {
         putArchive(f, {storedItem("a", bytesOf("1"))});
         writeTree(f, {{"out", bytesOf("a file")}});
     },
     {"x", "-v", "-o", "out/sub", "z.zel"}, 2, false},
    {"create: a file over 4 GiB, found once it is opened",
     [](const std::string& f) {
         writeTree(f, {{"src/a", bytesOf("a")}, {"src/huge", {}}});
         // The size is 4,294,967,297 bytes, one past 4 GiB. The cast is needed because shifting a
         // 32-bit value by 32 is undefined.
         fs::resize_file(f + "/src/huge", (uint64_t(1) << 32) + 1);  // a hole: nothing is read
     },
     {"create", "-v", "-C", "src", "a.zel", "."}, 2, false},
    {"create: an entry unzel cannot hold, found once it is packed",
     [](const std::string& f) {
         // Noise hardly shrinks, so its packed size is known only after packing. CON is a reserved
         // device name on Windows. Neither makes the run fail: the expected code is 0.
         writeTree(f, {{"src/big", noiseBytes(150000, 1)}, {"src/CON", bytesOf("c")},
                       {"src/text", textBytes(200000, 2)}});
     },
     {"create", "-v", "-C", "src", "a.zel", "."}, 0, false},
    {"create: a folder that cannot hold the archive",
     [](const std::string& f) { writeTree(f, {{"src/a", bytesOf("a")}}); },
     {"create", "-v", "-C", "src", "missing/a.zel", "."}, 2, false},
    {"update: unchanged, edited, added and past the end",
     [](const std::string& f) {
         // No argument names "past", yet the expected code is 2; the next scene has a sound record
         // in its place and expects 0.
         putArchive(f, {storedItem("same", bytesOf("same")), compressedItem("edited", textBytes(9000, 4), 9),
                        pastTheEnd("past")});
         // Both versions of "edited" are 9,000 bytes long, so sizes alone would not show the edit.
         writeTree(f, {{"src/same", bytesOf("same")}, {"src/edited", textBytes(9000, 5)},
                       {"src/added", bytesOf("new")}});
     },
     {"update", "-v", "-C", "src", "z.zel", "same", "edited", "added"}, 2, false},
    {"update: unchanged, edited and added",
     [](const std::string& f) {
         putArchive(f, {storedItem("same", bytesOf("same")), compressedItem("edited", textBytes(9000, 4), 9),
                        storedItem("kept", bytesOf("kept"))});
         writeTree(f, {{"src/same", bytesOf("same")}, {"src/edited", textBytes(9000, 5)},
                       {"src/added", bytesOf("new")}});
     },
     {"update", "-v", "-C", "src", "z.zel", "same", "edited", "added"}, 0, false},
    {"update: a PATH beside the record it names is refused",
     [](const std::string& f) {
         putArchive(f, {storedItem("a.txt", bytesOf("a"))});
         writeTree(f, {{"game/a.txt", bytesOf("edited")}});
     },
     {"update", "-v", "z.zel", "game/a.txt"}, 2, false},
    {"create --like: unchanged, edited and added, in the original's order",
     [](const std::string& f) {
         // zz stands before edited, so alphabetical order would give a different result; "gone"
         // has no file in src.
         putArchive(f, {storedItem("zz", bytesOf("same")), compressedItem("edited", textBytes(9000, 4), 9),
                        storedItem("gone", bytesOf("gone"))});
         writeTree(f, {{"src/zz", bytesOf("same")}, {"src/edited", textBytes(9000, 5)},
                       {"src/added", bytesOf("new")}});
     },
     {"create", "-v", "--like", "z.zel", "-C", "src", "new.zel", "."}, 0, false},
    {"delete: names, a pattern and a folder",
     [](const std::string& f) {
         // The pattern takes a.txt, the folder d takes d\x, and c is named exactly, which leaves
         // b.bmp.
         putArchive(f, {storedItem("a.txt", bytesOf("a")), storedItem("d\\x", bytesOf("x")),
                        storedItem("b.bmp", bytesOf("b")), storedItem("c", bytesOf("c"))});
     },
     {"delete", "-v", "z.zel", "*.txt", "d", "c"}, 0, false},
    {"delete: a NAME that selects nothing",
     [](const std::string& f) { putArchive(f, {storedItem("a.txt", bytesOf("a"))}); },
     {"delete", "-v", "z.zel", "a.txt", "nosuch"}, 1, false},
    {"rename: to a name that unzel refuses",
     [](const std::string& f) {
         // NUL is a reserved Windows device name even with an extension; the rename still ends
         // with 0.
         putArchive(f, {storedItem("a.txt", bytesOf("a")), compressedItem("b", textBytes(5000, 1), 9)});
     },
     {"rename", "-v", "z.zel", "b", "nul.txt"}, 0, false},
    {"rename: over another record's name",
     [](const std::string& f) {
         putArchive(f, {storedItem("a.txt", bytesOf("a")), storedItem("b", bytesOf("b"))});
     },
     {"rename", "-v", "z.zel", "b", "a.txt"}, 2, false},
};

TEST_F(ZelDryRunTest, TheDryRunSaysWhatTheRunDoes) {
    for (size_t i = 0; i < std::size(SCENES); ++i) {
        const Scene& scene = SCENES[i];
        SCOPED_TRACE(scene.label);
        // A folder per index keeps one scene's files out of the next.
        const std::string folder = root + "/" + std::to_string(i);
        fs::create_directories(folder);
        scene.prepare(folder);
        std::vector<std::string> dry = scene.args;
        // Gives for example x -n -v -k: the command must stay first.
        dry.insert(dry.begin() + 1, "-n");
        const std::vector<std::string> before = snapshot(folder);
        const ProcessResult said = runZel(dry, folder);
        // Has to come before the real run, which changes the folder.
        EXPECT_EQ(snapshot(folder), before) << "every file and folder as it was, none more";
        const ProcessResult done = runZel(scene.args, folder);
        // Ties the real run to the table; otherwise two runs that are wrong in the same way would
        // pass.
        EXPECT_EQ(done.exitCode, scene.exitCode) << done.err;
        EXPECT_EQ(said.exitCode, done.exitCode) << said.err;
        // Only the dry run's text is filtered, so the marked line appearing in the real run would
        // fail the test.
        EXPECT_EQ(withoutLines(said.err, "(dry run: nothing was written)"), done.err);
        // With -O the real run prints the entries' bytes, for which the dry run has no
        // counterpart, so the outputs cannot be equal.
        if (scene.bytesOut) {
            EXPECT_EQ(said.out, "");
            EXPECT_NE(done.out, "");
        } else {
            EXPECT_EQ(said.out, done.out);
        }
        // Under -q the dry run says what the quiet run says: the errors. Both
        // meet what the run above left (a delete or a rename is done by then).
        std::vector<std::string> quiet = scene.args;
        quiet.insert(quiet.begin() + 1, "-q");
        // dry already holds -n, so this gives x -q -n -v and so on; -q must win although -v
        // follows it.
        dry.insert(dry.begin() + 1, "-q");
        const ProcessResult quietSaid = runZel(dry, folder);
        const ProcessResult quietDone = runZel(quiet, folder);
        // Compared with each other and not with the scene's code, which applies to the untouched
        // folder: a second delete no longer finds its names.
        EXPECT_EQ(quietSaid.exitCode, quietDone.exitCode);
        EXPECT_EQ(quietSaid.err, quietDone.err);
        // The real quiet run's output is left unchecked, as under -O it may hold entry bytes.
        EXPECT_EQ(quietSaid.out, "");
    }
}

}  // namespace
