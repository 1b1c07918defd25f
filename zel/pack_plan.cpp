// The plan of create and update: the inputs matched to the old records by
// name.
#include "zel/pack_plan.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "zel/report.h"

namespace {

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
