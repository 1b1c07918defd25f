// zel: lists, tests, extracts and packs zel archives with no arena limits.
// It shares the format records, the name rule, the decoder and the platform
// layer with unzel. These are its subcommands, for the command line and for
// tests and benchmarks that call them directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Exit codes.
constexpr int EXIT_ALL_DONE = 0;
constexpr int EXIT_RECORDS_FAILED = 1;
constexpr int EXIT_ARCHIVE_OR_USAGE = 2;

// Subcommands. Each returns its exit code.
struct ListOptions {
    std::string archive;
    // The archive's object in list's JSON array, up to its closing brace (a
    // caller prints the array's brackets and the commas between objects);
    // an archive that cannot be read is an object with its error.
    bool json;
    bool null;  // each record's name as extract writes it, NUL-terminated
};
int runList(const ListOptions& options);

// jobs: the workers, 0 for one per processor; verbose: a line for every
// record, OK ones too (else for those that fail).
int runTest(const std::string& archive, uint32_t jobs, bool verbose);

struct ExtractOptions {
    std::string archive;
    std::string outputDir;  // empty: the archive's base name
    bool keepExisting;
    bool verbose;
    bool rawNames;
    std::vector<std::string> names;
    uint32_t jobs;          // workers: 0 for one per processor
    bool toStdout;          // the entries' bytes to standard output, one after the other
    bool dryRun;            // say what would be extracted, write nothing
    std::vector<std::string> excludes;  // patterns of records left out
};
int runExtract(const ExtractOptions& options);

struct PackOptions {
    std::string archive;     // OUTPUT of create, ARCHIVE of update
    int32_t level;           // 0 stores everything
    std::string baseDir;     // names are relative to it; empty: the current directory
    std::vector<std::string> paths;
    bool dereference;        // symbolic links are followed, not passed over
    bool force;              // create replaces a file that is no archive
    uint32_t jobs;           // workers: 0 for one per processor
    bool verbose;            // a line per record added or replaced
    bool dryRun;             // say what would be done, write nothing
    std::vector<std::string> excludes;  // patterns of files and folders left out
    bool noUnzelWarnings;    // nothing said of what unzel could not extract
};
int runCreate(const PackOptions& options);
int runUpdate(const PackOptions& options);
// In create and update a worker's compressed bytes wait in a buffer of this
// size for their turn.
constexpr uint32_t PACKED_BUFFER_SIZE = 1024 * 1024;
