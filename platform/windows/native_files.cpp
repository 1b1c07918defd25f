/*
 * Opens, creates, moves, removes and lists files through Win32, with wide() converting each path
 * first. Saving takes two steps: nativeCreateTemporaryFile makes a new file in the folder of the
 * final path, and nativeReplaceFile can then move it over that path. The new file is opened
 * without sharing, so its handle has to be closed before the move can succeed. Failures come back
 * as null, false or PATH_MISSING, and only the temporary-name counter persists between calls.
 */
#include "platform/native_files.h"

#include <windows.h>

#include "platform/temp_name.h"

// Names are UTF-8 here and go to the wide-character API, so that neither a
// name nor its folder depends on the ANSI code page.

namespace {

// How long a replaced name held by another process (a virus scanner, an
// indexer) is waited for.
constexpr DWORD REPLACE_ATTEMPTS = 20;
// Twenty attempts have 19 pauses between them, so a held name delays the caller by about 950 ms
// before failure.
constexpr DWORD REPLACE_PAUSE_MS = 50;

// Keeps counting across calls, so a later call does not start again at numbers already tried.
uint32_t nextAttempt = 0;

// Malformed UTF-8 becomes replacement characters instead of failing; an empty result stands for
// empty input or a failed conversion.
std::wstring wide(const std::string& utf8) {
    std::wstring out;
    if (utf8.empty()) return out;
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    if (n <= 0) return out;
    out.resize(size_t(n));
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    for (wchar_t& c : out)
        if (c == L'/') c = L'\\';
    return out;
}

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The length -1 makes n count the NUL: "a.txt" gives 6, and the string is cut to 5 below.
    if (n <= 1) return {};
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(size_t(n - 1));
    return out;
}

}  // namespace

PathKind nativePathKind(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PATH_MISSING;
    // Tested before the directory bit because a junction carries both and must count as a link.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PATH_LINK;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PATH_DIRECTORY;
    return PATH_FILE;
}

FileHandle* nativeOpenRegularFile(const std::string& path) {
    const std::wstring name = wide(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return nullptr;
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    // Consoles, pipes and serial ports are no files.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return nullptr;
    }
    return adoptSystemHandle(h);
}

FileHandle* nativeCreateTemporaryFile(const std::string& finalPath, std::string* tempPath) {
    // Staying in the target's folder keeps the later move on one volume, as MoveFileExW is not
    // told to copy: "out/a.bin" gives "out/".
    const size_t slash = finalPath.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
    for (uint32_t i = 0; i < TEMP_NAME_ATTEMPTS; ++i) {
        char name[TEMP_NAME_LENGTH + 1];
        temporaryName(name, TEMP_NAME_LENGTH, nextAttempt++);
        const std::string candidate = folder + name;
        // CREATE_NEW never opens an existing name.
        HANDLE h = CreateFileW(wide(candidate).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            *tempPath = candidate;
            return adoptSystemHandle(h);
        }
        const DWORD error = GetLastError();
        // Only a taken name is worth another try; other errors end the search.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return nullptr;
    }
    return nullptr;
}

bool nativeReplaceFile(const std::string& fromPath, const std::string& toPath) {
    // Moving onto a directory can fail with access denied, which the loop would otherwise retry
    // until its attempts ran out.
    if (nativePathKind(toPath) == PATH_DIRECTORY) return false;
    const std::wstring from = wide(fromPath);
    const std::wstring to = wide(toPath);
    for (DWORD attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            attempt + 1 >= REPLACE_ATTEMPTS)
            return false;
        Sleep(REPLACE_PAUSE_MS);
    }
}

bool nativeRemoveFile(const std::string& path) { return DeleteFileW(wide(path).c_str()) != 0; }

bool nativeMakeDirectory(const std::string& path) {
    CreateDirectoryW(wide(path).c_str(), nullptr);
    // An existing directory counts as success, but a link to one does not.
    return nativePathKind(path) == PATH_DIRECTORY;
}

bool nativeListDirectory(const std::string& path, std::vector<std::string>* names) {
    names->clear();
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(wide(path + "/*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return false;
    do {
        const std::string name = utf8(found.cFileName);
        if (name != "." && name != ".." && !name.empty()) names->push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return true;
}
