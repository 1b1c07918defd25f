// The folders service: names reached from a folder's handle, never through
// a link, and what a name leads to cannot change under a held handle.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/folders.h"
#include "platform/interrupts.h"
#include "platform/temp_name.h"
#include "tests/support/guard_buffer.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_writer.h"

namespace {

// Runs the folder calls on a small tree built on disk before each test, then checks much of the
// outcome through plain paths. Inside `out` lie a real folder, a regular file and three links;
// what the links name belongs in `elsewhere`, beside it, so a call that wrongly follows a link
// shows up there. Tests act through the shared handle `out`, and paths are relative, so the
// working directory must not change during a test. The interrupt test does its work in child
// processes, since some of its signals are meant to kill.
class FoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = enterScratchDir();
        ASSERT_EQ(mkdir("out", 0777), 0);
        ASSERT_EQ(mkdir("out/sub", 0777), 0);
        ASSERT_EQ(mkdir("elsewhere", 0777), 0);
        writeFileBytes("out/file", bytesOf("old"));
        writeFileBytes("elsewhere/target", bytesOf("target"));
        // A relative link target is resolved from the folder holding the link, so `../elsewhere`
        // leads out of `out` to its neighbour.
        ASSERT_EQ(symlink("../elsewhere", "out/link"), 0);
        ASSERT_EQ(symlink("../elsewhere/target", "out/filelink"), 0);
        // `symlink` does not check its target, so this link can name something that does not
        // exist.
        ASSERT_EQ(symlink("../elsewhere/none", "out/dangling"), 0);
        out = openFolder("out");
        ASSERT_NE(out, nullptr);
    }
    void TearDown() override {
        closeFolder(out);
        leaveScratchDir(dir);
    }

    bool writeNew(FolderHandle* folder, const char* name, const std::string& text) {
        bool taken = false;
        FileHandle* file = createFileIn(folder, name, &taken);
        if (file == nullptr) return false;
        const bool written = writeAll(file, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        // `closeFile` stands first so that the handle is closed even after a failed write;
        // `written && closeFile(file)` would skip it.
        return closeFile(file) && written;
    }

    ScratchDir dir;
    // Null until SetUp gets that far: gtest runs TearDown even when an assertion stops SetUp
    // early.
    FolderHandle* out = nullptr;
};

TEST_F(FoldersTest, SubfoldersAreNeverReachedThroughALink) {
    EXPECT_EQ(entryKindIn(out, "sub"), ENTRY_FOLDER);
    EXPECT_EQ(entryKindIn(out, "link"), ENTRY_LINK);
    EXPECT_EQ(entryKindIn(out, "file"), ENTRY_FILE);
    EXPECT_EQ(entryKindIn(out, "none"), ENTRY_MISSING);
    FolderHandle* sub = openSubfolder(out, "sub");
    EXPECT_NE(sub, nullptr);
    closeFolder(sub);
    // Besides the link, the file and the missing name, this refuses names that are not one plain
    // entry: `sub/..` would lead back to `out`, and `..` above it.
    for (const char* name : {"link", "file", "none", "..", ".", "sub/..", ""}) {
        EXPECT_EQ(openSubfolder(out, name), nullptr) << name;
    }
    EXPECT_TRUE(makeSubfolder(out, "made"));
    EXPECT_TRUE(makeSubfolder(out, "made")) << "an existing folder is fine";
    // The link does lead to a folder, yet it does not count as an existing one.
    EXPECT_FALSE(makeSubfolder(out, "link"));
    EXPECT_FALSE(makeSubfolder(out, "file"));
}

TEST_F(FoldersTest, NewFilesNeverOpenAnExistingNameOrALink) {
    bool taken = false;
    for (const char* name : {"file", "filelink", "dangling", "sub"}) {
        EXPECT_EQ(createFileIn(out, name, &taken), nullptr) << name;
        EXPECT_TRUE(taken) << name;
    }
    EXPECT_EQ(readFileBytes("elsewhere/target"), bytesOf("target"));
    // A create that followed `dangling` would have made this file.
    EXPECT_FALSE(readFileBytes("elsewhere/none").has_value());
    EXPECT_TRUE(writeNew(out, "new", "fresh"));
    EXPECT_EQ(readFileBytes("out/new"), bytesOf("fresh"));
    EXPECT_EQ(openRegularIn(out, "filelink"), nullptr) << "no read through a link either";
}

TEST_F(FoldersTest, RenameReplacesFilesAndLinksButNeverAFolder) {
    ASSERT_TRUE(writeNew(out, "a", "A"));
    ASSERT_TRUE(writeNew(out, "b", "B"));
    // `c` is the source of the rename that must fail, and has to survive it with its bytes intact.
    ASSERT_TRUE(writeNew(out, "c", "C"));
    EXPECT_TRUE(renameIn(out, "a", "file"));
    EXPECT_EQ(readFileBytes("out/file"), bytesOf("A"));
    EXPECT_TRUE(renameIn(out, "b", "filelink"));
    EXPECT_EQ(readFileBytes("out/filelink"), bytesOf("B"));
    EXPECT_EQ(readFileBytes("elsewhere/target"), bytesOf("target")) << "the link itself is replaced";
    EXPECT_FALSE(renameIn(out, "c", "sub"));
    EXPECT_EQ(readFileBytes("out/c"), bytesOf("C"));
    EXPECT_TRUE(removeIn(out, "c"));
    EXPECT_EQ(entryKindIn(out, "c"), ENTRY_MISSING);
}

TEST_F(FoldersTest, TemporaryNamesAvoidTheNameTheyStandFor) {
    char name[TEMP_NAME_LENGTH + 1];
    for (size_t length : {size_t{1}, TEMP_NAME_LENGTH}) {
        // With the counter back at 0, the first candidate should be the very name that attempt 0
        // gives, which is passed as the name to avoid. The call therefore has to move on to
        // another.
        nextTemporaryAttempt = 0;
        char first[TEMP_NAME_LENGTH + 1];
        temporaryName(first, length, 0);
        FileHandle* file = createTemporaryIn(out, first, length, name);
        ASSERT_NE(file, nullptr);
        closeFile(file);
        EXPECT_STRNE(name, first);
        EXPECT_EQ(std::string(name).size(), length);
        removeIn(out, name);
    }
}

// Every maxLength up to beyond the longest temporary name, the name buffer
// of maxLength + 1 bytes ending at a guard page: no name for 0 (and nothing
// written), else a file under a name of the length asked, at most
// TEMP_NAME_LENGTH, with its NUL inside the buffer.
TEST_F(FoldersTest, TemporaryNamesFitTheBufferTheirLengthAsks) {
    GuardBuffer buffer = allocGuardBuffer(uint32_t(TEMP_NAME_LENGTH + 3), GUARD_AT_END);
    ASSERT_NE(buffer.data, nullptr);
    for (size_t maxLength = 0; maxLength <= TEMP_NAME_LENGTH + 2; ++maxLength) {
        // The start moves down as the length grows: for a `maxLength` of 5 the name begins 6 bytes
        // before the end, so index 5 is the last byte allowed.
        char* name = reinterpret_cast<char*>(buffer.data + buffer.size - (maxLength + 1));
        // The filler shows whether the buffer was touched, and ensures that a NUL found later was
        // written by the call.
        std::memset(name, '#', maxLength + 1);
        FileHandle* file = createTemporaryIn(out, "file", maxLength, name);
        if (maxLength == 0) {
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(name[0], '#');
            continue;
        }
        ASSERT_NE(file, nullptr) << maxLength;
        closeFile(file);
        // Fatal on purpose: without a NUL, `strlen` below would run into the guard page.
        ASSERT_NE(std::memchr(name, '\0', maxLength + 1), nullptr) << maxLength;
        EXPECT_EQ(std::strlen(name), std::min(maxLength, TEMP_NAME_LENGTH)) << maxLength;
        EXPECT_EQ(entryKindIn(out, name), ENTRY_FILE) << name;
        EXPECT_TRUE(removeIn(out, name)) << name;
    }
    freeGuardBuffer(buffer);
}

// A held folder keeps naming the folder it opened: swapped for a link
// meanwhile, what is created through the handle still lands in it.
TEST_F(FoldersTest, AHeldFolderCannotBeSwappedForALink) {
    FolderHandle* sub = openSubfolder(out, "sub");
    ASSERT_NE(sub, nullptr);
    // The handle is already open here; a service that looked up `out/sub` again would now land in
    // `elsewhere`.
    ASSERT_EQ(std::rename("out/sub", "out/moved"), 0);
    ASSERT_EQ(symlink("../elsewhere", "out/sub"), 0);
    EXPECT_TRUE(writeNew(sub, "inside", "x"));
    closeFolder(sub);
    EXPECT_EQ(readFileBytes("out/moved/inside"), bytesOf("x"));
    EXPECT_FALSE(readFileBytes("elsewhere/inside").has_value());
}

// An interrupt removes the file being written, and only that file, then
// ends the program as the signal would have; a closed pipe does so where
// the program asks for it. A file size limit and, where asked, a closed pipe
// end nothing: the program goes on.
TEST_F(FoldersTest, AnInterruptRemovesTheFileBeingWritten) {
    const struct {
        int signal;
        ClosedPipe closedPipe;
        // True when the child must die of the signal itself, false when it must live to reach
        // `_exit(0)`.
        bool ends;
    } cases[] = {{SIGINT, CLOSED_PIPE_IGNORED, true},  {SIGTERM, CLOSED_PIPE_IGNORED, true},
                 {SIGHUP, CLOSED_PIPE_ENDS, true},     {SIGPIPE, CLOSED_PIPE_ENDS, true},
                 {SIGPIPE, CLOSED_PIPE_IGNORED, false}, {SIGXFSZ, CLOSED_PIPE_ENDS, false}};
    for (const auto& c : cases) {
        const int signal = c.signal;
        SCOPED_TRACE(signal);
        const pid_t pid = fork();
        if (pid == 0) {
            // Called after the fork, so the test process keeps its own signal handling.
            watchInterrupts(c.closedPipe);
            bool taken = false;
            FileHandle* placed = createFileIn(out, "placed", &taken);
            const int32_t placedGuard = guardFile(out, "placed");
            closeFile(placed);
            // Released once the file is complete, so the later signal must leave `placed` alone.
            releaseGuard(placedGuard);
            FileHandle* partial = createFileIn(out, "partial", &taken);
            // This guard is never released, so `partial` is still guarded when the signal arrives.
            guardFile(out, "partial");
            writeAll(partial, reinterpret_cast<const uint8_t*>("half"), 4);
            raise(signal);
            // `_exit` keeps a surviving child from running the remaining tests or the parent's
            // exit handlers.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (c.ends) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
            EXPECT_EQ(entryKindIn(out, "partial"), ENTRY_MISSING);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            // The child never closed this file, so the four bytes must have reached it through
            // `writeAll` alone.
            EXPECT_EQ(readFileBytes("out/partial"), bytesOf("half"));
            removeIn(out, "partial");
        }
        EXPECT_EQ(entryKindIn(out, "placed"), ENTRY_FILE);
        EXPECT_EQ(readFileBytes("out/file"), bytesOf("old"));
        // The next case creates `placed` again, and `createFileIn` refuses a name already taken.
        removeIn(out, "placed");
    }
}

}  // namespace
