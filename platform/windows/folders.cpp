// Folders on Windows: a folder handle is the folder opened without
// FILE_SHARE_DELETE, so that while it is held neither it nor any folder
// above it up to the starting one can be renamed or removed; names in it are
// then reached by the folder's own path, which cannot lead elsewhere.
// Sub-folders are opened as reparse points, never through them.
#include "platform/folders.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "platform/slot_pool.h"
#include "platform/system_error.h"
#include "platform/windows/file_handle.h"
#include "platform/windows/folder_handle.h"
#include "platform/windows/wide.h"

namespace {

// How long a replaced name held by another process (a virus scanner, an
// indexer) is waited for.
constexpr DWORD REPLACE_ATTEMPTS = 20;
constexpr DWORD REPLACE_PAUSE_MS = 50;

SlotPool<FolderHandle, FOLDER_HANDLE_LIMIT> folders;

// One component: not empty, no separator or colon, not "." or "..".
bool isOneName(const wchar_t* name) {
    if (name[0] == L'\0' || std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0)
        return false;
    for (const wchar_t* c = name; *c != L'\0'; ++c)
        if (*c == L'/' || *c == L'\\' || *c == L':') return false;
    return true;
}

}  // namespace

bool pathInFolder(const FolderHandle* folder, const char* name, wchar_t* out) {
    wchar_t wideName[FOLDER_PATH_CHARS];
    if (folder == nullptr || !toWide(name, wideName, FOLDER_PATH_CHARS) || !isOneName(wideName))
        return false;
    const size_t nameLength = std::wcslen(wideName);
    if (folder->length + 1 + nameLength + 1 > FOLDER_PATH_CHARS) return false;
    std::memcpy(out, folder->path, folder->length * sizeof(wchar_t));
    size_t at = folder->length;
    if (at == 0 || (out[at - 1] != L'\\' && out[at - 1] != L'/')) out[at++] = L'\\';
    std::memcpy(out + at, wideName, (nameLength + 1) * sizeof(wchar_t));
    return true;
}

namespace {

// Opens path as a folder and keeps it in a slot. With asLink, a reparse
// point is opened itself and refused.
FolderHandle* holdFolder(const wchar_t* path, bool asLink) {
    const size_t length = std::wcslen(path);
    if (length + 1 > FOLDER_PATH_CHARS) {
        keepSystemError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (asLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE h = CreateFileW(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failedWith(nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    FolderHandle* slot = nullptr;
    if (!GetFileInformationByHandle(h, &info)) {
        keepSystemError();
        CloseHandle(h);
        return nullptr;
    }
    // Another kind, or every handle taken, is no reason of the system's.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (asLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) ||
        (slot = takeSlot(&folders)) == nullptr) {
        keepSystemError(0);
        CloseHandle(h);
        return nullptr;
    }
    slot->handle = h;
    std::memcpy(slot->path, path, (length + 1) * sizeof(wchar_t));
    slot->length = length;
    return slot;
}

EntryKind kindOf(const wchar_t* path, uint64_t* size = nullptr) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (size != nullptr) *size = 0;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return ENTRY_MISSING;
    const DWORD attributes = data.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ENTRY_LINK;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ENTRY_FOLDER;
    if (size != nullptr) *size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return ENTRY_FILE;
}

}  // namespace

FolderHandle* openFolder(const char* path) {
    wchar_t wide[FOLDER_PATH_CHARS];
    if (!toWide(path, wide, FOLDER_PATH_CHARS, true)) {
        keepSystemError(0);
        return nullptr;
    }
    if (wide[0] == L'\0') {
        wide[0] = L'.';
        wide[1] = L'\0';
    }
    return holdFolder(wide, false);
}

FolderHandle* openSubfolder(FolderHandle* parent, const char* name) {
    wchar_t path[FOLDER_PATH_CHARS];
    if (pathInFolder(parent, name, path)) return holdFolder(path, true);
    keepSystemError(0);
    return nullptr;
}

bool makeSubfolder(FolderHandle* parent, const char* name) {
    wchar_t path[FOLDER_PATH_CHARS];
    if (!pathInFolder(parent, name, path)) return keptNone();
    if (CreateDirectoryW(path, nullptr) == 0) keepSystemError();
    return kindOf(path) == ENTRY_FOLDER;
}

void closeFolder(FolderHandle* folder) {
    if (folder == nullptr || folder->handle == INVALID_HANDLE_VALUE) return;
    CloseHandle(folder->handle);
    folder->handle = INVALID_HANDLE_VALUE;
    giveBackSlot(&folders, folder);
}

EntryKind entryKindIn(FolderHandle* folder, const char* name) {
    wchar_t path[FOLDER_PATH_CHARS];
    return pathInFolder(folder, name, path) ? kindOf(path) : ENTRY_MISSING;
}

EntryKind entryKindIn(FolderHandle* folder, const char* name, uint64_t* size) {
    *size = 0;
    wchar_t path[FOLDER_PATH_CHARS];
    return pathInFolder(folder, name, path) ? kindOf(path, size) : ENTRY_MISSING;
}

namespace {

FileHandle* createExclusive(FolderHandle* folder, const char* name, DWORD access, bool* nameTaken) {
    *nameTaken = false;
    wchar_t path[FOLDER_PATH_CHARS];
    if (!pathInFolder(folder, name, path)) {
        keepSystemError(0);
        return nullptr;
    }
    // CREATE_NEW never opens an existing name, a reparse point included.
    // FILE_SHARE_DELETE lets an interrupt remove the file while it is being
    // written (platform/interrupts.h).
    HANDLE h = CreateFileW(path, access, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return takeFileHandle(h);
    const DWORD error = GetLastError();
    keepSystemError(int32_t(error));
    *nameTaken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return nullptr;
}

}  // namespace

FileHandle* createFileIn(FolderHandle* folder, const char* name, bool* nameTaken) {
    // FILE_READ_ATTRIBUTES lets its identity be read (platform/identity.h).
    return createExclusive(folder, name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, nameTaken);
}

FileHandle* createScratchIn(FolderHandle* folder, const char* name, bool* nameTaken) {
    return createExclusive(folder, name, GENERIC_READ | GENERIC_WRITE, nameTaken);
}

bool renameIn(FolderHandle* folder, const char* from, const char* to) {
    wchar_t fromPath[FOLDER_PATH_CHARS];
    wchar_t toPath[FOLDER_PATH_CHARS];
    if (!pathInFolder(folder, from, fromPath) || !pathInFolder(folder, to, toPath)) return keptNone();
    // A folder of that name stays; the file keeps its temporary name.
    if (kindOf(toPath) == ENTRY_FOLDER) return keptNone();
    for (DWORD attempt = 0;; ++attempt) {
        if (MoveFileExW(fromPath, toPath, MOVEFILE_REPLACE_EXISTING)) return true;
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            attempt + 1 >= REPLACE_ATTEMPTS) {
            keepSystemError(int32_t(error));
            return false;
        }
        Sleep(REPLACE_PAUSE_MS);
    }
}

// Windows has no exchange of two names: MoveFileExW replaces in one step.
bool exchangeIn(FolderHandle*, const char*, const char*) { return false; }

bool removeIn(FolderHandle* folder, const char* name) {
    wchar_t path[FOLDER_PATH_CHARS];
    if (!pathInFolder(folder, name, path)) return keptNone();
    return DeleteFileW(path) != 0 || failedWith(false);
}

FileHandle* openRegularIn(FolderHandle* folder, const char* name) {
    wchar_t path[FOLDER_PATH_CHARS];
    if (!pathInFolder(folder, name, path) || kindOf(path) != ENTRY_FILE) {
        keepSystemError(0);
        return nullptr;
    }
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failedWith(nullptr);
    return takeDiskFile(h);
}

bool listFolder(FolderHandle* folder, void (*each)(void* context, const char* name), void* context) {
    wchar_t pattern[FOLDER_PATH_CHARS];
    if (!pathInFolder(folder, "*", pattern)) return keptNone();
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(pattern, &found);
    if (h == INVALID_HANDLE_VALUE) return failedWith(false);
    do {
        char name[MAX_PATH * 3 + 1];
        if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) continue;
        if (WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, int(sizeof name), nullptr,
                                nullptr) > 0)
            each(context, name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return true;
}

// Renames are made durable with the file's own flush on Windows.
bool syncFolder(FolderHandle*) { return true; }
