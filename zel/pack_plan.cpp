// The plan of create and update: the inputs matched to the old records by
// name.
#include "zel/pack_plan.h"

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

uint64_t itemBytes(const PackItem& item) {
    return item.input != nullptr ? item.input->size : item.oldRecord->storedSize;
}
