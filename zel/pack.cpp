// zel create and zel update: archives written through a temporary file in
// the archive's folder, the same bytes for the same inputs whatever the
// number of workers. Workers compress entries at once, each into a buffer
// of its own; the entries take their places in the archive one after
// another in their order, behind the room that the directory will take,
// and the directory is written last, so that memory holds the workers'
// buffers and the records, never the payloads.
//
// An entry's bytes wait in its worker's buffer until every earlier entry
// is placed: then the worker writes them in itself, or, if the worker has
// moved on, whoever holds the turn does (zel/workers.h). A stream that
// outgrows the buffer before its turn goes on into the worker's scratch
// file beside the archive, and straight into the archive once its turn
// has come.
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "archive/arena_budget.h"
#include "archive/entry_names.h"
#include "archive/format.h"
#include "inflate/inflate.h"
#include "platform/access.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/identity.h"
#include "platform/interrupts.h"
#include "platform/links.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "zel/archive_file.h"
#include "zel/files.h"
#include "zel/inputs.h"
#include "zel/payload.h"
#include "zel/progress.h"
#include "zel/report.h"
#include "zel/workers.h"
#include "zel/zel.h"

namespace {

constexpr int DEFLATE_MEMORY_LEVEL = 8;
static_assert(PACKED_BUFFER_SIZE >= FILE_PIECE_SIZE, "the buffer also copies a scratch file");
// Finished entries waiting for their turn hold at most this many bytes per
// worker, and a stored entry waits in memory only up to the buffer's size.
constexpr uint64_t PARKED_BYTES_PER_JOB = PACKED_BUFFER_SIZE;
// Entries taken ahead of the first one not yet placed, per worker.
constexpr uint32_t WINDOW_PER_JOB = 16;

constexpr uint8_t ZERO_PREFIX[PAYLOAD_PREFIX_SIZE] = {};

// The archive being written: where the next payload goes and the records
// so far. Only the worker that holds the turn touches it.
struct ArchiveWriter {
    const std::string* path;  // as the user named it, for messages
    FileHandle* out;
    uint64_t end;
    std::vector<DirectoryRecord> records;
};

// Makes room for count records: the payloads start behind the directory.
bool startWriter(ArchiveWriter* w, uint64_t count) {
    w->end = ARCHIVE_HEADER_SIZE + uint64_t(RECORD_SIZE) * count;
    if (count > uint64_t(INT32_MAX)) {
        reportProblem(*w->path, "more records than an archive holds");
        return false;
    }
    w->records.reserve(size_t(count));
    return true;
}

// Places a payload of storedSize bytes at the end, or says why the archive
// cannot hold it.
bool placeRecord(ArchiveWriter* w, DirectoryRecord record) {
    if (w->end + record.storedSize > UINT32_MAX) {
        reportProblem(*w->path, "the archive would pass 4 GiB, beyond its 32-bit offsets");
        return false;
    }
    record.offset = uint32_t(w->end);
    w->end += record.storedSize;
    w->records.push_back(record);
    return true;
}

constexpr char ARCHIVE_WRITE_FAILED[] = "cannot write the archive; nothing was changed";

void reportArchiveWrite(const ArchiveWriter* w) { reportProblem(*w->path, ARCHIVE_WRITE_FAILED); }

// One worker's buffers, zlib stream and scratch file, reused for each of
// its entries.
struct PackWorker {
    Bytes piece;   // input bytes, FILE_PIECE_SIZE; or a range being copied
    Bytes packed;  // zlib's output, PACKED_BUFFER_SIZE
    EntryBuffers entry;  // update: an old record's bytes, compared with its file
    z_stream z;
    bool zlibReady;
    Replacement scratch;
    bool scratchOpen;
};

// Files open at once while packing: each worker's input file and scratch
// file, the old archive (update) and the new one. Guards: each worker's
// scratch file and the new archive.
constexpr uint32_t PACK_HANDLES_PER_JOB = 2;
constexpr uint32_t PACK_HANDLES_SHARED = 2;
constexpr uint32_t PACK_GUARDS_PER_JOB = 1;
constexpr uint32_t PACK_GUARDS_SHARED = 1;
static_assert(PACK_HANDLES_PER_JOB * MAX_JOBS + PACK_HANDLES_SHARED <= FILE_HANDLE_LIMIT,
              "every worker of the largest run gets its files");
static_assert(PACK_GUARDS_PER_JOB * MAX_JOBS + PACK_GUARDS_SHARED <= GUARD_LIMIT,
              "every worker of the largest run gets its scratch file's guard");

// What update does with a record of the new archive: pack a file (with the
// prefix of the old record it replaces, if any), or copy an old record. A
// file that holds exactly its old record's bytes keeps that record.
struct PackItem {
    const PackInput* input;            // null: record is copied as it is
    const DirectoryRecord* oldRecord;  // the record copied or replaced; null for a new one
};

// What became of an item, for the lines of -v, the summary and the warnings.
enum ItemOutcome : uint8_t {
    OUTCOME_UNTOUCHED,  // no PATH named it: copied
    OUTCOME_UNCHANGED,  // its file holds the record's bytes: copied
    OUTCOME_REPLACED,
    OUTCOME_ADDED,
};

enum SlotKind : int32_t {
    SLOT_COPY,    // record is copied from the old archive
    SLOT_PACKED,  // record is compressed: prefix and bytes (the stream)
    SLOT_STORED,  // record is stored: bytes
    SLOT_FAILED,  // subject and reason say why; the run stops there
};

// An entry that waits for its turn, finished by whoever holds it.
struct PackSlot {
    int32_t kind;
    DirectoryRecord record;
    uint8_t prefix[PAYLOAD_PREFIX_SIZE];
    Bytes bytes;
    std::string subject;
    std::string reason;
};

struct PackRun {
    ArchiveWriter* writer;
    const ZelArchive* old;
    FolderHandle* folder;     // the archive's: scratch files go beside it
    const char* archiveName;
    int32_t level;
    std::vector<PackItem> items;
    std::vector<uint8_t> outcomes;  // by item; set by its worker before it is placed
    bool verbose;
    uint64_t counts[4];  // placed items by outcome, counted by the turn's holder
    std::vector<PackSlot> slots;  // by item % window
    uint32_t window;
    std::vector<PackWorker> workers;
    std::atomic<uint64_t> parkedBytes;
    uint64_t parkedLimit;
    bool failed;  // set by the turn's holder
};

// The bytes that packing an item reads, for the progress line: its file's,
// or the copied payload's.
uint64_t itemBytes(const PackItem& item) {
    return item.input != nullptr ? item.input->size : item.oldRecord->storedSize;
}

// The item is placed, in its turn: its line with -v, the warning of a name
// that unzel refuses for a record written now, and what is read from now on
// counts towards the next.
void stepPastPlaced(PackRun* run, uint64_t item) {
    const uint8_t outcome = run->outcomes[item];
    ++run->counts[outcome];
    if (outcome == OUTCOME_REPLACED || outcome == OUTCOME_ADDED) {
        const PackInput& input = *run->items[item].input;
        if (run->verbose)
            printLine((outcome == OUTCOME_ADDED ? "added " : "replaced ") + shownName(input.name));
        if (entryNameIsRefused(input.name.c_str(), isCp932LeadByte, true))
            reportWarning("unzel on Windows refuses the name " + input.shown);
    }
    if (item + 1 < run->items.size()) progressStep(itemBytes(run->items[item + 1]));
}

// A file read alongside an entry's bytes, a piece at a time.
struct FileComparison {
    RangeReader file;
    const uint8_t* piece;
    uint32_t left;  // bytes of piece not compared yet
};

// Compares the entry's next bytes with the file's; false as soon as they
// differ, which stops the read.
bool compareWithFile(void* context, const uint8_t* bytes, uint32_t length) {
    FileComparison* c = static_cast<FileComparison*>(context);
    while (length != 0) {
        if (c->left == 0) c->piece = nextPiece(&c->file, &c->left);
        if (c->left == 0) return false;
        const uint32_t n = length < c->left ? length : c->left;
        if (std::memcmp(bytes, c->piece, n) != 0) return false;
        bytes += n;
        length -= n;
        c->piece += n;
        c->left -= n;
    }
    return true;
}

// True when the file of size bytes holds exactly the record's bytes: the
// sizes first, then both streamed side by side in the worker's buffers.
bool fileHoldsRecord(const ZelArchive& old, const DirectoryRecord& record, FileHandle* file,
                     uint64_t size, PackWorker* w) {
    if (size != entrySize(record)) return false;
    FileComparison c{RangeReader{file, 0, size, w->piece.data(), FILE_PIECE_SIZE, false}, nullptr, 0};
    const PayloadReport report = readEntry(old, record, &w->entry, EntrySink{compareWithFile, &c}, false);
    return report.fault == FAULT_NONE && c.left == 0 && c.file.left == 0 && !c.file.failed;
}

// Takes room for bytes of a finished entry; false when the parked entries
// hold as much as they may.
bool reserveParked(PackRun* run, uint64_t bytes) {
    if (bytes > PARKED_BYTES_PER_JOB) return false;
    if (run->parkedBytes.fetch_add(bytes) + bytes <= run->parkedLimit) return true;
    run->parkedBytes.fetch_sub(bytes);
    return false;
}

enum DeflateOutcome : int32_t {
    DEFLATE_SMALLER,      // the stream is made and smaller than the bytes
    DEFLATE_NOT_SMALLER,  // stopped: the entry is stored instead
    DEFLATE_READ_FAILED,
    DEFLATE_WRITE_FAILED,
    DEFLATE_STOPPED,      // the run stopped at an earlier entry
};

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
    const uint64_t stream = e->run->writer->end + PAYLOAD_PREFIX_SIZE;
    FileHandle* out = e->run->writer->out;
    if (!writeAt(out, stream + e->spilled + e->placed, e->w->packed.data(), e->filled)) return false;
    if (e->spilled != 0 &&
        copyRange(e->w->scratch.file, 0, e->spilled, out, stream, e->w->packed.data()) != COPY_DONE)
        return false;
    e->placed += e->spilled + e->filled;
    if (e->spilled != 0) setFileSize(e->w->scratch.file, 0);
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
    if (!w->scratchOpen && !startScratch(e->run->folder, e->run->archiveName, &w->scratch))
        return false;
    w->scratchOpen = true;
    if (!writeAt(w->scratch.file, e->spilled, w->packed.data(), e->filled)) return false;
    e->spilled += e->filled;
    e->filled = 0;
    return true;
}

// Compresses the file a piece at a time; stops as soon as the stream would
// not make the entry smaller, so that every byte placed in the archive lies
// inside the room the stored bytes take.
DeflateOutcome deflateEntry(EntryPack* e) {
    z_stream& z = e->w->z;
    if (!e->w->zlibReady || deflateReset(&z) != Z_OK) return DEFLATE_NOT_SMALLER;
    RangeReader input{e->file, 0, e->size, e->w->piece.data(), FILE_PIECE_SIZE, false};
    int flush = Z_NO_FLUSH;
    for (;;) {
        if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
            if (runStopped(e->queue)) return DEFLATE_STOPPED;
            uint32_t length = 0;
            z.next_in = const_cast<Bytef*>(nextPiece(&input, &length));
            z.avail_in = length;
            if (input.failed) return DEFLATE_READ_FAILED;
            if (input.left == 0) flush = Z_FINISH;
        }
        z.next_out = e->w->packed.data() + e->filled;
        z.avail_out = PACKED_BUFFER_SIZE - e->filled;
        const int status = deflate(&z, flush);
        if (status == Z_STREAM_ERROR) return DEFLATE_NOT_SMALLER;
        const uint32_t filled = PACKED_BUFFER_SIZE - z.avail_out;
        e->produced += filled - e->filled;
        e->filled = filled;
        if (PAYLOAD_PREFIX_SIZE + e->produced >= e->size) return DEFLATE_NOT_SMALLER;
        if (status == Z_STREAM_END) return DEFLATE_SMALLER;
        if (e->filled == PACKED_BUFFER_SIZE && !emptyBuffer(e)) return DEFLATE_WRITE_FAILED;
    }
}

// Ends an entry whose turn is held; sound false stops the run.
void endEntryTurn(EntryPack* e, bool sound) {
    if (sound) stepPastPlaced(e->run, e->item);
    e->run->failed = e->run->failed || !sound;
    endTurn(e->queue, e->index, e->item, sound);
}

// The entry failed: said now if its turn is held, else in its turn.
void failEntry(EntryPack* e, const std::string& subject, const std::string& reason) {
    if (e->turn) {
        reportProblem(subject, reason);
        return endEntryTurn(e, false);
    }
    PackSlot& slot = e->run->slots[e->item % e->run->window];
    slot.kind = SLOT_FAILED;
    slot.subject = subject;
    slot.reason = reason;
    parkItem(e->queue, e->index, e->item);
}

// The entry's bytes wait in its slot for its turn.
void parkEntry(EntryPack* e, int32_t kind, Bytes bytes) {
    PackSlot& slot = e->run->slots[e->item % e->run->window];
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
    if (!placeStreamSoFar(e) || !writeAt(writer->out, writer->end, e->prefix, PAYLOAD_PREFIX_SIZE))
        return failEntry(e, *writer->path, ARCHIVE_WRITE_FAILED);
    endEntryTurn(e, placeRecord(writer, e->record));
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
                return failEntry(e, shown, "cannot be read");
            }
            return parkEntry(e, SLOT_STORED, std::move(bytes));
        }
        e->run->parkedBytes.fetch_sub(e->size);
    }
    if (!takeTurn(e)) return;
    ArchiveWriter* writer = e->run->writer;
    switch (copyRange(e->file, 0, e->size, writer->out, writer->end, e->w->piece.data())) {
    case COPY_DONE: return endEntryTurn(e, placeRecord(writer, e->record));
    case COPY_READ_FAILED: return failEntry(e, shown, "cannot be read");
    default: return failEntry(e, *writer->path, ARCHIVE_WRITE_FAILED);
    }
}

// Packs a file as its record: compressed when that makes it smaller, stored
// otherwise.
void packEntry(PackRun* run, WorkQueue* queue, uint32_t index, uint64_t item) {
    const PackItem& planned = run->items[item];
    const PackInput& input = *planned.input;
    EntryPack e{run, queue, index, item, &run->workers[index], nullptr, 0, {}, {}, 0, 0, 0, 0, false};
    e.file = openRegularFile(input.path.c_str());
    if (e.file == nullptr) return failEntry(&e, input.shown, "cannot be opened as a regular file");
    e.size = fileSize(e.file);
    if (e.size > UINT32_MAX) {
        closeFile(e.file);
        return failEntry(&e, input.shown, "over 4 GiB - 1 bytes, more than an entry holds");
    }
    const DirectoryRecord* old = planned.oldRecord;
    // A file that holds its record's bytes keeps the record, payload and
    // prefix, whatever level it was packed at.
    if (old != nullptr && fileHoldsRecord(*run->old, *old, e.file, e.size, e.w)) {
        closeFile(e.file);
        run->outcomes[item] = OUTCOME_UNCHANGED;
        PackSlot& slot = run->slots[item % run->window];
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
    case DEFLATE_READ_FAILED: failEntry(&e, input.shown, "cannot be read"); break;
    case DEFLATE_WRITE_FAILED:
        failEntry(&e, *run->writer->path, ARCHIVE_WRITE_FAILED);
        break;
    default: break;  // the run stopped before this entry's turn
    }
    closeFile(e.file);
    if (e.spilled != 0) setFileSize(e.w->scratch.file, 0);
}

void packWork(void* context, WorkQueue* queue, uint32_t index, uint64_t item) {
    PackRun* run = static_cast<PackRun*>(context);
    if (run->items[item].input != nullptr) return packEntry(run, queue, index, item);
    run->outcomes[item] = OUTCOME_UNTOUCHED;
    PackSlot& slot = run->slots[item % run->window];
    slot.kind = SLOT_COPY;
    slot.record = *run->items[item].oldRecord;
    parkItem(queue, index, item);
}

// Places a parked entry in its turn, on the worker that holds it.
bool placeParked(void* context, uint32_t index, uint64_t item) {
    PackRun* run = static_cast<PackRun*>(context);
    ArchiveWriter* writer = run->writer;
    PackSlot& slot = run->slots[item % run->window];
    bool sound = false;
    switch (slot.kind) {
    case SLOT_COPY:
        switch (copyRange(run->old->file, slot.record.offset, slot.record.storedSize, writer->out,
                          writer->end, run->workers[index].piece.data())) {
        case COPY_DONE: sound = placeRecord(writer, slot.record); break;
        case COPY_READ_FAILED: reportProblem(run->old->path, "cannot be read"); break;
        default: reportArchiveWrite(writer); break;
        }
        break;
    case SLOT_PACKED:
        if (writeAt(writer->out, writer->end, slot.prefix, PAYLOAD_PREFIX_SIZE) &&
            writeAt(writer->out, writer->end + PAYLOAD_PREFIX_SIZE, slot.bytes.data(),
                    slot.bytes.size()))
            sound = placeRecord(writer, slot.record);
        else
            reportArchiveWrite(writer);
        break;
    case SLOT_STORED:
        if (writeAt(writer->out, writer->end, slot.bytes.data(), slot.bytes.size()))
            sound = placeRecord(writer, slot.record);
        else
            reportArchiveWrite(writer);
        break;
    default: reportProblem(slot.subject, slot.reason); break;
    }
    run->parkedBytes.fetch_sub(slot.bytes.size());
    Bytes().swap(slot.bytes);
    if (sound) stepPastPlaced(run, item);
    run->failed = run->failed || !sound;
    return sound;
}

// The workers' buffers and zlib streams, made before any thread starts;
// fewer workers when memory runs out, none (after a message) when not even
// one can have them. A zlib stream never moves once made: the vector is
// only ever shrunk.
bool prepareWorkers(PackRun* run, uint32_t jobs) {
    run->workers.resize(jobs);
    uint32_t ready = 0;
    for (; ready < jobs; ++ready) {
        PackWorker& w = run->workers[ready];
        if (!resizeBytes(&w.piece, FILE_PIECE_SIZE) || !resizeBytes(&w.packed, PACKED_BUFFER_SIZE))
            break;
        if (run->old != nullptr && !prepareEntryBuffers(&w.entry, false)) break;
        if (run->level > 0) {
            w.zlibReady = deflateInit2(&w.z, run->level, Z_DEFLATED, ZLIB_WINDOW_BITS,
                                       DEFLATE_MEMORY_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK;
            if (!w.zlibReady) break;
        }
    }
    run->workers.resize(ready);
    if (ready == 0) reportProblem(*run->writer->path, "no memory for packing");
    return ready != 0;
}

void endWorkers(PackRun* run) {
    for (PackWorker& w : run->workers) {
        if (w.zlibReady) deflateEnd(&w.z);
        w.zlibReady = false;
        if (w.scratchOpen) finishReplacement(&w.scratch, false, false);
        w.scratchOpen = false;
    }
}

// The header and the directory, into the room left for them.
bool writeDirectory(ArchiveWriter* w) {
    ArchiveHeader header{};
    std::memcpy(header.signature, SIGNATURE, sizeof SIGNATURE);
    header.entryCount = uint32_t(w->records.size());
    const bool written =
        writeAt(w->out, 0, reinterpret_cast<const uint8_t*>(&header), sizeof header) &&
        writeAt(w->out, ARCHIVE_HEADER_SIZE, reinterpret_cast<const uint8_t*>(w->records.data()),
                w->records.size() * sizeof(DirectoryRecord));
    if (!written) reportArchiveWrite(w);
    return written;
}

// The most bytes that unzel holds for an entry like d beside count records
// (a stored entry's bytes, a compressed one's unpacked and packed bytes
// together), found by bisection over its budget so that the figure follows
// the budget.
uint64_t unzelEntryLimit(uint64_t count, const DirectoryRecord& d, uint64_t archiveSize) {
    const auto fits = [&](uint64_t total) {
        if (d.unpackedSize == 0) return unzelExtracts(count, 0, uint32_t(total), d.offset, archiveSize);
        const uint32_t packed = uint32_t(total / 2);
        return packed != 0 && unzelExtracts(count, uint32_t(total - packed), packed, d.offset, archiveSize);
    };
    if (!fits(2)) return 0;
    uint64_t fitting = 2;
    uint64_t failing = ARENA_SIZE + 1;
    while (failing - fitting > 1) {
        const uint64_t middle = fitting + (failing - fitting) / 2;
        if (fits(middle)) fitting = middle;
        else failing = middle;
    }
    return fitting;
}

// Warns about every record written now (not one copied) that unzel could
// not extract within its arena, and about a record count it cannot open.
void warnAboutUnzel(const PackRun& run, uint64_t archiveSize) {
    const std::vector<DirectoryRecord>& records = run.writer->records;
    const uint64_t count = records.size();
    if (!unzelOpens(count)) {
        reportWarning("unzel cannot open an archive of " + std::to_string(count) +
                      " records: it holds at most " + std::to_string(UNZEL_RECORD_LIMIT) +
                      " records per archive");
        return;
    }
    const std::string beside = count == 1 ? "" : " in an archive of " + std::to_string(count) + " records";
    for (size_t i = 0; i < records.size(); ++i) {
        const DirectoryRecord& d = records[i];
        const uint8_t outcome = run.outcomes[i];
        if (outcome != OUTCOME_REPLACED && outcome != OUTCOME_ADDED) continue;
        if (unzelExtracts(count, d.unpackedSize, d.storedSize, d.offset, archiveSize)) continue;
        const std::string limit = sizeText(unzelEntryLimit(count, d, archiveSize));
        const std::string name = shownName(recordNameBytes(d));
        if (d.unpackedSize == 0)
            reportWarning("unzel cannot extract " + name + ": " + sizeText(d.storedSize) +
                          ", it holds at most " + limit + " per entry" + beside);
        else
            reportWarning("unzel cannot extract " + name + ": " + sizeText(d.unpackedSize) +
                          " unpacked and " + sizeText(d.storedSize) + " packed, it holds at most " +
                          limit + " of the two together per entry" + beside);
    }
}

// What update does with each record of the old archive, and which inputs
// become new records behind them.
struct UpdatePlan {
    std::vector<const PackInput*> replacing;  // one per old record; null: copied as it is
    std::vector<const PackInput*> appended;
};

// Matches the inputs to the old records by name. False (after a message)
// when a record to copy lies outside the old archive.
bool planUpdate(const ZelArchive& old, const Inputs& inputs, UpdatePlan* plan) {
    std::map<std::string, const PackInput*> byName;
    for (const PackInput& input : inputs.files) byName.emplace(input.name, &input);
    std::vector<bool> used(inputs.files.size(), false);
    bool sound = true;
    for (const DirectoryRecord& record : old.records) {
        const auto found = byName.find(recordNameBytes(record));
        const PackInput* input = found == byName.end() ? nullptr : found->second;
        plan->replacing.push_back(input);
        if (input != nullptr) {
            used[size_t(input - inputs.files.data())] = true;
        } else if (!payloadInsideFile(old, record)) {
            reportProblem(shownName(recordNameBytes(record)),
                          "its payload runs past the end of the archive");
            sound = false;
        }
    }
    for (size_t i = 0; i < inputs.files.size(); ++i)
        if (!used[i]) plan->appended.push_back(&inputs.files[i]);
    return sound;
}

// Every record of the new archive, in order: the old ones copied or
// replaced, then the new inputs. False after a message when a record to
// copy lies outside the old archive.
bool planItems(PackRun* run, const ZelArchive* old, const Inputs& inputs) {
    UpdatePlan plan;
    if (old == nullptr) {
        for (const PackInput& input : inputs.files) plan.appended.push_back(&input);
    } else if (!planUpdate(*old, inputs, &plan)) {
        return false;
    }
    for (size_t i = 0; i < plan.replacing.size(); ++i)
        run->items.push_back(PackItem{plan.replacing[i], &old->records[i]});
    for (const PackInput* input : plan.appended) run->items.push_back(PackItem{input, nullptr});
    run->outcomes.assign(run->items.size(), OUTCOME_UNTOUCHED);
    return true;
}

// The parts of a relative path ('/' separators).
std::vector<std::string> pathParts(const std::string& path) {
    std::vector<std::string> parts;
    for (size_t i = 0; i <= path.size();) {
        size_t end = path.find('/', i);
        if (end == std::string::npos) end = path.size();
        parts.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    return parts;
}

std::string joinedParts(const std::vector<std::string>& parts, size_t from, size_t to, char separator) {
    std::string joined;
    for (size_t i = from; i < to; ++i) joined += (i == from ? "" : std::string(1, separator)) + parts[i];
    return joined;
}

// Before anything is packed, about the records to be added: a PATH whose
// last parts name a record of the archive (the user meant -C with its
// leading folders), and, once per folder, entries in sub-folders, which
// unzel creates none of.
void warnAboutNewRecords(const PackRun& run, const PackOptions& options) {
    std::set<std::string> oldNames;
    if (run.old != nullptr)
        for (const DirectoryRecord& r : run.old->records) oldNames.insert(recordNameBytes(r));
    // unzel extracts into a folder named after the archive, without its
    // last extension.
    std::string outputFolder = options.archive.substr(options.archive.find_last_of(
                                                          BACKSLASH_SEPARATES ? "/\\" : "/") + 1);
    outputFolder = shown(outputFolder.substr(0, outputFolder.rfind('.')));
    std::set<std::string> folders;
    for (const PackItem& item : run.items) {
        if (item.input == nullptr || item.oldRecord != nullptr) continue;
        const std::vector<std::string> parts = pathParts(item.input->shown);
        for (size_t k = 1; k < parts.size() && !oldNames.empty(); ++k) {
            std::string bytes;
            if (!localToCp932(joinedParts(parts, k, parts.size(), '\\'), &bytes) ||
                oldNames.count(bytes) == 0)
                continue;
            const std::string lead = joinedParts(parts, 0, k, '/');
            reportWarning(item.input->shown + " is added as a new record beside " + shownName(bytes) +
                          "; did you mean -C " +
                          (options.baseDir.empty() ? lead : options.baseDir + "/" + lead) + "?");
            break;
        }
        if (parts.size() < 2) continue;
        const std::string folder = joinedParts(parts, 0, parts.size() - 1, '/');
        if (!folders.insert(folder).second) continue;
        std::string folderBytes;
        if (!localToCp932(joinedParts(parts, 0, parts.size() - 1, '\\'), &folderBytes)) continue;
        reportWarning("unzel creates no folders: the entries in " + shownName(folderBytes) +
                      "\\ fail unless the folder " + folder + " exists in " + outputFolder +
                      ", the folder that unzel extracts into");
    }
}

// Runs the items on the workers, with the progress line in the bytes read:
// each file's, or each copied payload's. False when not every item was
// finished.
bool runItems(PackRun* run, uint32_t askedJobs,
              void (*doItem)(void* context, WorkQueue* queue, uint32_t worker, uint64_t item),
              bool (*finish)(void* context, uint32_t worker, uint64_t item)) {
    const uint64_t count = run->items.size();
    if (!prepareWorkers(run, jobsFor(askedJobs, count))) return false;
    const uint32_t jobs = uint32_t(run->workers.size());
    run->window = jobs * WINDOW_PER_JOB;
    run->slots.resize(run->window);
    run->parkedLimit = jobs * PARKED_BYTES_PER_JOB;
    uint64_t total = 0;
    for (uint64_t i = 0; i < count; ++i) total += itemBytes(run->items[i]);
    startProgress(total);
    progressStep(itemBytes(run->items[0]));
    const OrderedWork work{count, jobs, run->window, run, doItem, finish};
    const uint64_t finished = runOrdered(work);
    endProgress();
    endWorkers(run);
    if (finished != count && !run->failed) reportProblem(*run->writer->path, "no memory for packing");
    return finished == count && !run->failed;
}

// Packs every item into the archive and writes the directory.
bool packRecords(PackRun* run, uint32_t jobs) {
    ArchiveWriter* w = run->writer;
    const uint64_t count = run->items.size();
    if (!startWriter(w, count)) return false;
    if (count == 0) return writeDirectory(w);
    return runItems(run, jobs, packWork, placeParked) && writeDirectory(w);
}

// -n: what an item would become, found as packing it would find it.
void checkWork(void* context, WorkQueue* queue, uint32_t index, uint64_t item) {
    PackRun* run = static_cast<PackRun*>(context);
    const PackItem& planned = run->items[item];
    uint8_t outcome = planned.input == nullptr       ? OUTCOME_UNTOUCHED
                      : planned.oldRecord == nullptr ? OUTCOME_ADDED
                                                     : OUTCOME_REPLACED;
    if (outcome == OUTCOME_REPLACED) {
        FileHandle* file = openRegularFile(planned.input->path.c_str());
        if (file != nullptr && fileHoldsRecord(*run->old, *planned.oldRecord, file, fileSize(file),
                                               &run->workers[index]))
            outcome = OUTCOME_UNCHANGED;
        if (file != nullptr) closeFile(file);
    }
    run->outcomes[item] = outcome;
    parkItem(queue, index, item);
}

bool noteChecked(void* context, uint32_t, uint64_t item) {
    stepPastPlaced(static_cast<PackRun*>(context), item);
    return true;
}

// update's summary: on standard error, for a person at a terminal (always
// after -n, where it is the answer).
void printSummary(const PackRun& run, bool dryRun) {
    if (!dryRun && !standardErrorIsTerminal()) return;
    printText(TEXT_ERRORS, "replaced " + std::to_string(run.counts[OUTCOME_REPLACED]) + ", added " +
                               std::to_string(run.counts[OUTCOME_ADDED]) + ", unchanged " +
                               std::to_string(run.counts[OUTCOME_UNTOUCHED] +
                                              run.counts[OUTCOME_UNCHANGED]) +
                               (dryRun ? " (dry run: nothing was written)\n" : "\n"));
}

// -n: the inputs are gathered and checked, and each record's fate found
// and printed as -v prints it, with nothing written: no temporary file, no
// scratch file, the archive untouched.
int dryRunArchive(const PackOptions& options, ZelArchive* old, const std::vector<FileIdentity>& excluded) {
    Inputs inputs{};
    ArchiveWriter writer{&options.archive, nullptr, 0, {}};
    PackRun run{&writer, old, nullptr, nullptr, 0, {}, {}, true, {}, {}, 0, {}, {0}, 0, false};
    bool sound = gatherInputs(options, excluded, &inputs) && planItems(&run, old, inputs);
    if (sound) warnAboutNewRecords(run, options);
    if (sound && !run.items.empty()) sound = runItems(&run, options.jobs, checkWork, noteChecked);
    if (sound && old != nullptr) printSummary(run, true);
    if (old != nullptr) closeZelArchive(old);
    if (!sound) return EXIT_ARCHIVE_OR_USAGE;
    return inputs.linksPassedOver ? EXIT_RECORDS_FAILED : EXIT_ALL_DONE;
}

// Writes the archive at options.archive, or where the links at that name
// lead, through a temporary file beside it; whatever held the name stays as
// it was until the new archive is whole and on disk. old is the archive
// that update replaces (null for create); excluded are files never packed.
int writeArchive(const PackOptions& options, ZelArchive* old, std::vector<FileIdentity> excluded) {
    const std::string& path = options.archive;
    std::string destination;
    if (!linkDestination(path, &destination)) {
        if (old != nullptr) closeZelArchive(old);
        reportProblem(path, "its symbolic links lead round in a circle");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    if (options.dryRun) return dryRunArchive(options, old, excluded);
    std::string name;
    FolderHandle* folder = openFolderOf(destination, &name);
    Replacement replacement;
    if (folder == nullptr || !startReplacement(folder, name.c_str(), &replacement)) {
        closeFolder(folder);
        if (old != nullptr) closeZelArchive(old);
        reportProblem(path, "cannot create a file in its folder");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    // The temporary file may lie in the tree being packed.
    FileIdentity temporary{};
    if (identityOfFile(replacement.file, &temporary)) excluded.push_back(temporary);

    Inputs inputs{};
    ArchiveWriter writer{&path, replacement.file, 0, {}};
    PackRun run{&writer, old,     folder, name.c_str(), options.level, {}, {}, options.verbose,
                {},      {},      0,      {},           {0},           0,  false};
    bool packed = gatherInputs(options, excluded, &inputs) && planItems(&run, old, inputs);
    if (packed) warnAboutNewRecords(run, options);
    packed = packed && packRecords(&run, options.jobs);
    if (packed) warnAboutUnzel(run, writer.end);
    // The new archive gets the old one's access before it takes the name.
    if (packed && old != nullptr) copyAccess(old->file, replacement.file);
    if (old != nullptr) closeZelArchive(old);
    // The new archive reaches the disk before it takes the name, and the
    // name before the command says it is done: a crash leaves the old
    // archive or the new one, never a part.
    const ReplaceOutcome outcome = finishReplacement(&replacement, packed, true);
    closeFolder(folder);
    if (outcome == REPLACE_DONE && old != nullptr) printSummary(run, false);
    if (outcome == REPLACE_DONE)
        return inputs.linksPassedOver ? EXIT_RECORDS_FAILED : EXIT_ALL_DONE;
    if (outcome == REPLACE_WRITE_FAILED)
        reportProblem(path, "cannot write the archive; nothing was changed");
    if (outcome == REPLACE_NAME_FAILED)
        reportProblem(path, "cannot take the archive's name; nothing was changed");
    return EXIT_ARCHIVE_OR_USAGE;
}

}  // namespace

int runCreate(const PackOptions& options) {
    std::vector<FileIdentity> excluded;
    const char* path = options.archive.c_str();
    if (pathTargetKind(path) == PATH_DIRECTORY) {
        reportProblem(options.archive, "is a folder");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    // An archive is replaced; any other file only when -f says so.
    if (pathKind(path) != PATH_MISSING) {
        FileHandle* existing = openRegularFile(path);
        FileIdentity identity{};
        if (identityOfFile(existing, &identity)) excluded.push_back(identity);
        const bool archive = existing != nullptr && startsWithSignature(existing);
        if (existing != nullptr) closeFile(existing);
        if (!archive && !options.force) {
            reportProblem(options.archive,
                          "exists and is no zel archive (it does not begin with KZRA); -f replaces it");
            return EXIT_ARCHIVE_OR_USAGE;
        }
    }
    return writeArchive(options, nullptr, excluded);
}

int runUpdate(const PackOptions& options) {
    ZelArchive old{};
    if (!openArchiveOrReport(options.archive, &old)) return EXIT_ARCHIVE_OR_USAGE;
    std::vector<FileIdentity> excluded;
    FileIdentity identity{};
    if (identityOfFile(old.file, &identity)) excluded.push_back(identity);
    return writeArchive(options, &old, excluded);
}
