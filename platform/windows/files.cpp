// Files on Windows: UTF-8 paths go to the wide-character API, so that no
// name depends on the ANSI code page.
#include "platform/files.h"

#include <windows.h>

#include "platform/slot_pool.h"
#include "platform/system_error.h"
#include "platform/windows/file_handle.h"
#include "platform/windows/wide.h"

namespace {

// The FileHandle pointers given out are slots of this pool. takeFileHandle fills one and closeFile
// gives it back, so at most FILE_HANDLE_LIMIT files are open through it at once.
SlotPool<FileHandle, FILE_HANDLE_LIMIT> handles;

PathKind kindOf(DWORD attributes) {
    // INVALID_FILE_ATTRIBUTES has every bit set, so it must be ruled out before the bit tests;
    // otherwise a missing path would come out as a link.
    if (attributes == INVALID_FILE_ATTRIBUTES) return PATH_MISSING;
    // A junction or folder link carries the directory bit as well, so the reparse test has to come
    // first.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PATH_LINK;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PATH_DIRECTORY;
    return PATH_FILE;
}

}  // namespace

// Ownership of h passes in here: it ends up in a slot or is closed, and the caller must not close
// it either way.
FileHandle* takeFileHandle(HANDLE h) {
    return takeSlotFor(&handles, &FileHandle::handle, h, CloseHandle);
}

FileHandle* takeDiskFile(HANDLE h) {
    if (GetFileType(h) != FILE_TYPE_DISK) {
        keepSystemError(0);
        CloseHandle(h);
        return nullptr;
    }
    return takeFileHandle(h);
}

PathKind pathKind(const char* path) {
    wchar_t wide[WIDE_PATH_CHARS];
    if (!toWide(path, wide, WIDE_PATH_CHARS, true)) return PATH_MISSING;
    // GetFileAttributesW describes a link itself, not its target, so links come back as PATH_LINK,
    // dangling ones too.
    return kindOf(GetFileAttributesW(wide));
}

PathKind pathTargetKind(const char* path) {
    wchar_t wide[WIDE_PATH_CHARS];
    if (!toWide(path, wide, WIDE_PATH_CHARS, true)) return PATH_MISSING;
    const DWORD attributes = GetFileAttributesW(wide);
    // Only a reparse point needs the costlier open below; a missing path and a plain file or
    // folder are settled here, so PATH_LINK is never returned.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return kindOf(attributes);
    // What the reparse point leads to.
    HANDLE h = CreateFileW(wide, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // The open follows the link, so a target that is gone or cannot be opened counts as missing.
    // Backup semantics are needed for a target that is a folder.
    if (h == INVALID_HANDLE_VALUE) return PATH_MISSING;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!known) return PATH_MISSING;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PATH_DIRECTORY : PATH_FILE;
}

FileHandle* openRegularFile(const char* path) {
    wchar_t wide[WIDE_PATH_CHARS];
    if (!toWide(path, wide, WIDE_PATH_CHARS, true)) {
        keepSystemError(0);
        return nullptr;
    }
    // CreateFileW without backup semantics refuses a folder with an access error. Asking for the
    // attributes first keeps that from being recorded as the system's reason.
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) return failedWith(nullptr);
    // A folder, or another kind below, is no reason of the system's.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        keepSystemError(0);
        return nullptr;
    }
    HANDLE h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failedWith(nullptr);
    return takeDiskFile(h);
}

// The caller's descriptor stays open, since closeFile closes only the duplicate. Both share one
// file position, so reads and writes through either move it for the other.
FileHandle* openDuplicateOf(intptr_t descriptor) {
    HANDLE h = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(descriptor), GetCurrentProcess(),
                         &h, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return failedWith(nullptr);
    // A folder has no file type of a disk file's data; a console or a pipe neither.
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        keepSystemError(0);
        CloseHandle(h);
        return nullptr;
    }
    return takeFileHandle(h);
}

bool readWholeList(const char* path, std::string* bytes) {
    bytes->clear();
    // Only the exact path "-" means standard input; "-a" or "./-" is opened as a file.
    if (path[0] != '-' || path[1] != '\0') {
        FileHandle* file = openRegularFile(path);
        if (file == nullptr) return false;
        const uint64_t size = fileSize(file);
        // readAt takes a 32-bit length, so a list must be shorter than 4294967295 bytes to be read
        // in one call.
        bool sound = size < uint64_t(UINT32_MAX);
        if (sound) {
            bytes->resize(size_t(size));
            sound = size == 0 ||
                    readAt(file, 0, reinterpret_cast<uint8_t*>(bytes->data()), uint32_t(size)) == size;
        }
        closeFile(file);
        return sound;
    }
    // Standard input, to its end; a pipe whose writer is gone has ended too.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // A program without standard input gets an empty list, not a failure.
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return true;
    char piece[65536];
    for (;;) {
        DWORD n = 0;
        if (ReadFile(input, piece, sizeof piece, &n, nullptr) == 0) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) return true;
            keepSystemError(int32_t(error));
            return false;
        }
        if (n == 0) return true;
        bytes->append(piece, n);
    }
}

// Null, a failed query and an empty file all give 0, so the result alone does not tell them apart.
uint64_t fileSize(const FileHandle* file) {
    LARGE_INTEGER size;
    if (file == nullptr || !GetFileSizeEx(file->handle, &size) || size.QuadPart < 0) return 0;
    return uint64_t(size.QuadPart);
}

uint32_t readAt(FileHandle* file, uint64_t offset, uint8_t* destination, uint32_t length) {
    if (file == nullptr) {
        keepSystemError(0);
        return 0;
    }
    uint32_t done = 0;
    while (done < length) {
        const uint64_t at = offset + done;
        OVERLAPPED position{};
        // The 64-bit position is split in two halves: 0x100000010 gives Offset 0x10 and OffsetHigh
        // 1.
        position.Offset = DWORD(at & 0xFFFFFFFFu);
        position.OffsetHigh = DWORD(at >> 32);
        DWORD got = 0;
        if (!ReadFile(file->handle, destination + done, length - done, &got, &position)) {
            // The end of the file is no reason of the system's.
            const DWORD error = GetLastError();
            // A read given an explicit position reports the end of the file as an error, not as
            // zero bytes. A short count with 0 kept therefore means the end, and another value a
            // failed read.
            keepSystemError(error == ERROR_HANDLE_EOF ? 0 : int32_t(error));
            break;
        }
        if (got == 0) {
            keepSystemError(0);
            break;
        }
        done += got;
    }
    return done;
}

bool writeAll(FileHandle* file, const uint8_t* bytes, size_t length) {
    if (file == nullptr) return keptNone();
    size_t done = 0;
    while (done < length) {
        const size_t left = length - done;
        // WriteFile takes a 32-bit count, and a plain cast would turn 4 GiB into 0. With pieces of
        // at most 1 GiB, 5 GiB goes out in five or more calls.
        const DWORD piece = left > 0x40000000u ? 0x40000000u : DWORD(left);
        DWORD written = 0;
        if (!WriteFile(file->handle, bytes + done, piece, &written, nullptr)) return failedWith(false);
        // Without this a write that succeeds but takes nothing would loop forever.
        if (written == 0) return keptNone();
        done += written;
    }
    return true;
}

// Windows copies whole files in the system (CopyFileEx), not ranges of
// one into another: the caller copies.
uint64_t copyInSystem(FileHandle*, uint64_t, FileHandle*, uint64_t, uint64_t) { return 0; }

// Unlike writeAll, which goes on from the file's current position, this one names the position of
// each piece.
bool writeAt(FileHandle* file, uint64_t offset, const uint8_t* bytes, size_t length) {
    if (file == nullptr) return keptNone();
    size_t done = 0;
    while (done < length) {
        const size_t left = length - done;
        const DWORD piece = left > 0x40000000u ? 0x40000000u : DWORD(left);
        const uint64_t at = offset + done;
        OVERLAPPED position{};
        position.Offset = DWORD(at & 0xFFFFFFFFu);
        position.OffsetHigh = DWORD(at >> 32);
        DWORD written = 0;
        if (!WriteFile(file->handle, bytes + done, piece, &written, &position)) return failedWith(false);
        if (written == 0) return keptNone();
        done += written;
    }
    return true;
}

bool setFileSize(FileHandle* file, uint64_t size) {
    // QuadPart is signed, so a larger size would turn negative.
    if (file == nullptr || size > uint64_t(INT64_MAX)) return keptNone();
    LARGE_INTEGER end;
    end.QuadPart = LONGLONG(size);
    // SetEndOfFile cuts or extends at the current position, so the move comes first. The position
    // stays at the new end, where a following writeAll continues.
    return (SetFilePointerEx(file->handle, end, nullptr, FILE_BEGIN) != 0 &&
            SetEndOfFile(file->handle) != 0) ||
           failedWith(false);
}

bool syncFile(FileHandle* file) {
    if (file == nullptr) return keptNone();
    // FlushFileBuffers needs write access, so a handle from openRegularFile fails here.
    return FlushFileBuffers(file->handle) != 0 || failedWith(false);
}

bool closeFile(FileHandle* file) {
    if (file == nullptr || file->handle == INVALID_HANDLE_VALUE) return keptNone();
    const BOOL closed = CloseHandle(file->handle);
    if (closed == 0) keepSystemError();
    // The mark is set before the slot goes back, while it is still this caller's. The slot is
    // returned even when CloseHandle fails, and the pointer must not be used afterwards, as the
    // slot may serve another file.
    file->handle = INVALID_HANDLE_VALUE;
    giveBackSlot(&handles, file);
    return closed != 0;
}

bool makeDirectory(const char* path) {
    wchar_t wide[WIDE_PATH_CHARS];
    if (!toWide(path, wide, WIDE_PATH_CHARS, true)) return keptNone();
    // A folder there already is no failure; anything else there is one, as
    // the system says.
    if (CreateDirectoryW(wide, nullptr) == 0) keepSystemError();
    // The answer is what stands at the path now, not whether this call made it. A link to a folder
    // gives false, and missing parent folders are not created.
    return pathKind(path) == PATH_DIRECTORY;
}
