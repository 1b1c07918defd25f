// Names as both programs show them in their lines: unzel's messages and
// zel's text. A name's bytes come from an archive or a command line, and no
// byte of them may steer the terminal or forge a line of output.
#pragma once

#include <cstddef>

// Room for a name of length bytes as showName gives it, with its NUL.
constexpr size_t shownNameSize(size_t length) { return 4 * length + 1; }

// The name as it may be shown on a terminal: the bytes 0x00 to 0x1F and 0x7F
// as escapes of two or four characters ("\n", "\t", "\r", "\x1b"), so
// that no name steers the terminal or forges a line of output; every other
// byte as it is (no trail byte of a double-byte character is a control
// byte). out holds outSize bytes, at least shownNameSize(length); the
// result is NUL-terminated and cut short when it does not fit.
void showName(const char* name, size_t length, char* out, size_t outSize);
