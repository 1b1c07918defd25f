// Access on POSIX: the permission bits (set-id and sticky bits included),
// then the owner and group where chown allows it.
#include "platform/access.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/paths.h"
#include "platform/posix/file_handle.h"
#include "platform/posix/folder_handle.h"
#include "platform/system_error.h"

bool copyAccess(FileHandle* from, FileHandle* to) {
    struct stat st;
    if (from == nullptr || to == nullptr || fstat(from->fd, &st) != 0) return false;
    // Owner and group first: a change of owner clears the set-id bits,
    // which the mode then gives back.
    if (fchown(to->fd, st.st_uid, st.st_gid) != 0 && fchown(to->fd, uid_t(-1), st.st_gid) != 0) {
        // Neither may be set: the file stays the user's own.
    }
    return fchmod(to->fd, st.st_mode & 07777) == 0;
}

bool mayMakeDirectory(const char* path) {
    struct stat st;
    if (stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        keepSystemError(EEXIST);
        return false;
    }
    if (errno != ENOENT) return failedWith(false);
    // A link that leads nowhere is in the way of mkdir too.
    if (lstat(path, &st) == 0) {
        keepSystemError(EEXIST);
        return false;
    }
    const size_t folderPart = folderPartOf(path, std::strlen(path));
    const std::string parent = folderPart == 0 ? std::string(".") : std::string(path, folderPart);
    return faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) == 0 || failedWith(false);
}

bool mayCreateIn(FolderHandle* folder) {
    if (folder == nullptr) return keptNone();
    return faccessat(folder->fd, ".", W_OK | X_OK, AT_EACCESS) == 0 || failedWith(false);
}
