// Paths on Windows: '\' and '/' separate, drives exist, device names are
// reserved and names are compared without case.
#include "platform/paths.h"

#include <windows.h>

#include <cstring>

#include "platform/windows/wide.h"

const bool SYSTEM_RESERVES_DEVICE_NAMES = true;
const bool SYSTEM_NAMES_IGNORE_CASE = true;
const bool BACKSLASH_SEPARATES = true;
const bool DRIVE_LETTERS_EXIST = true;

bool isAbsolutePath(const char* path) {
    if (isSystemSeparator(path[0])) return true;
    const char c = path[0];
    // An empty path fails the letter test, so path[1] is not read. "C:x" counts as absolute even
    // without a separator.
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

// The length of the prefix up to the last separator or drive colon: "C:a.txt" gives 2, "C:\a.txt"
// 3 and "a.txt" 0.
size_t folderPartOf(const char* path, size_t length) {
    size_t folder = 0;
    for (size_t i = 0; i < length; ++i)
        if (isSystemSeparator(path[i]) || (i == 1 && path[1] == ':')) folder = i + 1;
    return folder;
}

int compareSystemNames(const char* a, const char* b) {
    wchar_t wideA[WIDE_PATH_CHARS];
    wchar_t wideB[WIDE_PATH_CHARS];
    if (!toWide(a, wideA, WIDE_PATH_CHARS) || !toWide(b, wideB, WIDE_PATH_CHARS))
        return std::strcmp(a, b);
    // The API answers 1, 2 or 3 for less, equal or greater; subtracting 2 gives strcmp's signs.
    return CompareStringOrdinal(wideA, -1, wideB, -1, TRUE) - CSTR_EQUAL;
}
