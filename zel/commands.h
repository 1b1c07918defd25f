// zel: lists, tests, extracts and packs zel archives with no arena limits.
// It shares the format records, the name rule, the decoder and the platform
// layer with unzel. These are its subcommands, for the command line and for
// tests and benchmarks that call them directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/extract_options.h"
#include "core/packing.h"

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
    bool sums;     // each record's SHA-256 and CRC-32 (decoded on the workers)
    bool verbose;  // the table's prefix and sums columns
    uint32_t jobs; // workers for the sums: 0 for one per processor
};
int runList(const ListOptions& options);

// jobs: the workers, 0 for one per processor; verbose: a line for every
// record, OK ones too (else for those that fail).
int runTest(const std::string& archive, uint32_t jobs, bool verbose);

// One line per record of each archive, "SHA256  NAME" as sha256sum writes
// it; jobs as for test.
int runSum(const std::vector<std::string>& archives, uint32_t jobs);

int runExtract(const ExtractOptions& options);

struct PackOptions {
    std::string archive;     // OUTPUT of create, ARCHIVE of update
    int32_t level;           // 0 stores everything
    std::string baseDir;     // names are relative to it; empty: the current directory
    std::vector<std::string> paths;
    bool dereference;        // symbolic links are followed, not passed over
    bool force;              // create replaces a file that is no archive; update adds a
                             // PATH beside the record it names
    uint32_t jobs;           // workers: 0 for one per processor
    bool verbose;            // a line per record added or replaced
    bool dryRun;             // say what would be done, write nothing
    std::vector<std::string> excludes;  // patterns of files and folders left out
    std::string like;        // create: the archive whose order and payloads to follow
    bool noUnzelWarnings;    // nothing said of what unzel could not extract
};
int runCreate(const PackOptions& options);
int runUpdate(const PackOptions& options);

// Removes the records that the NAMEs select, as extract's NAMEs select
// them; every other record is copied as it is.
struct DeleteOptions {
    std::string archive;
    std::vector<std::string> names;
    bool verbose;  // a line per record deleted
    bool dryRun;   // say what would be done, write nothing
};
int runDelete(const DeleteOptions& options);

// Renames the one record that oldName names to newName, its payload as it
// is.
struct RenameOptions {
    std::string archive;
    std::string oldName;
    std::string newName;
    bool verbose;
    bool dryRun;
    bool unzelWarnings;  // warn of a new name that unzel refuses
};
int runRename(const RenameOptions& options);

// What differs between two archives or folders (a folder read as create
// reads it): a line per name, "M", "D" or "A", and "=" with verbose.
struct DiffOptions {
    std::string oldPath;
    std::string newPath;
    bool verbose;
    bool json;       // one JSON document
    bool payloads;   // compare what is stored: method, sizes, payload and prefix, order
    std::vector<std::string> excludes;  // a folder's files and folders left out
    std::vector<std::string> paths;     // a folder's PATHs, from -T (none: ".")
    uint32_t jobs;
};
int runDiff(const DiffOptions& options);
