// Runs the zel binary in a scratch folder, and writes and reads the trees of
// files it packs and extracts.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/process.h"
#include "tests/support/zel_writer.h"

// The call of `zel ARGS...` in cwd with LC_ALL=C.UTF-8, standard input from
// /dev/null, at most 60 s; a test sets what else its run needs.
ProcessCall zelCall(const std::vector<std::string>& args, const std::string& cwd);

// Runs zelCall(args, cwd) with further "NAME=value" settings. A fileSizeLimit
// other than 0 caps every file it writes (RLIMIT_FSIZE); a
// memoryLimit other than 0 caps its address space (RLIMIT_AS).
// The address space that zel's memory tests give it: less than their
// entries, or their trees, take.
constexpr uint64_t MEMORY_LIMIT = 100u << 20;

ProcessResult runZel(const std::vector<std::string>& args, const std::string& cwd,
                     const std::vector<std::string>& environment = {},
                     uint64_t fileSizeLimit = 0, uint64_t memoryLimit = 0);

// The arguments, each followed by a space: a command line for SCOPED_TRACE.
std::string joined(const std::vector<std::string>& args);

// A tree of files: relative paths ('/' separators, UTF-8) and their bytes.
struct TreeFile {
    std::string path;
    Bytes bytes;
};
// Two files are the same when their paths and bytes are.
inline bool operator==(const TreeFile& a, const TreeFile& b) { return a.path == b.path && a.bytes == b.bytes; }
void writeTree(const std::string& root, const std::vector<TreeFile>& files);

// Every regular file below root with its bytes, sorted by path.
std::vector<TreeFile> readTree(const std::string& root);

// The archive that zel create has always written of files (in their order;
// their paths are the entry names): one-shot zlib at a 1,024-byte window
// behind a zero prefix when that is smaller, the bytes as they are
// otherwise.
Bytes createdArchive(const std::vector<TreeFile>& files, int level);

// What each record of a listing (zel list --json's records) holds in
// archive: its name's bytes, method, size and payload, in order.
std::vector<std::string> recordBytes(const Bytes& archive, const nlohmann::json& list);

// Waits until a regular file of at least bytes, named none of known,
// appears in folder (a program's output growing); false when none has
// after a minute.
bool waitForWriting(const std::string& folder, const std::set<std::string>& known, uint64_t bytes);

// A test with a scratch folder of its own (root), removed afterwards, and
// zel run there.
class ZelScratchTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    ProcessResult zel(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {}) {
        return runZel(args, root, environment);
    }
    void put(const std::string& relative, const Bytes& data) { writeTree(root, {{relative, data}}); }
    // A file's bytes, or "<missing>" when it cannot be read.
    Bytes bytes(const std::string& relative) const;
    std::string text(const std::string& relative) const;
    // What zel list --json says of the archive (the records of its object);
    // an empty array after a failed expectation when it cannot list it.
    nlohmann::json records(const std::string& archive);
    // The entry names of an archive, in its order.
    std::vector<std::string> names(const std::string& archive);

    std::string root;
};
