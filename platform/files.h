// Files, named by paths in the system's own file-name charset: the bytes
// themselves with '/' separators on POSIX, UTF-8 on Windows (where '/' and
// '\' both separate and the wide-character API is used). unzel's paths, in
// the ANSI code page, are turned into such paths first (platform/names.h).
//
// Files are reached through an opaque handle. Reading takes regular files
// only, opened without blocking, so a FIFO or a device can neither hang the
// program nor be read as data. Files are written only as new files in a
// held folder (platform/folders.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// FILE_HANDLE_LIMIT: the handles that can be open at the same time. Any
// thread may open and close them.
#include "platform/capacity.h"

struct FileHandle;

// What a path is, a link at its end not followed.
enum PathKind : int32_t {
    PATH_MISSING,
    PATH_FILE,       // a regular file
    PATH_DIRECTORY,  // a folder itself
    PATH_LINK,       // a symbolic link or reparse point
    PATH_OTHER,      // a FIFO, a device, a socket
};

PathKind pathKind(const char* path);

// The kind of what path leads to, links followed (PATH_MISSING for a link
// that leads nowhere).
PathKind pathTargetKind(const char* path);

// Opens an existing regular file for reading, or returns null: a missing
// file, a folder, a FIFO, a device or a socket are no files here.
FileHandle* openRegularFile(const char* path);

// A handle of its own on a regular file that the caller has open: a
// duplicate of the POSIX descriptor, or of the Windows HANDLE, given as an
// integer; the caller's stays open and its own. Null when it is no open
// regular file (or no handle is free).
FileHandle* openDuplicateOf(intptr_t descriptor);

// Reads the whole of a list that the user names, "-" for standard input: a
// regular file, or on POSIX a pipe too (as `-T <(find ...)` gives), read
// until its writer closes it. A device or a folder is never opened. False
// when it cannot be read.
bool readWholeList(const char* path, std::string* bytes);

// The size of an open file in bytes.
uint64_t fileSize(const FileHandle* file);

// Reads up to length bytes from offset on into destination. Returns the
// number of bytes read: fewer at the end of the file, 0 on a failure.
uint32_t readAt(FileHandle* file, uint64_t offset, uint8_t* destination, uint32_t length);

// Writes all length bytes at the end of a file opened for writing. False
// when any of them could not be written (a full disk, a size limit).
bool writeAll(FileHandle* file, const uint8_t* bytes, size_t length);

// Writes all length bytes at offset of a file opened for writing, wherever
// earlier writes ended. False when any of them could not be written.
bool writeAt(FileHandle* file, uint64_t offset, const uint8_t* bytes, size_t length);

// Copies up to length bytes from offset of from to toOffset of to within
// the system, never through the program's memory (copy_file_range on
// POSIX; nothing on Windows). Returns the bytes copied: fewer, 0 among
// them, at the end of from, on a failure, or where the system cannot copy
// so; the caller copies the rest itself.
uint64_t copyInSystem(FileHandle* from, uint64_t offset, FileHandle* to, uint64_t toOffset, uint64_t length);

// Cuts a file opened for writing to size bytes (or extends it with zeros).
bool setFileSize(FileHandle* file, uint64_t size);

// Makes the bytes written to the file reach the disk.
bool syncFile(FileHandle* file);

// Closes the handle. For a written file, false when the close reported that
// written bytes did not reach the file.
bool closeFile(FileHandle* file);

// Creates one folder level. True when path is a folder afterwards (made now
// or before).
bool makeDirectory(const char* path);
