// The archive being written: the records placed so far, the header and the
// directory.
#include "zel/archive_writer.h"

#include <cstring>

#include "zel/report.h"

std::string archiveWriteFailure() {
    return withSystemReason("cannot write the archive") + "; nothing was changed";
}

void reportArchiveWrite(const ArchiveWriter* w) { reportProblem(*w->path, archiveWriteFailure()); }

// A writer that discards reports success, so a dry run takes the same path as a real one.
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
    // openZelArchive reads the count as signed, so 2^31 records would read back as none.
    if (count > uint64_t(INT32_MAX)) {
        reportProblem(*w->path, "more records than an archive holds");
        return false;
    }
    // Only reserves: records stays empty until placeRecord appends. Placing more than count
    // records would make the directory overrun the first payload.
    w->records.reserve(size_t(count));
    return true;
}

bool placeRecord(ArchiveWriter* w, DirectoryRecord record) {
    // With end at 4294967000, a payload of 295 bytes still fits and one of 296 is refused, leaving
    // end and records as they were.
    if (w->end + record.storedSize > UINT32_MAX) {
        reportProblem(*w->path, "the archive would pass 4 GiB, beyond its 32-bit offsets");
        return false;
    }
    // Replaces whatever offset the record came with, so one taken from another archive can be
    // passed as it is.
    record.offset = uint32_t(w->end);
    w->end += record.storedSize;
    w->records.push_back(record);
    return true;
}

// Called once every record is placed, since the header's count and the directory's length both
// come from records. If the header fails, the directory is not tried, and the report follows at
// once, while the system's reason is still that of the failed write.
bool writeDirectory(ArchiveWriter* w) {
    ArchiveHeader header{};
    std::memcpy(header.signature, SIGNATURE, sizeof SIGNATURE);
    header.entryCount = uint32_t(w->records.size());
    const bool written =
        writeToArchive(w, 0, reinterpret_cast<const uint8_t*>(&header), sizeof header) &&
        writeToArchive(w, ARCHIVE_HEADER_SIZE, reinterpret_cast<const uint8_t*>(w->records.data()),
                       w->records.size() * sizeof(DirectoryRecord));
    if (!written) reportArchiveWrite(w);
    return written;
}
