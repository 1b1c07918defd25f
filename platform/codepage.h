// Double-byte code pages, as far as walking names and paths byte by byte
// needs them: which bytes lead a two-byte character, and one walker that
// steps over a whole character, so that its trail byte (0x5C, a backslash,
// is common in Shift-JIS) is never taken for a separator or a dot.
#pragma once

#include <cstddef>
#include <cstdint>

using LeadBytePredicate = bool (*)(uint8_t);

// True when b is the lead byte of a double-byte character in the system's
// ANSI code page. Single-byte and UTF-8 code pages have no lead bytes.
bool isAnsiLeadByte(uint8_t b);

// The lead bytes of code page 932 (Shift-JIS as Windows uses it).
constexpr bool isCp932LeadByte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The bytes that may follow a lead byte of code page 932 in one character.
constexpr bool isCp932TrailByte(uint8_t b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// True when c separates the parts of a path or an entry name in these code
// pages: a backslash or a slash, as the Windows file functions take both.
// Only a single-byte character is tested: a trail byte may be 0x5C.
constexpr bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

// The bytes of the character at text[i] (i below length): 2 for a lead byte
// with a byte after it, else 1. A lead byte at the end stands alone.
inline size_t characterBytes(const char* text, size_t length, size_t i, LeadBytePredicate isLeadByte) {
    return i + 1 < length && isLeadByte(static_cast<uint8_t>(text[i])) ? 2 : 1;
}
