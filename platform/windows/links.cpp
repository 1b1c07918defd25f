// Links on Windows: a reparse point is opened through, and the system names
// the file it reaches.
#include "platform/links.h"

#include <windows.h>

#include <cwchar>

#include "platform/windows/wide.h"

bool linkDestination(const std::string& path, std::string* destination) {
    wchar_t wide[WIDE_PATH_CHARS];
    if (!toWide(path.c_str(), wide, WIDE_PATH_CHARS, true)) return false;
    const DWORD attributes = GetFileAttributesW(wide);
    // A path that is no link is handed back unchanged, and so is a missing one, so true does not
    // mean that the file exists.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        *destination = path;
        return true;
    }
    HANDLE h = CreateFileW(wide, FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    wchar_t final[WIDE_PATH_CHARS];
    const DWORD length = GetFinalPathNameByHandleW(h, final, DWORD(WIDE_PATH_CHARS),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(h);
    // On success the length leaves out the NUL; when the buffer is too small it is the size
    // needed, so a value of WIDE_PATH_CHARS or more means final holds no usable path.
    if (length == 0 || length >= WIDE_PATH_CHARS) return false;
    // "\\?\C:\..." is given back as "C:\...", "\\?\UNC\server\..." as
    // "\\server\...".
    const wchar_t* start = final;
    std::wstring shortened;
    // The UNC form is tested first because it also begins with the shorter prefix. Skipping 8
    // characters of "\\?\UNC\srv\a" leaves "srv\a", which gets its two backslashes back.
    if (std::wcsncmp(final, L"\\\\?\\UNC\\", 8) == 0) {
        shortened = L"\\\\" + std::wstring(final + 8);
        start = shortened.c_str();
    } else if (std::wcsncmp(final, L"\\\\?\\", 4) == 0) {
        start = final + 4;
    }
    // A length of -1 makes the count include the NUL: "C:\a" gives 5, and the final resize drops
    // it to 4.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, start, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return false;
    std::string utf8(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, start, -1, utf8.data(), bytes, nullptr, nullptr);
    utf8.resize(size_t(bytes - 1));
    *destination = utf8;
    return true;
}
