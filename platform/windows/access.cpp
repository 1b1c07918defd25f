// Access on Windows: a file created in a folder inherits the folder's
// access control, so there is nothing to copy.
#include "platform/access.h"

#include <windows.h>

#include "platform/system_error.h"
#include "platform/windows/wide.h"

bool copyAccess(FileHandle* from, FileHandle* to) { return from != nullptr && to != nullptr; }

bool mayMakeDirectory(const char* path) {
    wchar_t wide[WIDE_PATH_CHARS];
    if (!toWide(path, wide, WIDE_PATH_CHARS, true)) return keptNone();
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
        keepSystemError(ERROR_ALREADY_EXISTS);
        return false;
    }
    // A missing name is made; a missing or wrong path on the way is the
    // reason CreateDirectoryW gives too.
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return true;
    keepSystemError(int32_t(error));
    return false;
}

bool mayCreateIn(FolderHandle* folder) { return folder != nullptr || keptNone(); }
