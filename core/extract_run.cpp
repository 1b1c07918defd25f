// zel extract's run into a folder: the workers' items, and each outcome
// told in its turn.
#include "core/extract_run.h"

#include "core/extract_files.h"
#include "core/messages.h"
#include "core/workers.h"

namespace {

// Records taken ahead of the first one whose outcome is not told yet, per
// worker.
constexpr uint32_t EXTRACT_WINDOW_PER_JOB = 64;

// The bytes that extracting an item reads: its payload's.
uint64_t extractedBytes(const void* context, uint64_t item) {
    const ExtractRun* run = static_cast<const ExtractRun*>(context);
    // Items count through the plans, not the archive: item 0 whose plan has index 7 stands for
    // records[7].
    return run->archive->records[run->plans[item].index].storedSize;
}

// Runs on a worker and fills the item's slot, which tellInTurn reads once the item's turn comes.
// The outcome starts as failed, so a record whose plan already holds an error is told with that
// error and extractRecord is not called for it.
void extractItem(void* context, WorkQueue* queue, uint32_t worker, uint64_t item) {
    ExtractRun* run = static_cast<ExtractRun*>(context);
    const RecordPlan& plan = run->plans[item];
    ExtractSlot& slot = slotOf(&run->workers, item);
    // shownNameOf only ever raises this flag, so it has to be lowered first.
    slot.unshown = false;
    slot.shownName = shownNameOf(recordNameBytes(run->archive->records[plan.index]), &slot.unshown);
    slot.error = plan.error;
    slot.outcome = EXTRACT_FAILED;
    // A plan's after is the item that has to be finished before this one, NO_ITEM when there is
    // none. When awaitFinished gives false the record stays failed.
    if (plan.error.empty() && (plan.after == NO_ITEM || awaitFinished(queue, uint64_t(plan.after))))
        slot.outcome = extractRecord(run, worker, item, &slot);
    // Every path ends here, a failed record's too, since its outcome has to be told as well.
    parkItem(queue, worker, item);
}

// Tells a record's outcome in its turn, and counts the failures.
bool tellInTurn(void* context, uint32_t, uint64_t item) {
    ExtractRun* run = static_cast<ExtractRun*>(context);
    const ExtractSlot& slot = slotOf(&run->workers, item);
    // Counted before the telling, so that tell sees a run whose count includes this record. The
    // result is true even for a failure: one bad record does not end the run.
    if (slot.outcome == EXTRACT_FAILED) ++run->failed;
    run->tell.tell(run->tell.context, *run, item, slot);
    return true;
}

}  // namespace

int64_t extractIntoFolder(const ExtractOptions& options, const ZelArchive& archive,
                          const std::vector<size_t>& records, const DescriptorRoom& room,
                          const ExtractTell& tell, std::string* subject, std::string* error) {
    size_t pathCount = 0;
    ExtractRun run{.options = &options,
                   .archive = &archive,
                   .acts = options.dryRun ? &LOOKING_ACTS : &WRITING_ACTS,
                   .output = nullptr,
                   .plans = planRecords(options, archive, records, &pathCount),
                   .fileWriters = {},
                   .madeFolders = {},
                   .workers = {},
                   .tell = tell,
                   .failed = 0};
    // The descriptors are reckoned from the deepest folders planned and checked before the output
    // folder is made, so a run that cannot have them leaves no new folder behind.
    const DescriptorNeeds needs = extractDescriptorNeeds(false, deepestFolders(run.plans));
    *subject = options.archive;
    *error = oneWorkerProblem(needs, room);
    if (!error->empty()) return -1;
    bool made = false;
    if (options.dryRun) {
        made = lookAtOutputFolder(options.outputDir, &run.output);
    } else {
        // When the folder cannot be made, output stays null, and the one test below covers both
        // failures.
        if (makeOutputFolder(options.outputDir)) run.output = openFolder(options.outputDir.c_str());
        made = run.output != nullptr;
    }
    if (!made) {
        *subject = options.outputDir;
        *error = withSystemReason("cannot create the folder");
        return -1;
    }
    run.fileWriters.assign(pathCount, NO_ITEM);
    // Atomics can be neither copied nor moved, so the vector is built at its full size and moved
    // in whole.
    if (options.dryRun) run.madeFolders = std::vector<std::atomic<bool>>(pathCount);
    const uint64_t count = run.plans.size();
    const bool strict = false;
    setUpWorkers(&run.workers, jobsThatFit(options.jobs, count, needs, room), EXTRACT_WINDOW_PER_JOB,
                 prepareReadingWorker, &strict);
    const uint64_t finished =
        runOn(run.workers, OrderedWork{.count = count, .context = &run, .work = extractItem,
                                       .finish = tellInTurn, .itemBytes = extractedBytes});
    // With dryRun, success was lookAtOutputFolder's answer and not the handle itself, hence the
    // test for null.
    if (run.output != nullptr) closeFolder(run.output);
    // *subject still names the archive here. Records told before the run broke off stay told.
    if (finished != count) {
        *error = "no memory for extracting its records";
        return -1;
    }
    return int64_t(run.failed);
}

