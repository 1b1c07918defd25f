// The escaping of names in the lines that both programs print.
#include "platform/shown_names.h"

#include <cstdint>
#include <cstring>

namespace {

// A four-character escape of b into escape.
size_t hexEscape(uint8_t b, char* escape) {
    static constexpr char HEX[] = "0123456789abcdef";
    escape[0] = '\\';
    escape[1] = 'x';
    escape[2] = HEX[b >> 4];
    escape[3] = HEX[b & 0xF];
    return 4;
}

}  // namespace

void showName(const char* name, size_t length, LeadBytePredicate isLeadByte, char* out,
              size_t outSize) {
    if (outSize == 0) return;
    size_t at = 0;
    for (size_t i = 0; i < length;) {
        const uint8_t b = static_cast<uint8_t>(name[i]);
        // What the name's bytes from i on become, and how many it takes.
        char escape[4];
        size_t width = 1;
        size_t taken = 1;
        escape[0] = static_cast<char>(b);
        if (isLeadByte(b)) {
            if (i + 1 < length && isCp932TrailByte(static_cast<uint8_t>(name[i + 1]))) {
                escape[1] = name[i + 1];
                width = taken = 2;
            } else {
                width = hexEscape(b, escape);
            }
        } else if (b == '\n' || b == '\t' || b == '\r') {
            escape[0] = '\\';
            escape[1] = b == '\n' ? 'n' : b == '\t' ? 't' : 'r';
            width = 2;
        } else if (b < 0x20 || b == 0x7F) {
            width = hexEscape(b, escape);
        }
        if (at + width + 1 > outSize) break;
        std::memcpy(out + at, escape, width);
        at += width;
        i += taken;
    }
    out[at] = '\0';
}
