// unzel's ANSI names on Windows: read in the ANSI code page exactly, so
// that a byte which the ANSI functions would drop or replace makes the
// conversion fail instead of naming another file.
#include <windows.h>

#include <cstring>

#include "platform/names.h"

namespace {

// Longest name or path in UTF-16 code units, with its NUL.
constexpr int WIDE_CHARS = 1024;

bool ansiToWide(const char* ansi, wchar_t* out) {
    if (ansi[0] == '\0') {
        out[0] = L'\0';
        return true;
    }
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi, -1, out, WIDE_CHARS) > 0;
}

}  // namespace

bool ansiToNative(const char* ansi, char* out, size_t outSize) {
    wchar_t wide[WIDE_CHARS];
    if (!ansiToWide(ansi, wide)) return false;
    if (wide[0] == L'\0') {
        if (outSize == 0) return false;
        out[0] = '\0';
        return true;
    }
    return WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, int(outSize), nullptr, nullptr) > 0;
}

bool ansiNamesNameOneFile(const char* a, const char* b) {
    if (std::strcmp(a, b) == 0) return true;
    wchar_t wideA[WIDE_CHARS];
    wchar_t wideB[WIDE_CHARS];
    if (!ansiToWide(a, wideA) || !ansiToWide(b, wideB)) return false;
    return CompareStringOrdinal(wideA, -1, wideB, -1, TRUE) == CSTR_EQUAL;
}
