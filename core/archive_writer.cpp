// The archive being written: the records placed so far, the header and the
// directory.
#include "core/archive_writer.h"

#include <cstring>

#include "platform/access.h"
#include "platform/links.h"
#include "core/messages.h"

std::string archiveWriteFailure() {
    return withSystemReason("cannot write the archive") + "; nothing was changed";
}

bool writeToArchive(ArchiveWriter* w, uint64_t offset, const uint8_t* bytes, size_t length) {
    return writerDiscards(w) || writeAt(w->out, offset, bytes, length);
}

CopyOutcome copyToArchive(ArchiveWriter* w, FileHandle* from, uint64_t offset, uint64_t length,
                          uint64_t toOffset, uint8_t* buffer) {
    // A writer that discards has no file: copyRange reads and drops.
    return copyRange(from, offset, length, w->out, toOffset, buffer);
}

bool startWriter(ArchiveWriter* w, uint64_t count) {
    w->end = ARCHIVE_HEADER_SIZE + uint64_t(RECORD_SIZE) * count;
    if (count > uint64_t(INT32_MAX)) {
        w->error = "more records than an archive holds";
        return false;
    }
    w->records.reserve(size_t(count));
    return true;
}

bool placeRecord(ArchiveWriter* w, DirectoryRecord record) {
    if (w->end + record.storedSize > UINT32_MAX) {
        w->error = "the archive would pass 4 GiB, beyond its 32-bit offsets";
        return false;
    }
    record.offset = uint32_t(w->end);
    w->end += record.storedSize;
    w->records.push_back(record);
    return true;
}

bool writeDirectory(ArchiveWriter* w, const std::vector<size_t>* order) {
    ArchiveHeader header{};
    std::memcpy(header.signature, SIGNATURE, sizeof SIGNATURE);
    header.entryCount = uint32_t(w->records.size());
    std::vector<DirectoryRecord> ordered;
    if (order != nullptr)
        for (const size_t placed : *order) ordered.push_back(w->records[placed]);
    const std::vector<DirectoryRecord>& records = order != nullptr ? ordered : w->records;
    const bool written =
        writeToArchive(w, 0, reinterpret_cast<const uint8_t*>(&header), sizeof header) &&
        writeToArchive(w, ARCHIVE_HEADER_SIZE, reinterpret_cast<const uint8_t*>(records.data()),
                       records.size() * sizeof(DirectoryRecord));
    if (!written) w->error = archiveWriteFailure();
    return written;
}

bool startArchiveReplacement(const std::string& path, bool dryRun, ZelArchive* old,
                             ArchiveReplacement* r, ArchiveWriter* w, std::string* error) {
    *r = ArchiveReplacement{.name = {}, .folder = nullptr, .replacement = {}, .dryRun = dryRun};
    std::string destination;
    if (!linkDestination(path, &destination)) {
        if (old != nullptr) closeZelArchive(old);
        *error = "its symbolic links lead round in a circle";
        return false;
    }
    r->folder = openFolderOf(destination, &r->name);
    // The dry run looks at what the temporary file would meet.
    if (r->folder == nullptr || !(dryRun ? mayCreateIn(r->folder)
                                         : startReplacement(r->folder, r->name.c_str(), &r->replacement))) {
        *error = withSystemReason("cannot create a file in its folder");
        closeFolder(r->folder);
        r->folder = nullptr;
        if (old != nullptr) closeZelArchive(old);
        return false;
    }
    *w = ArchiveWriter{.path = &path,
                       .out = dryRun ? nullptr : r->replacement.file,
                       .end = 0,
                       .records = {},
                       .error = {}};
    return true;
}

ReplaceOutcome finishArchiveReplacement(ArchiveReplacement* r, bool written, ZelArchive* old,
                                        bool keepAccess, std::string* error) {
    // The new archive gets the old one's access before it takes the name.
    if (written && keepAccess && old != nullptr && !r->dryRun) copyAccess(old->file, r->replacement.file);
    if (old != nullptr) closeZelArchive(old);
    ReplaceOutcome outcome = written ? REPLACE_DONE : REPLACE_DROPPED;
    // The new archive reaches the disk before it takes the name, and the
    // name before the command says it is done: a crash leaves the old
    // archive or the new one, never a part.
    if (!r->dryRun) outcome = finishReplacement(&r->replacement, written, true);
    closeFolder(r->folder);
    r->folder = nullptr;
    if (outcome == REPLACE_WRITE_FAILED) *error = archiveWriteFailure();
    if (outcome == REPLACE_NAME_FAILED)
        *error = withSystemReason("cannot take the archive's name") + "; nothing was changed";
    return outcome;
}

ReplaceOutcome rewriteArchive(const std::string& path, bool dryRun, ZelArchive* old,
                              const std::vector<DirectoryRecord>& records, std::string* error) {
    ArchiveReplacement replacement{};
    ArchiveWriter w{};
    if (!startArchiveReplacement(path, dryRun, old, &replacement, &w, error)) return REPLACE_DROPPED;
    Bytes buffer;
    bool written = resizeBytes(&buffer, FILE_PIECE_SIZE) && startWriter(&w, records.size());
    if (buffer.empty()) w.error = "no memory for copying its records";
    // Payloads that lie back to back in old are copied in one piece, as
    // they will lie back to back in the new archive.
    for (size_t i = 0, end = 0; written && i < records.size(); i = end) {
        uint64_t length = records[i].storedSize;
        for (end = i + 1; end < records.size() && records[end].offset == records[i].offset + length; ++end)
            length += records[end].storedSize;
        const CopyOutcome copied = copyToArchive(&w, old->file, records[i].offset, length, w.end, buffer.data());
        if (copied == COPY_READ_FAILED) w.error = withSystemReason("cannot be read");
        if (copied == COPY_WRITE_FAILED) w.error = archiveWriteFailure();
        written = copied == COPY_DONE;
        for (size_t k = i; written && k < end; ++k) written = placeRecord(&w, records[k]);
    }
    written = written && writeDirectory(&w);
    if (!written) *error = w.error;
    return finishArchiveReplacement(&replacement, written, old, true, error);
}
