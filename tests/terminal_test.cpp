// The tool on a pseudo-terminal: the closing key wait reads the terminal
// itself, never standard input, and a terminal that does not show code page
// 932 gets the messages converted for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_writer.h"

namespace {

std::string drain(int fd) {
    std::string s;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) s.append(buffer, size_t(n));
    return s;
}

TEST(KeyWait, OnlyAKeyOnTheTerminalEndsTheWait) {
    const std::string root = makeScratchFolder();
    // Standard input holds keys of its own; they must not end the wait.
    ProcessRun run = startProcess({.program = UNZEL_PATH,
                                   .argv = {"unzel"},
                                   .cwd = root,
                                   .input = INPUT_BYTES,
                                   .inputBytes = "xyz\n",
                                   .terminal = true,
                                   .outputOnTerminal = true});
    EXPECT_FALSE(exitsWithin(&run, 700)) << "the tool ended without a key on the terminal";

    const int slave = open(run.terminalName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    termios during;
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the wait reads raw keys without echo";

    // An arrow key: three bytes, one key.
    ASSERT_TRUE(typeKeys(&run, "\x1b[A"));
    const bool exited = exitsWithin(&run, 10000);
    // Looked at while the terminal is still open on the other side.
    termios after;
    const int afterRead = tcgetattr(slave, &after);
    const std::string left = drain(slave);
    const ProcessResult r = stopProcess(&run);
    close(slave);
    removeTree(root);
    ASSERT_TRUE(exited) << "a key on the terminal did not end the wait";
    EXPECT_EQ(r.exitCode, 0);

    ASSERT_EQ(afterRead, 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), unsigned(ICANON | ECHO))
        << "the terminal's settings are restored";
    EXPECT_EQ(left, "") << "the rest of the key sequence is discarded";
    EXPECT_EQ(r.shown.find("[A"), std::string::npos) << "no echo of the key";
}

TEST(TerminalOutput, MessagesAreConvertedForAUtf8Terminal) {
    const std::string root = makeScratchFolder();
    writeFileBytes(root + "/a.zel", buildZel({storedItem("bell\x07\x1b[2J", bytesOf("x"))}));
    // A key once the closing message is complete.
    const std::string lastLine = "何かキーを押すとアプリを終了します。\r\n";
    const ProcessResult r = runProcess({.program = UNZEL_PATH,
                                        .argv = {root + "/unzel", root + "/a.zel"},
                                        .cwd = root,
                                        .environment = {"LC_ALL=C.UTF-8"},
                                        .timeoutSeconds = 20,
                                        .terminal = true,
                                        .outputOnTerminal = true,
                                        .typed = "q",
                                        .typeAfter = lastLine});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.shown, "bell\\x07\\x1b[2Jを展開\r\n\r\n.\\aに展開しました。\r\n" + lastLine)
        << "UTF-8 text, the name's control characters as escapes";
    removeTree(root);
}

}  // namespace
