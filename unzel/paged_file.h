// Paged reading of files: one file open at a time, read in 4,096-byte pages
// through a handle record that the caller keeps, and byte ranges of a named
// file delivered in arena blocks.
#pragma once

#include <cstdint>

// PAGE_SIZE and RANGE_SLACK, which unzel's budget counts with.
#include "archive/arena_budget.h"

constexpr uint16_t FILE_MARKER = 0x9CE6;

struct PagedFile {
    uint16_t marker;      // FILE_MARKER while the handle's file is open, else 0
    uint8_t* pageBuffer;  // the reader's own page, once readPage used it
    uint32_t size;        // file size in bytes, measured at open
};

struct FileHandle;

// Opens the regular file at the ANSI path (unzel's bytes) and measures it:
// sizes are 32-bit throughout, so a larger file reads as its first 4 GiB
// and *size is at most UINT32_MAX. Null when the path does not convert or
// the file cannot be opened.
FileHandle* openAnsiFile(const char* path, uint32_t* size);

// 0: opened. 1: a file is already open, or this one cannot be opened.
int openPagedFile(PagedFile* handle, const char* path);

// Reads up to length bytes of the page into destination (or, with none, into
// the reader's own page buffer, then at most PAGE_SIZE bytes). Returns the
// number of bytes read: 0 without an open file or handle, or for a page past
// the last one.
uint32_t readPage(PagedFile* handle, uint8_t* destination, int32_t pageIndex, uint32_t length);

// 0: closed. 1: the handle is missing or not marked open; nothing is closed.
int closePagedFile(PagedFile* handle);

// What readRangeReport found, beyond the block itself.
struct RangeReport {
    bool opened;         // the file could be opened
    uint32_t bytesRead;  // bytes of the range that the file really held
};

// A new arena block of length + RANGE_SLACK bytes holding length bytes of the
// file from start on (length 0: the file's size). Bytes of the range that lie
// past the end of the file are zero. Returns null when the file cannot be
// opened or the arena cannot give the blocks; *lengthOut, when given, receives
// the range's length once the file is open.
uint8_t* readRange(const char* path, uint32_t length, uint32_t start, uint32_t* lengthOut);

// readRange that also tells whether the file opened and how much it held.
uint8_t* readRangeReport(const char* path, uint32_t length, uint32_t start, uint32_t* lengthOut,
                         RangeReport* report);

// The same range from a file that the caller holds open (size: its size as
// measured when it was opened, at most 4 GiB - 1), read in one piece. The
// arena blocks are those that readRange takes (the scratch page included,
// when start is not page-aligned), so what fits is the same either way.
uint8_t* readRangeFrom(FileHandle* file, uint32_t size, uint32_t length, uint32_t start,
                       uint32_t* lengthOut, RangeReport* report);
