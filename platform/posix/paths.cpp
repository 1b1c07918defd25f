// Paths on POSIX: '/' alone separates, names are bytes and case matters.
#include "platform/paths.h"

#include <cstring>

const bool SYSTEM_RESERVES_DEVICE_NAMES = false;
const bool SYSTEM_NAMES_IGNORE_CASE = false;
const bool BACKSLASH_SEPARATES = false;
const bool DRIVE_LETTERS_EXIST = false;

bool isAbsolutePath(const char* path) { return path[0] == '/'; }

// Counts the last '/' in, so folder plus name rebuilds the path: "a/b/c" gives 4, "a/" gives 2 and
// "c" gives 0.
size_t folderPartOf(const char* path, size_t length) {
    size_t folder = 0;
    for (size_t i = 0; i < length; ++i)
        if (path[i] == '/') folder = i + 1;
    return folder;
}

int compareSystemNames(const char* a, const char* b) { return std::strcmp(a, b); }
