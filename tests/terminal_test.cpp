// The tool on a pseudo-terminal: the closing key wait reads the terminal
// itself, never standard input, and a terminal that does not show code page
// 932 gets the messages converted for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cp932.h"
#include "tests/support/run_tool.h"
#include "tests/support/zel_writer.h"

namespace {

bool exitedWithin(pid_t pid, int* status, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string drain(int fd) {
    std::string s;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) s.append(buffer, size_t(n));
    return s;
}

TEST(KeyWait, OnlyAKeyOnTheTerminalEndsTheWait) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slaveName = ptsname(master);
    int input[2];
    ASSERT_EQ(pipe(input), 0);

    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
        if (slave < 0) _exit(125);
        dup2(input[0], STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        close(input[1]);
        char* argv[] = {const_cast<char*>("unzel"), nullptr};
        execv(UNZEL_PATH, argv);
        _exit(127);
    }
    close(input[0]);
    // Standard input holds keys of its own; they must not end the wait.
    ASSERT_EQ(write(input[1], "xyz\n", 4), 4);
    int status = 0;
    EXPECT_FALSE(exitedWithin(pid, &status, std::chrono::milliseconds(700)))
        << "the tool ended without a key on the terminal";

    const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    termios during;
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the wait reads raw keys without echo";

    // An arrow key: three bytes, one key.
    ASSERT_EQ(write(master, "\x1b[A", 3), 3);
    const bool exited = exitedWithin(pid, &status, std::chrono::seconds(10));
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(exited) << "a key on the terminal did not end the wait";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), unsigned(ICANON | ECHO))
        << "the terminal's settings are restored";
    EXPECT_EQ(drain(slave), "") << "the rest of the key sequence is discarded";

    fcntl(master, F_SETFL, O_NONBLOCK);
    const std::string shown = drain(master);
    EXPECT_EQ(shown.find("[A"), std::string::npos) << "no echo of the key";
    close(slave);
    close(master);
    close(input[1]);
}

TEST(TerminalOutput, MessagesAreConvertedForAUtf8Terminal) {
    const std::string root = makeScratchFolder();
    writeFileBytes(root + "/a.zel", buildZel({storedItem("bell\x07\x1b[2J", bytesOf("x"))}));
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slaveName = ptsname(master);

    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);
        if (slave < 0 || chdir(root.c_str()) != 0) _exit(125);
        dup2(slave, STDOUT_FILENO);
        setenv("LC_ALL", "C.UTF-8", 1);
        const std::string tool = root + "/unzel";
        const std::string archive = root + "/a.zel";
        char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>(archive.c_str()), nullptr};
        execv(UNZEL_PATH, argv);
        _exit(127);
    }
    // Read until the closing message is complete, then press a key.
    const std::string expected = "bell\\x07\\x1b[2Jを展開\r\n\r\n.\\aに展開しました。\r\n"
                                 "何かキーを押すとアプリを終了します。\r\n";
    std::string shown;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    fcntl(master, F_SETFL, O_NONBLOCK);
    while (shown.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        shown += drain(master);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(write(master, "q", 1), 1);
    int status = 0;
    const bool exited = exitedWithin(pid, &status, std::chrono::seconds(10));
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(exited);
    EXPECT_EQ(shown, expected) << "UTF-8 text, the name's control characters as escapes";
    close(master);
    removeTree(root);
}

}  // namespace
