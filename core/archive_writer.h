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
#include "core/archive_file.h"
#include "core/files.h"
#include "core/workers.h"

struct ArchiveWriter {
    const std::string* path;  // as the user named it, for messages
    FileHandle* out;          // null: the writer discards (a dry run)
    uint64_t end;             // where the next payload goes
    std::vector<DirectoryRecord> records;  // placed so far
    std::string error;        // why the last call that failed did, for a message about path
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

// Makes room for count records: the payloads start behind the directory.
// False, with the reason in w->error, when an archive cannot hold that many.
bool startWriter(ArchiveWriter* w, uint64_t count);

// Places a payload of record.storedSize bytes at the end; false, with the
// reason in w->error, when the archive cannot hold it.
bool placeRecord(ArchiveWriter* w, DirectoryRecord record);

// The header and the directory, into the room left for them: the records
// in the order placed, or with order the placed record order[i] as the
// i-th. False, with the reason in w->error, when they could not be written.
bool writeDirectory(ArchiveWriter* w, const std::vector<size_t>* order = nullptr);


// An archive written in place of the file at a path, or of the one its
// links lead to (they stay), through a temporary file beside it: the name
// holds the old file or the whole new archive at every moment. A dry run
// makes no file: its writer discards.
struct ArchiveReplacement {
    std::string name;  // the file's name in its folder
    FolderHandle* folder;
    Replacement replacement;
    bool dryRun;
};

// Starts the replacement of the file at path, and w (path names it in
// messages) on its temporary file, or discarding in a dry run. False, with
// the reason in *error, and with old (the archive being replaced, or one
// read beside it; may be null) closed.
bool startArchiveReplacement(const std::string& path, bool dryRun, ZelArchive* old,
                             ArchiveReplacement* r, ArchiveWriter* w, std::string* error);

// Ends the replacement: when written, the new archive (with old's access
// when keepAccess) reaches the disk and takes the name, and the folder is
// flushed after it; else the temporary file is removed. old is closed
// first. REPLACE_DONE when the name holds the new archive (a dry run that
// wrote: when it would); the reason in *error when it could not.
ReplaceOutcome finishArchiveReplacement(ArchiveReplacement* r, bool written, ZelArchive* old,
                                        bool keepAccess, std::string* error);

// What rewriteArchive holds open: the old archive, the new one and its
// folder.
constexpr DescriptorNeeds REWRITE_DESCRIPTORS = {.shared = 3, .before = 0, .perJob = 0, .perJobOfMany = 0};

// Replaces the archive old at path (its own path, or a dry run's nothing)
// with one of records, in their order, each payload copied from old as it
// is, never decoded; old keeps its access and is closed. REPLACE_DONE when
// the name holds the new archive; else the reason in *error.
ReplaceOutcome rewriteArchive(const std::string& path, bool dryRun, ZelArchive* old,
                              const std::vector<DirectoryRecord>& records, std::string* error);
