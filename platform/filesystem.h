// File-system services. Paths are the tool's own: bytes in the ANSI code page
// with backslash or slash separators.
//
// Files are reached through an opaque handle. Reading takes regular files
// only, opened without blocking, so a FIFO or a device can neither hang the
// tool nor be read as data. Writing goes to a new temporary file that only
// takes its final name once every byte and the close have succeeded.
#pragma once

#include <cstddef>
#include <cstdint>

struct FileHandle;

// Handles that can be open at the same time.
constexpr uint32_t FILE_HANDLE_LIMIT = 8;

// True on the systems where names such as CON or NUL open devices and where
// a trailing dot or space is dropped from a name.
#ifdef _WIN32
constexpr bool SYSTEM_RESERVES_DEVICE_NAMES = true;
#else
constexpr bool SYSTEM_RESERVES_DEVICE_NAMES = false;
#endif

// Creates one directory level. Whether it worked is not reported: an existing
// folder is simply reused.
void makeDirectory(const char* path);

// Opens an existing regular file for reading, or returns null: a missing
// file, a folder, a FIFO, a device or a socket are no files here.
FileHandle* openRegularFile(const char* path);

// The size of an open file in bytes.
uint64_t fileSize(const FileHandle* file);

// Reads up to length bytes from offset on into destination. Returns the
// number of bytes read: fewer at the end of the file, 0 on a failure.
uint32_t readAt(FileHandle* file, uint64_t offset, uint8_t* destination, uint32_t length);

// Creates a new, empty file for writing in the folder of finalPath, under a
// name that no file there had (never an existing file, never through a
// link), and writes its path into tempPath (tempSize bytes). The temporary
// path is never longer than finalPath, so a final path that fits leaves
// room for it. Returns null when no such file can be created.
FileHandle* createTemporaryFile(const char* finalPath, char* tempPath, size_t tempSize);

// Writes all length bytes at the end of a file made by createTemporaryFile.
// False when any of them could not be written (a full disk, a size limit).
bool writeAll(FileHandle* file, const uint8_t* bytes, size_t length);

// Makes the bytes written to the file reach the disk.
bool syncFile(FileHandle* file);

// Closes the handle. For a written file, false when the close reported that
// written bytes did not reach the file.
bool closeFile(FileHandle* file);

// Gives the file at fromPath the name toPath, in the same folder, replacing
// a file or a link of that name (the link itself, not what it points to).
// False when the name could not be taken; fromPath then still exists.
bool replaceFile(const char* fromPath, const char* toPath);

// Removes a file (or a link itself). False when nothing was removed.
bool removeFile(const char* path);

// True when path is a folder itself, not a symbolic link or a reparse point
// that leads to one.
bool isPlainDirectory(const char* path);

#ifdef _WIN32
// Takes an open file's HANDLE (passed as void*) into a handle slot, so that
// files opened through the wide-character API are read, written and closed
// by the functions above. Closes it and returns null when no slot is free.
FileHandle* adoptSystemHandle(void* handle);
#endif
