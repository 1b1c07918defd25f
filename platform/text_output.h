// zel's text for people, on standard output or standard error: written as
// bytes to a file, a pipe or a POSIX terminal (in the locale's charset
// there); on Windows a console gets UTF-8 text through the wide console
// API, so that every name shows whatever the console's code page.
#pragma once

#include <cstddef>
#include <cstdint>

enum TextStream : int32_t { TEXT_OUTPUT, TEXT_ERRORS };

// True when b leads a double-byte character in the charset of the text: the
// locale's on POSIX (a Shift-JIS locale has lead bytes), none in UTF-8 on
// Windows.
bool isTextLeadByte(uint8_t b);

// Writes the text: the locale's charset on POSIX, UTF-8 on Windows.
void writeText(TextStream stream, const char* text, size_t length);

// Makes what was written to the stream reach it.
void flushText(TextStream stream);

// Writes data, not text, to standard output: the bytes as they are, never
// converted for a console, and on Windows without "\n" made "\r\n". False
// when any could not be written.
bool writeOutputBytes(const uint8_t* bytes, size_t length);

// Makes the bytes written so reach standard output; false when any did not.
bool flushOutputBytes();
