// zel extract: the archive's bytes into a folder of the user's choice, with
// unzel's refusal rules and its safe writes (zel/extract_files.h), and no
// two records written into one file.
//
// Every record is decided first (zel/extract_plan.h): its path, or why it
// has none, and the earlier record whose use of the same path it waits
// for, so that the first record of a name always wins. Then the records
// are extracted on several workers at once, with the outcome of one
// worker; lines and messages come out in the directory's order
// (zel/workers.h).
//
// With -O the entries' bytes go to standard output instead, in the same
// order. With -n the same run says what it would do and writes nothing: it
// decodes every entry it would write, and looks at the output folder
// instead of writing into it.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/descriptors.h"
#include "platform/system_error.h"
#include "core/archive_file.h"
#include "core/extract_files.h"
#include "core/extract_plan.h"
#include "core/extract_run.h"
#include "core/files.h"
#include "core/payload.h"
#include "zel/progress.h"
#include "zel/report.h"
#include "zel/reported.h"
#include "core/workers.h"
#include "zel/commands.h"

namespace {

// Tells a record's outcome in its turn.
void tellOutcome(void* context, const ExtractRun& run, uint64_t, const ExtractSlot& slot) {
    (void)context;
    // The dry run's lines are the run's with -v.
    const bool verbose = run.options->verbose || run.options->dryRun;
    if (slot.unshown) warnOfUnshownNames();
    switch (slot.outcome) {
    case EXTRACT_WRITTEN:
        if (verbose) printLine(slot.shownName);
        break;
    case EXTRACT_KEPT:
        if (verbose) printLine("kept " + slot.shownName);
        break;
    case EXTRACT_SKIPPED:
        reportProblem(slot.shownName, "a later record of this name is skipped; the first one's "
                                      "bytes stay, as with unzel");
        break;
    default:
        reportProblem(slot.shownName, slot.error);
        break;
    }
}

// -O: entries of at most PARKED_OUTPUT_SIZE bytes are read on the workers
// into their slots and written in their turn; a larger one waits for its
// turn and is read straight to standard output. The parked bytes take at
// most window * PARKED_OUTPUT_SIZE (plus a chunk each that a damaged stream
// may give past its size) whatever the entries' sizes.
constexpr uint32_t PARKED_OUTPUT_SIZE = ENTRY_CHUNK_SIZE;
constexpr uint32_t OUTPUT_WINDOW_PER_JOB = 4;

struct OutputSlot {
    Bytes bytes;           // a parked entry's bytes, as far as they were read
    PayloadReport report;  // how the read ended
    std::string shownName;
    bool unshown;
};

struct OutputRun {
    const ExtractOptions* options;
    const ZelArchive* archive;
    std::vector<size_t> records;  // the selected records: the items
    WorkerRun<OutputSlot, EntryBuffers> workers;
    size_t failed;
    bool unwritable;  // standard output took not all the bytes: the run stops
    int32_t outputError;  // the system's reason, once unwritable
};

uint64_t outputBytes(const void* context, uint64_t item) {
    const OutputRun* run = static_cast<const OutputRun*>(context);
    return run->archive->records[run->records[item]].storedSize;
}

bool parkBytes(void* context, const uint8_t* bytes, uint32_t length) {
    Bytes* parked = static_cast<Bytes*>(context);
    const size_t had = parked->size();
    if (!resizeBytes(parked, had + length)) return false;
    std::copy(bytes, bytes + length, parked->data() + had);
    return true;
}

bool writeBytesOut(void* context, const uint8_t* bytes, uint32_t length) {
    OutputRun* run = static_cast<OutputRun*>(context);
    if (!run->unwritable && !writeOutputBytes(bytes, length)) {
        run->unwritable = true;
        run->outputError = lastSystemError();
    }
    return !run->unwritable;
}

// Ends an item in its turn: its parked bytes out, then its name (-v) or
// what went wrong on standard error. False stops the run once standard
// output cannot be written.
bool tellOutput(void* context, uint32_t, uint64_t item) {
    OutputRun* run = static_cast<OutputRun*>(context);
    OutputSlot& slot = slotOf(&run->workers, item);
    if (slot.unshown) warnOfUnshownNames();
    if (!slot.bytes.empty()) writeBytesOut(run, slot.bytes.data(), uint32_t(slot.bytes.size()));
    slot.bytes = Bytes();
    if (run->unwritable) {
        const std::string reason = systemErrorText(run->outputError);
        reportProblem("standard output", "cannot be written" + (reason.empty() ? "" : ": " + reason) +
                                             "; extracting stops at " + slot.shownName);
        ++run->failed;
        return false;
    }
    if (slot.report.fault != FAULT_NONE) {
        // The bytes before the fault are out already, as with unzip -p.
        reportProblem(slot.shownName, slot.report.detail);
        ++run->failed;
    } else if (run->options->verbose || run->options->dryRun) {
        printText(TEXT_ERRORS, slot.shownName + "\n");
    }
    return true;
}

void outputItem(void* context, WorkQueue* queue, uint32_t worker, uint64_t item) {
    OutputRun* run = static_cast<OutputRun*>(context);
    const DirectoryRecord& record = run->archive->records[run->records[item]];
    OutputSlot& slot = slotOf(&run->workers, item);
    slot.unshown = false;
    slot.shownName = shownNameOf(recordNameBytes(record), &slot.unshown);
    slot.bytes.clear();
    slot.report = payloadRangeFault(*run->archive, record);
    if (slot.report.fault != FAULT_NONE) return parkItem(queue, worker, item);
    // -n: the entry decoded into nothing, as -O would decode it.
    if (run->options->dryRun) {
        slot.report = readEntry(*run->archive, record, &run->workers.workers[worker],
                                EntrySink{.take = nullptr, .context = nullptr}, false);
        return parkItem(queue, worker, item);
    }
    const uint64_t size = entrySize(record);
    const bool turn = tryTurn(queue, item);
    if (!turn && size <= PARKED_OUTPUT_SIZE) {
        slot.report = readEntry(*run->archive, record, &run->workers.workers[worker],
                                EntrySink{.take = parkBytes, .context = &slot.bytes}, false);
        if (slot.report.fault == FAULT_STOPPED) slot.report.detail = "no memory for its bytes";
        return parkItem(queue, worker, item);
    }
    if (!turn && !awaitTurn(queue, item)) return;
    slot.report = readEntry(*run->archive, record, &run->workers.workers[worker],
                            EntrySink{.take = writeBytesOut, .context = run}, false);
    endTurn(queue, worker, item, tellOutput(run, worker, item));
}

// -O: the selected entries' bytes to standard output in directory order;
// the number of records that failed, or -1 after a message when the run
// could not be done.
int64_t writeToOutput(const ExtractOptions& options, const ZelArchive& archive,
                      std::vector<size_t> records, const DescriptorRoom& room) {
    OutputRun run{.options = &options,
                  .archive = &archive,
                  .records = std::move(records),
                  .workers = {},
                  .failed = 0,
                  .unwritable = false,
                  .outputError = 0};
    const uint64_t count = run.records.size();
    const bool strict = false;
    const uint32_t jobs = jobsThatFit(options.jobs, count, extractDescriptorNeeds(true, 0), room);
    setUpWorkers(&run.workers, jobs, OUTPUT_WINDOW_PER_JOB, prepareReadingWorker, &strict);
    const uint64_t finished =
        runOn(run.workers, OrderedWork{.count = count, .context = &run, .work = outputItem,
                                       .finish = tellOutput, .itemBytes = outputBytes});
    // What the run told of already.
    if (run.unwritable) return -1;
    if (!options.dryRun && !flushOutputBytes()) {
        reportProblem("standard output", withSystemReason("cannot be written"));
        return -1;
    }
    if (finished != count) {
        reportProblem(options.archive, "no memory for extracting its records");
        return -1;
    }
    return int64_t(run.failed);
}

}  // namespace

int runExtract(const ExtractOptions& given) {
    // What may be opened is measured before anything is.
    const DescriptorRoom room = descriptorRoom(DESCRIPTORS_AT_MOST);
    ExtractOptions options = given;
    if (options.outputDir.empty()) options.outputDir = defaultOutputFolder(options.archive);
    if (options.outputDir.empty() && !options.toStdout) {
        reportProblem(options.archive, "no base name to name the folder after; give -o DIR");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    if (!oneWorkerFits(extractDescriptorNeeds(options.toStdout, 0), room, options.archive))
        return EXIT_ARCHIVE_OR_USAGE;
    ZelArchive archive{};
    if (!openArchiveOrReport(options.archive, &archive)) return EXIT_ARCHIVE_OR_USAGE;
    std::vector<bool> nameUsed;
    const std::vector<size_t> records = selectRecords(options, archive, &nameUsed);
    int64_t done = -1;
    if (options.toStdout) {
        done = writeToOutput(options, archive, records, room);
    } else {
        std::string subject;
        std::string error;
        done = extractIntoFolder(options, archive, records, room,
                                 ExtractTell{.tell = tellOutcome, .context = nullptr}, &subject, &error);
        if (done < 0) reportProblem(subject, error);
    }
    closeZelArchive(&archive);
    if (done < 0) return EXIT_ARCHIVE_OR_USAGE;
    size_t failed = size_t(done);
    for (size_t p = 0; p < options.names.size(); ++p) {
        if (nameUsed[p]) continue;
        reportProblem(options.names[p], "no such entry in the archive");
        ++failed;
    }
    return failed == 0 ? EXIT_ALL_DONE : EXIT_RECORDS_FAILED;
}
