// Files named in the system's own charset, for zel: the locale's charset on
// POSIX, UTF-8 reached through the wide-character API on Windows, so that a
// name does not depend on the ANSI code page. Paths take '/' as separator on
// both systems. Opened files are the handles of platform/filesystem.h, read,
// written and closed with its functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/filesystem.h"

enum PathKind : int32_t {
    PATH_MISSING,
    PATH_FILE,       // a regular file
    PATH_DIRECTORY,  // a folder itself
    PATH_LINK,       // a symbolic link or reparse point, never followed
    PATH_OTHER,      // a FIFO, a device, a socket
};

// What lies at path, links not followed.
PathKind nativePathKind(const std::string& path);

// An existing regular file opened for reading, or null (see openRegularFile).
FileHandle* nativeOpenRegularFile(const std::string& path);

// A new file in the folder of finalPath under a name no file there had,
// never through a link; its path goes to *tempPath. Null on a failure.
FileHandle* nativeCreateTemporaryFile(const std::string& finalPath, std::string* tempPath);

// Gives the file at fromPath the name toPath, replacing a file or a link of
// that name (the link itself). False when the name could not be taken.
bool nativeReplaceFile(const std::string& fromPath, const std::string& toPath);

// Removes a file or a link itself.
bool nativeRemoveFile(const std::string& path);

// Creates one folder level. True when path is a plain folder afterwards.
bool nativeMakeDirectory(const std::string& path);

// The names in a folder, without "." and "..", in no particular order.
// False when the folder cannot be read.
bool nativeListDirectory(const std::string& path, std::vector<std::string>* names);
