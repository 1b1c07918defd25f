// Access on POSIX: the permission bits (set-id and sticky bits included),
// then the owner and group where chown allows it.
#include "platform/access.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/file_handle.h"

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
