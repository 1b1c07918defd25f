// The archive that create and update write: its payloads one after the
// other behind the room that the directory will take, and the directory
// last. Only the worker that holds the turn touches it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/format.h"
#include "platform/files.h"

struct ArchiveWriter {
    const std::string* path;  // as the user named it, for messages
    FileHandle* out;
    uint64_t end;             // where the next payload goes
    std::vector<DirectoryRecord> records;  // placed so far
};

constexpr char ARCHIVE_WRITE_FAILED[] = "cannot write the archive; nothing was changed";

// The message for an archive that could not be written.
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
