// The warnings about unzel's limits, in words and figures a user can act
// on; the figures come from unzel's own budget (archive/arena_budget.h).
#include "zel/unzel_warnings.h"

#include "core/unzel_limits.h"

#include <set>

#include "archive/entry_names.h"
#include "platform/codepage.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "zel/report.h"

namespace {

// The parts of a relative path ('/' separators).
std::vector<std::string> pathParts(const std::string& path) {
    std::vector<std::string> parts;
    // The bound includes path.size() so that the part after the last '/' is always pushed, even
    // when empty: "a/b/" gives "a", "b" and "", and an empty path gives one empty part, so the
    // result is never empty.
    for (size_t i = 0; i <= path.size();) {
        size_t end = path.find('/', i);
        if (end == std::string::npos) end = path.size();
        parts.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    return parts;
}

// Joins parts from up to but not including to, with the separator only between them; an empty
// range gives an empty string.
std::string joinedParts(const std::vector<std::string>& parts, size_t from, size_t to, char separator) {
    std::string joined;
    for (size_t i = from; i < to; ++i) joined += (i == from ? "" : std::string(1, separator)) + parts[i];
    return joined;
}

}  // namespace

void warnAboutUnzel(const std::vector<DirectoryRecord>& records, const std::vector<bool>& writtenNow,
                    uint64_t archiveSize) {
    const uint64_t count = records.size();
    const std::string countProblem = unzelCountProblem(count);
    // A bad count is reported once and ends the check, so no warnings for single entries follow
    // it.
    if (!countProblem.empty()) return reportWarning(countProblem);
    for (size_t i = 0; i < records.size(); ++i) {
        // writtenNow is indexed in step with records and must be at least as long.
        if (!writtenNow[i]) continue;
        const std::string problem =
            unzelEntryProblem(count, records[i], archiveSize, shownName(recordNameBytes(records[i])));
        if (!problem.empty()) reportWarning(problem);
    }
}

bool warnAboutNewRecords(const std::vector<PackItem>& items, const ZelArchive* old,
                         const PackOptions& options, bool refuseMisplaced) {
    bool misplaced = false;
    std::vector<std::string> folderWarnings;
    // Names are compared as stored bytes, so a candidate path is joined with '\\' and converted to
    // CP932 before the lookup.
    std::set<std::string> oldNames;
    if (old != nullptr)
        for (const DirectoryRecord& r : old->records) oldNames.insert(recordNameBytes(r));
    // unzel extracts into a folder named after the archive, without its
    // last extension.
    std::string outputFolder = options.archive.substr(options.archive.find_last_of(
                                                          BACKSLASH_SEPARATES ? "/\\" : "/") + 1);
    // Only the last extension goes: "out/a.b.zel" gives "a.b". Without a dot rfind returns npos
    // and the whole name stays.
    outputFolder = shown(outputFolder.substr(0, outputFolder.rfind('.')));
    std::set<std::string> folders;
    for (const PackItem& item : items) {
        if (item.input == nullptr || item.oldRecord != nullptr) continue;
        const std::vector<std::string> parts = pathParts(item.input->shown);
        // Drops one more leading part each time, so the longest remainder is tried first:
        // x/a/b.txt is looked up as a\b.txt, then as b.txt. The full path (k = 0) is not tried.
        for (size_t k = 1; k < parts.size() && !oldNames.empty(); ++k) {
            std::string bytes;
            if (!localToCp932(joinedParts(parts, k, parts.size(), '\\'), &bytes) ||
                oldNames.count(bytes) == 0)
                continue;
            const std::string lead = joinedParts(parts, 0, k, '/');
            const std::string hint = "did you mean -C " +
                                     (options.baseDir.empty() ? lead : options.baseDir + "/" + lead) + "?";
            if (refuseMisplaced)
                reportLine(item.input->shown + " would be added as a new record beside " +
                           shownName(bytes) + "; " + hint + " (-f adds it; nothing was written)");
            else
                reportWarning(item.input->shown + " is added as a new record beside " + shownName(bytes) +
                              "; " + hint);
            // The first match ends the search, giving one message per item; the outer loop goes
            // on, so a refused run names every misplaced item before it returns false.
            misplaced = true;
            break;
        }
        if (parts.size() < 2 || options.noUnzelWarnings) continue;
        const std::string folder = joinedParts(parts, 0, parts.size() - 1, '/');
        // insert reports false for a folder already seen, which keeps the warning to one per
        // folder.
        if (!folders.insert(folder).second) continue;
        std::string folderBytes;
        if (!localToCp932(joinedParts(parts, 0, parts.size() - 1, '\\'), &folderBytes)) continue;
        // Held back until all items are checked, so that a refused run prints none of these.
        folderWarnings.push_back("unzel creates no folders: the entries in " + shownName(folderBytes) +
                                 "\\ fail unless the folder " + folder + " exists in " +
                                 outputFolder + ", the folder that unzel extracts into");
    }
    if (misplaced && refuseMisplaced) return false;
    for (const std::string& warning : folderWarnings) reportWarning(warning);
    return true;
}

