// How this system's paths and names work: what separates path parts, what
// makes a path absolute, which names it reserves and whether it tells names
// apart by case. Each platform defines these in its own paths.cpp.
#pragma once

#include <cstddef>

// Names such as CON or NUL open devices, and a trailing dot or space is
// dropped from a name.
extern const bool SYSTEM_RESERVES_DEVICE_NAMES;
// Two names that differ only in the case of their letters name one file.
extern const bool SYSTEM_NAMES_IGNORE_CASE;
// A backslash separates path parts, as a slash does everywhere.
extern const bool BACKSLASH_SEPARATES;
// A path may start with a drive letter and a colon.
extern const bool DRIVE_LETTERS_EXIST;

// True when c separates path parts in this system's paths.
inline bool isSystemSeparator(char c) { return c == '/' || (BACKSLASH_SEPARATES && c == '\\'); }

// True when path does not depend on the current folder: it starts with a
// separator, or, where drive letters exist, with a drive.
bool isAbsolutePath(const char* path);

// Bytes of path up to and including its last separator (0 when it has
// none); path is in the system's file-name charset, where no separator byte
// is part of a longer character.
size_t folderPartOf(const char* path, size_t length);

// The order in which this system tells file names apart: 0 when a and b
// (names or paths in the system's file-name charset) name one file, as a
// folder would take them. Bytes on POSIX; on Windows the wide forms
// compared ordinally with case ignored, as the file system does.
int compareSystemNames(const char* a, const char* b);
