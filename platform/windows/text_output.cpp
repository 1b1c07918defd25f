// zel's text on Windows: a console gets UTF-16 through WriteConsoleW,
// whatever code page it shows; a file or a pipe gets the UTF-8 bytes through
// the C streams. Data for standard output goes out in binary mode.
#include "platform/text_output.h"
#include "platform/system_error.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace {

// Whether each stream is a console, decided on its first use.
enum StreamKind : uint8_t { STREAM_UNKNOWN, STREAM_BYTES, STREAM_CONSOLE };
StreamKind kinds[2] = {STREAM_UNKNOWN, STREAM_UNKNOWN};

FILE* fileOf(TextStream stream) { return stream == TEXT_OUTPUT ? stdout : stderr; }

HANDLE handleOf(TextStream stream) {
    return GetStdHandle(stream == TEXT_OUTPUT ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

StreamKind kindOf(TextStream stream) {
    StreamKind& kind = kinds[stream == TEXT_OUTPUT ? 0 : 1];
    if (kind == STREAM_UNKNOWN) {
        DWORD mode = 0;
        kind = GetConsoleMode(handleOf(stream), &mode) != 0 ? STREAM_CONSOLE : STREAM_BYTES;
    }
    return kind;
}

// Converts a piece of UTF-8 that ends between characters and writes it.
void writeConsolePiece(HANDLE console, const char* text, size_t length) {
    constexpr size_t PIECE_CHARS = 1024;
    wchar_t wide[PIECE_CHARS];
    const int count = MultiByteToWideChar(CP_UTF8, 0, text, int(length), wide, int(PIECE_CHARS));
    DWORD written = 0;
    if (count > 0) WriteConsoleW(console, wide, DWORD(count), &written, nullptr);
}

}  // namespace

bool isTextLeadByte(uint8_t) { return false; }

void writeText(TextStream stream, const char* text, size_t length) {
    if (length == 0) return;
    if (kindOf(stream) == STREAM_BYTES) {
        std::fwrite(text, 1, length, fileOf(stream));
        return;
    }
    // Pieces of at most 1,024 bytes (never more UTF-16 units than bytes),
    // each ending before a byte that continues a character.
    constexpr size_t PIECE_BYTES = 1024;
    std::fflush(fileOf(stream));
    const HANDLE console = handleOf(stream);
    while (length > 0) {
        size_t piece = length < PIECE_BYTES ? length : PIECE_BYTES;
        while (piece < length && piece > 1 && (uint8_t(text[piece]) & 0xC0) == 0x80) --piece;
        writeConsolePiece(console, text, piece);
        text += piece;
        length -= piece;
    }
}

void flushText(TextStream stream) { std::fflush(fileOf(stream)); }

bool writeOutputBytes(const uint8_t* bytes, size_t length) {
    // The C runtime's text mode would turn each "\n" of the data into "\r\n".
    static const bool binary = [] {
        std::fflush(stdout);
        return _setmode(_fileno(stdout), _O_BINARY) != -1;
    }();
    (void)binary;
    return length == 0 || std::fwrite(bytes, 1, length, stdout) == length || failedWith(false);
}

bool flushOutputBytes() {
    if (std::fflush(stdout) != 0) return failedWith(false);
    return std::ferror(stdout) == 0 || keptNone();
}
