#include "tests/windows/wine_run.h"

#include "tests/support/locales.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

// The test's own environment without locale, display and wine settings, then
// those of the call.
std::vector<std::string> wineEnvironment(const std::string& locale) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LC_", 0) == 0 || entry.rfind("LANG", 0) == 0 ||
            entry.rfind("LOCPATH=", 0) == 0 ||
            entry.rfind("WINE", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
            entry.rfind("WAYLAND_DISPLAY=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    // A locale the system lacks is made for the tests, as ja_JP.UTF-8 often
    // is on a fresh machine: wine takes its ANSI code page from it.
    const size_t dot = locale.find('.');
    const std::string charmap = dot == std::string::npos ? "" : locale.substr(dot + 1);
    const auto settings = localeEnvironment(locale, locale.substr(0, dot),
                                            charmap == "SJIS" ? "SHIFT_JIS" : charmap);
    if (!settings) throw std::runtime_error("locale " + locale + " cannot be had");
    for (const std::string& setting : *settings) env.push_back(setting);
    env.push_back("LC_ALL=" + locale);
    env.push_back(std::string("WINEPREFIX=") + UNZEL_WINE_PREFIX);
    env.push_back("WINEDEBUG=-all");
    // No prompt to install wine's .NET and HTML engines.
    env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
    return env;
}

// In the child: replaces the process by wine running the call.
[[noreturn]] void execWine(const WineCall& call) {
    if (chdir(call.cwd.c_str()) != 0) _exit(126);
    std::vector<std::string> env = wineEnvironment(call.locale);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = call.args;
    args.insert(args.begin(), UNZEL_WINE);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execve(UNZEL_WINE, argv.data(), envp.data());
    _exit(127);
}

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

}  // namespace

ToolRun runWine(const WineCall& call) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execWine(call);
    }
    close(pipeFds[1]);
    ToolRun run{-1, {}};
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (;;) {
        const int left = millisecondsUntil(deadline);
        pollfd p{pipeFds[0], POLLIN, 0};
        if (left == 0 || poll(&p, 1, left) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.output.append(buffer, size_t(n));
    }
    close(pipeFds[0]);
    int exitCode = -1;
    if (!exitsWithin(pid, millisecondsUntil(deadline), &exitCode)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return run;
    }
    run.exitCode = exitCode;
    return run;
}

TerminalRun startWineOnTerminal(const WineCall& call, StandardInput inputKind, bool captureOutput) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("pseudo-terminal");
    const std::string slaveName = ptsname(master);
    const bool pipeInput = inputKind == INPUT_PIPE;
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    if ((pipeInput && pipe(input) != 0) || (captureOutput && pipe(output) != 0))
        throw std::runtime_error("pipe");

    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
        if (slave < 0) _exit(125);
        dup2(pipeInput ? input[0] : slave, STDIN_FILENO);
        dup2(captureOutput ? output[1] : slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        close(master);
        if (pipeInput) {
            close(input[0]);
            close(input[1]);
        }
        if (captureOutput) {
            close(output[0]);
            close(output[1]);
        }
        execWine(call);
    }
    if (pipeInput) close(input[0]);
    if (captureOutput) close(output[1]);
    fcntl(master, F_SETFL, O_NONBLOCK);
    if (captureOutput) fcntl(output[0], F_SETFL, O_NONBLOCK);
    return TerminalRun{pid, master, input[1], output[0]};
}

bool readUntil(int fd, const std::string& marker, std::string* text, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (text->find(marker) != std::string::npos) return true;
        const int left = millisecondsUntil(deadline);
        if (left == 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) text->append(buffer, size_t(n));
        else if (n == 0 || errno != EAGAIN) return text->find(marker) != std::string::npos;
    }
}

bool exitsWithin(pid_t pid, int milliseconds, int* exitCode) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        if (millisecondsUntil(deadline) == 0) return false;
        usleep(10000);
    }
}

void finishTerminalRun(const TerminalRun& run) {
    int exitCode = 0;
    if (!exitsWithin(run.pid, 0, &exitCode)) {
        kill(run.pid, SIGKILL);
        waitpid(run.pid, nullptr, 0);
    }
    if (run.master >= 0) close(run.master);
    if (run.input >= 0) close(run.input);
    if (run.output >= 0) close(run.output);
}

std::string withoutTerminalControls(const std::string& shown) {
    std::string text;
    for (size_t i = 0; i < shown.size(); ++i) {
        const char c = shown[i];
        if (c == '\x1b' && i + 1 < shown.size() && shown[i + 1] == '[') {
            // A control sequence: parameters, then one final byte.
            i += 2;
            while (i < shown.size() && !(shown[i] >= 0x40 && shown[i] <= 0x7E)) ++i;
            continue;
        }
        if (c == '\x1b' && i + 1 < shown.size() && shown[i + 1] == ']') {
            // An operating-system command, up to BEL or ST.
            i += 2;
            while (i < shown.size() && shown[i] != '\x07' &&
                   !(shown[i] == '\x1b' && i + 1 < shown.size() && shown[i + 1] == '\\'))
                ++i;
            if (i < shown.size() && shown[i] == '\x1b') ++i;
            continue;
        }
        if (c == '\r') continue;
        text += c;
    }
    return text;
}

std::string windowsPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

void clearPrefixDeviceLinks() {
    std::error_code ignored;
    const std::filesystem::path devices = std::filesystem::path(UNZEL_WINE_PREFIX) / "dosdevices";
    for (const auto& link : std::filesystem::directory_iterator(devices, ignored)) {
        std::string name = link.path().filename().string();
        for (char& c : name) c = char(std::tolower(uint8_t(c)));
        if (name.rfind("com", 0) == 0 || name.rfind("lpt", 0) == 0 || name == "aux" || name == "prn")
            std::filesystem::remove(link.path(), ignored);
    }
}
