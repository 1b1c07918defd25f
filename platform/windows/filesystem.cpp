#include "platform/filesystem.h"

#include <windows.h>

// Paths are ANSI code page bytes with backslash separators, which is exactly
// what the ANSI file functions take: they go to the system unchanged.

void makeDirectory(const char* path) { CreateDirectoryA(path, nullptr); }

std::FILE* openFileForReading(const char* path) { return std::fopen(path, "rb"); }

std::FILE* createFileForWriting(const char* path) { return std::fopen(path, "wb"); }
