// Who may use a file: a file written to replace another takes over the
// other's access, so that replacing a file does not open it to more users
// or hand it to another owner.
#pragma once

#include "platform/files.h"

// Gives to the file the permission bits of from, and its owner and group as
// far as the program may set them (on POSIX the owner only as root, the
// group where the user belongs to it). False when the permission bits could
// not be set. On Windows a new file takes its access from its folder, and
// this does nothing.
bool copyAccess(FileHandle* from, FileHandle* to);
