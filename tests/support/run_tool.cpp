/*
 * Runs a program in a child process, gathers its standard output through a pipe and reports its
 * exit code; further helpers make, list and remove temporary folders. The two shorter runTool
 * overloads only fill in a RunOptions and hand over to the third, which does the work. One
 * deadline covers both reading the output and waiting for the exit, so a program still alive at
 * that point is killed and the run keeps the exit code -1.
 */
#include "tests/support/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <stdexcept>

ToolRun runTool(const std::string& program, const std::vector<std::string>& argv,
                const std::string& cwd) {
    return runTool(program, argv, cwd, RunOptions{});
}

ToolRun runTool(const std::string& program, const std::vector<std::string>& argv,
                const std::string& cwd, const std::vector<std::string>& environment) {
    RunOptions options;
    options.environment = environment;
    return runTool(program, argv, cwd, options);
}

ToolRun runTool(const std::string& program, const std::vector<std::string>& argv,
                const std::string& cwd, const RunOptions& options) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        // putenv keeps the pointer instead of copying the string; the strings in the child's
        // memory last until execv.
        for (const std::string& setting : options.environment)
            putenv(const_cast<char*>(setting.c_str()));
        if (options.fileSizeLimit != 0) {
            // Writes past the limit then fail with EFBIG instead of killing.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(program.c_str(), args.data());
        _exit(127);
    }
    // The parent's copy of the write end has to go, or read would not report end of file once the
    // program has exited.
    close(pipeFds[1]);

    ToolRun run{-1, {}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A negative timeout would make poll wait without limit, so the loop ends before one can
        // be passed.
        if (left.count() <= 0) break;
        pollfd p{pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.output.append(buffer, size_t(n));
    }
    close(pipeFds[0]);
    int status = 0;
    // The output can end before the program does, so its exit is polled for every 5 ms, up to the
    // same deadline.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return run;
        }
        usleep(5000);
    }
    // Death by a signal is no exit, so the -1 set above stays.
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

std::string makeScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "unzel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return pattern;
}

std::vector<std::string> filesBelow(const std::string& root) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.push_back(std::filesystem::relative(e.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

void removeTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
