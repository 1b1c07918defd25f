// Splitting a path into drive, directory and base name, byte by byte in the
// ANSI code page: the trail byte of a double-byte character is never taken
// for a separator or a dot.
#pragma once

#include <cstdint>

#include "platform/codepage.h"

// Longest directory part and base name, without their NUL.
constexpr uint32_t PART_LIMIT = 255;

struct PathParts {
    char drive[3];            // "X:" or empty
    char directory[260];      // up to and including the last separator
    char baseName[256];       // the file name without its last extension
    bool directoryWasCut;     // the directory part was longer than 255 bytes
};
static_assert(sizeof(PathParts::drive) == 3);
static_assert(sizeof(PathParts::directory) == 260);
static_assert(sizeof(PathParts::baseName) == PART_LIMIT + 1);

void splitPath(const char* path, PathParts* parts, LeadBytePredicate isLeadByte);
