// Which file a name leads to: two names that lead to one file have one
// identity (device and inode on POSIX, volume serial and file index on
// Windows), so that a program can tell its own output among its inputs
// whatever path reaches it.
#pragma once

#include <cstdint>

#include "platform/files.h"

struct FileIdentity {
    uint64_t device;
    uint64_t file;
};

inline bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.file == b.file;
}

// The identity of an open file.
bool identityOfFile(FileHandle* file, FileIdentity* identity);

// The identity of what path leads to, links followed; false when it leads
// nowhere.
bool identityOfPath(const char* path, FileIdentity* identity);

// The identity and the size in bytes of what path leads to, links followed;
// false when it leads nowhere.
bool identityAndSizeOfPath(const char* path, FileIdentity* identity, uint64_t* size);
