// zel extract's decisions: before the workers start, the records selected,
// every record's path worked out in the system's charset, and the earlier
// record whose use of the same path (the same file, a file where the other
// needs a folder, one folder under two spellings) must be done first; on
// the workers, each record's outcome, and the dry run's looks at the output
// folder that stand in for the run's writes.
#include "core/extract_plan.h"

#include <algorithm>
#include <map>

#include "archive/entry_names.h"
#include "platform/access.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "platform/temp_name.h"
#include "core/extract_files.h"
#include "core/patterns.h"
#include "core/messages.h"

namespace {

bool isSeparator(uint8_t b) { return b == '\\' || b == '/'; }

// The name's components between separators, empty ones left out; a trail
// byte 0x5C of a double-byte character is no separator.
std::vector<std::string> componentsOf(const std::string& name) {
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i < name.size(); ++i) {
        const uint8_t b = uint8_t(name[i]);
        if (characterBytes(name.data(), name.size(), i, isCp932LeadByte) == 2) {
            part += name[i];
            part += name[++i];
        } else if (isSeparator(b)) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += name[i];
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// Orders paths as the system tells file names apart, so that two paths of
// one file meet in one place.
bool systemNameBefore(const std::string& a, const std::string& b) {
    return compareSystemNames(a.c_str(), b.c_str()) < 0;
}

// The name's components joined by '\\': the name as the record means it,
// whichever separators and how many of them it uses.
std::string joinedComponents(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : "\\") + part;
    return joined;
}

// The path of a record below the output folder, each component in the
// system's charset, or false with the reason in *error.
bool localPath(const ExtractOptions& options, const std::string& name, std::string* path,
               std::string* error) {
    if (name.empty()) {
        *error = "the record has an empty name";
        return false;
    }
    if (entryNameIsRefused(name.c_str(), isCp932LeadByte, SYSTEM_RESERVES_DEVICE_NAMES)) {
        *error = "refused: " + refusedNamesText(SYSTEM_RESERVES_DEVICE_NAMES);
        return false;
    }
    path->clear();
    for (const std::string& part : componentsOf(name)) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(part.data());
        std::string local;
        const bool converted = options.rawNames ? rawToLocal(bytes, part.size(), &local)
                                                : cp932ToLocal(bytes, part.size(), &local);
        // A converted component must stay one component.
        if (!converted || local.empty() || local.find('/') != std::string::npos ||
            (BACKSLASH_SEPARATES && local.find('\\') != std::string::npos) || local == "." ||
            local == "..") {
            *error = unwritableNameReason(part, options.rawNames);
            return false;
        }
        *path += (path->empty() ? "" : "/") + local;
    }
    if (path->empty()) {
        *error = "the record has an empty name";
        return false;
    }
    return true;
}

// The items that used one path (a folder or a file, as the system tells
// names apart) so far.
struct PathUses {
    size_t key;
    int64_t last;         // the last item that used it
    int64_t lastFile;     // the last item whose file it is
    int64_t lastFolder;   // the last item that needs it as a folder
    std::string spelled;  // the bytes that lastFolder spells it with
    int64_t otherFolder;  // the last item that needs it as a folder spelled otherwise
};
using PathMap = std::map<std::string, PathUses, bool (*)(const std::string&, const std::string&)>;

// Item uses path as a folder or as its file; returns the latest earlier item
// whose use of the same path must be done first: any use of the path of a
// file, and a folder only when it is spelled otherwise (it is made as the
// first one spells it).
int64_t usePath(PathMap* paths, const std::string& path, bool asFile, int64_t item,
                size_t* key) {
    auto found = paths->find(path);
    if (found == paths->end())
        found = paths->emplace(path, PathUses{.key = paths->size(),
                                               .last = NO_ITEM,
                                               .lastFile = NO_ITEM,
                                               .lastFolder = NO_ITEM,
                                               .spelled = {},
                                               .otherFolder = NO_ITEM})
                    .first;
    PathUses& uses = found->second;
    *key = uses.key;
    int64_t before = NO_ITEM;
    if (asFile) {
        before = uses.last;
        uses.lastFile = item;
    } else {
        const bool same = uses.lastFolder != NO_ITEM && uses.spelled == path;
        before = std::max(uses.lastFile, same ? uses.otherFolder : uses.lastFolder);
        if (!same) uses.otherFolder = uses.lastFolder;
        uses.lastFolder = item;
        uses.spelled = path;
    }
    uses.last = item;
    return before;
}

// Whether a component could be the name of one of the temporary files that
// other workers make meanwhile (they start with '~').
bool likeTemporaryName(const std::string& component) {
    return component.size() == TEMP_NAME_LENGTH && component[0] == '~';
}

}  // namespace

std::string meantNameOf(const std::string& nameBytes) {
    return joinedComponents(componentsOf(nameBytes));
}

std::string defaultOutputFolder(const std::string& path) {
    const size_t slash = path.find_last_of(BACKSLASH_SEPARATES ? "/\\" : "/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::vector<size_t> selectRecords(const ExtractOptions& options, const ZelArchive& archive,
                                  std::vector<bool>* nameUsed) {
    const size_t count = archive.records.size();
    std::vector<std::string> texts(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string name = recordNameBytes(archive.records[i]);
        texts[i] = cp932ToDisplay(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    }
    std::vector<bool> selected(count, options.names.empty());
    nameUsed->assign(options.names.size(), false);
    for (size_t p = 0; p < options.names.size(); ++p) {
        const std::string& name = options.names[p];
        for (size_t i = 0; i < count; ++i) {
            if (!nameMatches(name, texts[i])) continue;
            selected[i] = true;
            (*nameUsed)[p] = true;
        }
        if ((*nameUsed)[p]) continue;
        std::string folder = name;
        while (!folder.empty() && isSeparator(uint8_t(folder.back()))) folder.pop_back();
        if (folder.empty()) continue;
        for (size_t i = 0; i < count; ++i) {
            const std::string& text = texts[i];
            for (size_t end = 1; end < text.size() && !selected[i]; ++end) {
                if (!isSeparator(uint8_t(text[end])) || !nameMatches(folder, text.substr(0, end)))
                    continue;
                selected[i] = true;
                (*nameUsed)[p] = true;
            }
        }
    }
    std::vector<size_t> chosen;
    for (size_t i = 0; i < count; ++i)
        if (selected[i] && !excludedBy(options.excludes, texts[i])) chosen.push_back(i);
    return chosen;
}

std::vector<RecordPlan> planRecords(const ExtractOptions& options, const ZelArchive& archive,
                                    const std::vector<size_t>& records, size_t* pathCount) {
    std::vector<RecordPlan> plans;
    for (const size_t index : records)
        plans.push_back(
            RecordPlan{.index = index, .path = {}, .error = {}, .keys = {}, .after = NO_ITEM});
    PathMap paths(systemNameBefore);
    int64_t barrier = NO_ITEM;
    for (size_t i = 0; i < plans.size(); ++i) {
        RecordPlan& plan = plans[i];
        const int64_t item = int64_t(i);
        plan.after = barrier;
        if (!localPath(options, recordNameBytes(archive.records[plan.index]), &plan.path,
                       &plan.error))
            continue;
        bool temporaryLike = false;
        size_t key = 0;
        for (size_t end = plan.path.find('/'), start = 0;; end = plan.path.find('/', start)) {
            const bool last = end == std::string::npos;
            const std::string component =
                plan.path.substr(start, last ? std::string::npos : end - start);
            temporaryLike = temporaryLike || likeTemporaryName(component);
            const std::string prefix = last ? plan.path : plan.path.substr(0, end);
            plan.after = std::max(plan.after, usePath(&paths, prefix, last, item, &key));
            plan.keys.push_back(key);
            if (last) break;
            start = end + 1;
        }
        if (temporaryLike) {
            plan.after = item - 1;
            barrier = item;
        }
    }
    *pathCount = paths.size();
    return plans;
}

uint32_t deepestFolders(const std::vector<RecordPlan>& plans) {
    size_t deepest = 0;
    for (const RecordPlan& plan : plans)
        if (!plan.keys.empty() && plan.keys.size() - 1 > deepest) deepest = plan.keys.size() - 1;
    return uint32_t(deepest);
}

namespace {

// The record's name as it means it: its components joined by '\\',
// whichever separators and how many of them it uses.
std::string meantName(const ExtractRun* run, int64_t item) {
    return meantNameOf(recordNameBytes(run->archive->records[run->plans[size_t(item)].index]));
}

// The dry run's acts. What the run's earlier records would have made
// stands in for what is not there: a file that one wrote (fileWriters) and
// a folder that one made (madeFolders); below a folder that the run would
// make, nothing else is there.

bool lookIntoSubfolder(ExtractRun* run, FolderWalk* walk, const std::string& part, size_t key) {
    if (run->fileWriters[key] != NO_ITEM) return false;
    if (walk->folder == nullptr) {
        run->madeFolders[key] = true;
        return true;
    }
    switch (entryKindIn(walk->folder, part.c_str())) {
    case ENTRY_MISSING:
        // The run makes it where it may create.
        if (!mayCreateIn(walk->folder)) return false;
        run->madeFolders[key] = true;
        walk->folder = nullptr;
        return true;
    case ENTRY_FOLDER:
        walk->folder = openSubfolder(walk->folder, part.c_str());
        if (walk->folder != nullptr) walk->held.push_back(walk->folder);
        return walk->folder != nullptr;
    default: return false;
    }
}

EntryKind lookAtName(ExtractRun* run, FolderWalk* walk, const std::string& name, size_t key) {
    if (run->fileWriters[key] != NO_ITEM) return ENTRY_FILE;
    if (run->madeFolders[key]) return ENTRY_FOLDER;
    return walk->folder == nullptr ? ENTRY_MISSING : entryKindIn(walk->folder, name.c_str());
}

// The entry is decoded as the run's write would decode it, into nothing.
bool decodeInPlaceOfWriting(ExtractRun* run, FolderWalk* walk, const std::string& name, size_t key,
                            const DirectoryRecord& record, EntryBuffers* buffers,
                            std::string* error) {
    if (lookAtName(run, walk, name, key) == ENTRY_FOLDER) {
        *error = FOLDER_IN_THE_WAY;
        return false;
    }
    // A folder that the run makes takes files.
    if (walk->folder != nullptr && !mayCreateIn(walk->folder)) {
        *error = withSystemReason(CANNOT_CREATE_FILE);
        return false;
    }
    const PayloadReport report = readEntry(*run->archive, record, buffers,
                                           EntrySink{.take = nullptr, .context = nullptr}, false);
    *error = report.detail;
    return report.fault == FAULT_NONE;
}

// -k keeps whatever stands at the name but a folder, which keeps no file.
bool keptBy(EntryKind kind) { return kind != ENTRY_MISSING && kind != ENTRY_FOLDER; }

}  // namespace

const ExtractActs LOOKING_ACTS = {
    .enter = lookIntoSubfolder, .kindOf = lookAtName, .write = decodeInPlaceOfWriting};

bool lookAtOutputFolder(const std::string& path, FolderHandle** output) {
    *output = nullptr;
    if (pathTargetKind(path.c_str()) == PATH_DIRECTORY) {
        *output = openFolder(path.c_str());
        return *output != nullptr;
    }
    // makeOutputFolder makes each missing folder on the way, and all below
    // the first one it makes; what it would meet otherwise comes with the
    // reason that it would keep.
    int32_t firstError = 0;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && !isSystemSeparator(path[i])) continue;
        const std::string part = path.substr(0, i);
        const bool makes = mayMakeDirectory(part.c_str());
        if (makes && pathTargetKind(part.c_str()) == PATH_MISSING) return true;
        if (makes) continue;
        if (i < path.size()) {
            if (firstError == 0) firstError = lastSystemError();
            continue;
        }
        keepOutputFolderReason(firstError, lastSystemError());
        return false;
    }
    return true;
}

int32_t extractRecord(ExtractRun* run, uint32_t worker, uint64_t item, ExtractSlot* slot) {
    const ExtractActs* acts = run->acts;
    const RecordPlan& plan = run->plans[item];
    const DirectoryRecord& record = run->archive->records[plan.index];
    std::string* error = &slot->error;
    // Sub-folders are made inside the output folder only, and each is opened
    // from its parent, never through a link.
    FolderWalk walk{.folder = run->output, .held = {}};
    size_t start = 0;
    size_t depth = 0;
    for (size_t end = plan.path.find('/'); end != std::string::npos;
         end = plan.path.find('/', start), ++depth) {
        const bool entered = acts->enter(run, &walk, plan.path.substr(start, end - start), plan.keys[depth]);
        start = end + 1;
        if (!entered) {
            closeAll(&walk.held);
            *error = "its sub-folder is a link or no folder";
            return EXTRACT_FAILED;
        }
    }
    const std::string name = plan.path.substr(start);
    const size_t key = plan.keys.back();
    const int64_t earlier = run->fileWriters[key];
    int32_t outcome = EXTRACT_FAILED;
    if (earlier != NO_ITEM && meantName(run, earlier) == meantName(run, int64_t(item))) {
        outcome = EXTRACT_SKIPPED;
    } else if (earlier != NO_ITEM) {
        // Another name that the system takes for the same file: the case of
        // its letters, or another code of the same character.
        *error = "it names the file of the earlier record " +
                 shownNameOf(meantName(run, earlier), &slot->unshown) + ", whose bytes stay";
    } else if (run->options->keepExisting && keptBy(acts->kindOf(run, &walk, name, key))) {
        // Kept: nothing of the entry is read, as with tar -k.
        outcome = EXTRACT_KEPT;
    } else if (!payloadInsideFile(*run->archive, record)) {
        // An entry that cannot be produced leaves any file of its name alone.
        *error = acts->kindOf(run, &walk, name, key) == ENTRY_FOLDER
                     ? FOLDER_IN_THE_WAY
                     : payloadRangeFault(*run->archive, record).detail;
    } else if (acts->write(run, &walk, name, key, record, &run->workers.workers[worker], error)) {
        run->fileWriters[key] = int64_t(item);
        outcome = EXTRACT_WRITTEN;
    }
    closeAll(&walk.held);
    return outcome;
}
