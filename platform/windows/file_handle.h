// The Windows side of FileHandle, shared by the files and folders services.
#pragma once

#include <windows.h>

struct FileHandle {
    HANDLE handle;  // INVALID_HANDLE_VALUE once closed
};

// The open handle h in a free handle slot, or null (h closed) when none is
// free.
FileHandle* takeFileHandle(HANDLE h);

// takeFileHandle for a handle opened for reading that must lead to a file on
// a disk: consoles, pipes and serial ports are no files, and h is closed
// then (null, no reason of the system's).
FileHandle* takeDiskFile(HANDLE h);
