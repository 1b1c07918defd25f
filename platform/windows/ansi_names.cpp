// unzel's ANSI names on Windows: read in the ANSI code page exactly, so
// that a byte which the ANSI functions would drop or replace makes the
// conversion fail instead of naming another file.
#include <windows.h>

#include <cstring>

#include "platform/names.h"

namespace {

// Longest name or path in UTF-16 code units, with its NUL.
constexpr int WIDE_CHARS = 1024;

// "" converts to a lone NUL, which counts as one character.
bool ansiToWide(const char* ansi, wchar_t* out) {
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi, -1, out, WIDE_CHARS) > 0;
}

}  // namespace

bool ansiToNative(const char* ansi, char* out, size_t outSize) {
    // With no room the call would only measure and still report success.
    if (outSize == 0) return false;
    wchar_t wide[WIDE_CHARS];
    if (!ansiToWide(ansi, wide)) return false;
    return WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, int(outSize), nullptr, nullptr) > 0;
}

bool ansiNamesNameOneFile(const char* a, const char* b) {
    if (std::strcmp(a, b) == 0) return true;
    wchar_t wideA[WIDE_CHARS];
    wchar_t wideB[WIDE_CHARS];
    if (!ansiToWide(a, wideA) || !ansiToWide(b, wideB)) return false;
    return CompareStringOrdinal(wideA, -1, wideB, -1, TRUE) == CSTR_EQUAL;
}
