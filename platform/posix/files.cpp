// Files on POSIX: paths are bytes with '/' separators, used as they are.
#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "platform/posix/file_handle.h"
#include "platform/slot_pool.h"
#include "platform/system_error.h"

namespace {

// A slot's descriptor is only read through the handle given out.
SlotPool<FileHandle, FILE_HANDLE_LIMIT> handles;

PathKind kindOf(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return PATH_FILE;
    if (S_ISDIR(st.st_mode)) return PATH_DIRECTORY;
    if (S_ISLNK(st.st_mode)) return PATH_LINK;
    return PATH_OTHER;
}

// Checks the file opened at fd for reading: a regular file, or else it is
// closed, keeping the failed fstat's reason (another kind has none).
bool regularOrClosed(int fd, struct stat* st, bool alsoFifo) {
    const bool known = fstat(fd, st) == 0;
    if (known && (S_ISREG(st->st_mode) || (alsoFifo && S_ISFIFO(st->st_mode)))) return true;
    keepSystemError(known ? 0 : errno);
    close(fd);
    return false;
}

// stat for a file to be read: false when it fails (keeping why) or finds
// another kind than wanted (no reason of the system's).
bool statOfKind(const char* path, struct stat* st, bool alsoFifo) {
    if (stat(path, st) != 0) return failedWith(false);
    if (S_ISREG(st->st_mode) || (alsoFifo && S_ISFIFO(st->st_mode))) return true;
    keepSystemError(0);
    return false;
}

}  // namespace

FileHandle* takeFileHandle(int fd) {
    return takeSlotFor(&handles, &FileHandle::fd, fd, close);
}

PathKind pathKind(const char* path) {
    struct stat st;
    return lstat(path, &st) != 0 ? PATH_MISSING : kindOf(st);
}

PathKind pathTargetKind(const char* path) {
    struct stat st;
    return stat(path, &st) != 0 ? PATH_MISSING : kindOf(st);
}

FileHandle* openRegularFile(const char* path) {
    // The kind is checked before the open, so that no device is ever opened,
    // and again on the open file, which O_NONBLOCK keeps from waiting on a
    // FIFO put in its place meanwhile.
    struct stat st;
    if (!statOfKind(path, &st, false)) return nullptr;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failedWith(nullptr);
    if (!regularOrClosed(fd, &st, false)) return nullptr;
    return takeFileHandle(fd);
}

FileHandle* openDuplicateOf(intptr_t descriptor) {
    if (descriptor < 0 || descriptor > INT32_MAX) return failedWith(nullptr);
    const int fd = fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return failedWith(nullptr);
    struct stat st;
    if (!regularOrClosed(fd, &st, false)) return nullptr;
    return takeFileHandle(fd);
}

bool readWholeList(const char* path, std::string* bytes) {
    bytes->clear();
    int fd = STDIN_FILENO;
    if (path[0] != '-' || path[1] != '\0') {
        // A pipe is waited on, as the user asked; a regular file is opened
        // without blocking, as openRegularFile does.
        struct stat st;
        if (!statOfKind(path, &st, true)) return false;
        fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | (S_ISREG(st.st_mode) ? O_NONBLOCK : 0));
        if (fd < 0) return failedWith(false);
        if (!regularOrClosed(fd, &st, true)) return false;
    }
    char piece[65536];
    bool sound = true;
    for (;;) {
        const ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) sound = failedWith(false);
        if (n <= 0) break;
        bytes->append(piece, size_t(n));
    }
    if (fd != STDIN_FILENO) close(fd);
    return sound;
}

uint64_t fileSize(const FileHandle* file) {
    struct stat st;
    if (file == nullptr || fstat(file->fd, &st) != 0 || st.st_size < 0) return 0;
    return uint64_t(st.st_size);
}

uint32_t readAt(FileHandle* file, uint64_t offset, uint8_t* destination, uint32_t length) {
    if (file == nullptr || offset > uint64_t(INT64_MAX)) {
        keepSystemError(0);
        return 0;
    }
    uint32_t done = 0;
    while (done < length) {
        const ssize_t n = pread(file->fd, destination + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The end of the file is no reason of the system's.
            keepSystemError(n < 0 ? errno : 0);
            break;
        }
        done += uint32_t(n);
    }
    return done;
}

bool writeAll(FileHandle* file, const uint8_t* bytes, size_t length) {
    if (file == nullptr) return keptNone();
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(file->fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failedWith(false);
        if (n == 0) return keptNone();
        done += size_t(n);
    }
    return true;
}

bool writeAt(FileHandle* file, uint64_t offset, const uint8_t* bytes, size_t length) {
    if (file == nullptr || offset > uint64_t(INT64_MAX) - length) return keptNone();
    size_t done = 0;
    while (done < length) {
        const ssize_t n = pwrite(file->fd, bytes + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failedWith(false);
        if (n == 0) return keptNone();
        done += size_t(n);
    }
    return true;
}

uint64_t copyInSystem(FileHandle* from, uint64_t offset, FileHandle* to, uint64_t toOffset, uint64_t length) {
    if (from == nullptr || to == nullptr || offset > uint64_t(INT64_MAX) - length ||
        toOffset > uint64_t(INT64_MAX) - length)
        return 0;
    uint64_t done = 0;
    while (done < length) {
        off_t in = off_t(offset + done);
        off_t out = off_t(toOffset + done);
        const ssize_t n = copy_file_range(from->fd, &in, to->fd, &out, size_t(length - done), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += uint64_t(n);
    }
    return done;
}

bool setFileSize(FileHandle* file, uint64_t size) {
    if (file == nullptr || size > uint64_t(INT64_MAX)) return keptNone();
    return ftruncate(file->fd, off_t(size)) == 0 || failedWith(false);
}

bool syncFile(FileHandle* file) {
    if (file == nullptr) return keptNone();
    return fsync(file->fd) == 0 || failedWith(false);
}

bool closeFile(FileHandle* file) {
    if (file == nullptr || file->fd < 0) return keptNone();
    const int result = close(file->fd);
    if (result != 0) keepSystemError();
    file->fd = -1;
    giveBackSlot(&handles, file);
    return result == 0;
}

bool makeDirectory(const char* path) {
    // A folder there already is no failure; anything else there is one
    // (EEXIST), as the system says.
    if (mkdir(path, 0777) != 0) keepSystemError();
    return pathKind(path) == PATH_DIRECTORY;
}
