// The library's writer. The directory comes first in an archive, and the
// number of records is known only at the end, so each new payload goes into
// a scratch file beside the archive as it is added (packed through the
// core's loop, core/packing.h, as zel create packs it); records copied or
// kept stay where they are. zel_finish then writes the header and the
// directory into the archive's temporary file (core/archive_writer.h) and
// copies every payload behind them, within the system where it can, before
// the file takes the archive's name in one step. The bytes of zel_add_bytes
// and zel_add_source go through a second scratch file first (the spool), so
// that every entry is read from a file: packed once, stored from the file
// when that is not smaller, and compared with a record whose payload it may
// keep (fileHoldsRecord, as zel update keeps one).
#include <cstring>

#include "core/archive_writer.h"
#include "core/messages.h"
#include "core/packing.h"
#include "libzel/library.h"
#include "platform/files.h"

namespace {

// A record of the new archive: its payload in an archive (copied or kept
// as it is) or in the scratch file (packed now).
struct WriterItem {
    DirectoryRecord record;  // its offset: where the payload lies in from
    const ZelArchive* from;  // null: in the scratch file, at
    uint64_t at;
    bool added;              // added through the writer, not a record that update began with
};

}  // namespace

struct zel_writer {
    std::string path;
    ArchiveReplacement replacement;  // the archive's temporary file and its folder
    ArchiveWriter out;
    Replacement scratch;
    bool scratchOpen;
    Replacement spool;
    bool spoolOpen;
    uint64_t scratchEnd;
    ZelArchive old;  // update's archive
    bool updating;
    const zel_archive* like;
    int32_t level;
    std::vector<WriterItem> items;
    uint64_t payloadBytes;  // the payloads' bytes, for the 4 GiB of offsets
    z_stream z;
    int32_t zLevel;  // the level z was made for; 0: none made
    Bytes piece;
    Bytes packed;
    EntryBuffers entry;
    // A failed add spoils the writer: finish then fails with its status.
    int32_t spoiledStatus;
    std::string spoiledBy;
};

namespace {

constexpr uint8_t ZERO_PREFIX[PAYLOAD_PREFIX_SIZE] = {};

// The most records an archive holds: its count is read as a signed number.
constexpr uint64_t RECORDS_AT_MOST = INT32_MAX;

int writerFailed(zel_writer* w, zel_error* error, int32_t status, const std::string& reason) {
    w->spoiledStatus = status;
    w->spoiledBy = shown(w->path) + ": " + reason;
    return failWith(error, status, w->spoiledBy);
}

bool levelIsValid(int32_t level) { return level == ZEL_LEVEL_DEFAULT || (level >= LEVEL_STORED && level <= LEVEL_BEST); }

int32_t levelFor(const zel_writer* w, int32_t level) { return level == ZEL_LEVEL_DEFAULT ? w->level : level; }

int checkWriter(const zel_writer* w, zel_error* error) {
    if (w == nullptr) return failWith(error, ZEL_E_ARGUMENT, "no writer (NULL)");
    if (w->spoiledStatus != ZEL_OK)
        return failWith(error, w->spoiledStatus, w->spoiledBy + " (the writer can only be aborted)");
    return ZEL_OK;
}

// The item of the name, or -1.
int64_t itemNamed(const zel_writer* w, const std::string& bytes) {
    for (size_t i = 0; i < w->items.size(); ++i)
        if (recordNameBytes(w->items[i].record) == bytes) return int64_t(i);
    return -1;
}

// The first record of the name in archive, or null.
const DirectoryRecord* recordNamed(const ZelArchive& archive, const std::string& bytes) {
    for (const DirectoryRecord& record : archive.records)
        if (recordNameBytes(record) == bytes) return &record;
    return nullptr;
}

// The name's bytes from the caller's text, or a status.
int nameOf(const char* text, std::string* bytes, zel_error* error) {
    if (text == nullptr) return failWith(error, ZEL_E_ARGUMENT, "a NULL name");
    std::string reason;
    if (!entryNameOfText(text, bytes, &reason)) return failWith(error, ZEL_E_NAME, shown(text) + ": " + reason);
    return ZEL_OK;
}

// Where an item of the name goes: *slot the item it replaces (update's own
// record of that name), or -1 for a new one; a status when the name was
// given before.
int placeFor(const zel_writer* w, const std::string& bytes, int64_t* slot, zel_error* error) {
    *slot = itemNamed(w, bytes);
    if (*slot < 0 || (w->updating && !w->items[size_t(*slot)].added)) return ZEL_OK;
    bool unshown = false;
    return failWith(error, ZEL_E_NAME,
                    shownNameOf(bytes, &unshown) + ": is the name of an entry added before");
}

// Puts the item in place of slot, or behind the others.
int placeItem(zel_writer* w, int64_t slot, const WriterItem& item, zel_error* error) {
    uint64_t bytes = w->payloadBytes + item.record.storedSize;
    if (slot >= 0) bytes -= w->items[size_t(slot)].record.storedSize;
    const uint64_t count = w->items.size() + (slot >= 0 ? 0 : 1);
    if (count > RECORDS_AT_MOST) return failWith(error, ZEL_E_LIMIT, shown(w->path) + ": more records than an archive holds");
    if (ARCHIVE_HEADER_SIZE + RECORD_SIZE * count + bytes > UINT32_MAX)
        return failWith(error, ZEL_E_LIMIT,
                        shown(w->path) + ": the archive would pass 4 GiB, beyond its 32-bit offsets");
    w->payloadBytes = bytes;
    if (slot >= 0) w->items[size_t(slot)] = item;
    else w->items.push_back(item);
    return succeed(error);
}

bool prepareBuffers(zel_writer* w) {
    return resizeBytes(&w->piece, FILE_PIECE_SIZE) && resizeBytes(&w->packed, PACKED_BUFFER_SIZE);
}

// An entry on its way into the scratch file: the buffer's bytes follow the
// prefix and what was spilled before.
struct ScratchPack {
    zel_writer* w;
    uint32_t filled;
    uint64_t produced;
    uint64_t spilled;
};

bool spillIntoScratch(void* context) {
    ScratchPack* p = static_cast<ScratchPack*>(context);
    zel_writer* w = p->w;
    if (!writeAt(w->scratch.file, w->scratchEnd + PAYLOAD_PREFIX_SIZE + p->spilled, w->packed.data(), p->filled))
        return false;
    p->spilled += p->filled;
    p->filled = 0;
    return true;
}

// Packs size bytes of file as the named record into the scratch file, or
// keeps the record that reference names when the file holds its bytes.
int packFile(zel_writer* w, const std::string& name, FileHandle* file, uint64_t size, int32_t level,
             zel_error* error) {
    int64_t slot = -1;
    if (int status = placeFor(w, name, &slot, error); status != ZEL_OK) return status;
    if (size > UINT32_MAX)
        return failWith(error, ZEL_E_LIMIT, shown(w->path) + ": over 4 GiB - 1 bytes, more than an entry holds");
    if (!prepareBuffers(w)) return failWith(error, ZEL_E_MEMORY, "no memory for packing");
    // The record whose payload the entry may keep: update's own of that
    // name, or like's.
    const ZelArchive* referenceArchive = nullptr;
    const DirectoryRecord* reference = nullptr;
    if (slot >= 0) {
        referenceArchive = w->items[size_t(slot)].from;
        reference = &w->items[size_t(slot)].record;
    } else if (w->like != nullptr) {
        referenceArchive = &w->like->archive;
        reference = recordNamed(w->like->archive, name);
    }
    if (referenceArchive == nullptr) reference = nullptr;
    if (reference != nullptr && payloadInsideFile(*referenceArchive, *reference) &&
        fileHoldsRecord(*referenceArchive, *reference, file, size, w->piece.data(), &w->entry)) {
        WriterItem kept{.record = *reference, .from = referenceArchive, .at = 0, .added = true};
        std::memcpy(kept.record.name, name.data(), name.size());
        return placeItem(w, slot, kept, error);
    }
    // A compressed entry that replaces one keeps the old one's prefix.
    uint8_t prefix[PAYLOAD_PREFIX_SIZE];
    std::memcpy(prefix, ZERO_PREFIX, PAYLOAD_PREFIX_SIZE);
    if (reference != nullptr && reference->unpackedSize != 0 && reference->storedSize >= PAYLOAD_PREFIX_SIZE &&
        payloadInsideFile(*referenceArchive, *reference))
        readExactly(referenceArchive->file, reference->offset, prefix, PAYLOAD_PREFIX_SIZE);

    WriterItem item{.record = {}, .from = nullptr, .at = w->scratchEnd, .added = true};
    std::memcpy(item.record.name, name.data(), name.size());
    DeflateOutcome outcome = DEFLATE_NOT_SMALLER;
    ScratchPack pack{.w = w, .filled = 0, .produced = 0, .spilled = 0};
    if (level > 0 && size > 0) {
        if (w->zLevel != level) {
            if (w->zLevel != 0) deflateEnd(&w->z);
            w->zLevel = startDeflate(&w->z, level) ? level : 0;
        }
        if (w->zLevel == 0) return failWith(error, ZEL_E_MEMORY, "no memory for zlib");
        DeflateRun run{.z = &w->z,
                       .input = RangeReader{.file = file,
                                            .offset = 0,
                                            .left = size,
                                            .buffer = w->piece.data(),
                                            .capacity = FILE_PIECE_SIZE,
                                            .failed = false},
                       .size = size,
                       .out = w->packed.data(),
                       .filled = &pack.filled,
                       .produced = &pack.produced,
                       .emptyFull = spillIntoScratch,
                       .stopped = nullptr,
                       .context = &pack};
        outcome = deflatePieces(&run);
    }
    switch (outcome) {
    case DEFLATE_SMALLER:
        if (!spillIntoScratch(&pack) || !writeAt(w->scratch.file, w->scratchEnd, prefix, PAYLOAD_PREFIX_SIZE))
            return writerFailed(w, error, ZEL_E_IO, withSystemReason("cannot write its scratch file"));
        item.record.unpackedSize = uint32_t(size);
        item.record.storedSize = uint32_t(PAYLOAD_PREFIX_SIZE + pack.produced);
        break;
    case DEFLATE_NOT_SMALLER:
        switch (copyRange(file, 0, size, w->scratch.file, w->scratchEnd, w->piece.data())) {
        case COPY_DONE: break;
        case COPY_READ_FAILED: return failWith(error, ZEL_E_IO, withSystemReason("the entry's bytes cannot be read"));
        default: return writerFailed(w, error, ZEL_E_IO, withSystemReason("cannot write its scratch file"));
        }
        item.record.unpackedSize = 0;
        item.record.storedSize = uint32_t(size);
        break;
    case DEFLATE_READ_FAILED: return failWith(error, ZEL_E_IO, withSystemReason("the entry's bytes cannot be read"));
    default: return writerFailed(w, error, ZEL_E_IO, withSystemReason("cannot write its scratch file"));
    }
    const int status = placeItem(w, slot, item, error);
    if (status == ZEL_OK) w->scratchEnd += item.record.storedSize;
    return status;
}

// The spool, emptied, for bytes to be packed from it.
bool startSpool(zel_writer* w) {
    if (!w->spoolOpen) w->spoolOpen = startScratch(w->replacement.folder, w->replacement.name.c_str(), &w->spool);
    return w->spoolOpen && setFileSize(w->spool.file, 0);
}

int spoolFailed(zel_writer* w, zel_error* error) {
    return writerFailed(w, error, ZEL_E_IO, withSystemReason("cannot write its scratch file"));
}

// Ends zlib and removes the scratch file and the spool, while the folder
// is still held.
void dropFiles(zel_writer* w) {
    if (w->zLevel != 0) deflateEnd(&w->z);
    w->zLevel = 0;
    if (w->scratchOpen) finishReplacement(&w->scratch, false, false);
    if (w->spoolOpen) finishReplacement(&w->spool, false, false);
    w->scratchOpen = false;
    w->spoolOpen = false;
}

// A writer on the archive's temporary file and its scratch file; old is
// update's archive, or null.
int startWriting(const std::string& path, int32_t level, ZelArchive* old, const zel_archive* like,
                 zel_writer** out, zel_error* error) {
    zel_writer* w = new (std::nothrow) zel_writer{};
    if (w == nullptr) {
        if (old != nullptr) closeZelArchive(old);
        return failWith(error, ZEL_E_MEMORY, "no memory for a writer");
    }
    w->path = path;
    w->level = level == ZEL_LEVEL_DEFAULT ? LEVEL_BEST : level;
    w->like = like;
    w->updating = old != nullptr;
    if (old != nullptr) w->old = std::move(*old);
    std::string reason;
    if (!startArchiveReplacement(w->path, false, w->updating ? &w->old : nullptr, &w->replacement, &w->out,
                                 &reason)) {
        delete w;
        return failWith(error, ZEL_E_OPEN, shown(path) + ": " + reason);
    }
    w->scratchOpen = startScratch(w->replacement.folder, w->replacement.name.c_str(), &w->scratch);
    if (!w->scratchOpen) {
        reason = withSystemReason("cannot create a file in its folder");
        finishArchiveReplacement(&w->replacement, false, w->updating ? &w->old : nullptr, false, &reason);
        delete w;
        return failWith(error, ZEL_E_OPEN, shown(path) + ": " + reason);
    }
    if (w->updating)
        for (const DirectoryRecord& record : w->old.records) {
            w->items.push_back(WriterItem{.record = record, .from = &w->old, .at = 0, .added = false});
            w->payloadBytes += record.storedSize;
        }
    *out = w;
    return succeed(error);
}

// The directory's order for like: its names in its order, then the others
// as added; empty for the items' own order.
std::vector<size_t> directoryOrder(const zel_writer* w) {
    std::vector<size_t> order;
    if (w->like == nullptr) return order;
    std::vector<bool> placed(w->items.size(), false);
    for (const DirectoryRecord& record : w->like->archive.records) {
        const int64_t i = itemNamed(w, recordNameBytes(record));
        if (i < 0 || placed[size_t(i)]) continue;
        placed[size_t(i)] = true;
        order.push_back(size_t(i));
    }
    for (size_t i = 0; i < w->items.size(); ++i)
        if (!placed[i]) order.push_back(i);
    return order;
}

// Copies every payload behind the directory, runs that lie back to back in
// one source in one piece, and writes the directory; false with the status
// and the reason.
bool writeArchive(zel_writer* w, int32_t* status, std::string* reason) {
    ArchiveWriter* out = &w->out;
    *status = ZEL_E_IO;
    if (!prepareBuffers(w)) {
        *status = ZEL_E_MEMORY;
        *reason = "no memory for copying its records";
        return false;
    }
    for (const WriterItem& item : w->items) {
        if (item.from == nullptr || payloadInsideFile(*item.from, item.record)) continue;
        *status = ZEL_E_DAMAGED;
        *reason = shownRecordName(item.record) + ": " + payloadPastEndReason(*item.from, item.record);
        return false;
    }
    if (!startWriter(out, w->items.size())) {
        *status = ZEL_E_LIMIT;
        *reason = out->error;
        return false;
    }
    const std::vector<WriterItem>& items = w->items;
    for (size_t i = 0, end = 0; i < items.size(); i = end) {
        const uint64_t start = items[i].from == nullptr ? items[i].at : items[i].record.offset;
        uint64_t length = items[i].record.storedSize;
        for (end = i + 1; end < items.size() && items[end].from == items[i].from &&
                          (items[end].from == nullptr ? items[end].at : items[end].record.offset) == start + length;
             ++end)
            length += items[end].record.storedSize;
        FileHandle* from = items[i].from == nullptr ? w->scratch.file : items[i].from->file;
        const CopyOutcome copied = copyToArchive(out, from, start, length, out->end, w->piece.data());
        if (copied != COPY_DONE) {
            *reason = copied == COPY_READ_FAILED ? withSystemReason("a payload cannot be read") : archiveWriteFailure();
            return false;
        }
        for (size_t k = i; k < end; ++k)
            if (!placeRecord(out, items[k].record)) {
                *status = ZEL_E_LIMIT;
                *reason = out->error;
                return false;
            }
    }
    const std::vector<size_t> order = directoryOrder(w);
    if (!writeDirectory(out, order.empty() ? nullptr : &order)) {
        *reason = out->error;
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

ZEL_API int zel_create(const char* path, int32_t level, const zel_archive* like, zel_writer** out,
                       zel_error* error) {
    return guarded(error, [&]() -> int {
        if (path == nullptr || out == nullptr) return failWith(error, ZEL_E_ARGUMENT, "zel_create: a NULL path or writer");
        *out = nullptr;
        if (!levelIsValid(level)) return failWith(error, ZEL_E_ARGUMENT, "zel_create: levels are 0 to 9");
        const std::string problem = archiveToWriteProblem(path);
        if (!problem.empty()) return failWith(error, ZEL_E_OPEN, shown(path) + ": " + problem);
        // An archive is replaced, and nothing else, as zel create without -f.
        if (pathKind(path) != PATH_MISSING) {
            FileHandle* existing = openRegularFile(path);
            const bool archive = existing != nullptr && startsWithSignature(existing);
            if (existing != nullptr) closeFile(existing);
            if (!archive)
                return failWith(error, ZEL_E_OPEN,
                                shown(path) + ": exists and is no zel archive (it does not begin with KZRA)");
        }
        return startWriting(path, level, nullptr, like, out, error);
    });
}

ZEL_API int zel_update(const char* path, int32_t level, zel_writer** out, zel_error* error) {
    return guarded(error, [&]() -> int {
        if (path == nullptr || out == nullptr) return failWith(error, ZEL_E_ARGUMENT, "zel_update: a NULL path or writer");
        *out = nullptr;
        if (!levelIsValid(level)) return failWith(error, ZEL_E_ARGUMENT, "zel_update: levels are 0 to 9");
        std::string reason;
        FileHandle* file = openArchiveForReading(path, &reason);
        if (file == nullptr) return failWith(error, ZEL_E_OPEN, shown(path) + ": " + reason);
        ZelArchive old{};
        if (!openArchiveFile(file, path, &old, &reason))
            return failWith(error, ZEL_E_FORMAT, shown(path) + ": " + reason);
        return startWriting(path, level, &old, nullptr, out, error);
    });
}

ZEL_API int zel_add_file(zel_writer* w, const char* name, const char* path, int32_t level, zel_error* error) {
    return guarded(error, [&]() -> int {
        if (int status = checkWriter(w, error); status != ZEL_OK) return status;
        if (path == nullptr || !levelIsValid(level)) return failWith(error, ZEL_E_ARGUMENT, "zel_add_file: a NULL path or a bad level");
        std::string bytes;
        if (int status = nameOf(name, &bytes, error); status != ZEL_OK) return status;
        FileHandle* file = openRegularFile(path);
        if (file == nullptr)
            return failWith(error, ZEL_E_OPEN, shown(path) + ": " + withSystemReason("cannot be opened as a regular file"));
        const int status = packFile(w, bytes, file, fileSize(file), levelFor(w, level), error);
        closeFile(file);
        return status;
    });
}

ZEL_API int zel_add_bytes(zel_writer* w, const char* name, const void* data, size_t length, int32_t level,
                          zel_error* error) {
    return guarded(error, [&]() -> int {
        if (int status = checkWriter(w, error); status != ZEL_OK) return status;
        if ((data == nullptr && length != 0) || !levelIsValid(level))
            return failWith(error, ZEL_E_ARGUMENT, "zel_add_bytes: NULL bytes or a bad level");
        std::string bytes;
        if (int status = nameOf(name, &bytes, error); status != ZEL_OK) return status;
        if (length > UINT32_MAX) return failWith(error, ZEL_E_LIMIT, shown(name) + ": over 4 GiB - 1 bytes, more than an entry holds");
        if (!startSpool(w) || !writeAt(w->spool.file, 0, static_cast<const uint8_t*>(data), length))
            return spoolFailed(w, error);
        return packFile(w, bytes, w->spool.file, length, levelFor(w, level), error);
    });
}

ZEL_API int zel_add_source(zel_writer* w, const char* name, zel_source source, void* context,
                           int32_t level, zel_error* error) {
    return guarded(error, [&]() -> int {
        if (int status = checkWriter(w, error); status != ZEL_OK) return status;
        if (source == nullptr || !levelIsValid(level))
            return failWith(error, ZEL_E_ARGUMENT, "zel_add_source: a NULL source or a bad level");
        std::string bytes;
        if (int status = nameOf(name, &bytes, error); status != ZEL_OK) return status;
        if (!prepareBuffers(w)) return failWith(error, ZEL_E_MEMORY, "no memory for packing");
        if (!startSpool(w)) return spoolFailed(w, error);
        uint64_t size = 0;
        for (;;) {
            size_t got = 0;
            if (source(context, w->piece.data(), FILE_PIECE_SIZE, &got) != 0)
                return failWith(error, ZEL_E_STOPPED, shown(name) + ": the source stopped");
            if (got > FILE_PIECE_SIZE) return failWith(error, ZEL_E_ARGUMENT, shown(name) + ": the source gave more than it was asked for");
            if (got == 0) break;
            if (size + got > UINT32_MAX) return failWith(error, ZEL_E_LIMIT, shown(name) + ": over 4 GiB - 1 bytes, more than an entry holds");
            if (!writeAt(w->spool.file, size, w->piece.data(), got)) return spoolFailed(w, error);
            size += got;
        }
        return packFile(w, bytes, w->spool.file, size, levelFor(w, level), error);
    });
}

ZEL_API int zel_add_copy(zel_writer* w, const char* name, const zel_archive* from, uint32_t index,
                         zel_error* error) {
    return guarded(error, [&]() -> int {
        if (int status = checkWriter(w, error); status != ZEL_OK) return status;
        const DirectoryRecord* record = recordAt(from, index, error);
        if (record == nullptr) return ZEL_E_ARGUMENT;
        WriterItem item{.record = *record, .from = &from->archive, .at = 0, .added = true};
        std::string bytes = recordNameBytes(*record);
        if (name != nullptr) {
            if (int status = nameOf(name, &bytes, error); status != ZEL_OK) return status;
            std::memset(item.record.name, 0, NAME_SIZE);
            std::memcpy(item.record.name, bytes.data(), bytes.size());
        }
        if (!payloadInsideFile(from->archive, *record))
            return failWith(error, ZEL_E_DAMAGED,
                            shownRecordName(*record) + ": " + payloadPastEndReason(from->archive, *record),
                            ZEL_FAULT_RANGE);
        int64_t slot = -1;
        if (int status = placeFor(w, bytes, &slot, error); status != ZEL_OK) return status;
        return placeItem(w, slot, item, error);
    });
}

ZEL_API int zel_set_prefix(zel_writer* w, const char* name, const uint8_t* prefix, zel_error* error) {
    return guarded(error, [&]() -> int {
        if (int status = checkWriter(w, error); status != ZEL_OK) return status;
        if (prefix == nullptr) return failWith(error, ZEL_E_ARGUMENT, "zel_set_prefix: a NULL prefix");
        std::string bytes;
        if (int status = nameOf(name, &bytes, error); status != ZEL_OK) return status;
        const int64_t i = itemNamed(w, bytes);
        if (i < 0) return failWith(error, ZEL_E_NOT_FOUND, shown(name) + ": no such entry in the archive");
        WriterItem& item = w->items[size_t(i)];
        if (item.from != nullptr || item.record.unpackedSize == 0)
            return failWith(error, ZEL_E_ARGUMENT,
                            shown(name) + ": only a record packed compressed by this writer takes a prefix");
        if (!writeAt(w->scratch.file, item.at, prefix, PAYLOAD_PREFIX_SIZE))
            return writerFailed(w, error, ZEL_E_IO, withSystemReason("cannot write its scratch file"));
        return succeed(error);
    });
}

ZEL_API int zel_remove(zel_writer* w, const char* name, zel_error* error) {
    return guarded(error, [&]() -> int {
        if (int status = checkWriter(w, error); status != ZEL_OK) return status;
        std::string bytes;
        if (int status = nameOf(name, &bytes, error); status != ZEL_OK) return status;
        const int64_t i = itemNamed(w, bytes);
        if (i < 0) return failWith(error, ZEL_E_NOT_FOUND, shown(name) + ": no such entry in the archive");
        w->payloadBytes -= w->items[size_t(i)].record.storedSize;
        w->items.erase(w->items.begin() + i);
        return succeed(error);
    });
}

ZEL_API int zel_rename(zel_writer* w, const char* name, const char* newName, zel_error* error) {
    return guarded(error, [&]() -> int {
        if (int status = checkWriter(w, error); status != ZEL_OK) return status;
        std::string bytes;
        std::string newBytes;
        if (int status = nameOf(name, &bytes, error); status != ZEL_OK) return status;
        if (int status = nameOf(newName, &newBytes, error); status != ZEL_OK) return status;
        const int64_t i = itemNamed(w, bytes);
        if (i < 0) return failWith(error, ZEL_E_NOT_FOUND, shown(name) + ": no such entry in the archive");
        const int64_t other = itemNamed(w, newBytes);
        if (other >= 0 && other != i)
            return failWith(error, ZEL_E_NAME, shown(newName) + ": is the name of another record; remove that one first");
        DirectoryRecord& record = w->items[size_t(i)].record;
        std::memset(record.name, 0, NAME_SIZE);
        std::memcpy(record.name, newBytes.data(), newBytes.size());
        return succeed(error);
    });
}

ZEL_API int zel_finish(zel_writer* w, zel_error* error) {
    if (w == nullptr) return failWith(error, ZEL_E_ARGUMENT, "zel_finish: no writer (NULL)");
    return guarded(error, [&]() -> int {
        int32_t status = w->spoiledStatus;
        std::string reason = w->spoiledBy;
        bool written = status == ZEL_OK && writeArchive(w, &status, &reason);
        if (!written && w->spoiledStatus == ZEL_OK) reason = shown(w->path) + ": " + reason;
        dropFiles(w);
        std::string finishing;
        const ReplaceOutcome outcome = finishArchiveReplacement(&w->replacement, written,
                                                                w->updating ? &w->old : nullptr, w->updating,
                                                                &finishing);
        if (written && outcome != REPLACE_DONE) {
            written = false;
            status = ZEL_E_IO;
            reason = shown(w->path) + ": " + finishing;
        }
        delete w;
        return written ? succeed(error) : failWith(error, status, reason);
    });
}

ZEL_API void zel_abort(zel_writer* w) {
    if (w == nullptr) return;
    dropFiles(w);
    std::string ignored;
    finishArchiveReplacement(&w->replacement, false, w->updating ? &w->old : nullptr, false, &ignored);
    delete w;
}

}  // extern "C"
