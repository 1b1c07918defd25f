// Runs the zel binary in a scratch folder and keeps both of its outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/zel_writer.h"

struct ZelRun {
    int exitCode;     // 128 + N when signal N ended it; -1 when it had to be killed
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `zel ARGS...` in cwd with LC_ALL=C.UTF-8 (and further "NAME=value"
// settings), standard input from /dev/null, at most 60 s. A fileSizeLimit
// other than 0 caps every file it writes (RLIMIT_FSIZE, SIGXFSZ ignored); a
// memoryLimit other than 0 caps its address space (RLIMIT_AS).
ZelRun runZel(const std::vector<std::string>& args, const std::string& cwd,
              const std::vector<std::string>& environment = {}, uint64_t fileSizeLimit = 0,
              uint64_t memoryLimit = 0);

// A tree of files: relative paths ('/' separators, UTF-8) and their bytes.
struct TreeFile {
    std::string path;
    Bytes bytes;
};
void writeTree(const std::string& root, const std::vector<TreeFile>& files);

// Every regular file below root with its bytes, sorted by path.
std::vector<TreeFile> readTree(const std::string& root);

// Bytes that compress somewhat, from a seed: words from a small vocabulary.
Bytes textBytes(size_t size, uint32_t seed);
// Bytes that do not compress.
Bytes noiseBytes(size_t size, uint32_t seed);
