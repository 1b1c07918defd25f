// Packing entries on the workers: compressing a file a piece at a time,
// spilling a stream that outgrows its buffer before its turn, parking a
// finished entry for its turn, and placing it.
#include "zel/pack_entries.h"

#include <cstring>

#include "zel/progress.h"
#include "zel/report.h"
#include "zel/reported.h"
#include "zel/unzel_warnings.h"

namespace {

constexpr uint8_t ZERO_PREFIX[PAYLOAD_PREFIX_SIZE] = {};

// The item is placed, in its turn: its line with -v, and the warning of a
// name that unzel refuses for a record written now.
void notePlaced(PackRun* run, uint64_t item) {
    const uint8_t outcome = run->outcomes[item];
    ++run->counts[outcome];
    if (outcome == OUTCOME_REPLACED || outcome == OUTCOME_ADDED) {
        const PackInput& input = *run->items[item].input;
        if (run->verbose)
            printLine((outcome == OUTCOME_ADDED ? "added " : "replaced ") + shownName(input.name));
        const std::string refused =
            run->unzelWarnings ? unzelNameProblem(input.name, input.shown) : std::string();
        if (!refused.empty()) reportWarning(refused);
    }
}

// Takes room for bytes of a finished entry; false when the parked entries
// hold as much as they may.
bool reserveParked(PackRun* run, uint64_t bytes) {
    if (bytes > PARKED_BYTES_PER_JOB) return false;
    if (run->parkedBytes.fetch_add(bytes) + bytes <= run->parkedLimit) return true;
    run->parkedBytes.fetch_sub(bytes);
    return false;
}

// An entry on its worker: where the bytes of its stream are so far. The
// stream's first spilled bytes lie in the scratch file, the next filled in
// the buffer; once the worker holds the turn, placed bytes are in the
// archive behind the entry's prefix and nothing is in the scratch file.
struct EntryPack {
    PackRun* run;
    WorkQueue* queue;
    uint32_t index;  // the worker's
    uint64_t item;
    PackWorker* w;
    FileHandle* file;
    uint64_t size;
    DirectoryRecord record;
    uint8_t prefix[PAYLOAD_PREFIX_SIZE];
    uint64_t produced;
    uint32_t filled;
    uint64_t spilled;
    uint64_t placed;
    bool turn;
};

// The turn is held: the stream's bytes so far go into the archive, the
// scratch file's first (copied through the emptied buffer).
bool placeStreamSoFar(EntryPack* e) {
    ArchiveWriter* writer = e->run->writer;
    const uint64_t stream = writer->end + PAYLOAD_PREFIX_SIZE;
    if (!writeToArchive(writer, stream + e->spilled + e->placed, e->w->packed.data(), e->filled))
        return false;
    const bool scratched = e->spilled != 0 && !writerDiscards(writer);
    if (scratched && copyRange(e->w->scratch.file, 0, e->spilled, writer->out, stream,
                               e->w->packed.data()) != COPY_DONE)
        return false;
    e->placed += e->spilled + e->filled;
    if (scratched) setFileSize(e->w->scratch.file, 0);
    e->spilled = 0;
    e->filled = 0;
    return true;
}

// The buffer is full: into the archive if the turn has come, else on into
// the scratch file.
bool emptyBuffer(EntryPack* e) {
    e->turn = e->turn || tryTurn(e->queue, e->item);
    if (e->turn) return placeStreamSoFar(e);
    PackWorker* w = e->w;
    // A dry run spills into nothing.
    if (writerDiscards(e->run->writer)) {
        e->spilled += e->filled;
        e->filled = 0;
        return true;
    }
    if (!w->scratchOpen && !startScratch(e->run->folder, e->run->archiveName, &w->scratch))
        return false;
    w->scratchOpen = true;
    if (!writeAt(w->scratch.file, e->spilled, w->packed.data(), e->filled)) return false;
    e->spilled += e->filled;
    e->filled = 0;
    return true;
}

bool emptyFullBuffer(void* context) { return emptyBuffer(static_cast<EntryPack*>(context)); }

bool entryStopped(void* context) { return runStopped(static_cast<EntryPack*>(context)->queue); }

// Compresses the file a piece at a time (core/packing.h); stops as soon as
// the stream would not make the entry smaller, so that every byte placed in
// the archive lies inside the room the stored bytes take.
DeflateOutcome deflateEntry(EntryPack* e) {
    if (!e->w->zlibReady) return DEFLATE_NOT_SMALLER;
    DeflateRun run{.z = &e->w->z,
                   .input = RangeReader{.file = e->file,
                                        .offset = 0,
                                        .left = e->size,
                                        .buffer = e->w->piece.data(),
                                        .capacity = FILE_PIECE_SIZE,
                                        .failed = false},
                   .size = e->size,
                   .out = e->w->packed.data(),
                   .filled = &e->filled,
                   .produced = &e->produced,
                   .emptyFull = emptyFullBuffer,
                   .stopped = entryStopped,
                   .context = e};
    return deflatePieces(&run);
}

// Ends an entry whose turn is held; sound false stops the run.
void endEntryTurn(EntryPack* e, bool sound) {
    if (sound) notePlaced(e->run, e->item);
    e->run->failed = e->run->failed || !sound;
    endTurn(e->queue, e->index, e->item, sound);
}

// The entry failed: said now if its turn is held, else in its turn.
void failEntry(EntryPack* e, const std::string& subject, const std::string& reason) {
    if (e->turn) {
        reportProblem(subject, reason);
        return endEntryTurn(e, false);
    }
    PackSlot& slot = slotOf(&e->run->workers, e->item);
    slot.kind = SLOT_FAILED;
    slot.subject = subject;
    slot.reason = reason;
    parkItem(e->queue, e->index, e->item);
}

// The entry's bytes wait in its slot for its turn.
void parkEntry(EntryPack* e, int32_t kind, Bytes bytes) {
    PackSlot& slot = slotOf(&e->run->workers, e->item);
    slot.kind = kind;
    slot.record = e->record;
    std::memcpy(slot.prefix, e->prefix, PAYLOAD_PREFIX_SIZE);
    slot.bytes = std::move(bytes);
    parkItem(e->queue, e->index, e->item);
}

// Waits for the turn unless it is held; false when the run stopped.
bool takeTurn(EntryPack* e) {
    e->turn = e->turn || tryTurn(e->queue, e->item) || awaitTurn(e->queue, e->item);
    return e->turn;
}

// The stream is whole: the entry is placed now or waits for its turn.
void placePacked(EntryPack* e) {
    e->record.unpackedSize = uint32_t(e->size);
    e->record.storedSize = uint32_t(PAYLOAD_PREFIX_SIZE + e->produced);
    e->turn = e->turn || tryTurn(e->queue, e->item);
    if (!e->turn && e->spilled == 0 && reserveParked(e->run, e->filled)) {
        Bytes bytes;
        if (resizeBytes(&bytes, e->filled)) {
            std::memcpy(bytes.data(), e->w->packed.data(), e->filled);
            return parkEntry(e, SLOT_PACKED, std::move(bytes));
        }
        e->run->parkedBytes.fetch_sub(e->filled);
    }
    if (!takeTurn(e)) return;
    ArchiveWriter* writer = e->run->writer;
    if (!placeStreamSoFar(e) || !writeToArchive(writer, writer->end, e->prefix, PAYLOAD_PREFIX_SIZE))
        return failEntry(e, *writer->path, archiveWriteFailure());
    endEntryTurn(e, placeOrReport(writer, e->record));
}

// The entry is stored: its bytes wait in memory if they may, else the
// worker copies them in its turn.
void placeStored(EntryPack* e, const std::string& shown) {
    e->record.unpackedSize = 0;
    e->record.storedSize = uint32_t(e->size);
    e->turn = e->turn || tryTurn(e->queue, e->item);
    if (!e->turn && e->size <= PACKED_BUFFER_SIZE && reserveParked(e->run, e->size)) {
        Bytes bytes;
        if (resizeBytes(&bytes, size_t(e->size))) {
            if (!readExactly(e->file, 0, bytes.data(), uint32_t(e->size))) {
                e->run->parkedBytes.fetch_sub(e->size);
                return failEntry(e, shown, withSystemReason("cannot be read"));
            }
            return parkEntry(e, SLOT_STORED, std::move(bytes));
        }
        e->run->parkedBytes.fetch_sub(e->size);
    }
    if (!takeTurn(e)) return;
    ArchiveWriter* writer = e->run->writer;
    switch (copyToArchive(writer, e->file, 0, e->size, writer->end, e->w->piece.data())) {
    case COPY_DONE: return endEntryTurn(e, placeOrReport(writer, e->record));
    case COPY_READ_FAILED: return failEntry(e, shown, withSystemReason("cannot be read"));
    default: return failEntry(e, *writer->path, archiveWriteFailure());
    }
}

// Packs a file as its record: compressed when that makes it smaller, stored
// otherwise.
void packEntry(PackRun* run, WorkQueue* queue, uint32_t index, uint64_t item) {
    const PackItem& planned = run->items[item];
    const PackInput& input = *planned.input;
    EntryPack e{.run = run,
                .queue = queue,
                .index = index,
                .item = item,
                .w = &run->workers.workers[index],
                .file = nullptr,
                .size = 0,
                .record = {},
                .prefix = {},
                .produced = 0,
                .filled = 0,
                .spilled = 0,
                .placed = 0,
                .turn = false};
    e.file = openRegularFile(input.path.c_str());
    if (e.file == nullptr)
        return failEntry(&e, input.shown, withSystemReason("cannot be opened as a regular file"));
    e.size = fileSize(e.file);
    if (e.size > UINT32_MAX) {
        closeFile(e.file);
        return failEntry(&e, input.shown, "over 4 GiB - 1 bytes, more than an entry holds");
    }
    const DirectoryRecord* old = planned.oldRecord;
    // A file that holds its record's bytes keeps the record, payload and
    // prefix, whatever level it was packed at.
    if (old != nullptr &&
        fileHoldsRecord(*run->old, *old, e.file, e.size, e.w->piece.data(), &e.w->entry)) {
        closeFile(e.file);
        run->outcomes[item] = OUTCOME_UNCHANGED;
        PackSlot& slot = slotOf(&run->workers, item);
        slot.kind = SLOT_COPY;
        slot.record = *old;
        return parkItem(queue, index, item);
    }
    run->outcomes[item] = old != nullptr ? OUTCOME_REPLACED : OUTCOME_ADDED;
    std::memcpy(e.record.name, input.name.data(), input.name.size());
    // A compressed entry that replaces one keeps the old one's prefix.
    std::memcpy(e.prefix, ZERO_PREFIX, PAYLOAD_PREFIX_SIZE);
    if (old != nullptr && old->unpackedSize != 0 && old->storedSize >= PAYLOAD_PREFIX_SIZE &&
        payloadInsideFile(*run->old, *old))
        readExactly(run->old->file, old->offset, e.prefix, PAYLOAD_PREFIX_SIZE);

    DeflateOutcome outcome = DEFLATE_NOT_SMALLER;
    if (run->level > 0 && e.size > 0) outcome = deflateEntry(&e);
    switch (outcome) {
    case DEFLATE_SMALLER: placePacked(&e); break;
    case DEFLATE_NOT_SMALLER: placeStored(&e, input.shown); break;
    case DEFLATE_READ_FAILED: failEntry(&e, input.shown, withSystemReason("cannot be read")); break;
    case DEFLATE_WRITE_FAILED: failEntry(&e, *run->writer->path, archiveWriteFailure()); break;
    default: break;  // the run stopped before this entry's turn
    }
    closeFile(e.file);
    if (e.spilled != 0 && !writerDiscards(run->writer)) setFileSize(e.w->scratch.file, 0);
}

}  // namespace

void packWork(void* context, WorkQueue* queue, uint32_t index, uint64_t item) {
    PackRun* run = static_cast<PackRun*>(context);
    if (run->items[item].input != nullptr) return packEntry(run, queue, index, item);
    run->outcomes[item] = OUTCOME_UNTOUCHED;
    PackSlot& slot = slotOf(&run->workers, item);
    slot.kind = SLOT_COPY;
    slot.record = *run->items[item].oldRecord;
    parkItem(queue, index, item);
}

// Places a parked entry in its turn, on the worker that holds it.
bool placeParked(void* context, uint32_t index, uint64_t item) {
    PackRun* run = static_cast<PackRun*>(context);
    ArchiveWriter* writer = run->writer;
    PackSlot& slot = slotOf(&run->workers, item);
    bool sound = false;
    switch (slot.kind) {
    case SLOT_COPY:
        switch (copyToArchive(writer, run->old->file, slot.record.offset, slot.record.storedSize,
                              writer->end, run->workers.workers[index].piece.data())) {
        case COPY_DONE: sound = placeOrReport(writer, slot.record); break;
        case COPY_READ_FAILED: reportProblem(run->old->path, withSystemReason("cannot be read")); break;
        default: reportArchiveWrite(writer); break;
        }
        break;
    case SLOT_PACKED:
        if (writeToArchive(writer, writer->end, slot.prefix, PAYLOAD_PREFIX_SIZE) &&
            writeToArchive(writer, writer->end + PAYLOAD_PREFIX_SIZE, slot.bytes.data(),
                           slot.bytes.size()))
            sound = placeOrReport(writer, slot.record);
        else
            reportArchiveWrite(writer);
        break;
    case SLOT_STORED:
        if (writeToArchive(writer, writer->end, slot.bytes.data(), slot.bytes.size()))
            sound = placeOrReport(writer, slot.record);
        else
            reportArchiveWrite(writer);
        break;
    default: reportProblem(slot.subject, slot.reason); break;
    }
    run->parkedBytes.fetch_sub(slot.bytes.size());
    Bytes().swap(slot.bytes);
    if (sound) notePlaced(run, item);
    run->failed = run->failed || !sound;
    return sound;
}

// A zlib stream never moves once made: setUpWorkers makes each worker in
// place and only ever shrinks their vector.
bool preparePackWorker(PackWorker* w, const PackRun* run) {
    if (!resizeBytes(&w->piece, FILE_PIECE_SIZE) || !resizeBytes(&w->packed, PACKED_BUFFER_SIZE))
        return false;
    if (run->old != nullptr && !prepareEntryBuffers(&w->entry, false)) return false;
    if (run->level > 0) {
        w->zlibReady = startDeflate(&w->z, run->level);
        if (!w->zlibReady) return false;
    }
    return true;
}

void endPackWorkers(PackRun* run) {
    for (PackWorker& w : run->workers.workers) {
        if (w.zlibReady) deflateEnd(&w.z);
        w.zlibReady = false;
        if (w.scratchOpen) finishReplacement(&w.scratch, false, false);
        w.scratchOpen = false;
    }
}

DescriptorNeeds packDescriptorNeeds(bool update) {
    constexpr uint32_t ARCHIVE_FOLDER = 1;
    constexpr uint32_t LISTED_FOLDER = 1 + FOLDER_LISTING_DESCRIPTORS;
    return DescriptorNeeds{.shared = ARCHIVE_FOLDER + PACK_HANDLES_SHARED - (update ? 0 : 1),
                           .before = LISTED_FOLDER,
                           .perJob = PACK_INPUTS_PER_JOB,
                           .perJobOfMany = PACK_SCRATCH_PER_JOB};
}

uint64_t packedItemBytes(const void* context, uint64_t item) {
    return itemBytes(static_cast<const PackRun*>(context)->items[item]);
}
