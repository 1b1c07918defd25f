// The POSIX side of FileHandle, shared by the files and folders services.
#pragma once

struct FileHandle {
    int fd;  // -1 once closed
};

// The open descriptor fd in a free handle slot, or null (fd closed) when
// none is free.
FileHandle* takeFileHandle(int fd);
