// Folders on POSIX: a folder handle is an open descriptor of the folder,
// and every name is reached from it with the *at calls, never following a
// link at the name itself.
#include "platform/folders.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/posix/file_handle.h"
#include "platform/posix/folder_handle.h"
#include "platform/slot_pool.h"
#include "platform/system_error.h"

namespace {

SlotPool<FolderHandle, FOLDER_HANDLE_LIMIT> folders;

// The folder opened at fd in a handle; null (no reason of the system's)
// when every handle is taken.
FolderHandle* takeFolder(int fd) {
    FolderHandle* folder = takeSlotFor(&folders, &FolderHandle::fd, fd, close);
    if (folder == nullptr) keepSystemError(0);
    return folder;
}

// One component: not empty, no separator, not "." or "..".
bool isOneName(const char* name) {
    return name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

FolderHandle* openFolder(const char* path) {
    const int fd = open(path, FOLDER_FLAGS);
    return fd < 0 ? failedWith(nullptr) : takeFolder(fd);
}

FolderHandle* openSubfolder(FolderHandle* parent, const char* name) {
    if (parent == nullptr || !isOneName(name)) {
        keepSystemError(0);
        return nullptr;
    }
    const int fd = openat(parent->fd, name, FOLDER_FLAGS | O_NOFOLLOW);
    return fd < 0 ? failedWith(nullptr) : takeFolder(fd);
}

bool makeSubfolder(FolderHandle* parent, const char* name) {
    if (parent == nullptr || !isOneName(name)) return keptNone();
    if (mkdirat(parent->fd, name, 0777) != 0) keepSystemError();
    return entryKindIn(parent, name) == ENTRY_FOLDER;
}

void closeFolder(FolderHandle* folder) {
    if (folder == nullptr || folder->fd < 0) return;
    close(folder->fd);
    folder->fd = -1;
    giveBackSlot(&folders, folder);
}

EntryKind entryKindIn(FolderHandle* folder, const char* name) {
    uint64_t size = 0;
    return entryKindIn(folder, name, &size);
}

EntryKind entryKindIn(FolderHandle* folder, const char* name, uint64_t* size) {
    *size = 0;
    struct stat st;
    if (folder == nullptr || !isOneName(name) ||
        fstatat(folder->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return ENTRY_MISSING;
    if (S_ISREG(st.st_mode)) {
        *size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
        return ENTRY_FILE;
    }
    if (S_ISDIR(st.st_mode)) return ENTRY_FOLDER;
    if (S_ISLNK(st.st_mode)) return ENTRY_LINK;
    return ENTRY_OTHER;
}

namespace {

// access is O_WRONLY or O_RDWR.
FileHandle* createExclusive(FolderHandle* folder, const char* name, int access, bool* nameTaken) {
    *nameTaken = false;
    if (folder == nullptr || !isOneName(name)) {
        keepSystemError(0);
        return nullptr;
    }
    // O_EXCL never opens an existing name, nor follows a link there.
    const int fd = openat(folder->fd, name, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return takeFileHandle(fd);
    keepSystemError();
    *nameTaken = errno == EEXIST;
    return nullptr;
}

}  // namespace

FileHandle* createFileIn(FolderHandle* folder, const char* name, bool* nameTaken) {
    return createExclusive(folder, name, O_WRONLY, nameTaken);
}

FileHandle* createScratchIn(FolderHandle* folder, const char* name, bool* nameTaken) {
    return createExclusive(folder, name, O_RDWR, nameTaken);
}

bool renameIn(FolderHandle* folder, const char* from, const char* to) {
    // A rename over a folder fails (EISDIR); over a file or a link it
    // replaces the name in one step.
    if (folder == nullptr || !isOneName(from) || !isOneName(to)) return keptNone();
    return renameat(folder->fd, from, folder->fd, to) == 0 || failedWith(false);
}

bool exchangeIn(FolderHandle* folder, const char* from, const char* to) {
#ifdef RENAME_EXCHANGE
    if (folder == nullptr || !isOneName(from) || !isOneName(to) ||
        renameat2(folder->fd, from, folder->fd, to, RENAME_EXCHANGE) != 0)
        return false;
    // The kernel exchanges folders too: one found at to (put there since the
    // caller looked) gets its name back at once.
    struct stat st;
    if (fstatat(folder->fd, from, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        renameat2(folder->fd, from, folder->fd, to, RENAME_EXCHANGE);
        return false;
    }
    return true;
#else
    (void)folder;
    (void)from;
    (void)to;
    return false;
#endif
}

bool removeIn(FolderHandle* folder, const char* name) {
    if (folder == nullptr || !isOneName(name)) return keptNone();
    return unlinkat(folder->fd, name, 0) == 0 || failedWith(false);
}

FileHandle* openRegularIn(FolderHandle* folder, const char* name) {
    if (folder == nullptr || !isOneName(name)) {
        keepSystemError(0);
        return nullptr;
    }
    // The kind is checked before the open, so that no device is ever
    // opened, and again on the open file. Another kind is no reason of the
    // system's.
    struct stat st;
    if (fstatat(folder->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return failedWith(nullptr);
    if (!S_ISREG(st.st_mode)) {
        keepSystemError(0);
        return nullptr;
    }
    const int fd =
        openat(folder->fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failedWith(nullptr);
    const bool known = fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        keepSystemError(known ? 0 : errno);
        close(fd);
        return nullptr;
    }
    return takeFileHandle(fd);
}

bool listFolder(FolderHandle* folder, void (*each)(void* context, const char* name), void* context) {
    if (folder == nullptr) return keptNone();
    const int fd = dup(folder->fd);
    if (fd < 0) return failedWith(false);
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        keepSystemError();
        close(fd);
        return false;
    }
    rewinddir(dir);
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        each(context, entry->d_name);
    }
    closedir(dir);
    return true;
}

bool syncFolder(FolderHandle* folder) {
    if (folder == nullptr) return keptNone();
    return fsync(folder->fd) == 0 || failedWith(false);
}
