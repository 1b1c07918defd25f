// The archive that create and update write: its payloads one after the
// other behind the room that the directory will take, and the directory
// last. Only the worker that holds the turn touches it.
//
// A dry run writes through a writer that discards: every record is placed
// and every byte to copy read as the run would, and nothing written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/format.h"
#include "platform/files.h"
#include "zel/files.h"

struct ArchiveWriter {
    const std::string* path;  // as the user named it, for messages
    FileHandle* out;          // null: the writer discards (a dry run)
    uint64_t end;             // where the next payload goes
    std::vector<DirectoryRecord> records;  // placed so far
};

inline bool writerDiscards(const ArchiveWriter* w) { return w->out == nullptr; }

// Writes length bytes at offset of the archive; false when they could not
// be written.
bool writeToArchive(ArchiveWriter* w, uint64_t offset, const uint8_t* bytes, size_t length);

// Copies length bytes from offset of from into the archive at toOffset,
// through buffer (FILE_PIECE_SIZE bytes); a writer that discards reads them
// all the same.
CopyOutcome copyToArchive(ArchiveWriter* w, FileHandle* from, uint64_t offset, uint64_t length,
                          uint64_t toOffset, uint8_t* buffer);

// Why the archive could not be written, with the system's reason for the
// write that has just failed: "cannot write the archive: No space left on
// device; nothing was changed".
std::string archiveWriteFailure();

// The message for an archive that could not be written, on the thread
// whose write failed.
void reportArchiveWrite(const ArchiveWriter* w);

// Makes room for count records: the payloads start behind the directory.
// False after a message when an archive cannot hold that many.
bool startWriter(ArchiveWriter* w, uint64_t count);

// Places a payload of record.storedSize bytes at the end, or says why the
// archive cannot hold it.
bool placeRecord(ArchiveWriter* w, DirectoryRecord record);

// The header and the directory, into the room left for them; false after a
// message when they could not be written.
bool writeDirectory(ArchiveWriter* w);
