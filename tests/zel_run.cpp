/*
 * Starts a child process with both outputs on pipes, drains them until end of file or a deadline,
 * and turns the wait status into one exit code. The other functions supply test data: trees of
 * files written to and read back from a folder, and byte sequences fixed by size and seed. They
 * share no state, so equal arguments give equal bytes on each run.
 */
#include "tests/zel_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "tests/support/run_tool.h"

namespace fs = std::filesystem;

ZelRun runZel(const std::vector<std::string>& args, const std::string& cwd,
              const std::vector<std::string>& environment, uint64_t fileSizeLimit,
              uint64_t memoryLimit) {
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv = {ZEL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // These point into argv's own strings, so argv must not change before execv has used them.
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    std::vector<std::string> settings = {"LC_ALL=C.UTF-8"};
    settings.insert(settings.end(), environment.begin(), environment.end());

    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        // putenv keeps the pointer itself, so settings has to live until execv. A later entry of
        // the same name replaces an earlier one, which lets the caller override LC_ALL.
        for (std::string& s : settings) putenv(s.data());
        if (fileSizeLimit != 0) {
            // An ignored signal stays ignored across execv, so a write past the limit fails with
            // EFBIG instead of ending the process.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        }
        if (memoryLimit != 0) {
            const rlimit limit{rlim_t(memoryLimit), rlim_t(memoryLimit)};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
        }
        execv(ZEL_PATH, pointers.data());
        _exit(127);
    }
    // While the parent holds a write end, read never reports end of file and the loop below would
    // run to its deadline.
    close(outPipe[1]);
    close(errPipe[1]);
    ZelRun run{-1, {}, {}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(fds, 2, int(left.count())) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe may raise only POLLHUP, so any event leads to read, whose 0 then
            // retires the pipe.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, size_t(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    int status = 0;
    if (open > 0) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    // A run cut off at the deadline keeps -1, while a SIGKILL from elsewhere gives 128 + 9 = 137.
    if (open == 0 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    // Ended by a signal: the status a shell gives (130 for SIGINT).
    if (open == 0 && WIFSIGNALED(status)) run.exitCode = 128 + WTERMSIG(status);
    return run;
}

void writeTree(const std::string& root, const std::vector<TreeFile>& files) {
    for (const TreeFile& f : files) {
        const fs::path path = fs::path(root) / f.path;
        fs::create_directories(path.parent_path());
        writeFileBytes(path.string(), f.bytes);
    }
}

std::vector<TreeFile> readTree(const std::string& root) {
    std::vector<TreeFile> files;
    for (const std::string& relative : filesBelow(root))
        files.push_back({relative, *readFileBytes(root + "/" + relative)});
    return files;
}

Bytes textBytes(size_t size, uint32_t seed) {
    static const char* const WORDS[] = {"zel ", "archive ", "entry ", "window ", "表示 ",
                                        "ソフト ", "stream ", "block ", "\n"};
    Bytes out;
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        // With seed 0, x goes from 1 to 1103527590; shifted that is 16838, and 16838 % 9 = 8 picks
        // the newline. The size may cut the last word, even inside a UTF-8 character.
        const char* w = WORDS[(x >> 16) % 9];
        while (*w != '\0' && out.size() < size) out.push_back(uint8_t(*w++));
    }
    return out;
}

Bytes noiseBytes(size_t size, uint32_t seed) {
    Bytes out(size);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 7;
    for (uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = uint8_t(x >> 24);
    }
    return out;
}
