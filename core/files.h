// zel's files: reading ranges a piece at a time, copying a range from one
// file into another, writing a file in place of a name through a temporary
// file, and the std::string paths that zel works with over the platform's
// files and folders services.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/temp_name.h"

using Bytes = std::vector<uint8_t>;

// Files are read and copied through buffers of this size, whatever their
// size.
constexpr uint32_t FILE_PIECE_SIZE = 256 * 1024;

// Resizes bytes to size, false when the memory cannot be had.
bool resizeBytes(Bytes* bytes, size_t size);

// Reads length bytes from offset into destination; false unless all of them
// were there.
bool readExactly(FileHandle* file, uint64_t offset, uint8_t* destination, uint32_t length);

// A range of a file, read a piece at a time into one buffer.
struct RangeReader {
    FileHandle* file;
    uint64_t offset;  // of the next piece
    uint64_t left;    // bytes not read yet
    uint8_t* buffer;
    uint32_t capacity;
    bool failed;      // a read gave fewer bytes than the range holds
};

// The next piece, valid until the next call; null with *length 0 once the
// range is read or a read failed. Its bytes count toward the progress line.
const uint8_t* nextPiece(RangeReader* range, uint32_t* length);

enum CopyOutcome : int32_t { COPY_DONE, COPY_READ_FAILED, COPY_WRITE_FAILED };

// Copies length bytes from offset of from to toOffset of to, within the
// system where it can (copyInSystem), else through buffer (FILE_PIECE_SIZE
// bytes); with to null the bytes are read through buffer all the same and
// dropped.
CopyOutcome copyRange(FileHandle* from, uint64_t offset, uint64_t length, FileHandle* to,
                      uint64_t toOffset, uint8_t* buffer);

// A file being written to take a name in a folder: under the name itself
// (startNewFile, when nothing of that name exists), else under a temporary
// name beside it that never equals the name (startReplacement). While it is
// written, an interrupt removes it.
struct Replacement {
    FolderHandle* folder;
    const char* name;
    char temp[TEMP_NAME_LENGTH + 1];
    bool direct;       // written under name itself
    FileHandle* file;  // open for writing until finishReplacement
    int32_t guard;
};

// Starts a temporary file that is to replace name in folder; false when no
// file can be created there.
bool startReplacement(FolderHandle* folder, const char* name, Replacement* replacement);

// Starts the file as name itself, only when nothing of that name exists;
// false when it cannot be created so.
bool startNewFile(FolderHandle* folder, const char* name, Replacement* replacement);

// Starts a scratch file under a temporary name beside name, which zel
// writes and reads back and finishReplacement then removes (keep false).
bool startScratch(FolderHandle* folder, const char* name, Replacement* scratch);

enum ReplaceOutcome : int32_t {
    REPLACE_DONE,         // the file holds the name
    REPLACE_DROPPED,      // not kept: removed, as asked
    REPLACE_WRITE_FAILED, // the file did not reach the disk whole: removed
    REPLACE_NAME_FAILED,  // it could not take the name (a folder is there): removed
};

// Ends the file: with keep it is closed (flushed to disk first and the
// folder after the rename when durable) and takes the name, else it is
// removed. Whatever held the name before stays untouched unless the
// outcome is REPLACE_DONE. A failure's system reason stays kept
// (platform/system_error.h), whatever the removal meets. A file that is not
// durable takes the name as placeTemporaryIn gives it (platform/temp_name.h),
// the guard covering the temporary name until the old file under it is gone.
ReplaceOutcome finishReplacement(Replacement* replacement, bool keep, bool durable);

// The names in the folder at path (not "." or ".."), in no particular
// order. False when it cannot be read.
bool listNames(const std::string& path, std::vector<std::string>* names);

// Opens the folder that path lies in (its folder part, or the current
// folder) and gives path's last component in *name. Null when the folder
// cannot be opened or path ends in a separator.
FolderHandle* openFolderOf(const std::string& path, std::string* name);
