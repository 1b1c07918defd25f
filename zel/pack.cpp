// zel create and zel update: archives written through a temporary file in
// the archive's folder, the same bytes for the same inputs whatever the
// number of workers. Every record of the new archive is decided first (a
// file to pack, an old record to copy: zel/pack_plan.h); then the workers
// pack the entries, each into a buffer of its own, and place them in the
// archive one after another in their order (zel/pack_entries.h), and the
// directory is written last (zel/archive_writer.h), so that memory holds
// the workers' buffers and the records, never the payloads.
#include <string>
#include <vector>

#include "platform/descriptors.h"
#include "platform/files.h"
#include "platform/identity.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "core/archive_file.h"
#include "core/archive_writer.h"
#include "core/files.h"
#include "zel/inputs.h"
#include "zel/pack_entries.h"
#include "zel/pack_plan.h"
#include "zel/progress.h"
#include "zel/report.h"
#include "zel/reported.h"
#include "zel/unzel_warnings.h"
#include "core/workers.h"
#include "zel/commands.h"

namespace {

// Packs every item into the archive on jobs workers, with the progress
// line in the bytes read (each file's, or each copied payload's), and
// writes the directory. False after a message when not every item was
// placed.
bool packRecords(PackRun* run, uint32_t jobs) {
    ArchiveWriter* w = run->writer;
    const uint64_t count = run->items.size();
    if (!startWriter(w, count)) {
        reportWriter(w);
        return false;
    }
    if (count == 0) return writeDirectoryOrReport(w);
    if (!setUpWorkers(&run->workers, jobs, PACK_WINDOW_PER_JOB, preparePackWorker,
                      static_cast<const PackRun*>(run))) {
        reportProblem(*w->path, "no memory for packing");
        return false;
    }
    run->parkedLimit = run->workers.jobs * PARKED_BYTES_PER_JOB;
    const uint64_t finished =
        runOn(run->workers, OrderedWork{.count = count, .context = run, .work = packWork,
                                        .finish = placeParked, .itemBytes = packedItemBytes});
    endPackWorkers(run);
    if (finished != count && !run->failed) reportProblem(*w->path, "no memory for packing");
    return finished == count && !run->failed &&
           writeDirectoryOrReport(w, run->directoryOrder.empty() ? nullptr : &run->directoryOrder);
}

// The records written now (not copied), by record.
std::vector<bool> writtenNow(const PackRun& run) {
    std::vector<bool> written(run.outcomes.size());
    for (size_t i = 0; i < written.size(); ++i)
        written[i] = run.outcomes[i] == OUTCOME_REPLACED || run.outcomes[i] == OUTCOME_ADDED;
    return written;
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

// What a run writes with: update's archive, which it replaces, or the
// ORIGINAL of create --like, whose order and payloads the new one follows.
enum PackKind : int32_t { PACK_CREATE, PACK_UPDATE, PACK_LIKE };

// Writes the archive at options.archive, or where the links at that name
// lead, through a temporary file beside it; whatever held the name stays as
// it was until the new archive is whole and on disk. old is the archive
// that update replaces or that create --like follows (null for create);
// excluded are files never packed.
//
// -n runs the same way with nothing written: no temporary file, and the
// workers' bytes go to a writer that discards them (zel/archive_writer.h),
// so that every file is read and packed, and every line, message and exit
// code is the run's.
int writeArchive(const PackOptions& options, int32_t kind, ZelArchive* old,
                 std::vector<FileIdentity> excluded, const DescriptorRoom& room) {
    const std::string& path = options.archive;
    ArchiveReplacement replacement{};
    ArchiveWriter writer{};
    std::string error;
    if (!startArchiveReplacement(path, options.dryRun, old, &replacement, &writer, &error)) {
        reportProblem(path, error);
        return EXIT_ARCHIVE_OR_USAGE;
    }
    // The temporary file may lie in the tree being packed.
    FileIdentity temporary{};
    if (!options.dryRun && identityOfFile(writer.out, &temporary)) excluded.push_back(temporary);

    Inputs inputs{};
    PackRun run{.writer = &writer,
                .old = old,
                .folder = replacement.folder,
                .archiveName = replacement.name.c_str(),
                .level = options.level,
                .items = {},
                .directoryOrder = {},
                .outcomes = {},
                .verbose = options.verbose || options.dryRun,
                .unzelWarnings = !options.noUnzelWarnings,
                .counts = {0},
                .workers = {},
                .parkedBytes = 0,
                .parkedLimit = 0,
                .failed = false};
    bool packed = gatherInputs(options, excluded, &inputs) &&
                  (kind == PACK_LIKE ? planLike(*old, inputs, &run.items, &run.directoryOrder)
                                     : planItems(old, inputs, &run.items));
    run.outcomes.assign(run.items.size(), OUTCOME_UNTOUCHED);
    // update refuses a PATH that adds a record beside the one it names,
    // unless -f says it is meant.
    if (packed) packed = warnAboutNewRecords(run.items, old, options, kind == PACK_UPDATE && !options.force);
    const uint32_t jobs =
        jobsThatFit(options.jobs, run.items.size(), packDescriptorNeeds(old != nullptr), room);
    packed = packed && packRecords(&run, jobs);
    if (packed && run.unzelWarnings) warnAboutUnzel(writer.records, writtenNow(run), writer.end);
    const ReplaceOutcome outcome =
        finishArchiveReplacement(&replacement, packed, old, kind == PACK_UPDATE, &error);
    // A run that did not pack has said why.
    if (outcome == REPLACE_WRITE_FAILED || outcome == REPLACE_NAME_FAILED) reportProblem(path, error);
    if (outcome != REPLACE_DONE) return EXIT_ARCHIVE_OR_USAGE;
    if (kind == PACK_UPDATE) printSummary(run, options.dryRun);
    return inputs.linksPassedOver ? EXIT_RECORDS_FAILED : EXIT_ALL_DONE;
}

}  // namespace

int runCreate(const PackOptions& options) {
    // What may be opened is measured before anything is.
    const DescriptorRoom room = descriptorRoom(DESCRIPTORS_AT_MOST);
    if (!oneWorkerFits(packDescriptorNeeds(!options.like.empty()), room, options.archive))
        return EXIT_ARCHIVE_OR_USAGE;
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
    if (options.like.empty()) return writeArchive(options, PACK_CREATE, nullptr, excluded, room);
    // --like: the original is read beside the tree, and never packed.
    ZelArchive original{};
    if (!openArchiveOrReport(options.like, &original)) return EXIT_ARCHIVE_OR_USAGE;
    FileIdentity identity{};
    if (identityOfFile(original.file, &identity)) excluded.push_back(identity);
    return writeArchive(options, PACK_LIKE, &original, excluded, room);
}

int runUpdate(const PackOptions& options) {
    const DescriptorRoom room = descriptorRoom(DESCRIPTORS_AT_MOST);
    if (!oneWorkerFits(packDescriptorNeeds(true), room, options.archive)) return EXIT_ARCHIVE_OR_USAGE;
    ZelArchive old{};
    if (!openArchiveOrReport(options.archive, &old)) return EXIT_ARCHIVE_OR_USAGE;
    std::vector<FileIdentity> excluded;
    FileIdentity identity{};
    if (identityOfFile(old.file, &identity)) excluded.push_back(identity);
    return writeArchive(options, PACK_UPDATE, &old, excluded, room);
}
