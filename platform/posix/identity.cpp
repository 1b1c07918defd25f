// File identities on POSIX: the device and the inode.
#include "platform/identity.h"

#include <sys/stat.h>

#include "platform/posix/file_handle.h"
#include "platform/system_error.h"

namespace {

// Inode numbers repeat from one file system to another, so the device must go with the inode to
// tell files apart.
FileIdentity identityOf(const struct stat& st) {
    return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

}  // namespace

// Asks the open descriptor, so a rename after the open does not change the answer.
bool identityOfFile(FileHandle* file, FileIdentity* identity) {
    struct stat st;
    if (file == nullptr) return keptNone();
    if (fstat(file->fd, &st) != 0) return failedWith(false);
    *identity = identityOf(st);
    return true;
}

bool identityOfPath(const char* path, FileIdentity* identity) {
    uint64_t size = 0;
    return identityAndSizeOfPath(path, identity, &size);
}

bool identityAndSizeOfPath(const char* path, FileIdentity* identity, uint64_t* size) {
    struct stat st;
    // stat follows links: a link yields its target's identity and size. On failure neither output
    // is written.
    if (stat(path, &st) != 0) return failedWith(false);
    *identity = identityOf(st);
    *size = uint64_t(st.st_size);
    return true;
}
