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
#include <string>

#include "archive/arena_budget.h"
#include "archive/format.h"
#include "inflate/inflate.h"
#include "platform/access.h"
#include "platform/identity.h"
#include "platform/links.h"
#include "zel/archive_file.h"
#include "zel/files.h"
#include "zel/inputs.h"
#include "zel/progress.h"
#include "zel/report.h"
#include "zel/workers.h"
#include "zel/zel.h"

namespace {

// unzel's decoder keeps a 1,024-byte window: 2^10.
constexpr int DEFLATE_WINDOW_BITS = 10;
constexpr int DEFLATE_MEMORY_LEVEL = 8;
// A worker's compressed bytes wait in a buffer of this size for their turn.
constexpr uint32_t PACKED_BUFFER_SIZE = 1024 * 1024;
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
    z_stream z;
    bool zlibReady;
    Replacement scratch;
    bool scratchOpen;
};

// What update does with a record of the new archive: pack a file (with the
// prefix of the old record it replaces, if any), or copy an old record.
struct PackItem {
    const PackInput* input;            // null: record is copied as it is
    const DirectoryRecord* oldRecord;  // the record copied or replaced; null for a new one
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

// The item is placed: what is read from now on counts towards the next.
void stepPastPlaced(PackRun* run, uint64_t item) {
    if (item + 1 < run->items.size()) progressStep(itemBytes(run->items[item + 1]));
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
    std::memcpy(e.record.name, input.name.data(), input.name.size());
    // A compressed entry that replaces one keeps the old one's prefix.
    std::memcpy(e.prefix, ZERO_PREFIX, PAYLOAD_PREFIX_SIZE);
    const DirectoryRecord* old = planned.oldRecord;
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
        w = PackWorker{};
        if (!resizeBytes(&w.piece, FILE_PIECE_SIZE) || !resizeBytes(&w.packed, PACKED_BUFFER_SIZE))
            break;
        if (run->level > 0) {
            w.zlibReady = deflateInit2(&w.z, run->level, Z_DEFLATED, DEFLATE_WINDOW_BITS,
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

void warnAboutUnzel(const std::vector<DirectoryRecord>& records, uint64_t archiveSize) {
    const uint64_t count = records.size();
    if (!unzelOpens(count)) {
        reportWarning("unzel cannot open an archive of " + std::to_string(count) +
                      " records: its arena holds a directory of at most " +
                      std::to_string(UNZEL_RECORD_LIMIT));
        return;
    }
    const uint64_t room = unzelEntryRunUnits(count) * ARENA_UNIT;
    for (const DirectoryRecord& d : records) {
        if (unzelExtracts(count, d.unpackedSize, d.storedSize, d.offset, archiveSize)) continue;
        const uint64_t taken =
            unzelEntryUnits(d.unpackedSize, d.storedSize, d.offset, archiveSize) * ARENA_UNIT;
        reportWarning("unzel cannot extract " + shownName(recordNameBytes(d)) + ": its blocks take " +
                      std::to_string(taken) + " bytes (" + std::to_string(d.unpackedSize) +
                      " unpacked, " + std::to_string(d.storedSize) + " stored) of the " +
                      std::to_string(room) + " bytes that its arena leaves beside " +
                      std::to_string(count) + " records");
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
// replaced, then the new inputs.
bool packRecords(ArchiveWriter* w, const PackOptions& options, FolderHandle* folder,
                 const char* archiveName, const ZelArchive* old, const Inputs& inputs) {
    UpdatePlan plan;
    if (old == nullptr) {
        for (const PackInput& input : inputs.files) plan.appended.push_back(&input);
    } else if (!planUpdate(*old, inputs, &plan)) {
        return false;
    }
    PackRun run{w, old, folder, archiveName, options.level, {}, {}, 0, {}, {0}, 0, false};
    for (size_t i = 0; i < plan.replacing.size(); ++i)
        run.items.push_back(PackItem{plan.replacing[i], &old->records[i]});
    for (const PackInput* input : plan.appended) run.items.push_back(PackItem{input, nullptr});
    const uint64_t count = run.items.size();
    if (!startWriter(w, count)) return false;
    if (count == 0) return writeDirectory(w);
    if (!prepareWorkers(&run, jobsFor(options.jobs, count))) return false;
    const uint32_t jobs = uint32_t(run.workers.size());
    run.window = jobs * WINDOW_PER_JOB;
    run.slots.resize(run.window);
    run.parkedLimit = jobs * PARKED_BYTES_PER_JOB;
    // Progress in the bytes read: each file's, or each copied payload's.
    uint64_t total = 0;
    for (uint64_t i = 0; i < count; ++i) total += itemBytes(run.items[i]);
    startProgress(total);
    progressStep(itemBytes(run.items[0]));
    const OrderedWork work{count, jobs, run.window, &run, packWork, placeParked, nullptr};
    const uint64_t finished = runOrdered(work);
    endProgress();
    endWorkers(&run);
    if (finished != count && !run.failed) reportProblem(*w->path, "no memory for packing");
    return finished == count && !run.failed && writeDirectory(w);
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
    std::string name;
    FolderHandle* folder = openFolderOf(destination, &name);
    Replacement replacement;
    if (folder == nullptr || !startReplacement(folder, name.c_str(), false, &replacement)) {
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
    const bool packed = gatherInputs(options, excluded, &inputs) &&
                        packRecords(&writer, options, folder, name.c_str(), old, inputs);
    if (packed) warnAboutUnzel(writer.records, writer.end);
    // The new archive gets the old one's access before it takes the name.
    if (packed && old != nullptr) copyAccess(old->file, replacement.file);
    if (old != nullptr) closeZelArchive(old);
    // The new archive reaches the disk before it takes the name, and the
    // name before the command says it is done: a crash leaves the old
    // archive or the new one, never a part.
    const ReplaceOutcome outcome = finishReplacement(&replacement, packed, true);
    closeFolder(folder);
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
