// zel extract's decisions before the workers start: the records selected,
// every record's path worked out in the system's charset, and the earlier
// record whose use of the same path (the same file, a file where the other
// needs a folder, one folder under two spellings) must be done first.
#include "zel/extract_plan.h"

#include <algorithm>
#include <map>

#include "archive/entry_names.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "platform/temp_name.h"
#include "zel/patterns.h"
#include "zel/report.h"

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
        *error = SYSTEM_RESERVES_DEVICE_NAMES
                     ? "refused: a '..' component, a leading separator, a colon, a device name "
                       "or a trailing dot or space"
                     : "refused: a '..' component, a leading separator or a colon";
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
            RecordPlan{.index = index, .path = {}, .error = {}, .fileKey = 0, .after = NO_ITEM});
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
            if (last) break;
            start = end + 1;
        }
        plan.fileKey = key;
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
        deepest = std::max<size_t>(deepest, std::count(plan.path.begin(), plan.path.end(), '/'));
    return uint32_t(deepest);
}

std::string meantName(const ZelArchive& archive, const RecordPlan& plan) {
    return joinedComponents(componentsOf(recordNameBytes(archive.records[plan.index])));
}

size_t sayWhatWouldBeDone(const ExtractOptions& options, const ZelArchive& archive,
                          const std::vector<RecordPlan>& plans, size_t pathCount) {
    std::vector<int64_t> writers(pathCount, NO_ITEM);
    size_t failed = 0;
    for (size_t item = 0; item < plans.size(); ++item) {
        const RecordPlan& plan = plans[item];
        const DirectoryRecord& record = archive.records[plan.index];
        const std::string name = shownName(recordNameBytes(record));
        const int64_t earlier = plan.error.empty() ? writers[plan.fileKey] : NO_ITEM;
        std::string error = plan.error;
        if (error.empty() && earlier != NO_ITEM &&
            meantName(archive, plans[size_t(earlier)]) == meantName(archive, plan)) {
            reportProblem(name, "a later record of this name would be skipped; the first one's "
                                "bytes stay, as with unzel");
            continue;
        }
        if (error.empty() && earlier != NO_ITEM)
            error = "it names the file of the earlier record " +
                    shownName(meantName(archive, plans[size_t(earlier)])) + ", whose bytes stay";
        else if (error.empty() && !payloadInsideFile(archive, record))
            error = "its payload runs past the end of the archive";
        if (!error.empty()) {
            reportProblem(name, error);
            ++failed;
            continue;
        }
        writers[plan.fileKey] = int64_t(item);
        const std::string path = options.outputDir + "/" + plan.path;
        if (options.keepExisting && pathKind(path.c_str()) != PATH_MISSING) printLine("kept " + name);
        else printLine(name);
    }
    return failed;
}

