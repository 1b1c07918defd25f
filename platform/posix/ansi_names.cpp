// unzel's ANSI names on POSIX: the bytes are the names; only the backslash
// separators of the tool's paths become '/'.
#include <cstring>

#include "platform/codepage.h"
#include "platform/names.h"

bool ansiToNative(const char* ansi, char* out, size_t outSize) {
    const size_t length = std::strlen(ansi);
    if (length + 1 > outSize) return false;
    for (size_t i = 0; i < length;) {
        const size_t width = characterBytes(ansi, length, i, isAnsiLeadByte);
        if (width == 1 && ansi[i] == '\\') {
            out[i] = '/';
        } else {
            std::memcpy(out + i, ansi + i, width);
        }
        i += width;
    }
    out[length] = '\0';
    return true;
}

bool ansiNamesNameOneFile(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
