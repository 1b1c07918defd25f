// What users must be able to trust, tried as an attacker and as an unlucky
// user would: a folder swapped for a link while the tools run, a replace
// that must never leave the name empty, names that look like temporary
// files, a damaged copy run over good files, and names that would steer
// the terminal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cp932.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_run.h"
#include "tests/support/zel_writer.h"

namespace fs = std::filesystem;

namespace {

class TrustTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeScratchFolder();
        fs::create_directories(root + "/bin");
        fs::create_directories(root + "/work");
    }
    void TearDown() override { removeTree(root); }

    // Runs unzel on archive (written as work/<base>.zel); the output folder
    // is bin/<prefix><base>, argument 0 being bin/<prefix>unzel.
    ProcessResult unzel(const Bytes& archive, const std::string& prefix = "",
                        const std::string& base = "a") {
        writeFileBytes(root + "/work/" + base + ".zel", archive);
        ProcessResult r =
            runProcess({.program = UNZEL_PATH,
                        .argv = {root + "/bin/" + prefix + "unzel", base + ".zel"},
                        .cwd = root + "/work"});
        EXPECT_EQ(r.exitCode, 0);
        return r;
    }
    std::string text(const std::string& relative) { return fileText(root + "/" + relative); }

    std::string root;
};

// Swaps the folder and the link at a and b back and forth until stopped.
void swapUntil(const std::string& a, const std::string& b, const std::atomic<bool>* stop,
               std::atomic<uint64_t>* swaps) {
    while (!stop->load()) {
        if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++*swaps;
    }
}

// A second user swaps sub-folder sub for a link to another folder, again
// and again, while the tool writes 1,500 entries below it: whatever lands
// must land inside the output folder, never where the link leads.
TEST_F(TrustTest, AFolderSwappedForALinkMeanwhileLeadsNothingOutside) {
    std::vector<ZelItem> items;
    for (int i = 0; i < 1500; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "sub\\f%04d", i);
        items.push_back(storedItem(name, bytesOf("entry")));
    }
    const Bytes archive = buildZel(items);
    for (const char* tool : {"unzel", "zel"}) {
        SCOPED_TRACE(tool);
        const std::string out = root + "/bin/a";
        removeTree(out);
        removeTree(root + "/outside");
        fs::create_directories(out + "/sub");
        fs::create_directories(root + "/outside");
        fs::create_symlink("../../outside", out + "/swap");
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> swaps{0};
        std::thread racer(swapUntil, out + "/sub", out + "/swap", &stop, &swaps);
        writeFileBytes(root + "/work/a.zel", archive);
        const ProcessResult r =
            std::string(tool) == "unzel"
                ? runProcess({.program = UNZEL_PATH,
                              .argv = {root + "/bin/unzel", "a.zel"},
                              .cwd = root + "/work",
                              .timeoutSeconds = 60})
                : runProcess(zelCall({"extract", "-o", out, "a.zel"}, root + "/work"));
        stop = true;
        racer.join();
        EXPECT_NE(r.exitCode, -1);
        EXPECT_GT(swaps.load(), 10u) << "the folder was swapped while the tool ran";
        EXPECT_TRUE(filesBelow(root + "/outside").empty())
            << filesBelow(root + "/outside").size() << " entries landed outside";
    }
}

// Replacing an existing file renames the new one over it: at no moment is
// the name empty, so no final name is ever unlinked.
TEST_F(TrustTest, ReplacingNeverUnlinksAFinalName) {
    const Bytes archive = buildZel({storedItem("keep.txt", bytesOf("new bytes")),
                                    compressedItem("packed.bin", Bytes(3000, 'p'))});
    unzel(archive);
    writeFileBytes(root + "/work/a.zel", archive);
    // strace starts the program by its path, which then is argument 0: a
    // copy in bin/ keeps the output folder in the scratch folder.
    fs::copy_file(UNZEL_PATH, root + "/bin/unzel");
    const std::string trace =
        runTraced({.program = root + "/bin/unzel", .argv = {"unzel", "a.zel"}, .cwd = root + "/work"},
                  "unlink,unlinkat,rename,renameat,renameat2", root + "/trace")
            .log;
    // Empty when strace is missing or traced nothing.
    if (trace.empty()) {
        if (std::getenv("CI") != nullptr) FAIL() << "strace is needed in CI";
        GTEST_SKIP() << "strace is not installed";
    }
    EXPECT_EQ(trace.find("unlink"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\"keep.txt\""), std::string::npos) << "renamed over its name: " << trace;
    EXPECT_EQ(text("bin/a/keep.txt"), "new bytes");
}

// Entries named like the temporary files that replace them: the temporary
// name never equals the entry's own, also where the path leaves room for a
// one-byte temporary name only.
TEST_F(TrustTest, NamesThatLookLikeTemporaryNamesAreReplacedWhole) {
    // bin/<deep>/ab/<name>: the tool's folder takes the 255 bytes that a
    // directory part may have, so the entries' folder part takes 258 bytes,
    // one-byte names fit, and temporary names there are one byte long: "0"
    // and "1" are the first of them.
    const size_t folderPart = root.size() + std::string("/bin/").size();
    std::string deep;
    while (folderPart + deep.size() < 255) deep += "d/";
    if (folderPart + deep.size() > 255) deep.replace(deep.size() - 2, 2, "/");
    ASSERT_EQ(folderPart + deep.size(), 255u) << "pick another scratch depth";
    fs::create_directories(root + "/bin/" + deep);
    struct Case {
        std::string where;
        std::string base;
        std::vector<std::string> names;
    } CASES[] = {{"", "a", {"~0000000", "~0000001"}}, {deep, "ab", {"0", "1"}}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.base);
        for (const char* bytes : {"one", "two"}) {
            std::vector<ZelItem> items;
            std::string lines;
            for (const std::string& name : c.names) {
                items.push_back(storedItem(name, bytesOf(bytes)));
                lines += extracted(name);
            }
            EXPECT_EQ(unzel(buildZel(items), c.where, c.base).out, lines + closing(c.base));
        }
        const std::string out = "bin/" + c.where + c.base;
        for (const std::string& name : c.names) EXPECT_EQ(text(out + "/" + name), "two");
        EXPECT_EQ(filesBelow(root + "/" + out), c.names);
    }
}

// A damaged copy of an archive run over the files of a good one: the good
// files keep their bytes and their lines say the entries failed; a damaged
// entry with no file in its place still leaves what could be delivered.
TEST_F(TrustTest, ADamagedCopyNeverReplacesGoodFiles) {
    const Bytes text5000(5000, 't');
    ZelItem good = compressedItem("data.bin", text5000);
    ZelItem damaged = good;
    damaged.payload.resize(PREFIX_SIZE + 12);
    ZelItem fresh = damaged;
    fresh.name = "fresh.bin";
    EXPECT_EQ(unzel(buildZel({good})).out, extracted("data.bin") + closing("a"));
    EXPECT_EQ(unzel(buildZel({damaged, fresh})).out,
              failedEntry("data.bin") + failedEntry("fresh.bin") + closing("a"));
    EXPECT_EQ(text("bin/a/data.bin"), std::string(5000, 't'));
    EXPECT_EQ(text("bin/a/fresh.bin").size(), 5000u) << "what was delivered, zeros after";
}

// Control bytes in names are shown as escapes: no name moves the cursor,
// clears the screen or forges a line of its own. The files keep their names.
TEST_F(TrustTest, NamesShowTheirControlBytesEscaped) {
    const ProcessResult r = unzel(buildZel({storedItem("x\n30 x", bytesOf("a")),
                                            storedItem("\x1b[2Jclear", bytesOf("b")),
                                            storedItem("tab\there\x7f", bytesOf("c"))}));
    EXPECT_EQ(r.out, extracted("x\\n30 x") + extracted("\\x1b[2Jclear") +
                         extracted("tab\\there\\x7f") + closing("a"));
    EXPECT_EQ(text("bin/a/x\n30 x"), "a");
    EXPECT_EQ(text("bin/a/\x1b[2Jclear"), "b");
}

}  // namespace
