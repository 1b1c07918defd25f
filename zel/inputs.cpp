// Gathering zel's inputs: folders walked in byte order of names, links
// passed over unless -h follows them, files and folders that --exclude
// matches left out (a folder unwalked), every name converted to code page 932
// and back to prove it unchanged, and the names then sorted once to find
// two files that would share one entry. The PATHs of -T lists join those
// of the command line first.
#include "zel/inputs.h"

#include <algorithm>
#include <numeric>

#include "archive/format.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "core/entry_name.h"
#include "core/files.h"
#include "core/patterns.h"
#include "zel/report.h"

namespace {

struct Gathering {
    const PackOptions* options;
    const std::vector<FileIdentity>* excluded;
    std::vector<PackInput> files;
    std::vector<FileIdentity> walking;  // the folders being walked, outermost first
    bool failed;
    bool linksPassedOver;
};

void complain(Gathering* g, const std::string& shownPath, const std::string& reason) {
    reportProblem(shownPath, reason);
    g->failed = true;
}

bool isExcluded(const Gathering* g, const FileIdentity& identity) {
    for (const FileIdentity& e : *g->excluded)
        if (sameFile(e, identity)) return true;
    return false;
}

void addFile(Gathering* g, const std::string& path, const std::string& relative) {
    FileIdentity identity{};
    uint64_t size = 0;
    if (!identityAndSizeOfPath(path.c_str(), &identity, &size))
        return complain(g, relative, withSystemReason("cannot be opened"));
    if (isExcluded(g, identity)) return;
    std::string bytes;
    std::string reason;
    if (!entryNameOf(relative, &bytes, &reason)) return complain(g, relative, reason);
    g->files.push_back(
        PackInput{.path = path, .shown = relative, .name = bytes, .identity = identity, .size = size});
}

// What a path found in the walk or given as an argument is, a link at its
// end followed only with -h; PATH_LINK when it is a link passed over (after
// its warning).
PathKind kindToPack(Gathering* g, const std::string& path, const std::string& relative) {
    const PathKind kind = pathKind(path.c_str());
    if (kind != PATH_LINK) return kind;
    if (g->options->dereference) return pathTargetKind(path.c_str());
    reportCountedWarning(relative + ": a symbolic link, not followed (-h follows links)");
    g->linksPassedOver = true;
    return PATH_LINK;
}

void addFolder(Gathering* g, const std::string& path, const std::string& relative) {
    // DIR itself has no relative name: its path names it.
    const std::string& subject = relative.empty() ? path : relative;
    // A link followed with -h may lead back into a folder being walked.
    FileIdentity identity{};
    if (!identityOfPath(path.c_str(), &identity))
        return complain(g, subject, withSystemReason("cannot read the folder"));
    for (const FileIdentity& outer : g->walking) {
        if (!sameFile(outer, identity)) continue;
        reportCountedWarning(relative + ": a link to a folder that holds it, not followed");
        g->linksPassedOver = true;
        return;
    }
    std::vector<std::string> names;
    if (!listNames(path, &names)) return complain(g, subject, withSystemReason("cannot read the folder"));
    std::sort(names.begin(), names.end());
    g->walking.push_back(identity);
    for (const std::string& n : names) {
        const std::string childPath = path + "/" + n;
        const std::string childName = relative.empty() ? n : relative + "/" + n;
        // An excluded folder is not walked: nothing below it is packed.
        if (excludedBy(g->options->excludes, childName)) continue;
        const PathKind kind = kindToPack(g, childPath, childName);
        if (kind == PATH_DIRECTORY) addFolder(g, childPath, childName);
        else if (kind == PATH_FILE) addFile(g, childPath, childName);
        else if (kind != PATH_LINK) reportProblem(childName, "skipped, neither a regular file nor a folder");
    }
    g->walking.pop_back();
}

// Keeps the first of the files that share an entry name: the same file
// found twice is packed once; two files for one name are an error. One
// sort of the names, so that many files take n log n steps.
void keepEachNameOnce(Gathering* g) {
    std::vector<PackInput>& files = g->files;
    std::vector<size_t> order(files.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return files[a].name < files[b].name; });
    std::vector<bool> dropped(files.size(), false);
    size_t first = 0;
    for (size_t i = 1; i < order.size(); ++i) {
        const PackInput& file = files[order[i]];
        if (file.name != files[order[first]].name) {
            first = i;
            continue;
        }
        dropped[order[i]] = true;
        if (!sameFile(file.identity, files[order[first]].identity))
            complain(g, file.shown, "gives the entry name " + shownName(file.name) + ", as " +
                                        files[order[first]].shown + " does");
    }
    size_t kept = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (dropped[i]) continue;
        if (kept != i) files[kept] = std::move(files[i]);
        ++kept;
    }
    files.resize(kept);
}

}  // namespace

bool gatherInputs(const PackOptions& options, const std::vector<FileIdentity>& excluded,
                  Inputs* inputs) {
    Gathering g{.options = &options,
                .excluded = &excluded,
                .files = {},
                .walking = {},
                .failed = false,
                .linksPassedOver = false};
    const std::string base = options.baseDir.empty() ? "." : options.baseDir;
    for (const std::string& given : options.paths) {
        std::string relative;
        if (isAbsolutePath(given.c_str()) || !relativeName(given, BACKSLASH_SEPARATES, &relative)) {
            complain(&g, given, "lies outside the folder that names are relative to");
            continue;
        }
        // DIR itself is the user's choice, a link or not.
        if (relative.empty()) {
            if (pathTargetKind(base.c_str()) == PATH_DIRECTORY) addFolder(&g, base, relative);
            else complain(&g, given, "names no file");
            continue;
        }
        if (excludedBy(options.excludes, relative)) continue;
        const std::string path = base + "/" + relative;
        const PathKind kind = kindToPack(&g, path, relative);
        if (kind == PATH_DIRECTORY) addFolder(&g, path, relative);
        else if (kind == PATH_FILE) addFile(&g, path, relative);
        else if (kind != PATH_LINK)
            complain(&g, given, kind == PATH_MISSING ? "no such file or folder"
                                                     : "neither a regular file nor a folder");
    }
    keepEachNameOnce(&g);
    inputs->files = std::move(g.files);
    inputs->linksPassedOver = g.linksPassedOver;
    return !g.failed;
}

bool entryNameOf(const std::string& given, std::string* bytes, std::string* reason) {
    const NameCharset local = {.backslashSeparates = BACKSLASH_SEPARATES,
                               .toCp932 = localToCp932,
                               .fromCp932 = cp932ToLocal,
                               .unpackable = unpackableNameReason};
    return entryNameIn(local, given, bytes, reason);
}

bool takeLists(const std::vector<std::string>& lists, std::vector<std::string>* paths) {
    for (const std::string& list : lists) {
        const bool standardInput = list == "-";
        const PathKind kind = standardInput ? PATH_FILE : pathTargetKind(list.c_str());
        std::string bytes;
        if (kind == PATH_MISSING || kind == PATH_DIRECTORY || !readWholeList(list.c_str(), &bytes)) {
            reportProblem(standardInput ? "standard input" : list,
                          kind == PATH_MISSING     ? "no such file, for --files-from"
                          : kind == PATH_DIRECTORY ? "a folder, not a list of PATHs"
                                                   : withSystemReason("cannot be read as a list of PATHs"));
            return false;
        }
        // A UTF-8 byte order mark, as Windows editors write, is no part of a path.
        size_t start = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
        for (size_t line = 1; start < bytes.size(); ++line) {
            size_t end = bytes.find('\n', start);
            if (end == std::string::npos) end = bytes.size();
            std::string path = bytes.substr(start, end - start);
            start = end + 1;
            if (!path.empty() && path.back() == '\r') path.pop_back();
            if (path.find('\0') != std::string::npos) {
                reportProblem(standardInput ? "standard input" : list,
                              "line " + std::to_string(line) + " holds a NUL byte");
                return false;
            }
            if (!path.empty()) paths->push_back(path);
        }
    }
    return true;
}
