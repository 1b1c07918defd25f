// zel test's run: each record read strictly on a worker, its result parked
// for its turn and told in the directory's order.
#include "core/check.h"

#include "core/messages.h"
#include "core/unzel_limits.h"

namespace {

// The bytes that testing a record reads: a compressed payload is read
// twice, by unzel's decoder and by zlib's.
uint64_t testedBytes(const DirectoryRecord& record) {
    return record.unpackedSize == 0 ? record.storedSize : 2 * uint64_t(record.storedSize);
}

// Records checked ahead of the first one not yet told, per worker.
constexpr uint32_t TEST_WINDOW_PER_JOB = 64;

struct CheckRun {
    const ZelArchive* archive;
    CheckTell tell;
    WorkerRun<RecordCheck, EntryBuffers> workers;
};

uint64_t testedBytesOf(const void* context, uint64_t item) {
    return testedBytes(static_cast<const CheckRun*>(context)->archive->records[item]);
}

// A record's result tells of its payload; what unzel's arena and its name
// rule (on Windows, where it runs) would refuse are notes beside it.
void checkRecord(void* context, WorkQueue* queue, uint32_t worker, uint64_t item) {
    CheckRun* run = static_cast<CheckRun*>(context);
    const ZelArchive& archive = *run->archive;
    const DirectoryRecord& r = archive.records[item];
    const std::string name = recordNameBytes(r);
    RecordCheck& slot = slotOf(&run->workers, item);
    slot.report = readEntry(archive, r, &run->workers.workers[worker],
                            EntrySink{.take = nullptr, .context = nullptr}, true);
    slot.unshown = false;
    slot.shownName = shownNameOf(name, &slot.unshown);
    slot.notes.clear();
    if (name.empty())
        slot.notes.push_back("unzel refuses record " + std::to_string(item) + ": its name is empty");
    const std::string refused = unzelNameProblem(name, slot.shownName);
    if (!refused.empty()) slot.notes.push_back(refused);
    const std::string arena =
        unzelEntryProblem(archive.records.size(), r, archive.fileSize, slot.shownName);
    slot.arenaNote = !arena.empty();
    if (slot.arenaNote) slot.notes.push_back(arena);
    parkItem(queue, worker, item);
}

bool tellInTurn(void* context, uint32_t, uint64_t item) {
    CheckRun* run = static_cast<CheckRun*>(context);
    run->tell.tell(run->tell.context, item, slotOf(&run->workers, item));
    return true;
}

}  // namespace

bool checkRecords(const ZelArchive& archive, uint32_t jobs, const CheckTell& tell) {
    const uint64_t count = archive.records.size();
    CheckRun run{.archive = &archive, .tell = tell, .workers = {}};
    const bool strict = true;
    setUpWorkers(&run.workers, jobsFor(jobs, count), TEST_WINDOW_PER_JOB, prepareReadingWorker, &strict);
    const uint64_t finished =
        runOn(run.workers, OrderedWork{.count = count, .context = &run, .work = checkRecord,
                                       .finish = tellInTurn, .itemBytes = testedBytesOf});
    return finished == count;
}
