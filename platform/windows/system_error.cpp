// The system's reasons on Windows: GetLastError, and FormatMessageW's words
// for it in the user's language, as UTF-8.
#include "platform/system_error.h"

#include <windows.h>

namespace {

thread_local int32_t lastError = 0;

}  // namespace

int32_t lastSystemError() { return lastError; }

void keepSystemError() { lastError = int32_t(GetLastError()); }

void keepSystemError(int32_t code) { lastError = code; }

bool systemErrorMeansMissing(int32_t code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

std::string systemErrorText(int32_t code) {
    if (code == 0) return {};
    wchar_t wide[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  DWORD(code), 0, wide, DWORD(sizeof wide / sizeof wide[0]), nullptr);
    // "Access is denied.\r\n": the line end and the period go, as a message
    // carries the words on.
    while (length > 0 && (wide[length - 1] == L'\r' || wide[length - 1] == L'\n' ||
                          wide[length - 1] == L' ' || wide[length - 1] == L'.' ||
                          wide[length - 1] == L'\x3002'))
        --length;
    char text[sizeof wide / sizeof wide[0] * 3];
    const int bytes = length == 0 ? 0
                                  : WideCharToMultiByte(CP_UTF8, 0, wide, int(length), text,
                                                        int(sizeof text), nullptr, nullptr);
    if (bytes <= 0) return "system error " + std::to_string(uint32_t(code));
    return std::string(text, size_t(bytes));
}
