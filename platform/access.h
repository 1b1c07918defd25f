// Who may use a file: a file written to replace another takes over the
// other's access, so that replacing a file does not open it to more users
// or hand it to another owner.
#pragma once

#include "platform/files.h"
#include "platform/folders.h"

// Gives to the file the permission bits of from, and its owner and group as
// far as the program may set them (on POSIX the owner only as root, the
// group where the user belongs to it). False when the permission bits could
// not be set. On Windows a new file takes its access from its folder, and
// this does nothing.
bool copyAccess(FileHandle* from, FileHandle* to);

// What a dry run sees without writing: whether a write would be refused,
// and the system's reason as the write would meet it (kept as
// platform/system_error.h keeps it). On Windows, whose access lists only
// an attempt tells, only what is in the way is seen.

// Whether makeDirectory(path) would leave a folder at path: one is there,
// or nothing is and the folder that path lies in lets the program create
// in it. False, with the reason mkdir would give (EEXIST for something
// else there, ENOTDIR, EACCES, EROFS), otherwise. The folder that path
// lies in is taken to be there.
bool mayMakeDirectory(const char* path);

// Whether the program may create files in the folder (write and search
// access); false with the reason (EACCES, EROFS) otherwise.
bool mayCreateIn(FolderHandle* folder);
