// Runs the real unzel binary the way a user would, in a scratch folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ToolRun {
    int exitCode;        // -1 when it did not exit on its own
    std::string output;  // everything it wrote to standard output
};

// Starts program with the given argument vector (argument 0 included, chosen
// freely) in folder cwd, in a new session without a controlling terminal and
// with standard input from /dev/null, and waits for it (at most 30 s).
ToolRun runTool(const std::string& program, const std::vector<std::string>& argv,
                const std::string& cwd);

// The same with further environment settings ("NAME=value") for the program.
ToolRun runTool(const std::string& program, const std::vector<std::string>& argv,
                const std::string& cwd, const std::vector<std::string>& environment);

// What else a run may be given.
struct RunOptions {
    std::vector<std::string> environment;  // further "NAME=value" settings
    int timeoutSeconds = 30;               // the program is killed after this
    uint64_t fileSizeLimit = 0;            // RLIMIT_FSIZE in bytes, SIGXFSZ ignored; 0: none
};

ToolRun runTool(const std::string& program, const std::vector<std::string>& argv,
                const std::string& cwd, const RunOptions& options);

// A new empty folder below the system's temporary folder.
std::string makeScratchFolder();

// Every file below root, as paths relative to it, sorted.
std::vector<std::string> filesBelow(const std::string& root);

// Removes a folder and everything in it.
void removeTree(const std::string& path);
