/*
 * Turns paths in the ANSI charset into POSIX paths and carries out file operations on them with
 * descriptors. Each function that takes a path first runs it through toPosixPath into a PATH_MAX
 * buffer and fails, or does nothing, when it does not fit. Opened and created files take a slot in
 * the shared handles table through takeFileHandle; the read, write and sync functions work on that
 * slot's descriptor until closeFile frees it.
 */
#include "platform/filesystem.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/posix/file_handle.h"
#include "platform/posix/path.h"
#include "platform/temp_name.h"

// Stepping by whole characters keeps a trail byte that equals a backslash: under a Shift-JIS
// locale 0x83 0x5C is copied as a pair, while a lone 0x5C becomes '/'. One byte stays reserved for
// the NUL, so an outSize of 4 takes "abc" and refuses "abcd".
bool toPosixPath(const char* path, char* out, size_t outSize) {
    size_t i = 0;
    while (path[i] != '\0') {
        if (i + 1 >= outSize) return false;
        const uint8_t b = uint8_t(path[i]);
        // A lead byte right before the NUL is copied alone, so that the loop does not step over
        // the end of the string.
        if (isAnsiLeadByte(b) && path[i + 1] != '\0') {
            if (i + 2 >= outSize) return false;
            out[i] = path[i];
            out[i + 1] = path[i + 1];
            i += 2;
            continue;
        }
        out[i] = b == '\\' ? '/' : path[i];
        ++i;
    }
    out[i] = '\0';
    return true;
}

namespace {

// A negative fd marks a free slot. Each slot needs its own -1, since one left out would start as 0
// and count as taken.
FileHandle handles[FILE_HANDLE_LIMIT] = {{-1}, {-1}, {-1}, {-1}, {-1}, {-1}, {-1}, {-1}};
static_assert(sizeof handles / sizeof handles[0] == FILE_HANDLE_LIMIT);

}  // namespace

FileHandle* takeFileHandle(int fd) {
    for (FileHandle& h : handles) {
        if (h.fd < 0) {
            h.fd = fd;
            return &h;
        }
    }
    close(fd);
    return nullptr;
}

void makeDirectory(const char* path) {
    char converted[PATH_MAX];
    if (!toPosixPath(path, converted, sizeof converted)) return;
    mkdir(converted, 0777);
}

FileHandle* openRegularFile(const char* path) {
    char converted[PATH_MAX];
    if (!toPosixPath(path, converted, sizeof converted)) return nullptr;
    // The kind is checked before the open, so that no device is ever opened,
    // and again on the open file, which O_NONBLOCK keeps from waiting on a
    // FIFO put in its place meanwhile.
    struct stat st;
    if (stat(converted, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const int fd = open(converted, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    return takeFileHandle(fd);
}

// A failure gives 0 too, so the result alone does not tell it from an empty file.
uint64_t fileSize(const FileHandle* file) {
    struct stat st;
    if (file == nullptr || fstat(file->fd, &st) != 0 || st.st_size < 0) return 0;
    return uint64_t(st.st_size);
}

// Reads on until length bytes are in or pread gives nothing more: 8 bytes asked at offset 6 of a
// 10-byte file return 4. An error also ends the loop, with the count so far.
uint32_t readAt(FileHandle* file, uint64_t offset, uint8_t* destination, uint32_t length) {
    if (file == nullptr || offset > uint64_t(INT64_MAX)) return 0;
    uint32_t done = 0;
    while (done < length) {
        const ssize_t n = pread(file->fd, destination + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += uint32_t(n);
    }
    return done;
}

namespace {

FileHandle* createExclusively(const char* path, bool* nameTaken) {
    char converted[PATH_MAX];
    if (!toPosixPath(path, converted, sizeof converted)) return nullptr;
    // O_EXCL never opens an existing name, nor follows a link there.
    const int fd = open(converted, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return takeFileHandle(fd);
    *nameTaken = errno == EEXIST;
    return nullptr;
}

}  // namespace

FileHandle* createTemporaryFile(const char* finalPath, char* tempPath, size_t tempSize) {
    return createUnderFreeName(finalPath, tempPath, tempSize, isAnsiLeadByte, createExclusively);
}

// A write may take only part of the bytes, so the loop goes on from done. After a false return,
// some of them may already be in the file.
bool writeAll(FileHandle* file, const uint8_t* bytes, size_t length) {
    if (file == nullptr) return false;
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(file->fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool syncFile(FileHandle* file) { return file != nullptr && fsync(file->fd) == 0; }

bool closeFile(FileHandle* file) {
    if (file == nullptr || file->fd < 0) return false;
    const int result = close(file->fd);
    // The slot becomes free even when close reports an error, and a later open may hand out the
    // same pointer again.
    file->fd = -1;
    return result == 0;
}

bool replaceFile(const char* fromPath, const char* toPath) {
    char from[PATH_MAX];
    char to[PATH_MAX];
    // Both paths are converted before the unlink, so one that does not fit leaves the old file in
    // place.
    if (!toPosixPath(fromPath, from, sizeof from) || !toPosixPath(toPath, to, sizeof to))
        return false;
    // Removing the old name first keeps ext4 from forcing the new file to
    // disk, as it does when a rename replaces an existing file. A folder of
    // that name cannot be removed, and the file then keeps its temporary name.
    if (unlink(to) != 0 && errno != ENOENT) return false;
    return rename(from, to) == 0;
}

bool removeFile(const char* path) {
    char converted[PATH_MAX];
    return toPosixPath(path, converted, sizeof converted) && unlink(converted) == 0;
}

bool isPlainDirectory(const char* path) {
    char converted[PATH_MAX];
    struct stat st;
    // lstat looks at the name itself, so a link to a folder gives false.
    return toPosixPath(path, converted, sizeof converted) && lstat(converted, &st) == 0 &&
           S_ISDIR(st.st_mode);
}
