// zel test and zel extract through the library: the core's runs
// (core/check.h, core/extract_run.h), each record's result handed to the
// caller's zel_tell instead of printed.
#include <algorithm>

#include "core/check.h"
#include "core/extract_run.h"
#include "core/messages.h"
#include "libzel/library.h"
#include "platform/descriptors.h"

namespace {

// What a run's callbacks get back through their void context pointer: the caller's own callback
// and context, and the count of failed records that endOfRun turns into the status. One lives on
// the stack of zel_test or zel_extract for the length of one run.
struct Telling {
    zel_tell tell;
    void* context;
    uint32_t failed;
};

// Gets the context that zel_test put into CheckTell, so it must be a Telling. The failure is
// counted before the test for a missing callback: a caller who passes no tell still gets the right
// count and status.
void tellCheck(void* context, uint64_t index, const RecordCheck& check) {
    Telling* telling = static_cast<Telling*>(context);
    const bool sound = check.report.fault == FAULT_NONE;
    if (!sound) ++telling->failed;
    if (telling->tell == nullptr) return;
    std::string notes;
    // Joins the notes with newlines between them and none at the end: notes a and b become "a\nb",
    // and no notes give an empty string, not NULL.
    for (const std::string& note : check.notes) notes += (notes.empty() ? "" : "\n") + note;
    // The result borrows its strings from check and from the local notes, so its pointers serve
    // only during the call; a callback that wants to keep them must copy the text. The core's
    // fault number goes out unconverted.
    const zel_result result{.index = uint32_t(index),
                            .outcome = sound ? ZEL_SOUND : ZEL_FAILED,
                            .fault = check.report.fault,
                            .name = check.shownName.c_str(),
                            .message = check.report.detail.c_str(),
                            .notes = notes.c_str()};
    telling->tell(telling->context, &result);
}

// Whatever is not written, kept or skipped comes out as failed, so an outcome added to the core
// without a case here is reported as a failure.
int32_t outcomeOf(int32_t outcome) {
    switch (outcome) {
    case EXTRACT_WRITTEN: return ZEL_WRITTEN;
    case EXTRACT_KEPT: return ZEL_KEPT;
    case EXTRACT_SKIPPED: return ZEL_SKIPPED;
    default: return ZEL_FAILED;
    }
}

// Only EXTRACT_FAILED raises the count. A skipped record carries a message too, but leaves the
// status of the run at success.
void tellExtracted(void* context, const ExtractRun& run, uint64_t item, const ExtractSlot& slot) {
    Telling* telling = static_cast<Telling*>(context);
    if (slot.outcome == EXTRACT_FAILED) ++telling->failed;
    if (telling->tell == nullptr) return;
    // Held in a named string because the result takes its c_str(), which must outlive the call of
    // tell below.
    const std::string message =
        slot.outcome == EXTRACT_SKIPPED
            ? "a later record of this name is skipped; the first one's bytes stay, as with unzel"
        : slot.outcome == EXTRACT_FAILED ? slot.error
                                         : std::string();
    // item is a position among the run's plans, not in the archive, so the record's own index is
    // read from the plan. If only records 4 and 9 were chosen, the caller must see 4 and 9, not 0
    // and 1.
    const zel_result result{.index = uint32_t(run.plans[item].index),
                            .outcome = outcomeOf(slot.outcome),
                            .fault = ZEL_FAULT_NONE,
                            .name = slot.shownName.c_str(),
                            .message = message.c_str(),
                            .notes = ""};
    telling->tell(telling->context, &result);
}

// Stores the count even when it is 0, so a caller's variable is set after any run that got to its
// end. One failure gives "1 record failed", three give "3 records failed".
int endOfRun(zel_error* error, const std::string& path, uint32_t failed, uint32_t* failedOut,
             const char* what) {
    if (failedOut != nullptr) *failedOut = failed;
    if (failed == 0) return succeed(error);
    return failWith(error, ZEL_E_FAILED,
                    shown(path) + ": " + std::to_string(failed) + (failed == 1 ? " record " : " records ") + what);
}

}  // namespace

extern "C" {

ZEL_API int zel_test(zel_archive* archive, uint32_t jobs, zel_tell tell, void* context,
                     uint32_t* failed, zel_error* error) {
    return guarded(error, [&]() -> int {
        if (archive == nullptr) return failWith(error, ZEL_E_ARGUMENT, "zel_test: no archive (NULL)");
        Telling telling{.tell = tell, .context = context, .failed = 0};
        // False means the run itself could not be done. That path returns before endOfRun and
        // leaves *failed as the caller had it; records found damaged are counted in telling
        // instead.
        if (!checkRecords(archive->archive, jobs, CheckTell{.tell = tellCheck, .context = &telling}))
            return failWith(error, ZEL_E_MEMORY, shown(archive->archive.path) + ": no memory for checking its records");
        return endOfRun(error, archive->archive.path, telling.failed, failed, "failed");
    });
}

ZEL_API int zel_extract(zel_archive* archive, const char* folder, const uint32_t* indices,
                        size_t count, uint32_t flags, uint32_t jobs, zel_tell tell, void* context,
                        uint32_t* failed, zel_error* error) {
    return guarded(error, [&]() -> int {
        if (archive == nullptr || folder == nullptr || folder[0] == '\0')
            return failWith(error, ZEL_E_ARGUMENT, "zel_extract: no archive or no folder");
        // Bits outside the three known flags are refused rather than ignored, so a new flag must
        // be added to this mask as well as read into options below.
        if ((flags & ~(ZEL_EXTRACT_KEEP | ZEL_EXTRACT_RAW_NAMES | ZEL_EXTRACT_DRY_RUN)) != 0)
            return failWith(error, ZEL_E_ARGUMENT, "zel_extract: unknown flags");
        const size_t total = archive->archive.records.size();
        std::vector<size_t> records;
        // NULL indices choose the whole archive and count is not looked at; a list with a count of
        // 0 chooses no record.
        if (indices == nullptr) {
            for (size_t i = 0; i < total; ++i) records.push_back(i);
        } else {
            for (size_t k = 0; k < count; ++k) {
                // Tested before extractIntoFolder is called, so one bad index refuses the request
                // as a whole.
                if (indices[k] >= total)
                    return failWith(error, ZEL_E_ARGUMENT, "zel_extract: no record " + std::to_string(indices[k]));
                records.push_back(indices[k]);
            }
            // std::unique drops only neighbours that are equal, so the sort has to come first: 5,
            // 2, 5 becomes 2, 5, 5 and then 2, 5. Records thus go to the run in archive order,
            // once each.
            std::sort(records.begin(), records.end());
            records.erase(std::unique(records.begin(), records.end()), records.end());
        }
        ExtractOptions options{};
        options.archive = archive->archive.path;
        options.outputDir = folder;
        options.keepExisting = (flags & ZEL_EXTRACT_KEEP) != 0;
        options.rawNames = (flags & ZEL_EXTRACT_RAW_NAMES) != 0;
        options.dryRun = (flags & ZEL_EXTRACT_DRY_RUN) != 0;
        options.jobs = jobs;
        Telling telling{.tell = tell, .context = context, .failed = 0};
        std::string subject;
        std::string reason;
        const int64_t done =
            extractIntoFolder(options, archive->archive, records, descriptorRoom(DESCRIPTORS_AT_MOST),
                              ExtractTell{.tell = tellExtracted, .context = &telling}, &subject, &reason);
        if (done < 0) {
            // The kind of error is read from the run's texts: the output folder as subject means
            // it could not be opened, a reason that starts with "no memory" means memory, anything
            // else a limit. Rewording that reason in the core would change the status returned
            // here.
            const int32_t status = subject == options.outputDir     ? ZEL_E_OPEN
                                   : reason.rfind("no memory", 0) == 0 ? ZEL_E_MEMORY
                                                                      : ZEL_E_LIMIT;
            return failWith(error, status, shown(subject) + ": " + reason);
        }
        return endOfRun(error, archive->archive.path, telling.failed, failed, "failed to extract");
    });
}

}  // extern "C"
