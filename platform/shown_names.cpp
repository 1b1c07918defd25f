// The escaping of names in the lines that both programs print.
#include "platform/shown_names.h"

#include <cstdint>
#include <cstring>

void showName(const char* name, size_t length, char* out, size_t outSize) {
    static constexpr char HEX[] = "0123456789abcdef";
    if (outSize == 0) return;
    size_t at = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = static_cast<uint8_t>(name[i]);
        char escape[4];
        size_t width = 1;
        escape[0] = static_cast<char>(b);
        if (b < 0x20 || b == 0x7F) {
            escape[0] = '\\';
            width = 2;
            if (b == '\n') {
                escape[1] = 'n';
            } else if (b == '\t') {
                escape[1] = 't';
            } else if (b == '\r') {
                escape[1] = 'r';
            } else {
                escape[1] = 'x';
                escape[2] = HEX[b >> 4];
                escape[3] = HEX[b & 0xF];
                width = 4;
            }
        }
        if (at + width + 1 > outSize) break;
        std::memcpy(out + at, escape, width);
        at += width;
    }
    out[at] = '\0';
}
