// unzel's console on Windows: messages as code page 932 bytes, or through
// WriteConsoleW where the console shows another code page, and the key wait
// on the console's own input.
#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/windows/key_event.h"

namespace {

constexpr UINT MESSAGE_CODE_PAGE = 932;

// How printMessage writes, decided on its first call.
enum OutputKind : uint8_t { OUTPUT_UNKNOWN, OUTPUT_BYTES, OUTPUT_CONSOLE };
OutputKind outputKind = OUTPUT_UNKNOWN;
HANDLE consoleOutput = INVALID_HANDLE_VALUE;

// Messages go to a console that shows something other than code page 932
// through WriteConsoleW; anything else (a file, a pipe, a console at code
// page 932) gets the bytes as stored. Standard output is switched to binary
// mode so that the C runtime does not turn "\n" into "\r\n": the bytes
// written are exactly those of the messages and names. It is also fully
// buffered, and each message is flushed whole: a C runtime that writes an
// unbuffered console stream byte by byte would split the double-byte
// characters, and the console would show each half on its own.
OutputKind findOutputKind() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) != 0 &&
        GetConsoleOutputCP() != MESSAGE_CODE_PAGE && IsValidCodePage(MESSAGE_CODE_PAGE) != 0) {
        consoleOutput = out;
        return OUTPUT_CONSOLE;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    static char buffer[4096];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    return OUTPUT_BYTES;
}

void writeBytes(const char* bytes, size_t length) {
    if (length != 0) std::fwrite(bytes, 1, length, stdout);
}

// A name must not steer the console: C0 controls, DEL and C1 controls are
// shown as '?'.
bool isControl(wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Converts text of the given code page to UTF-16 and writes it to the
// console, a piece at a time; pieces end between characters.
void writeConsoleText(UINT codePage, const char* text, size_t length, bool maskControls) {
    constexpr size_t PIECE_BYTES = 256;
    while (length > 0) {
        size_t piece = 0;
        while (piece < length && piece < PIECE_BYTES) {
            const bool lead = IsDBCSLeadByteEx(codePage, BYTE(text[piece])) != FALSE;
            const size_t step = lead && piece + 1 < length ? 2 : 1;
            if (piece + step > PIECE_BYTES) break;
            piece += step;
        }
        wchar_t wide[PIECE_BYTES];
        const int count = MultiByteToWideChar(codePage, 0, text, int(piece), wide, int(PIECE_BYTES));
        if (maskControls)
            for (int i = 0; i < count; ++i)
                if (isControl(wide[i])) wide[i] = L'?';
        DWORD written = 0;
        if (count > 0) WriteConsoleW(consoleOutput, wide, DWORD(count), &written, nullptr);
        text += piece;
        length -= piece;
    }
}

bool isModifierKey(WORD vk) {
    switch (vk) {
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT:
    case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL:
    case VK_MENU: case VK_LMENU: case VK_RMENU:
    case VK_LWIN: case VK_RWIN:
    case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
        return true;
    default:
        return false;
    }
}

// Keys that give an extended key code although they yield no character.
bool isExtendedCodeKey(WORD vk) {
    if (vk >= VK_F1 && vk <= VK_F24) return true;
    switch (vk) {
    case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME:
    case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
    case VK_INSERT: case VK_DELETE: case VK_CLEAR:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool keyEndsWait(const KEY_EVENT_RECORD& key) {
    if (key.bKeyDown == FALSE || isModifierKey(key.wVirtualKeyCode)) return false;
    return key.uChar.UnicodeChar != 0 || isExtendedCodeKey(key.wVirtualKeyCode) ||
           (key.dwControlKeyState & ENHANCED_KEY) != 0;
}

void printMessage(const char* format, const char* argument) {
    if (outputKind == OUTPUT_UNKNOWN) outputKind = findOutputKind();
    const char* mark = std::strstr(format, "%s");
    const char* tail = mark != nullptr ? mark + 2 : format + std::strlen(format);
    const size_t headLength = size_t((mark != nullptr ? mark : tail) - format);
    const bool withArgument = mark != nullptr && argument != nullptr;

    if (outputKind == OUTPUT_BYTES) {
        writeBytes(format, headLength);
        if (withArgument) writeBytes(argument, std::strlen(argument));
        writeBytes(tail, std::strlen(tail));
        std::fflush(stdout);
        return;
    }
    writeConsoleText(MESSAGE_CODE_PAGE, format, headLength, false);
    if (withArgument) writeConsoleText(CP_ACP, argument, std::strlen(argument), true);
    writeConsoleText(MESSAGE_CODE_PAGE, tail, std::strlen(tail), false);
}

// Reads key events from the console itself (CONIN$), never from standard
// input, which may be redirected. Keys typed while the archive was being
// extracted are not thrown away first: such a key already counts, as on a
// terminal. Whatever follows the key (auto-repeat, more type-ahead) is
// discarded so it does not reach the shell.
void waitForKey() {
    std::fflush(stdout);
    HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return;
    DWORD saved = 0;
    if (GetConsoleMode(in, &saved) == 0) {
        CloseHandle(in);
        return;
    }
    // No line input and no echo, so one key is enough and shows nothing.
    // Without processed input Ctrl+C is an ordinary key: it ends the wait
    // and the exit code stays 0. Without virtual-terminal input an arrow key
    // is one event, not an escape sequence whose rest would stay behind.
    // Mouse and window events are not wanted.
    const DWORD unwanted = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                           ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT;
    SetConsoleMode(in, saved & ~unwanted);

    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (ReadConsoleInputW(in, &record, 1, &count) == 0) break;
        if (count == 1 && record.EventType == KEY_EVENT && keyEndsWait(record.Event.KeyEvent)) break;
    }
    FlushConsoleInputBuffer(in);
    SetConsoleMode(in, saved);
    CloseHandle(in);
}

// The console's process list holds the program alone when no shell started
// it there; standard output must be that console, or nobody reads it.
bool startedInOwnConsole() {
    DWORD processes[2];
    DWORD mode = 0;
    return GetConsoleProcessList(processes, 2) == 1 &&
           GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}
