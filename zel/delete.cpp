// zel delete: the archive without the records that the NAMEs select, as
// extract selects them (names, patterns and folders). Every other record
// keeps its order, its payload and its prefix, copied as they are without
// decoding, and the new archive replaces the old one as update replaces it
// (zel/archive_writer.h): the name holds the old archive or the new one at
// every moment. First every record is decided (kept or deleted), and a NAME
// that selects nothing stops the command before anything is written; then
// the payloads are copied. A dry run reads them into a writer that
// discards, and prints the run's lines, messages and exit code.
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "core/archive_file.h"
#include "core/archive_writer.h"
#include "core/extract_plan.h"
#include "zel/progress.h"
#include "zel/report.h"
#include "zel/reported.h"
#include "core/workers.h"
#include "zel/commands.h"

namespace {

struct DeletePlan {
    std::vector<DirectoryRecord> kept;  // in the archive's order
    std::vector<size_t> deleted;        // their indices, in the archive's order
};

// Which records go: EXIT_ALL_DONE, else the exit code after a message for
// each NAME that selects none (1) and for each kept record whose payload
// lies outside the archive (2).
int planDelete(const DeleteOptions& options, const ZelArchive& archive, DeletePlan* plan) {
    ExtractOptions selecting{};
    selecting.archive = options.archive;
    selecting.names = options.names;
    std::vector<bool> nameUsed;
    plan->deleted = selectRecords(selecting, archive, &nameUsed);
    int code = EXIT_ALL_DONE;
    for (size_t p = 0; p < options.names.size(); ++p) {
        if (nameUsed[p]) continue;
        reportProblem(options.names[p], "no such entry in the archive; nothing was deleted");
        code = EXIT_RECORDS_FAILED;
    }
    std::vector<bool> goes(archive.records.size(), false);
    for (const size_t index : plan->deleted) goes[index] = true;
    for (size_t i = 0; i < archive.records.size(); ++i) {
        if (goes[i]) continue;
        const DirectoryRecord& record = archive.records[i];
        if (!payloadInsideFile(archive, record)) {
            reportProblem(shownName(recordNameBytes(record)), "its payload runs past the end of the archive");
            code = EXIT_ARCHIVE_OR_USAGE;
        }
        plan->kept.push_back(record);
    }
    return code;
}

}  // namespace

int runDelete(const DeleteOptions& options) {
    ZelArchive archive{};
    if (!openArchiveToRewrite(options.archive, &archive)) return EXIT_ARCHIVE_OR_USAGE;
    DeletePlan plan;
    const int planned = planDelete(options, archive, &plan);
    if (planned != EXIT_ALL_DONE) {
        closeZelArchive(&archive);
        return planned;
    }
    std::vector<std::string> names;
    for (const size_t index : plan.deleted) names.push_back(recordNameBytes(archive.records[index]));
    std::string error;
    if (rewriteArchive(options.archive, options.dryRun, &archive, plan.kept, &error) != REPLACE_DONE) {
        reportProblem(options.archive, error);
        return EXIT_ARCHIVE_OR_USAGE;
    }
    // The lines say what was done, once it is (a dry run: what would be).
    if (options.verbose || options.dryRun)
        for (const std::string& name : names) printLine("deleted " + shownName(name));
    if (options.dryRun || standardErrorIsTerminal())
        printText(TEXT_ERRORS, "deleted " + std::to_string(names.size()) + ", kept " +
                                   std::to_string(plan.kept.size()) +
                                   (options.dryRun ? " (dry run: nothing was written)\n" : "\n"));
    return EXIT_ALL_DONE;
}
