// The zel archive format: an 8-byte header ("KZRA" and the entry count), a
// directory of 28-byte records, and the payloads that the records point at.
// All fields are little-endian; both programs read and write these records
// as they lie in the file.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

constexpr uint32_t ARCHIVE_HEADER_SIZE = 8;
constexpr uint32_t RECORD_SIZE = 28;
constexpr uint32_t NAME_SIZE = 16;

// The first four bytes of every archive.
constexpr uint8_t SIGNATURE[4] = {'K', 'Z', 'R', 'A'};

struct ArchiveHeader {
    uint8_t signature[4];  // SIGNATURE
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

// The bytes of a record's name: up to its first NUL, or all 16 when it has
// none.
inline uint32_t recordNameLength(const DirectoryRecord& record) {
    uint32_t n = 0;
    while (n < NAME_SIZE && record.name[n] != 0) ++n;
    return n;
}
