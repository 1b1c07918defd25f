#include "unzel/path_split.h"

#include <cstring>

namespace {

// Copies bytes [from, to) of path, cut to 255 bytes without splitting a
// double-byte character; characters start at from.
void copyPart(const char* path, uint32_t from, uint32_t to, char* out, LeadBytePredicate isLeadByte) {
    uint32_t end = from;
    while (end < to) {
        const uint32_t width = isLeadByte(uint8_t(path[end])) && end + 1 < to ? 2 : 1;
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
    uint32_t i = scanStart;
    while (path[i] != '\0') {
        const uint8_t b = uint8_t(path[i]);
        if (isLeadByte(b) && path[i + 1] != '\0') {
            i += 2;
            continue;
        }
        if (b == '\\' || b == '/') nameStart = i + 1;
        else if (b == '.') lastDot = i;
        ++i;
    }
    const uint32_t end = i;

    parts->directoryWasCut = nameStart - scanStart > PART_LIMIT;
    copyPart(path, scanStart, nameStart, parts->directory, isLeadByte);
    const uint32_t baseEnd = lastDot >= int64_t(nameStart) ? uint32_t(lastDot) : end;
    copyPart(path, nameStart, baseEnd, parts->baseName, isLeadByte);
}
