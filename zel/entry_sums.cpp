// Checksums as the bytes go by: the sink of readEntry, or a file read a
// piece at a time, feeds SHA-256 and, when asked, zlib's CRC-32.
#include "zel/entry_sums.h"

#include <zlib.h>

#include "zel/report.h"
#include "core/workers.h"

namespace {

// Runs SHA-256, an optional CRC-32 and a byte count over one stream of bytes, held in a
// short-lived state that borrows the worker's SHA-256 object. A record's payload and a range of a
// file take the same path: start the state, push each chunk through one callback, finish into the
// result. A worker can therefore make only one sum at a time. The whole-archive run lets workers
// fill result slots in parallel and passes each slot to the caller's function in its turn.
struct Summing {
    Sha256* sha;
    bool withCrc;
    uLong crc;
    uint64_t size;
    bool refused;  // the system's SHA-256 refused bytes
};

bool sumBytes(void* context, const uint8_t* bytes, uint32_t length) {
    Summing* s = static_cast<Summing*>(context);
    if (!addToSha256(s->sha, bytes, length)) {
        s->refused = true;
        // False stops the read, and refused lets sumRecord tell this stop from a fault in the
        // payload.
        return false;
    }
    if (s->withCrc) s->crc = crc32(s->crc, bytes, length);
    s->size += length;
    return true;
}

Summing startSumming(SumWorker* worker, bool withCrc) {
    // A failed start is only noted in refused; endSumming then gives false even if no byte ever
    // arrives.
    Summing s{.sha = worker->sha, .withCrc = withCrc, .crc = crc32(0, Z_NULL, 0), .size = 0,
              .refused = !startSha256(worker->sha)};
    return s;
}

bool endSumming(Summing* s, EntrySums* sums) {
    sums->crc32 = s->withCrc ? uint32_t(s->crc) : 0;
    sums->size = s->size;
    // On false, crc32 and size have already been written, so callers must go by the result and not
    // by the fields.
    return !s->refused && finishSha256(s->sha, sums->sha256);
}

// Records summed ahead of the first one not yet told, per worker.
constexpr uint32_t SUM_WINDOW_PER_JOB = 64;

struct SumRun {
    const ZelArchive* archive;
    bool withCrc;
    void (*tell)(void* context, uint64_t index, const RecordSum& sum);
    void* context;
    WorkerRun<RecordSum, SumWorker> workers;
};

// Every record is summed, so an item's number is also its record's index.
uint64_t summedBytes(const void* context, uint64_t item) {
    return static_cast<const SumRun*>(context)->archive->records[item].storedSize;
}

void sumItem(void* context, WorkQueue* queue, uint32_t worker, uint64_t item) {
    SumRun* run = static_cast<SumRun*>(context);
    RecordSum& slot = slotOf(&run->workers, item);
    slot.report = sumRecord(*run->archive, run->archive->records[item], &run->workers.workers[worker],
                            run->withCrc, &slot.sums);
    // The slot must be complete before this call, because tellSum reads it when the item's turn
    // comes.
    parkItem(queue, worker, item);
}

bool tellSum(void* context, uint32_t, uint64_t item) {
    SumRun* run = static_cast<SumRun*>(context);
    run->tell(run->context, item, slotOf(&run->workers, item));
    // A record with a faulty payload is told like the others and does not end the run.
    return true;
}

}  // namespace

bool prepareSumWorker(SumWorker* worker, const bool*) {
    worker->sha = makeSha256();
    if (worker->sha != nullptr && resizeBytes(&worker->piece, FILE_PIECE_SIZE) &&
        prepareEntryBuffers(&worker->entry, false))
        return true;
    endSumWorker(worker);
    return false;
}

void endSumWorker(SumWorker* worker) {
    freeSha256(worker->sha);
    // With the pointer cleared, ending the same worker again cannot free the state twice.
    worker->sha = nullptr;
}

PayloadReport sumRecord(const ZelArchive& archive, const DirectoryRecord& record, SumWorker* worker,
                        bool withCrc, EntrySums* sums) {
    Summing s = startSumming(worker, withCrc);
    PayloadReport report =
        readEntry(archive, record, &worker->entry, EntrySink{.take = sumBytes, .context = &s}, false);
    // The hash is finished only after a clean read; a failure here joins the refusals, which
    // replace whatever readEntry reported.
    if (report.fault == FAULT_NONE && !endSumming(&s, sums)) s.refused = true;
    if (s.refused) return PayloadReport{.fault = FAULT_MEMORY, .detail = "the system's SHA-256 fails"};
    return report;
}

bool sumRange(FileHandle* file, uint64_t offset, uint64_t length, SumWorker* worker, bool withCrc,
              EntrySums* sums) {
    Summing s = startSumming(worker, withCrc);
    RangeReader input{.file = file,
                      .offset = offset,
                      .left = length,
                      .buffer = worker->piece.data(),
                      .capacity = FILE_PIECE_SIZE,
                      .failed = false};
    uint32_t pieceLength = 0;
    while (const uint8_t* piece = nextPiece(&input, &pieceLength))
        if (!sumBytes(&s, piece, pieceLength)) break;
    // The loop also ends when a read fails, so input.failed separates that from the end of the
    // range; a refused piece fails in endSumming.
    return !input.failed && endSumming(&s, sums);
}

std::string hexOf(const uint8_t* bytes, size_t length) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (size_t i = 0; i < length; ++i) {
        // High half first, zeros kept: 0xA7 gives "a7" and 0x0F gives "0f".
        hex += DIGITS[bytes[i] >> 4];
        hex += DIGITS[bytes[i] & 15];
    }
    return hex;
}

bool sumRecords(const ZelArchive& archive, uint32_t jobs, bool withCrc,
                void (*tell)(void* context, uint64_t index, const RecordSum& sum), void* context) {
    const uint64_t count = archive.records.size();
    if (count == 0) return true;
    SumRun run{.archive = &archive, .withCrc = withCrc, .tell = tell, .context = context, .workers = {}};
    const bool set = setUpWorkers(&run.workers, jobsFor(jobs, count), SUM_WINDOW_PER_JOB,
                                  prepareSumWorker, &withCrc);
    // A failed setup counts as 0 finished, which cannot equal count because an empty archive has
    // already returned.
    const uint64_t finished =
        set ? runOn(run.workers, OrderedWork{.count = count, .context = &run, .work = sumItem,
                                              .finish = tellSum, .itemBytes = summedBytes})
            : 0;
    for (SumWorker& w : run.workers.workers) endSumWorker(&w);
    if (finished == count) return true;
    reportProblem(archive.path, "no memory for summing its records");
    return false;
}
