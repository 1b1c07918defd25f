// Scratch folders for tests: made below the system's temporary folder,
// listed, removed, and one that is also the current directory while a test
// runs.
#pragma once

#include <string>
#include <vector>

// A new empty folder below the system's temporary folder.
std::string makeScratchFolder();

// Every file below root, as paths relative to it, sorted.
std::vector<std::string> filesBelow(const std::string& root);

// Removes a folder and everything in it.
void removeTree(const std::string& path);

struct ScratchDir {
    std::string path;
    std::string previous;
};

ScratchDir enterScratchDir();
void leaveScratchDir(const ScratchDir& dir);
