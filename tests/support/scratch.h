// Scratch folders for tests: made below the system's temporary folder,
// listed, removed, and one that is also the current directory while a test
// runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A new empty folder below the system's temporary folder.
std::string makeScratchFolder();

// Every file below root, as paths relative to it, sorted.
std::vector<std::string> filesBelow(const std::string& root);

// What tells a file left as it was from one written again or replaced: its
// inode, its modification time and its count of names, links not followed.
struct FileIdentity {
    uint64_t inode;
    int64_t modifiedSeconds;
    uint64_t links;
};
FileIdentity identityOf(const std::string& path);

// A time long past (2001-01-01) that ageFile gives a file (links not
// followed), so that any write to it shows.
constexpr int64_t OLD_FILE_TIME = 978307200;
bool ageFile(const std::string& path);

// Removes a folder and everything in it.
void removeTree(const std::string& path);

struct ScratchDir {
    std::string path;
    std::string previous;
};

ScratchDir enterScratchDir();
void leaveScratchDir(const ScratchDir& dir);
