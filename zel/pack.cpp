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

#include "platform/access.h"
#include "platform/descriptors.h"
#include "platform/files.h"
#include "platform/identity.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "zel/archive_file.h"
#include "zel/archive_writer.h"
#include "zel/files.h"
#include "zel/inputs.h"
#include "zel/pack_entries.h"
#include "zel/pack_plan.h"
#include "zel/progress.h"
#include "zel/report.h"
#include "zel/unzel_warnings.h"
#include "zel/workers.h"
#include "zel/zel.h"

namespace {

// Packs every item into the archive on jobs workers, with the progress
// line in the bytes read (each file's, or each copied payload's), and
// writes the directory. False after a message when not every item was
// placed.
bool packRecords(PackRun* run, uint32_t jobs) {
    ArchiveWriter* w = run->writer;
    const uint64_t count = run->items.size();
    if (!startWriter(w, count)) return false;
    if (count == 0) return writeDirectory(w);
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
    return finished == count && !run->failed && writeDirectory(w);
}

// Every record of the new archive, planned; false after a message.
bool planRun(PackRun* run, const Inputs& inputs) {
    if (!planItems(run->old, inputs, &run->items)) return false;
    run->outcomes.assign(run->items.size(), OUTCOME_UNTOUCHED);
    return true;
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

// Writes the archive at options.archive, or where the links at that name
// lead, through a temporary file beside it; whatever held the name stays as
// it was until the new archive is whole and on disk. old is the archive
// that update replaces (null for create); excluded are files never packed.
//
// -n runs the same way with nothing written: no temporary file, and the
// workers' bytes go to a writer that discards them (zel/archive_writer.h),
// so that every file is read and packed, and every line, message and exit
// code is the run's.
int writeArchive(const PackOptions& options, ZelArchive* old, std::vector<FileIdentity> excluded,
                 const DescriptorRoom& room) {
    const std::string& path = options.archive;
    std::string destination;
    if (!linkDestination(path, &destination)) {
        if (old != nullptr) closeZelArchive(old);
        reportProblem(path, "its symbolic links lead round in a circle");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    std::string name;
    FolderHandle* folder = openFolderOf(destination, &name);
    Replacement replacement{};
    // The dry run looks at what the temporary file would meet.
    if (folder == nullptr || !(options.dryRun ? mayCreateIn(folder)
                                              : startReplacement(folder, name.c_str(), &replacement))) {
        const std::string reason = withSystemReason("cannot create a file in its folder");
        closeFolder(folder);
        if (old != nullptr) closeZelArchive(old);
        reportProblem(path, reason);
        return EXIT_ARCHIVE_OR_USAGE;
    }
    // The temporary file may lie in the tree being packed.
    FileIdentity temporary{};
    if (!options.dryRun && identityOfFile(replacement.file, &temporary)) excluded.push_back(temporary);

    Inputs inputs{};
    ArchiveWriter writer{.path = &path,
                         .out = options.dryRun ? nullptr : replacement.file,
                         .end = 0,
                         .records = {}};
    PackRun run{.writer = &writer,
                .old = old,
                .folder = folder,
                .archiveName = name.c_str(),
                .level = options.level,
                .items = {},
                .outcomes = {},
                .verbose = options.verbose || options.dryRun,
                .unzelWarnings = !options.noUnzelWarnings,
                .counts = {0},
                .workers = {},
                .parkedBytes = 0,
                .parkedLimit = 0,
                .failed = false};
    bool packed = gatherInputs(options, excluded, &inputs) && planRun(&run, inputs);
    if (packed) warnAboutNewRecords(run.items, old, options);
    const uint32_t jobs =
        jobsThatFit(options.jobs, run.items.size(), packDescriptorNeeds(old != nullptr), room);
    packed = packed && packRecords(&run, jobs);
    if (packed && run.unzelWarnings) warnAboutUnzel(writer.records, writtenNow(run), writer.end);
    // The new archive gets the old one's access before it takes the name.
    if (packed && old != nullptr && !options.dryRun) copyAccess(old->file, replacement.file);
    if (old != nullptr) closeZelArchive(old);
    ReplaceOutcome outcome = packed ? REPLACE_DONE : REPLACE_DROPPED;
    // The new archive reaches the disk before it takes the name, and the
    // name before the command says it is done: a crash leaves the old
    // archive or the new one, never a part.
    if (!options.dryRun) outcome = finishReplacement(&replacement, packed, true);
    closeFolder(folder);
    if (outcome == REPLACE_DONE && old != nullptr) printSummary(run, options.dryRun);
    if (outcome == REPLACE_DONE)
        return inputs.linksPassedOver ? EXIT_RECORDS_FAILED : EXIT_ALL_DONE;
    if (outcome == REPLACE_WRITE_FAILED) reportProblem(path, archiveWriteFailure());
    if (outcome == REPLACE_NAME_FAILED)
        reportProblem(path, withSystemReason("cannot take the archive's name") + "; nothing was changed");
    return EXIT_ARCHIVE_OR_USAGE;
}

}  // namespace

int runCreate(const PackOptions& options) {
    // What may be opened is measured before anything is.
    const DescriptorRoom room = descriptorRoom(DESCRIPTORS_AT_MOST);
    if (!oneWorkerFits(packDescriptorNeeds(false), room, options.archive)) return EXIT_ARCHIVE_OR_USAGE;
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
    return writeArchive(options, nullptr, excluded, room);
}

int runUpdate(const PackOptions& options) {
    const DescriptorRoom room = descriptorRoom(DESCRIPTORS_AT_MOST);
    if (!oneWorkerFits(packDescriptorNeeds(true), room, options.archive)) return EXIT_ARCHIVE_OR_USAGE;
    ZelArchive old{};
    if (!openArchiveOrReport(options.archive, &old)) return EXIT_ARCHIVE_OR_USAGE;
    std::vector<FileIdentity> excluded;
    FileIdentity identity{};
    if (identityOfFile(old.file, &identity)) excluded.push_back(identity);
    return writeArchive(options, &old, excluded, room);
}
