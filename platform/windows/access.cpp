// Access on Windows: a file created in a folder inherits the folder's
// access control, so there is nothing to copy.
#include "platform/access.h"

bool copyAccess(FileHandle* from, FileHandle* to) { return from != nullptr && to != nullptr; }
