// Starts the Windows build of the tools under wine, in a prefix of its own,
// through the tests' process runner.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"

struct WineCall {
    std::vector<std::string> args;        // what follows the wine loader: program, arguments
    std::string cwd;                      // the Unix folder it starts in
    std::string locale = "ja_JP.UTF-8";   // gives wine its ANSI code page (932 here)
};

// The process that runs the call through the wine loader in the tests'
// prefix, with the locale and nothing of the test's own locale settings: in a
// new session without a controlling terminal, standard input from /dev/null,
// both outputs captured, at most 60 s. A test that needs a console puts it
// on a terminal.
ProcessCall wineProcess(const WineCall& call);

// Runs the call to its end.
ProcessResult runWine(const WineCall& call);

// What a wine console shows, without its escape sequences and carriage returns.
std::string withoutTerminalControls(const std::string& shown);

// The Windows form of a Unix path under wine, where drive Z: is the root.
std::string windowsPath(const std::string& unixPath);

// Removes the prefix's links to the host's serial and parallel ports (com*,
// lpt*, aux, prn), so that no device-name test can ever reach a real device.
void clearPrefixDeviceLinks();
