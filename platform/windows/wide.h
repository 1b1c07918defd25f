// UTF-8 paths and names into the UTF-16 that the wide-character API takes,
// in buffers of a fixed size.
#pragma once

#include <windows.h>

#include <cstddef>

// Longest path, in UTF-16 code units with its NUL.
constexpr size_t WIDE_PATH_CHARS = 4096;

// text (UTF-8) into out (chars code units with the NUL); false when it is
// no valid UTF-8 or does not fit. Slashes become backslashes when asked.
inline bool toWide(const char* text, wchar_t* out, size_t chars, bool slashesToBackslashes = false) {
    // With no room the call would only measure and still report success;
    // "" converts to a lone NUL, which counts as one character.
    if (chars == 0) return false;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, int(chars)) <= 0)
        return false;
    if (slashesToBackslashes)
        for (wchar_t* c = out; *c != L'\0'; ++c)
            if (*c == L'/') *c = L'\\';
    return true;
}
