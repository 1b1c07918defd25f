// unzel's archive: opened once, its directory loaded into the arena for the
// life of the process, and its entries read one at a time into arena blocks
// (a loose file of the entry's name first).
#pragma once

#include <cstdint>

#include "archive/format.h"

// Room for a path with its NUL.
constexpr uint32_t PATH_BUFFER_SIZE = 260;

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
// given, becomes true when the block does not hold all of the entry's true bytes
// (a stored range past the end of the archive, a damaged compressed stream,
// whose missing bytes are then zero; a back-reference farther than the
// decoder's window, whose bytes are kept as the window gave them). A
// compressed payload is decoded from the bytes that the archive holds of
// it: a stream that needs bytes past the archive's end is cut short.
uint8_t* readEntry(const char* name, uint32_t* lengthOut, bool* damaged = nullptr);
