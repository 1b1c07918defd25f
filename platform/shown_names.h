// Names as both programs show them in their lines: unzel's messages and
// zel's text. A name's bytes come from an archive or a command line, and no
// byte of them may steer the terminal or forge a line of output.
#pragma once

#include <cstddef>

#include "platform/codepage.h"

// Room for a name of length bytes as showName gives it, with its NUL.
constexpr size_t shownNameSize(size_t length) { return 4 * length + 1; }

// The name as it may be shown on a terminal: the bytes 0x00 to 0x1F and 0x7F
// as escapes of two or four characters ("\n", "\t", "\r", "\x1b"), so
// that no name steers the terminal or forges a line of output, and a lead
// byte of the text's charset (isLeadByte) with no trail byte of code page
// 932 after it in the name as a four-character escape ("\x81"), so that it
// cannot join the first byte of what follows the name into one character.
// A lead byte and its trail byte stay together, cut short or not; every
// other byte stays as it is (no trail byte is a control byte). out holds
// outSize bytes, at least shownNameSize(length); the result is
// NUL-terminated and cut short, after a whole escape or character, when it
// does not fit.
void showName(const char* name, size_t length, LeadBytePredicate isLeadByte, char* out,
              size_t outSize);
