// The zel archive: an 8-byte header ("KZRA" and the entry count), a directory
// of 28-byte records, and the payloads that the records point at. All fields
// are little-endian.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

constexpr uint32_t ARCHIVE_HEADER_SIZE = 8;
constexpr uint32_t RECORD_SIZE = 28;
constexpr uint32_t NAME_SIZE = 16;
// Room for a path with its NUL.
constexpr uint32_t PATH_BUFFER_SIZE = 260;

struct ArchiveHeader {
    uint8_t signature[4];  // "KZRA"
    uint32_t entryCount;   // walked as a signed count: 2^31 and more mean none
};

struct DirectoryRecord {
    uint8_t name[NAME_SIZE];  // NUL-terminated unless all 16 bytes are used
    uint32_t unpackedSize;    // 0 for a stored entry
    uint32_t storedSize;      // payload bytes in the archive
    uint32_t offset;          // payload position from the start of the archive
};

static_assert(std::endian::native == std::endian::little,
              "records are read as they lie in the file");
static_assert(sizeof(ArchiveHeader) == ARCHIVE_HEADER_SIZE);
static_assert(offsetof(ArchiveHeader, entryCount) == 4);
static_assert(sizeof(DirectoryRecord) == RECORD_SIZE);
static_assert(offsetof(DirectoryRecord, unpackedSize) == 16);
static_assert(offsetof(DirectoryRecord, storedSize) == 20);
static_assert(offsetof(DirectoryRecord, offset) == 24);

// Set by openArchive and kept for the life of the process.
extern char archivePath[PATH_BUFFER_SIZE];
extern ArchiveHeader archiveHeader;
extern DirectoryRecord* directory;

// The number of records to walk: entryCount as a signed count, none below 1.
int32_t directoryCount();

// The record's name as a NUL-terminated string of at most 16 bytes.
void recordName(const DirectoryRecord* record, char out[NAME_SIZE + 1]);

// 1: the archive is open and its directory loaded. 0: the file cannot be
// opened or is no regular file, lacks the signature, its path does not fit,
// it is shorter than its header and directory, or its directory does not fit
// in the arena; entryCount is then 0.
int openArchive(const char* path);

// A new arena block with the bytes of the entry called name (a loose file of
// that name in the current directory first, else the first record of that
// name), or null. *lengthOut receives the entry's length. *damaged, when
// given, becomes 1 when the block does not hold all of the entry's true bytes
// (a stored range past the end of the archive, a damaged compressed stream,
// whose missing bytes are then zero; a back-reference farther than the
// decoder's window, whose bytes are kept as the window gave them).
uint8_t* readEntry(const char* name, uint32_t* lengthOut, int32_t* damaged = nullptr);
