#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "tests/support/scratch.h"
#include "tests/support/zel_writer.h"

extern char** environ;

namespace {

// How long a wait sleeps at most before it looks again whether the program
// has ended. Its end shows on no descriptor that can be relied on: the
// processes it starts (wine's own, under wine) may hold its outputs and its
// terminal open long after.
constexpr int32_t EXIT_CHECK_MILLISECONDS = 10;
// How long a terminal stays quiet before its last output is taken as read.
constexpr int32_t TERMINAL_QUIET_MILLISECONDS = 50;

std::string nameOf(const std::string& setting) { return setting.substr(0, setting.find('=')); }

bool isUnset(const std::string& name, const std::vector<std::string>& unset) {
    for (const std::string& u : unset) {
        const bool prefix = !u.empty() && u.back() == '*';
        if (prefix ? name.compare(0, u.size() - 1, u, 0, u.size() - 1) == 0 : name == u)
            return true;
    }
    return false;
}

// The test's environment without the unset names, then the settings, each
// replacing an earlier one of its name.
std::vector<std::string> environmentOf(const ProcessCall& call) {
    std::vector<std::string> unset = call.unset;
    std::vector<std::string> settings;
    if (!call.wineLoader.empty()) {
        unset.insert(unset.end(), {"WINE*", "DISPLAY", "WAYLAND_DISPLAY"});
        settings = {"WINEPREFIX=" + call.winePrefix, "WINEDEBUG=-all",
                    "WINEDLLOVERRIDES=mscoree,mshtml="};
    }
    settings.insert(settings.end(), call.environment.begin(), call.environment.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (!isUnset(nameOf(*e), unset)) env.push_back(*e);
    for (const std::string& setting : settings) {
        const std::string name = nameOf(setting);
        std::erase_if(env, [&name](const std::string& e) { return nameOf(e) == name; });
        env.push_back(setting);
    }
    return env;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

void makePipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
}

void closeDescriptor(int32_t* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

void noteEnd(ProcessRun* run, int status) {
    run->ended = true;
    run->result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run->result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void checkEnd(ProcessRun* run) {
    int status = 0;
    if (!run->ended && waitpid(run->pid, &status, WNOHANG) == run->pid) noteEnd(run, status);
}

void killRun(ProcessRun* run) {
    if (run->ended) return;
    kill(run->pid, SIGKILL);
    int status = 0;
    waitpid(run->pid, &status, 0);
    noteEnd(run, status);
}

// Reads all that fd has now into text; closes it at its end (for the
// terminal: once no one holds its other side).
void readAvailable(int32_t* fd, std::string* text) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(*fd, buffer, sizeof buffer);
        if (n > 0) {
            text->append(buffer, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        closeDescriptor(fd);
        return;
    }
}

// Waits up to milliseconds for output and reads what has come.
void readOutput(ProcessRun* run, int32_t milliseconds) {
    int32_t* fds[3] = {&run->terminal, &run->output, &run->errors};
    std::string* texts[3] = {&run->result.shown, &run->result.out, &run->result.err};
    pollfd polled[3];
    int32_t which[3];
    nfds_t count = 0;
    for (int32_t i = 0; i < 3; ++i)
        if (*fds[i] >= 0) {
            polled[count] = {*fds[i], POLLIN, 0};
            which[count++] = i;
        }
    if (poll(polled, count, milliseconds) <= 0) return;
    for (nfds_t k = 0; k < count; ++k)
        if (polled[k].revents != 0) readAvailable(fds[which[k]], texts[which[k]]);
}

int32_t millisecondsUntil(int64_t when) {
    return int32_t(std::clamp<int64_t>(when - steadyMilliseconds(), 0, INT32_MAX));
}

// Reads output until the program has ended, or until the time given; kills
// it then.
void collect(ProcessRun* run, int64_t until) {
    for (;;) {
        checkEnd(run);
        if (run->ended) return;
        const int32_t left = millisecondsUntil(until);
        if (left == 0) {
            run->result.timedOut = true;
            killRun(run);
            return;
        }
        readOutput(run, std::min(left, EXIT_CHECK_MILLISECONDS));
    }
}

// Takes what is left and closes the descriptors. All that the program wrote
// to its pipes is in them once it has ended; what comes later comes from
// processes it left behind and is not kept. What it wrote to the terminal
// reaches the other side a moment later, so that is read until the terminal
// stays quiet (or no one holds it any more).
ProcessResult closeRun(ProcessRun* run) {
    readOutput(run, 0);
    while (run->terminal >= 0) {
        pollfd p{run->terminal, POLLIN, 0};
        if (poll(&p, 1, TERMINAL_QUIET_MILLISECONDS) <= 0) break;
        readAvailable(&run->terminal, &run->result.shown);
    }
    closeDescriptor(&run->terminal);
    closeDescriptor(&run->output);
    closeDescriptor(&run->errors);
    return run->result;
}

}  // namespace

int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ProcessRun startProcess(const ProcessCall& call) {
    if (call.inputBytes.size() > INPUT_BYTES_LIMIT)
        throw std::invalid_argument("inputBytes too long");
    if (call.input == INPUT_TERMINAL && !call.terminal) throw std::invalid_argument("no terminal");
    std::vector<std::string> args = call.argv;
    if (!call.wineLoader.empty()) args.insert(args.begin(), call.wineLoader);
    std::vector<char*> argv = pointersTo(args);
    std::vector<std::string> env = environmentOf(call);
    std::vector<char*> envp = pointersTo(env);
    const std::string& program = call.wineLoader.empty() ? call.program : call.wineLoader;

    ProcessRun run{-1, -1, -1, -1, "", steadyMilliseconds() + int64_t(call.timeoutSeconds) * 1000,
                   false, {}};
    if (call.terminal) {
        run.terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (run.terminal < 0 || grantpt(run.terminal) != 0 || unlockpt(run.terminal) != 0)
            throw std::runtime_error("pseudo-terminal");
        run.terminalName = ptsname(run.terminal);
    }
    // Given input is in its pipe before the program starts, and the pipe is
    // closed behind it.
    int input[2] = {-1, -1};
    if (call.input == INPUT_BYTES) {
        makePipe(input);
        if (write(input[1], call.inputBytes.data(), call.inputBytes.size()) !=
            ssize_t(call.inputBytes.size()))
            throw std::runtime_error("standard input");
        closeDescriptor(&input[1]);
    }
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    if (!(call.terminal && call.outputOnTerminal)) makePipe(output);
    if (!(call.terminal && call.errorsOnTerminal)) makePipe(errors);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        // Every descriptor opened above closes on exec but those placed here.
        setsid();
        int slave = -1;
        if (call.terminal) {
            slave = open(run.terminalName.c_str(), O_RDWR | O_CLOEXEC);  // the controlling terminal
            if (slave < 0) _exit(125);
        }
        const int in = call.input == INPUT_BYTES      ? input[0]
                       : call.input == INPUT_TERMINAL ? slave
                                                      : open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (dup2(in, STDIN_FILENO) < 0 ||
            dup2(output[1] >= 0 ? output[1] : slave, STDOUT_FILENO) < 0 ||
            dup2(errors[1] >= 0 ? errors[1] : slave, STDERR_FILENO) < 0)
            _exit(125);
        if (!call.cwd.empty() && chdir(call.cwd.c_str()) != 0) _exit(126);
        signal(SIGXFSZ, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        if (call.fileSizeLimit != 0) {
            const rlimit limit{rlim_t(call.fileSizeLimit), rlim_t(call.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        }
        if (call.memoryLimit != 0) {
            const rlimit limit{rlim_t(call.memoryLimit), rlim_t(call.memoryLimit)};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
        }
        // The program starts with its three standard streams below the
        // limit, nothing that the test itself inherited beside them.
        if (call.descriptorLimit != 0) {
            rlimit had{};
            getrlimit(RLIMIT_NOFILE, &had);
            if (close_range(3, ~0u, 0) != 0)
                for (rlim_t fd = 3; fd < had.rlim_cur && fd < (rlim_t(1) << 20); ++fd) close(int(fd));
            const rlimit limit{rlim_t(call.descriptorLimit), rlim_t(call.descriptorLimit)};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    run.pid = pid;
    closeDescriptor(&input[0]);
    closeDescriptor(&output[1]);
    closeDescriptor(&errors[1]);
    run.output = output[0];
    run.errors = errors[0];
    for (const int fd : {run.terminal, run.output, run.errors})
        if (fd >= 0) fcntl(fd, F_SETFL, O_NONBLOCK);
    return run;
}

bool waitForText(ProcessRun* run, ProcessStream stream, const std::string& text,
                 int32_t milliseconds) {
    const int32_t* fd = stream == STREAM_OUT   ? &run->output
                        : stream == STREAM_ERR ? &run->errors
                                               : &run->terminal;
    const std::string* got = stream == STREAM_OUT   ? &run->result.out
                             : stream == STREAM_ERR ? &run->result.err
                                                    : &run->result.shown;
    const int64_t until = steadyMilliseconds() + milliseconds;
    for (;;) {
        if (got->find(text) != std::string::npos) return true;
        const int32_t left = millisecondsUntil(until);
        if (left == 0 || *fd < 0) return false;
        readOutput(run, left);
    }
}

bool exitsWithin(ProcessRun* run, int32_t milliseconds) {
    const int64_t until = steadyMilliseconds() + milliseconds;
    for (;;) {
        checkEnd(run);
        if (run->ended) return true;
        const int32_t left = millisecondsUntil(until);
        if (left == 0) return false;
        readOutput(run, std::min(left, EXIT_CHECK_MILLISECONDS));
    }
}

bool typeKeys(ProcessRun* run, const std::string& keys) {
    size_t done = 0;
    while (done < keys.size()) {
        if (run->terminal < 0) return false;
        const ssize_t n = write(run->terminal, keys.data() + done, keys.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{run->terminal, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0) return false;
        } else {
            return false;
        }
    }
    return true;
}

ProcessResult finishProcess(ProcessRun* run) {
    collect(run, run->deadline);
    return closeRun(run);
}

ProcessResult stopProcess(ProcessRun* run) {
    checkEnd(run);
    killRun(run);
    return closeRun(run);
}

// A program that waits for a key prints its last line and then turns the
// terminal's line editing and echo off; a key typed in between would be
// echoed into what the terminal shows. Waits a little for the switch; a
// program that never makes it gets the keys all the same.
static void awaitKeyWait(const ProcessRun& run) {
    constexpr int32_t LONGEST_WAIT_MS = 3000;
    constexpr int32_t STEP_MS = 5;
    for (int32_t waited = 0; waited < LONGEST_WAIT_MS; waited += STEP_MS) {
        termios now;
        if (tcgetattr(run.terminal, &now) != 0 || (now.c_lflag & ICANON) == 0) return;
        usleep(STEP_MS * 1000);
    }
}

ProcessResult runProcess(const ProcessCall& call) {
    ProcessRun run = startProcess(call);
    if (call.terminal && !call.typed.empty() &&
        (call.typeAfter.empty() ||
         waitForText(&run, STREAM_TERMINAL, call.typeAfter, millisecondsUntil(run.deadline)))) {
        awaitKeyWait(run);
        typeKeys(&run, call.typed);
    }
    return finishProcess(&run);
}

bool straceInstalled() { return access(STRACE_PATH, X_OK) == 0; }

namespace {

// The call's program run by strace with strace's options before it.
ProcessCall underStrace(const ProcessCall& call, const std::vector<std::string>& options) {
    ProcessCall traced = call;
    traced.program = STRACE_PATH;
    traced.argv = {STRACE_PATH};
    traced.argv.insert(traced.argv.end(), options.begin(), options.end());
    traced.argv.push_back(call.program);
    if (!call.argv.empty()) traced.argv.insert(traced.argv.end(), call.argv.begin() + 1, call.argv.end());
    traced.environment.insert(traced.environment.begin(), "ASAN_OPTIONS=detect_leaks=0");
    return traced;
}

}  // namespace

ProcessResult runSignalledAt(const ProcessCall& call, const std::string& systemCall, uint32_t n,
                             const std::string& signal) {
    if (!straceInstalled()) return {};
    return runProcess(underStrace(
        call, {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + systemCall, "-e",
               "inject=" + systemCall + ":signal=" + signal + ":when=" + std::to_string(n)}));
}

TracedRun runTraced(const ProcessCall& call, const std::string& calls, const std::string& logs) {
    if (!straceInstalled()) return {};
    std::filesystem::create_directories(logs);
    TracedRun run{runProcess(underStrace(call, {"-f", "-ff", "-qq", "-o", logs + "/trace", "-e",
                                                "trace=" + calls})),
                  {}};
    for (const std::string& name : filesBelow(logs)) run.log += fileText(logs + "/" + name) + "\n";
    removeTree(logs);
    return run;
}
