// Starts the Windows build of the tool under wine, in a prefix of its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/run_tool.h"

struct WineCall {
    std::vector<std::string> args;        // what follows the wine loader: program, arguments
    std::string cwd;                      // the Unix folder it starts in
    std::string locale = "ja_JP.UTF-8";   // gives wine its ANSI code page (932 here)
};

// Runs the call in a new session without a controlling terminal, standard
// input from /dev/null and standard output captured, and waits (at most 60 s).
ToolRun runWine(const WineCall& call);

// A call started on a new pseudo-terminal, its controlling terminal, so that
// wine gives it a console. Wine's console takes its keys from the terminal
// only when that is standard input too; with INPUT_PIPE standard input is a
// pipe of its own and the console gets no keys. Standard output is the
// terminal unless captureOutput is set, then it is a pipe.
enum StandardInput { INPUT_TERMINAL, INPUT_PIPE };
struct TerminalRun {
    pid_t pid;
    int master;  // the terminal's other side: what it shows, where keys go
    int input;   // writing end of standard input with INPUT_PIPE, else -1
    int output;  // reading end of standard output when captured, else -1
};
TerminalRun startWineOnTerminal(const WineCall& call, StandardInput input, bool captureOutput);

// Appends what fd has to offer to text until it holds marker or the time is
// up (seconds); true when marker arrived.
bool readUntil(int fd, const std::string& marker, std::string* text, int seconds);

// Waits up to milliseconds for the process to end; true with its exit code
// when it did.
bool exitsWithin(pid_t pid, int milliseconds, int* exitCode);

// Ends a run that is still going and closes its descriptors.
void finishTerminalRun(const TerminalRun& run);

// What a wine console shows, without its escape sequences and carriage returns.
std::string withoutTerminalControls(const std::string& shown);

// The Windows form of a Unix path under wine, where drive Z: is the root.
std::string windowsPath(const std::string& unixPath);

// Removes the prefix's links to the host's serial and parallel ports (com*,
// lpt*, aux, prn), so that no device-name test can ever reach a real device.
void clearPrefixDeviceLinks();
