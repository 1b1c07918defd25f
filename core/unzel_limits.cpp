// What unzel, whose arena and name rule zel does not share, could not
// extract, in words and figures a user can act on; the figures come from
// unzel's own budget (archive/arena_budget.h).
#include "core/unzel_limits.h"

#include "archive/arena_budget.h"
#include "archive/entry_names.h"
#include "core/messages.h"
#include "platform/codepage.h"

// Bisects on the entry's total bytes, with the record's own offset and the archive's size held
// fixed, so it relies on a larger total not fitting once a smaller one has failed.
uint64_t unzelEntryLimit(uint64_t count, const DirectoryRecord& d, uint64_t archiveSize) {
    const auto fits = [&](uint64_t total) {
        // An unpacked size of 0 marks a stored entry, whose total is its stored size alone;
        // otherwise the total is split in halves, the odd byte going to the unpacked side: 5 gives
        // 2 packed and 3 unpacked.
        if (d.unpackedSize == 0) return unzelExtracts(count, 0, uint32_t(total), d.offset, archiveSize);
        const uint32_t packed = uint32_t(total / 2);
        return packed != 0 && unzelExtracts(count, uint32_t(total - packed), packed, d.offset, archiveSize);
    };
    if (!fits(2)) return 0;
    uint64_t fitting = 2;
    // fitting has passed the test and failing counts as too large without being tried, so the
    // result is at most ARENA_SIZE.
    uint64_t failing = ARENA_SIZE + 1;
    while (failing - fitting > 1) {
        const uint64_t middle = fitting + (failing - fitting) / 2;
        if (fits(middle)) fitting = middle;
        else failing = middle;
    }
    return fitting;
}

std::string unzelCountProblem(uint64_t count) {
    if (unzelOpens(count)) return {};
    return "unzel cannot open an archive of " + std::to_string(count) +
           " records: it holds at most " + std::to_string(UNZEL_RECORD_LIMIT) +
           " records per archive";
}

std::string unzelEntryProblem(uint64_t count, const DirectoryRecord& d, uint64_t archiveSize,
                              const std::string& name) {
    // A count that unzel cannot open gives no problem here: unzelCountProblem reports it once for
    // the whole archive.
    if (!unzelOpens(count) || unzelExtracts(count, d.unpackedSize, d.storedSize, d.offset, archiveSize))
        return {};
    const std::string beside = count == 1 ? "" : " in an archive of " + std::to_string(count) + " records";
    // The search runs only for an entry already found not to fit.
    const std::string limit = limitText(unzelEntryLimit(count, d, archiveSize));
    if (d.unpackedSize == 0)
        return "unzel cannot extract " + name + ": " + sizeText(d.storedSize) + ", it holds at most " +
               limit + " per entry" + beside;
    return "unzel cannot extract " + name + ": " + sizeText(d.unpackedSize) + " unpacked and " +
           sizeText(d.storedSize) + " packed, it holds at most " + limit +
           " of the two together per entry" + beside;
}

std::string unzelNameProblem(const std::string& nameBytes, const std::string& shownName) {
    // The test takes the raw name bytes; shownName only goes into the message. In CP932 a
    // character's second byte can be 0x5C, the code of '\', hence the lead-byte function.
    if (!entryNameIsRefused(nameBytes.c_str(), isCp932LeadByte, true)) return {};
    return "unzel on Windows refuses the name " + shownName;
}

