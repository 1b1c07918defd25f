// The POSIX side of FolderHandle, shared by the folders and interrupts
// services.
#pragma once

struct FolderHandle {
    int fd;  // -1 once closed
};
