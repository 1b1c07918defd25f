// The system's ANSI code page, as far as path splitting needs it.
#pragma once

#include <cstdint>

// True when b is the lead byte of a double-byte character in the system's
// ANSI code page. Single-byte and UTF-8 code pages have no lead bytes.
bool isAnsiLeadByte(uint8_t b);

// The lead bytes of code page 932 (Shift-JIS as Windows uses it).
constexpr bool isCp932LeadByte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
