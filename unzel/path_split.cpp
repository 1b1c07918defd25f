// The path rule: drive, directory and base name of a path in the ANSI code
// page, never splitting a double-byte character.
#include "unzel/path_split.h"

#include <cstring>

namespace {

// Copies bytes [from, to) of path, cut to 255 bytes without splitting a
// double-byte character; characters start at from.
void copyPart(const char* path, uint32_t from, uint32_t to, char* out, LeadBytePredicate isLeadByte) {
    uint32_t end = from;
    while (end < to) {
        const uint32_t width = uint32_t(characterBytes(path, to, end, isLeadByte));
        if (end + width - from > PART_LIMIT) break;
        end += width;
    }
    std::memcpy(out, path + from, end - from);
    out[end - from] = '\0';
}

}  // namespace

void splitPath(const char* path, PathParts* parts, LeadBytePredicate isLeadByte) {
    uint32_t scanStart = 0;
    parts->drive[0] = '\0';
    if (path[0] != '\0' && path[1] == ':') {
        parts->drive[0] = path[0];
        parts->drive[1] = ':';
        parts->drive[2] = '\0';
        scanStart = 2;
    }

    // Positions one past the last separator and of the last dot.
    uint32_t nameStart = scanStart;
    int64_t lastDot = -1;
    const uint32_t end = uint32_t(std::strlen(path));
    for (uint32_t i = scanStart; i < end;) {
        const uint32_t width = uint32_t(characterBytes(path, end, i, isLeadByte));
        if (width == 1 && isPathSeparator(path[i])) nameStart = i + 1;
        else if (width == 1 && path[i] == '.') lastDot = i;
        i += width;
    }

    parts->directoryWasCut = nameStart - scanStart > PART_LIMIT;
    copyPart(path, scanStart, nameStart, parts->directory, isLeadByte);
    const uint32_t baseEnd = lastDot >= int64_t(nameStart) ? uint32_t(lastDot) : end;
    copyPart(path, nameStart, baseEnd, parts->baseName, isLeadByte);
}
