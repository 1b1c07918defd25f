// zel rename: one record renamed, its payload and prefix copied as they
// are, every other record as it was, and the archive replaced as update
// replaces it (zel/archive_writer.h). The new name is decided first and
// checked as a new record's name is (zel/inputs.h): at most 16 bytes in
// code page 932, unchanged by it, and no other record's; a name that unzel
// refuses on Windows draws create's warning. Then the payloads are copied;
// a dry run reads them into a writer that discards.
#include <cstring>
#include <string>
#include <vector>

#include "archive/format.h"
#include "platform/names.h"
#include "core/archive_file.h"
#include "core/archive_writer.h"
#include "zel/inputs.h"
#include "core/patterns.h"
#include "zel/report.h"
#include "zel/reported.h"
#include "zel/unzel_warnings.h"
#include "zel/commands.h"

namespace {

struct RenamePlan {
    size_t index;          // the record renamed
    std::string newBytes;  // its new name, code page 932
};

// The record that OLD names (as extract takes a NAME: either separator, or
// a pattern) and its new name; else the exit code after a message.
int planRename(const RenameOptions& options, const ZelArchive& archive, RenamePlan* plan) {
    std::vector<size_t> named;
    for (size_t i = 0; i < archive.records.size(); ++i) {
        const std::string name = recordNameBytes(archive.records[i]);
        if (nameMatches(options.oldName,
                        cp932ToDisplay(reinterpret_cast<const uint8_t*>(name.data()), name.size())))
            named.push_back(i);
    }
    if (named.empty()) {
        reportProblem(options.oldName, "no such entry in the archive; nothing was renamed");
        return EXIT_RECORDS_FAILED;
    }
    if (named.size() > 1) {
        reportProblem(options.oldName, "names " + std::to_string(named.size()) +
                                           " records; rename takes a name of one record");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    plan->index = named[0];
    std::string reason;
    if (!entryNameOf(options.newName, &plan->newBytes, &reason)) {
        reportProblem(options.newName, reason);
        return EXIT_ARCHIVE_OR_USAGE;
    }
    for (size_t i = 0; i < archive.records.size(); ++i) {
        if (i == plan->index || recordNameBytes(archive.records[i]) != plan->newBytes) continue;
        reportProblem(options.newName, "is the name of another record; delete that one first");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    for (size_t i = 0; i < archive.records.size(); ++i) {
        if (payloadInsideFile(archive, archive.records[i])) continue;
        reportProblem(shownName(recordNameBytes(archive.records[i])),
                      "its payload runs past the end of the archive");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    return EXIT_ALL_DONE;
}

}  // namespace

int runRename(const RenameOptions& options) {
    ZelArchive archive{};
    if (!openArchiveToRewrite(options.archive, &archive)) return EXIT_ARCHIVE_OR_USAGE;
    RenamePlan plan{};
    const int planned = planRename(options, archive, &plan);
    if (planned != EXIT_ALL_DONE) {
        closeZelArchive(&archive);
        return planned;
    }
    std::vector<DirectoryRecord> records = archive.records;
    const std::string oldBytes = recordNameBytes(records[plan.index]);
    std::memset(records[plan.index].name, 0, NAME_SIZE);
    std::memcpy(records[plan.index].name, plan.newBytes.data(), plan.newBytes.size());
    const std::string refused = unzelNameProblem(plan.newBytes, shownName(plan.newBytes));
    if (!refused.empty() && options.unzelWarnings) reportWarning(refused);
    std::string error;
    if (rewriteArchive(options.archive, options.dryRun, &archive, records, &error) != REPLACE_DONE) {
        reportProblem(options.archive, error);
        return EXIT_ARCHIVE_OR_USAGE;
    }
    if (options.verbose || options.dryRun)
        printLine("renamed " + shownName(oldBytes) + " to " + shownName(plan.newBytes));
    return EXIT_ALL_DONE;
}
