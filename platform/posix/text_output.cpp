// zel's text on POSIX: the bytes, through the C streams.
#include "platform/text_output.h"

#include <cstdio>

#include "platform/codepage.h"
#include "platform/system_error.h"

namespace {

FILE* fileOf(TextStream stream) { return stream == TEXT_OUTPUT ? stdout : stderr; }

}  // namespace

// The locale's charset stands in for the ANSI code page.
bool isTextLeadByte(uint8_t b) { return isAnsiLeadByte(b); }

void writeText(TextStream stream, const char* text, size_t length) {
    if (length != 0) std::fwrite(text, 1, length, fileOf(stream));
}

void flushText(TextStream stream) { std::fflush(fileOf(stream)); }

bool writeOutputBytes(const uint8_t* bytes, size_t length) {
    return length == 0 || std::fwrite(bytes, 1, length, stdout) == length || failedWith(false);
}

bool flushOutputBytes() {
    if (std::fflush(stdout) != 0) return failedWith(false);
    return std::ferror(stdout) == 0 || keptNone();
}
