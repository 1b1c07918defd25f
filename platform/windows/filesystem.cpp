/*
 * Reads, creates and replaces files through the ANSI API, handing out pointers into a fixed table
 * of slots. Opened, created and adopted handles all pass through takeFileHandle, and closeFile
 * makes their slot free again. A new file is made under a temporary name by createTemporaryFile,
 * filled by writeAll, flushed by syncFile and moved into place by replaceFile. It must be closed
 * before that move, because it is opened without any sharing and the rename would be refused.
 */
#include "platform/filesystem.h"

#include <windows.h>

#include "platform/windows/file_handle.h"

#include "platform/codepage.h"
#include "platform/temp_name.h"

// Paths are ANSI code page bytes with backslash separators, which is exactly
// what the ANSI file functions take: they go to the system unchanged.

namespace {

// A slot is free exactly while its handle is INVALID_HANDLE_VALUE, so each one needs this start
// value; a zeroed slot would look taken.
FileHandle handles[FILE_HANDLE_LIMIT] = {
    {INVALID_HANDLE_VALUE}, {INVALID_HANDLE_VALUE}, {INVALID_HANDLE_VALUE}, {INVALID_HANDLE_VALUE},
    {INVALID_HANDLE_VALUE}, {INVALID_HANDLE_VALUE}, {INVALID_HANDLE_VALUE}, {INVALID_HANDLE_VALUE}};
static_assert(sizeof handles / sizeof handles[0] == FILE_HANDLE_LIMIT);

// How long a replaced name held by another process (a virus scanner, an
// indexer) is waited for.
constexpr DWORD REPLACE_ATTEMPTS = 20;
constexpr DWORD REPLACE_PAUSE_MS = 50;

}  // namespace

// Takes over h in every case: it ends up in the first free slot or is closed here, so the caller
// must not close it after a null result.
FileHandle* takeFileHandle(HANDLE h) {
    for (FileHandle& slot : handles) {
        if (slot.handle == INVALID_HANDLE_VALUE) {
            slot.handle = h;
            return &slot;
        }
    }
    CloseHandle(h);
    return nullptr;
}

FileHandle* adoptSystemHandle(void* handle) { return takeFileHandle(HANDLE(handle)); }

// Reports nothing, so an existing folder and a failure look alike here; isPlainDirectory can tell
// afterwards whether a folder is there.
void makeDirectory(const char* path) { CreateDirectoryA(path, nullptr); }

FileHandle* openRegularFile(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return nullptr;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    // Consoles, pipes and serial ports are no files.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return nullptr;
    }
    return takeFileHandle(h);
}

// Gives 0 for a null file and for a failed query as well as for an empty file.
uint64_t fileSize(const FileHandle* file) {
    LARGE_INTEGER size;
    if (file == nullptr || !GetFileSizeEx(file->handle, &size) || size.QuadPart < 0) return 0;
    return uint64_t(size.QuadPart);
}

uint32_t readAt(FileHandle* file, uint64_t offset, uint8_t* destination, uint32_t length) {
    if (file == nullptr) return 0;
    uint32_t done = 0;
    while (done < length) {
        const uint64_t at = offset + done;
        OVERLAPPED position{};
        position.Offset = DWORD(at & 0xFFFFFFFFu);
        position.OffsetHigh = DWORD(at >> 32);
        DWORD got = 0;
        if (!ReadFile(file->handle, destination + done, length - done, &got, &position) || got == 0)
            break;
        done += got;
    }
    return done;
}

namespace {

// nameTaken becomes true just when the name exists already, which separates a collision from
// failures such as a missing folder or a denied access.
FileHandle* createExclusively(const char* path, bool* nameTaken) {
    // CREATE_NEW never opens an existing name.
    HANDLE h =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return takeFileHandle(h);
    const DWORD error = GetLastError();
    *nameTaken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return nullptr;
}

}  // namespace

FileHandle* createTemporaryFile(const char* finalPath, char* tempPath, size_t tempSize) {
    return createUnderFreeName(finalPath, tempPath, tempSize, isAnsiLeadByte, createExclusively);
}

bool writeAll(FileHandle* file, const uint8_t* bytes, size_t length) {
    if (file == nullptr) return false;
    size_t done = 0;
    while (done < length) {
        const size_t left = length - done;
        const DWORD piece = left > 0x40000000u ? 0x40000000u : DWORD(left);
        DWORD written = 0;
        // With no OVERLAPPED the write goes to the file pointer and advances it, so successive
        // calls append to each other. Zero bytes written counts as failure, or the loop could spin
        // forever.
        if (!WriteFile(file->handle, bytes + done, piece, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

bool syncFile(FileHandle* file) { return file != nullptr && FlushFileBuffers(file->handle) != 0; }

bool closeFile(FileHandle* file) {
    if (file == nullptr || file->handle == INVALID_HANDLE_VALUE) return false;
    const BOOL closed = CloseHandle(file->handle);
    // This one store both frees the slot and makes a second close return false, as long as the
    // slot has not been taken again. It happens even when CloseHandle fails.
    file->handle = INVALID_HANDLE_VALUE;
    return closed != 0;
}

bool replaceFile(const char* fromPath, const char* toPath) {
    const DWORD attributes = GetFileAttributesA(toPath);
    // A folder of that name stays; the file keeps its temporary name.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return false;
    for (DWORD attempt = 0;; ++attempt) {
        if (MoveFileExA(fromPath, toPath, MOVEFILE_REPLACE_EXISTING)) return true;
        const DWORD error = GetLastError();
        // Only the two errors that another process's open handle can cause are retried. The
        // twentieth failure returns without a pause, so there are at most 19 pauses of 50 ms,
        // about 950 ms in all.
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            attempt + 1 >= REPLACE_ATTEMPTS)
            return false;
        Sleep(REPLACE_PAUSE_MS);
    }
}

bool removeFile(const char* path) { return DeleteFileA(path) != 0; }

// A junction or a symbolic link to a folder has the directory bit too, but its reparse bit makes
// the answer false.
bool isPlainDirectory(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}
