// An archive opened for reading: its file, its size and its whole
// directory, and what its records say.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/format.h"
#include "platform/files.h"

struct ZelArchive {
    std::string path;
    FileHandle* file;
    uint64_t fileSize;
    std::vector<DirectoryRecord> records;
};

// Opens the archive and reads its directory. False with the reason in
// *error when path is "-" (archives are read at offsets, never from a
// pipe), missing, a folder or no regular file, or when the file cannot be
// read, lacks the signature or is shorter than its directory.
bool openArchive(const std::string& path, ZelArchive* archive, std::string* error);

// The first step of openArchive: the file opened, or null with the reason
// in *error.
FileHandle* openArchiveForReading(const std::string& path, std::string* error);

// As openArchive, for a regular file open already (path names it in
// messages); the archive takes file over, and closes it on a failure.
bool openArchiveFile(FileHandle* file, const std::string& path, ZelArchive* archive,
                     std::string* error);

// Empty when path may name an archive to write; else why not: "-", a
// folder, or a pipe, device or socket.
std::string archiveToWriteProblem(const std::string& path);
void closeZelArchive(ZelArchive* archive);

// True when the first bytes of the file are the signature.
bool startsWithSignature(FileHandle* file);

// The record's name bytes: 1 to 16 bytes up to the first NUL (0 for an
// empty name).
std::string recordNameBytes(const DirectoryRecord& record);

// The record's name (code page 932 bytes) as extract writes it and takes
// NAMEs: in the locale's charset, '/' for each of the archive's separators.
// With exact, false when a part has no text in the locale's charset;
// without it, what the charset lacks shows as in a listing.
bool slashedNameOf(const std::string& nameBytes, bool exact, std::string* path);

// The size an entry has once extracted: a stored record's is its stored
// size.
inline uint64_t entrySize(const DirectoryRecord& record) {
    return record.unpackedSize == 0 ? record.storedSize : record.unpackedSize;
}

// True when the record's payload lies inside the archive file.
bool payloadInsideFile(const ZelArchive& archive, const DirectoryRecord& record);

// Why a payload that does not lie inside the file is out of reach, in zel's
// words: its size, its offset and the archive's size.
std::string payloadPastEndReason(const ZelArchive& archive, const DirectoryRecord& record);
