// What zel extract is asked to do, for the command line and the library
// alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
