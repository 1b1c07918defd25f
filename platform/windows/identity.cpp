// File identities on Windows: the volume serial number and the file index.
#include "platform/identity.h"

#include <windows.h>

#include "platform/system_error.h"
#include "platform/windows/file_handle.h"
#include "platform/windows/wide.h"

namespace {

bool identityOfHandle(HANDLE h, FileIdentity* identity, uint64_t* size = nullptr) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info) == 0) return failedWith(false);
    *identity = FileIdentity{info.dwVolumeSerialNumber,
                             uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    if (size != nullptr) *size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    return true;
}

}  // namespace

bool identityOfFile(FileHandle* file, FileIdentity* identity) {
    if (file == nullptr) return keptNone();
    return identityOfHandle(file->handle, identity);
}

bool identityOfPath(const char* path, FileIdentity* identity) {
    uint64_t size = 0;
    return identityAndSizeOfPath(path, identity, &size);
}

bool identityAndSizeOfPath(const char* path, FileIdentity* identity, uint64_t* size) {
    wchar_t wide[WIDE_PATH_CHARS];
    if (!toWide(path, wide, WIDE_PATH_CHARS, true)) return keptNone();
    // Attributes alone are asked for, which no sharing mode of another
    // handle refuses; backup semantics open folders too.
    HANDLE h = CreateFileW(wide, FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failedWith(false);
    const bool known = identityOfHandle(h, identity, size);
    CloseHandle(h);
    return known;
}
