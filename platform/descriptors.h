// How many more files and folders the process may hold open at once, so
// that a program can fit its threads' work to it rather than fail midway.
// On POSIX that is the limit of open descriptors (RLIMIT_NOFILE, as
// `ulimit -n` sets it) less the descriptors open now. On Windows a process
// may hold some 16 million handles, far beyond what the program's own
// handle pools (platform/files.h, platform/folders.h) let it open: there
// the room is all that is asked for.
#pragma once

#include <cstdint>

// Listing a folder (listFolder) holds one more descriptor beside the
// folder's own while it runs: a copy of it on POSIX, the search on Windows.
constexpr uint32_t FOLDER_LISTING_DESCRIPTORS = 1;

struct DescriptorRoom {
    uint64_t limit;  // the most the process may hold open at once; 0 for none
    uint32_t free;   // how many more it may open now, counted up to those asked for
};

// The room now, free counted up to wanted at most.
DescriptorRoom descriptorRoom(uint32_t wanted);
