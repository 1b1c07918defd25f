// File-system services. Paths are the tool's own: bytes in the ANSI code page
// with backslash or slash separators.
#pragma once

#include <cstdio>

// Creates one directory level. Whether it worked is not reported: an existing
// folder is simply reused.
void makeDirectory(const char* path);

// Opens a file for binary reading, or returns null.
std::FILE* openFileForReading(const char* path);

// Creates (or truncates) a file for binary writing, or returns null.
std::FILE* createFileForWriting(const char* path);
