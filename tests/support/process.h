// Starts the programs under test (unzel, zel, and their Windows builds
// through the wine loader) the way a user would, and keeps what they do:
// the one process runner of every test that runs a program. A run is
// described by a ProcessCall; runProcess does it whole, startProcess and the
// functions after it let a test act while the program runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where standard input comes from.
enum ProcessInput : uint8_t {
    INPUT_NULL,      // /dev/null
    INPUT_BYTES,     // a pipe holding inputBytes, closed behind them
    INPUT_TERMINAL,  // the pseudo-terminal (terminal must be set)
};

// The most inputBytes may hold: they are written into the pipe before the
// program reads any, so they must fit its buffer.
constexpr uint32_t INPUT_BYTES_LIMIT = 65536;

// Every field has a default, so that a call names only what it sets:
// runProcess({.program = P, .argv = {"p", "x"}, .cwd = folder}).
struct ProcessCall {
    std::string program = {};            // the file to execute; not used under wine
    std::vector<std::string> argv = {};  // argument 0 first, chosen freely
    std::string cwd = {};                // the folder it starts in; empty: the test's own
    // "NAME=value" settings over the test's own environment; a later one wins.
    std::vector<std::string> environment = {};
    // Names taken out of the test's environment; "NAME*" takes every name
    // that starts with NAME.
    std::vector<std::string> unset = {};
    ProcessInput input = INPUT_NULL;
    std::string inputBytes = {};  // with INPUT_BYTES
    int32_t timeoutSeconds = 30;  // the program is killed after this
    // RLIMIT_FSIZE in bytes; 0: none. The program starts with SIGXFSZ and
    // SIGPIPE at their default actions, whatever the test's own are, so that
    // a write past the limit or to a closed pipe does what the program makes
    // of it.
    uint64_t fileSizeLimit = 0;
    uint64_t memoryLimit = 0;     // RLIMIT_AS in bytes; 0: none
    // RLIMIT_NOFILE (ulimit -n): descriptors open at once, the program
    // starting with its standard streams alone; 0: none, and the
    // descriptors it inherits as they are.
    uint64_t descriptorLimit = 0;

    // Without a terminal the program runs in a new session that has no
    // controlling terminal. With one, a new pseudo-terminal is its
    // controlling terminal; standard output and standard error stay captured
    // unless they are put on the terminal.
    bool terminal = false;
    bool outputOnTerminal = false;
    bool errorsOnTerminal = false;
    std::string typed = {};      // runProcess types these into the terminal ...
    std::string typeAfter = {};  // ... once it has shown this text (empty: at once)

    // When wineLoader is set, the run is this loader with argv after its
    // own name: argv[0] names the Windows program (a Windows path, or a name
    // wine finds), and the loader gives it as the program's argument 0. The
    // run gets WINEPREFIX=winePrefix, no wine debug output, no prompt to
    // install wine's .NET and HTML engines, no display, and none of the
    // test's own WINE* settings.
    std::string wineLoader = {};
    std::string winePrefix = {};
};

struct ProcessResult {
    int32_t exitCode = -1;  // -1 when it did not exit on its own
    int32_t signal = 0;     // the signal that ended it, 0 when none did
    bool timedOut = false;  // killed because its time was up
    std::string out;        // standard output, when captured
    std::string err;        // standard error, when captured
    std::string shown;      // what the terminal showed
};

// Runs the call to its end: types the typed bytes when due, keeps its output,
// kills the program when its time is up.
ProcessResult runProcess(const ProcessCall& call);

// A started program. result fills as its output is read and when it ends.
struct ProcessRun {
    int32_t pid;
    int32_t terminal;          // the terminal's master side (keys in, what it shows out), or -1
    int32_t output;            // standard output while captured and open, or -1
    int32_t errors;            // standard error likewise
    std::string terminalName;  // the terminal's device, for a test that looks at its settings
    int64_t deadline;          // when its time is up, in steadyMilliseconds()
    bool ended;                // result holds how it ended
    ProcessResult result;
};

enum ProcessStream : uint8_t { STREAM_OUT, STREAM_ERR, STREAM_TERMINAL };

ProcessRun startProcess(const ProcessCall& call);

// Reads output until the stream's text holds text or the time is up; true
// when it does.
bool waitForText(ProcessRun* run, ProcessStream stream, const std::string& text,
                 int32_t milliseconds);

// Reads output while waiting up to milliseconds for the program to end;
// true when it has ended (now or before).
bool exitsWithin(ProcessRun* run, int32_t milliseconds);

// Writes keys into the terminal; true when all of them went in.
bool typeKeys(ProcessRun* run, const std::string& keys);

// Reads output until the program has ended, killing it when its time is up;
// then takes what it left in its outputs and closes the run's descriptors.
ProcessResult finishProcess(ProcessRun* run);

// Kills the program if it is still running, takes what output is left and
// closes the run's descriptors.
ProcessResult stopProcess(ProcessRun* run);

// The strace that runTraced runs.
constexpr char STRACE_PATH[] = "/usr/bin/strace";

// Whether STRACE_PATH can be run; each test that needs it says what its
// absence means.
bool straceInstalled();

struct TracedRun {
    ProcessResult result;  // how strace ended: as the program did
    std::string log;       // the text of every log, each followed by a line break
};

// Runs the call's program under `strace -f -ff -qq -o LOGS/trace -e
// trace=CALLS` with the call's arguments after argument 0 (strace starts
// the program by its path, which is then its argument 0), and with
// LeakSanitizer off, since it cannot run under ptrace. Every process and
// thread gets a log of its own, so that no call's line is cut by another
// thread's; the logs are read in the order of their names. The folder logs
// is made for them and removed afterwards. Without strace nothing runs and
// the log is empty.
TracedRun runTraced(const ProcessCall& call, const std::string& calls, const std::string& logs);

// Runs the call's program under strace as runTraced does, but logs nothing
// and sends the program signal (a name: "KILL", "TERM") as it enters its
// n-th call of systemCall (1 for the first; counted over its threads). A
// killed program never makes that call. Without strace nothing runs: the
// result is a default one, as if the program had not exited.
ProcessResult runSignalledAt(const ProcessCall& call, const std::string& systemCall, uint32_t n,
                             const std::string& signal);

// The steady clock in milliseconds.
int64_t steadyMilliseconds();
