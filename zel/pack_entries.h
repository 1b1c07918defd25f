// The work of create's and update's workers: each entry compressed (or
// stored, or copied) on a worker of its own, into a buffer of its own, and
// placed in the archive in its turn, so that the archive's bytes are the
// same for every number of workers.
//
// An entry's bytes wait in its worker's buffer until every earlier entry
// is placed: then the worker writes them in itself, or, if the worker has
// moved on, whoever holds the turn does (zel/workers.h). A stream that
// outgrows the buffer before its turn goes on into the worker's scratch
// file beside the archive, and straight into the archive once its turn
// has come.
#pragma once

#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/interrupts.h"
#include "core/archive_file.h"
#include "core/archive_writer.h"
#include "core/files.h"
#include "zel/pack_plan.h"
#include "core/packing.h"
#include "core/payload.h"
#include "core/workers.h"
#include "zel/commands.h"

// Entries taken ahead of the first one not yet placed, per worker.
constexpr uint32_t PACK_WINDOW_PER_JOB = 16;
// Finished entries waiting for their turn hold at most this many bytes per
// worker, and a stored entry waits in memory only up to the buffer's size.
constexpr uint64_t PARKED_BYTES_PER_JOB = PACKED_BUFFER_SIZE;

// Files open at once while packing: each worker's input file and scratch
// file, the old archive (update) and the new one. Guards: each worker's
// scratch file and the new archive.
constexpr uint32_t PACK_INPUTS_PER_JOB = 1;
constexpr uint32_t PACK_SCRATCH_PER_JOB = 1;
constexpr uint32_t PACK_HANDLES_PER_JOB = PACK_INPUTS_PER_JOB + PACK_SCRATCH_PER_JOB;
constexpr uint32_t PACK_HANDLES_SHARED = 2;
constexpr uint32_t PACK_GUARDS_PER_JOB = 1;
constexpr uint32_t PACK_GUARDS_SHARED = 1;
static_assert(PACK_HANDLES_PER_JOB * MAX_JOBS + PACK_HANDLES_SHARED <= FILE_HANDLE_LIMIT,
              "every worker of the largest run gets its files");
static_assert(PACK_GUARDS_PER_JOB * MAX_JOBS + PACK_GUARDS_SHARED <= GUARD_LIMIT,
              "every worker of the largest run gets its scratch file's guard");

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
    const ZelArchive* old;    // update's archive; null for create
    FolderHandle* folder;     // the archive's: scratch files go beside it (none in a dry run)
    const char* archiveName;
    int32_t level;
    std::vector<PackItem> items;
    std::vector<size_t> directoryOrder;  // empty: the directory in the items' order (writeDirectory)
    std::vector<uint8_t> outcomes;  // by item; set by its worker before it is placed
    bool verbose;
    bool unzelWarnings;  // what unzel could not extract is said
    uint64_t counts[4];  // placed items by outcome, counted by the turn's holder
    WorkerRun<PackSlot, PackWorker> workers;
    std::atomic<uint64_t> parkedBytes;
    uint64_t parkedLimit;
    bool failed;  // set by the turn's holder
};

// What packing holds open at once: the archive's folder, the new archive
// and update's old one; before the workers, a folder being listed; each
// worker's input file, and its scratch file when it is one of several.
DescriptorNeeds packDescriptorNeeds(bool update);

// A worker's buffers and zlib stream (setUpWorkers, zel/workers.h); false
// when there is no memory for them.
bool preparePackWorker(PackWorker* w, const PackRun* run);

// Ends the workers' zlib streams and removes their scratch files.
void endPackWorkers(PackRun* run);

// The bytes that packing an item reads, for the progress line.
uint64_t packedItemBytes(const void* context, uint64_t item);

// The work of an item and the placing of a parked one (OrderedWork).
void packWork(void* context, WorkQueue* queue, uint32_t index, uint64_t item);
bool placeParked(void* context, uint32_t index, uint64_t item);
