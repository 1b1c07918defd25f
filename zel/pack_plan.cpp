// The plan of create and update: the inputs matched to the old records by
// name, and the comparison that keeps a record whose file is unchanged.
#include "zel/pack_plan.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "zel/report.h"

namespace {

// A file read alongside an entry's bytes, a piece at a time.
struct FileComparison {
    RangeReader file;
    const uint8_t* piece;
    uint32_t left;  // bytes of piece not compared yet
};

// Compares the entry's next bytes with the file's; false as soon as they
// differ, which stops the read.
bool compareWithFile(void* context, const uint8_t* bytes, uint32_t length) {
    FileComparison* c = static_cast<FileComparison*>(context);
    while (length != 0) {
        if (c->left == 0) c->piece = nextPiece(&c->file, &c->left);
        if (c->left == 0) return false;
        const uint32_t n = length < c->left ? length : c->left;
        if (std::memcmp(bytes, c->piece, n) != 0) return false;
        bytes += n;
        length -= n;
        c->piece += n;
        c->left -= n;
    }
    return true;
}

// What update does with each record of the old archive, and which inputs
// become new records behind them.
struct UpdatePlan {
    std::vector<const PackInput*> replacing;  // one per old record; null: copied as it is
    std::vector<const PackInput*> appended;
};

// Matches the inputs to the old records by name. False (after a message)
// when a record to copy lies outside the old archive.
bool planUpdate(const ZelArchive& old, const Inputs& inputs, UpdatePlan* plan) {
    std::map<std::string, const PackInput*> byName;
    for (const PackInput& input : inputs.files) byName.emplace(input.name, &input);
    std::vector<bool> used(inputs.files.size(), false);
    bool sound = true;
    for (const DirectoryRecord& record : old.records) {
        const auto found = byName.find(recordNameBytes(record));
        const PackInput* input = found == byName.end() ? nullptr : found->second;
        plan->replacing.push_back(input);
        if (input != nullptr) {
            used[size_t(input - inputs.files.data())] = true;
        } else if (!payloadInsideFile(old, record)) {
            reportProblem(shownName(recordNameBytes(record)),
                          "its payload runs past the end of the archive");
            sound = false;
        }
    }
    for (size_t i = 0; i < inputs.files.size(); ++i)
        if (!used[i]) plan->appended.push_back(&inputs.files[i]);
    return sound;
}

}  // namespace

bool fileHoldsRecord(const ZelArchive& old, const DirectoryRecord& record, FileHandle* file,
                     uint64_t size, uint8_t* piece, EntryBuffers* entry) {
    if (size != entrySize(record)) return false;
    FileComparison c{.file = RangeReader{.file = file,
                                         .offset = 0,
                                         .left = size,
                                         .buffer = piece,
                                         .capacity = FILE_PIECE_SIZE,
                                         .failed = false},
                     .piece = nullptr,
                     .left = 0};
    const PayloadReport report =
        readEntry(old, record, entry, EntrySink{.take = compareWithFile, .context = &c}, false);
    return report.fault == FAULT_NONE && c.left == 0 && c.file.left == 0 && !c.file.failed;
}

bool planItems(const ZelArchive* old, const Inputs& inputs, std::vector<PackItem>* items) {
    UpdatePlan plan;
    if (old == nullptr) {
        for (const PackInput& input : inputs.files) plan.appended.push_back(&input);
    } else if (!planUpdate(*old, inputs, &plan)) {
        return false;
    }
    for (size_t i = 0; i < plan.replacing.size(); ++i)
        items->push_back(PackItem{.input = plan.replacing[i], .oldRecord = &old->records[i]});
    for (const PackInput* input : plan.appended)
        items->push_back(PackItem{.input = input, .oldRecord = nullptr});
    return true;
}

bool planLike(const ZelArchive& original, const Inputs& inputs, std::vector<PackItem>* items,
              std::vector<size_t>* directoryOrder) {
    std::map<std::string, const PackInput*> byName;
    for (const PackInput& input : inputs.files) byName.emplace(input.name, &input);
    // Each name's first record takes its input.
    std::vector<size_t> kept;
    std::vector<bool> used(inputs.files.size(), false);
    for (size_t i = 0; i < original.records.size(); ++i) {
        const auto found = byName.find(recordNameBytes(original.records[i]));
        if (found == byName.end() || used[size_t(found->second - inputs.files.data())]) continue;
        used[size_t(found->second - inputs.files.data())] = true;
        kept.push_back(i);
    }
    std::vector<size_t> byOffset(kept.size());
    for (size_t k = 0; k < kept.size(); ++k) byOffset[k] = k;
    std::stable_sort(byOffset.begin(), byOffset.end(), [&](size_t a, size_t b) {
        return original.records[kept[a]].offset < original.records[kept[b]].offset;
    });
    directoryOrder->assign(kept.size(), 0);
    for (size_t placed = 0; placed < byOffset.size(); ++placed) {
        const DirectoryRecord& record = original.records[kept[byOffset[placed]]];
        items->push_back(PackItem{.input = byName.at(recordNameBytes(record)), .oldRecord = &record});
        (*directoryOrder)[byOffset[placed]] = placed;
    }
    for (size_t i = 0; i < inputs.files.size(); ++i) {
        if (used[i]) continue;
        directoryOrder->push_back(items->size());
        items->push_back(PackItem{.input = &inputs.files[i], .oldRecord = nullptr});
    }
    return true;
}

uint64_t itemBytes(const PackItem& item) {
    return item.input != nullptr ? item.input->size : item.oldRecord->storedSize;
}
