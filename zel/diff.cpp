// zel diff: what differs between two archives, two folders, or one of each
// (a folder read as create -C FOLDER . would pack it). First every name is
// decided: each record or file of OLD is paired with the one of the same
// name in NEW (the k-th of a name with the k-th), and the rest are deleted
// or added. Then the workers compare the pairs: sizes first, and where they
// agree both sides' bytes are read once, decoded as extract decodes them,
// and their SHA-256 compared (zel/entry_sums.h), so that memory stays fixed
// whatever the entries' sizes. The lines come in the order of OLD, then the
// names that only NEW has.
//
// --payloads compares what is stored instead: the method, the sizes, the
// payload's bytes with its prefix, and the order of the records.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/descriptors.h"
#include "platform/files.h"
#include "platform/names.h"
#include "core/archive_file.h"
#include "zel/entry_sums.h"
#include "core/extract_plan.h"
#include "zel/inputs.h"
#include "zel/progress.h"
#include "zel/report.h"
#include "zel/reported.h"
#include "core/workers.h"
#include "zel/commands.h"

namespace {

// One side: an archive's records or a folder's files, each with the name
// it means (code page 932, '\\' separators) and its size.
struct DiffSide {
    const std::string* path;
    bool isArchive;
    ZelArchive archive;
    Inputs inputs;
    std::vector<std::string> names;
    std::vector<uint64_t> sizes;
};

enum DiffChange : char { CHANGE_EQUAL = '=', CHANGE_MODIFIED = 'M', CHANGE_DELETED = 'D', CHANGE_ADDED = 'A' };

constexpr size_t NO_ENTRY = SIZE_MAX;

// A line of the output: a pair of entries, or one side's alone.
struct DiffItem {
    size_t oldEntry;  // NO_ENTRY for an added one
    size_t newEntry;  // NO_ENTRY for a deleted one
    bool moved;       // --payloads: out of the order of the others
};

struct DiffSlot {
    char change;
    std::string reason;  // why a side gives no true bytes, for standard error
    bool trouble;        // a file that could not be read: exit status 2
};

// A worker sums with what sum's workers have, and reads the other side's
// payload beside its own through a second piece buffer.
struct DiffWorker {
    SumWorker sums;
    Bytes otherPiece;  // FILE_PIECE_SIZE
};

struct DiffRun {
    const DiffOptions* options;
    DiffSide* sides[2];
    std::vector<DiffItem> items;
    WorkerRun<DiffSlot, DiffWorker> workers;
    size_t differences;
    bool trouble;
    size_t jsonEntries;  // entries of the document printed so far
};

// Records compared ahead of the first one not yet told, per worker.
constexpr uint32_t DIFF_WINDOW_PER_JOB = 64;
// Both sides' archives; before the workers, a folder being listed; each
// worker a file of each side.
constexpr DescriptorNeeds DIFF_DESCRIPTORS = {
    .shared = 2, .before = 1 + FOLDER_LISTING_DESCRIPTORS, .perJob = 2, .perJobOfMany = 0};

// Reads a side: an archive, or a folder's files as create would gather
// them (its -T lists in place of "."). False after a message.
bool readSide(const DiffOptions& options, const std::string& path, DiffSide* side) {
    side->path = &path;
    side->isArchive = pathTargetKind(path.c_str()) != PATH_DIRECTORY;
    if (side->isArchive) {
        if (!openArchiveOrReport(path, &side->archive)) return false;
        for (const DirectoryRecord& r : side->archive.records) {
            side->names.push_back(meantNameOf(recordNameBytes(r)));
            side->sizes.push_back(entrySize(r));
        }
        return true;
    }
    PackOptions gathering{};
    gathering.baseDir = path;
    gathering.paths = options.paths.empty() ? std::vector<std::string>{"."} : options.paths;
    gathering.excludes = options.excludes;
    if (!gatherInputs(gathering, {}, &side->inputs)) return false;
    for (const PackInput& input : side->inputs.files) {
        side->names.push_back(input.name);
        side->sizes.push_back(input.size);
    }
    return true;
}

// --payloads: marks the pairs that are out of order, those outside one
// longest run of pairs whose NEW entries come in OLD's order.
void markMoved(std::vector<DiffItem>* items) {
    std::vector<size_t> pairs;
    for (size_t i = 0; i < items->size(); ++i)
        if ((*items)[i].oldEntry != NO_ENTRY && (*items)[i].newEntry != NO_ENTRY) pairs.push_back(i);
    // Patience sorting: tails[k] ends the best run of k + 1 pairs found.
    std::vector<size_t> tails;
    std::vector<size_t> before(pairs.size(), NO_ENTRY);
    for (size_t p = 0; p < pairs.size(); ++p) {
        const size_t entry = (*items)[pairs[p]].newEntry;
        const auto at = std::lower_bound(tails.begin(), tails.end(), entry, [&](size_t t, size_t e) {
            return (*items)[pairs[t]].newEntry < e;
        });
        if (at != tails.begin()) before[p] = *(at - 1);
        if (at == tails.end()) tails.push_back(p);
        else *at = p;
    }
    std::vector<bool> inOrder(pairs.size(), false);
    for (size_t p = tails.empty() ? NO_ENTRY : tails.back(); p != NO_ENTRY; p = before[p]) inOrder[p] = true;
    for (size_t p = 0; p < pairs.size(); ++p) (*items)[pairs[p]].moved = !inOrder[p];
}

// Every line, in order: OLD's entries, paired or deleted, then NEW's
// others.
std::vector<DiffItem> planDiff(const DiffSide& oldSide, const DiffSide& newSide, bool payloads) {
    std::map<std::string, std::vector<size_t>> byName;
    for (size_t i = newSide.names.size(); i-- > 0;) byName[newSide.names[i]].push_back(i);
    std::vector<DiffItem> items;
    std::vector<bool> paired(newSide.names.size(), false);
    for (size_t i = 0; i < oldSide.names.size(); ++i) {
        std::vector<size_t>& same = byName[oldSide.names[i]];
        size_t other = NO_ENTRY;
        if (!same.empty()) {
            other = same.back();
            same.pop_back();
            paired[other] = true;
        }
        items.push_back(DiffItem{.oldEntry = i, .newEntry = other, .moved = false});
    }
    for (size_t j = 0; j < newSide.names.size(); ++j)
        if (!paired[j]) items.push_back(DiffItem{.oldEntry = NO_ENTRY, .newEntry = j, .moved = false});
    if (payloads) markMoved(&items);
    return items;
}

// The bytes of a side's entry summed: a record's decoded, or a file's.
// False with the reason in *reason (*trouble for a file that cannot be
// read, which is no difference but a failure).
bool sumEntry(const DiffSide& side, size_t entry, SumWorker* worker, EntrySums* sums,
              std::string* reason, bool* trouble) {
    if (side.isArchive) {
        const PayloadReport report =
            sumRecord(side.archive, side.archive.records[entry], worker, false, sums);
        *reason = report.detail;
        return report.fault == FAULT_NONE;
    }
    const PackInput& input = side.inputs.files[entry];
    FileHandle* file = openRegularFile(input.path.c_str());
    const bool read = file != nullptr && sumRange(file, 0, fileSize(file), worker, false, sums);
    if (file != nullptr) closeFile(file);
    if (!read) {
        *reason = "cannot be read";
        *trouble = true;
    }
    return read;
}

// --payloads: a record's payload as stored, its method and sizes; false
// with the reason when it lies outside its archive or cannot be read.
bool sumPayload(const DiffSide& side, size_t entry, SumWorker* worker, EntrySums* sums,
                std::string* reason) {
    const DirectoryRecord& r = side.archive.records[entry];
    if (!payloadInsideFile(side.archive, r)) {
        *reason = payloadPastEndReason(side.archive, r);
        return false;
    }
    if (!sumRange(side.archive.file, r.offset, r.storedSize, worker, false, sums)) {
        *reason = "payload cannot be read";
        return false;
    }
    return true;
}

bool sameStored(const DirectoryRecord& a, const DirectoryRecord& b) {
    return a.unpackedSize == b.unpackedSize && a.storedSize == b.storedSize;
}

// True when two records of the same method and sizes store the same
// payload, read side by side a piece at a time.
bool samePayloads(const DiffSide& oldSide, const DirectoryRecord& a, const DiffSide& newSide,
                  const DirectoryRecord& b, DiffWorker* worker) {
    if (!sameStored(a, b) || !payloadInsideFile(oldSide.archive, a) || !payloadInsideFile(newSide.archive, b))
        return false;
    RangeReader one{.file = oldSide.archive.file, .offset = a.offset, .left = a.storedSize,
                    .buffer = worker->sums.piece.data(), .capacity = FILE_PIECE_SIZE, .failed = false};
    RangeReader other{.file = newSide.archive.file, .offset = b.offset, .left = b.storedSize,
                      .buffer = worker->otherPiece.data(), .capacity = FILE_PIECE_SIZE, .failed = false};
    uint32_t length = 0;
    uint32_t otherLength = 0;
    while (const uint8_t* piece = nextPiece(&one, &length)) {
        const uint8_t* otherPiece = nextPiece(&other, &otherLength);
        if (otherPiece == nullptr || otherLength != length || !std::equal(piece, piece + length, otherPiece))
            return false;
    }
    return !one.failed && !other.failed;
}

bool prepareDiffWorker(DiffWorker* worker, const bool* withCrc) {
    if (!prepareSumWorker(&worker->sums, withCrc)) return false;
    if (resizeBytes(&worker->otherPiece, FILE_PIECE_SIZE)) return true;
    endSumWorker(&worker->sums);
    return false;
}

uint64_t comparedBytes(const void* context, uint64_t item) {
    const DiffRun* run = static_cast<const DiffRun*>(context);
    const DiffItem& d = run->items[item];
    uint64_t bytes = 0;
    const size_t entries[2] = {d.oldEntry, d.newEntry};
    for (int s = 0; s < 2; ++s) {
        if (entries[s] == NO_ENTRY) continue;
        const DiffSide& side = *run->sides[s];
        bytes += side.isArchive ? side.archive.records[entries[s]].storedSize : side.sizes[entries[s]];
    }
    return d.oldEntry != NO_ENTRY && d.newEntry != NO_ENTRY ? bytes : 0;
}

void compareItem(void* context, WorkQueue* queue, uint32_t worker, uint64_t item) {
    DiffRun* run = static_cast<DiffRun*>(context);
    const DiffItem& d = run->items[item];
    DiffSlot& slot = slotOf(&run->workers, item);
    slot.reason.clear();
    slot.trouble = false;
    slot.change = d.oldEntry == NO_ENTRY ? CHANGE_ADDED : d.newEntry == NO_ENTRY ? CHANGE_DELETED : CHANGE_EQUAL;
    if (slot.change != CHANGE_EQUAL) return parkItem(queue, worker, item);
    const size_t entries[2] = {d.oldEntry, d.newEntry};
    const bool payloads = run->options->payloads;
    if (payloads
            ? d.moved || !sameStored(run->sides[0]->archive.records[d.oldEntry],
                                     run->sides[1]->archive.records[d.newEntry])
            : run->sides[0]->sizes[d.oldEntry] != run->sides[1]->sizes[d.newEntry]) {
        slot.change = CHANGE_MODIFIED;
        return parkItem(queue, worker, item);
    }
    DiffWorker* w = &run->workers.workers[worker];
    const DiffSide& oldSide = *run->sides[0];
    const DiffSide& newSide = *run->sides[1];
    // Two records that store the same payload give the same bytes: one
    // decode says whether they are true.
    if (!payloads && oldSide.isArchive && newSide.isArchive &&
        samePayloads(oldSide, oldSide.archive.records[d.oldEntry], newSide,
                     newSide.archive.records[d.newEntry], w)) {
        const PayloadReport report = readEntry(oldSide.archive, oldSide.archive.records[d.oldEntry],
                                               &w->sums.entry, EntrySink{.take = nullptr, .context = nullptr},
                                               false);
        if (report.fault != FAULT_NONE) {
            slot.change = CHANGE_MODIFIED;
            slot.reason = shown(*oldSide.path) + ": " + report.detail;
        }
        return parkItem(queue, worker, item);
    }
    EntrySums sums[2];
    for (int s = 0; s < 2 && slot.change == CHANGE_EQUAL; ++s) {
        std::string reason;
        const bool summed =
            payloads ? sumPayload(*run->sides[s], entries[s], &w->sums, &sums[s], &reason)
                     : sumEntry(*run->sides[s], entries[s], &w->sums, &sums[s], &reason, &slot.trouble);
        if (summed) continue;
        slot.change = CHANGE_MODIFIED;
        slot.reason = shown(*run->sides[s]->path) + ": " + reason;
    }
    if (slot.change == CHANGE_EQUAL &&
        (sums[0].size != sums[1].size || !std::equal(sums[0].sha256, sums[0].sha256 + SHA256_SIZE, sums[1].sha256)))
        slot.change = CHANGE_MODIFIED;
    parkItem(queue, worker, item);
}

std::string jsonText(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Tells an item in its turn: its line (or its entry of the document), and
// the reason of a side that gives no true bytes.
bool tellChange(void* context, uint32_t, uint64_t item) {
    DiffRun* run = static_cast<DiffRun*>(context);
    const DiffItem& d = run->items[item];
    const DiffSlot& slot = slotOf(&run->workers, item);
    const DiffSide& side = d.oldEntry != NO_ENTRY ? *run->sides[0] : *run->sides[1];
    const std::string& name = side.names[d.oldEntry != NO_ENTRY ? d.oldEntry : d.newEntry];
    if (slot.change != CHANGE_EQUAL) ++run->differences;
    run->trouble = run->trouble || slot.trouble;
    if (!slot.reason.empty()) reportProblem(shownName(name), slot.reason);
    if (slot.change == CHANGE_EQUAL && !run->options->verbose) return true;
    if (!run->options->json) {
        printLine(std::string(1, slot.change) + " " + shownName(name));
        return true;
    }
    // The document streams out an entry a line, as list's does.
    const std::string text = cp932ToUtf8Lossy(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    std::string entry = (run->jsonEntries++ == 0 ? "\n" : ",\n") + std::string("    {\"change\":\"") +
                        slot.change + "\",\"name\":" + jsonText(text) + ",\"nameBytes\":\"" +
                        hexOf(reinterpret_cast<const uint8_t*>(name.data()), name.size()) + "\"";
    if (!slot.reason.empty()) entry += ",\"reason\":" + jsonText(slot.reason);
    printText(TEXT_OUTPUT, entry + "}");
    return true;
}

void closeSide(DiffSide* side) {
    if (side->isArchive) closeZelArchive(&side->archive);
}

}  // namespace

int runDiff(const DiffOptions& options) {
    if (options.payloads)
        for (const std::string* path : {&options.oldPath, &options.newPath})
            if (pathTargetKind(path->c_str()) == PATH_DIRECTORY) {
                reportProblem(*path, "a folder; --payloads compares what two archives store");
                return EXIT_ARCHIVE_OR_USAGE;
            }
    const DescriptorRoom room = descriptorRoom(DESCRIPTORS_AT_MOST);
    if (!oneWorkerFits(DIFF_DESCRIPTORS, room, options.oldPath)) return EXIT_ARCHIVE_OR_USAGE;
    DiffSide oldSide{};
    DiffSide newSide{};
    if (!readSide(options, options.oldPath, &oldSide)) return EXIT_ARCHIVE_OR_USAGE;
    if (!readSide(options, options.newPath, &newSide)) {
        closeSide(&oldSide);
        return EXIT_ARCHIVE_OR_USAGE;
    }
    DiffRun run{.options = &options,
                .sides = {&oldSide, &newSide},
                .items = planDiff(oldSide, newSide, options.payloads),
                .workers = {},
                .differences = 0,
                .trouble = oldSide.inputs.linksPassedOver || newSide.inputs.linksPassedOver,
                .jsonEntries = 0};
    if (options.json)
        printText(TEXT_OUTPUT, "{\n  \"old\": " + jsonText(options.oldPath) + ",\n  \"new\": " +
                                   jsonText(options.newPath) + ",\n  \"entries\": [");
    const uint64_t count = run.items.size();
    const bool withCrc = false;
    const bool set = count == 0 || setUpWorkers(&run.workers, jobsThatFit(options.jobs, count, DIFF_DESCRIPTORS, room),
                                                DIFF_WINDOW_PER_JOB, prepareDiffWorker, &withCrc);
    const uint64_t finished =
        set ? runOn(run.workers, OrderedWork{.count = count, .context = &run, .work = compareItem,
                                              .finish = tellChange, .itemBytes = comparedBytes})
            : 0;
    for (DiffWorker& w : run.workers.workers) endSumWorker(&w.sums);
    closeSide(&oldSide);
    closeSide(&newSide);
    if (finished != count) {
        reportProblem(options.oldPath, "no memory for comparing its entries");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    if (options.json)
        printLine(std::string(run.jsonEntries == 0 ? "" : "\n  ") +
                  "],\n  \"differences\": " + std::to_string(run.differences) + "\n}");
    if (run.trouble) return EXIT_ARCHIVE_OR_USAGE;
    return run.differences == 0 ? EXIT_ALL_DONE : EXIT_RECORDS_FAILED;
}
