// zel extract: the archive's bytes into a folder of the user's choice, with
// unzel's refusal rules and its safe writes: folders held open on the way,
// each file written beside its name and put in place only once its bytes
// have proven true, and no two records written into one file.
#include <map>
#include <string>

#include "archive/entry_names.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "zel/archive_file.h"
#include "zel/files.h"
#include "zel/payload.h"
#include "zel/progress.h"
#include "zel/report.h"
#include "zel/zel.h"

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

// Length in bytes of the UTF-8 (or single-byte) character at text[i].
size_t characterLength(const std::string& text, size_t i) {
    size_t n = 1;
    while (i + n < text.size() && (uint8_t(text[i + n]) & 0xC0) == 0x80) ++n;
    return n;
}

// '*' any run of characters, '?' one character; '/' and '\\' match each other.
bool matchesPattern(const std::string& pattern, size_t p, const std::string& text, size_t t) {
    while (p < pattern.size()) {
        const char c = pattern[p];
        if (c == '*') {
            for (size_t rest = t;; rest += characterLength(text, rest)) {
                if (matchesPattern(pattern, p + 1, text, rest)) return true;
                if (rest >= text.size()) return false;
            }
        }
        if (t >= text.size()) return false;
        if (c == '?') {
            t += characterLength(text, t);
            ++p;
            continue;
        }
        const bool bothSeparators = isSeparator(uint8_t(c)) && isSeparator(uint8_t(text[t]));
        if (c != text[t] && !bothSeparators) return false;
        ++p;
        ++t;
    }
    return t == text.size();
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of(BACKSLASH_SEPARATES ? "/\\" : "/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// Creates the folder and its parents; true when it is a folder afterwards.
// The output folder itself may be a link: that is the user's choice.
bool makeOutputFolder(const std::string& path) {
    for (size_t i = 1; i < path.size(); ++i)
        if (isSystemSeparator(path[i])) makeDirectory(path.substr(0, i).c_str());
    makeDirectory(path.c_str());
    return pathTargetKind(path.c_str()) == PATH_DIRECTORY;
}

// The file that an entry's bytes go to.
struct FileSink {
    FileHandle* file;
    bool failed;
};

bool writePiece(void* context, const uint8_t* bytes, uint32_t length) {
    FileSink* sink = static_cast<FileSink*>(context);
    sink->failed = !writeAll(sink->file, bytes, length);
    return !sink->failed;
}

// Writes the entry's bytes, as they are read, into the file name of folder:
// a new file when the name is free, else a temporary file beside it that
// takes the name once the bytes have proven true. On a failure the new or
// temporary file is gone and whatever was at the name is untouched.
bool writeEntry(FolderHandle* folder, const char* name, const ZelArchive& archive,
                const DirectoryRecord& record, EntryBuffers* buffers, std::string* error) {
    Replacement replacement;
    if (!startReplacement(folder, name, true, &replacement)) {
        *error = "cannot create a file in its folder";
        return false;
    }
    FileSink sink{replacement.file, false};
    const PayloadReport report =
        readEntry(archive, record, buffers, EntrySink{writePiece, &sink}, false);
    const bool sound = report.fault == FAULT_NONE;
    switch (finishReplacement(&replacement, sound, false)) {
    case REPLACE_DONE: return true;
    case REPLACE_WRITE_FAILED: *error = "cannot write the file"; return false;
    case REPLACE_NAME_FAILED: *error = "cannot replace the file of that name"; return false;
    default: *error = sink.failed ? "cannot write the file" : report.detail; return false;
    }
}

// Orders paths as the system tells file names apart, so that two paths of
// one file meet in one place.
bool systemNameBefore(const std::string& a, const std::string& b) {
    return compareSystemNames(a.c_str(), b.c_str()) < 0;
}
using WrittenFiles = std::map<std::string, std::string, bool (*)(const std::string&, const std::string&)>;

struct ExtractRun {
    const ExtractOptions* options;
    ZelArchive* archive;
    FolderHandle* output;
    // The files written in this run, by their path below the output folder,
    // with the components of the name of the record that wrote each.
    WrittenFiles written;
    EntryBuffers buffers;
};

// The name's components joined by '\\': the name as the record means it,
// whichever separators and how many of them it uses.
std::string joinedComponents(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : "\\") + part;
    return joined;
}

// A line of -v on standard output.
void printName(const char* what, const std::string& name) {
    printLine(what + shownName(name));
}

void closeAll(std::vector<FolderHandle*>* held) {
    for (FolderHandle* folder : *held) closeFolder(folder);
    held->clear();
}

// Extracts one record. False with the reason in *error.
bool extractRecord(ExtractRun* run, const DirectoryRecord& record, const std::string& name,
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
    const std::vector<std::string> parts = componentsOf(name);
    std::vector<std::string> locals;
    for (const std::string& part : parts) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(part.data());
        std::string local;
        const bool converted = run->options->rawNames ? rawToLocal(bytes, part.size(), &local)
                                                      : cp932ToLocal(bytes, part.size(), &local);
        // A converted component must stay one component.
        if (!converted || local.empty() || local.find('/') != std::string::npos ||
            (BACKSLASH_SEPARATES && local.find('\\') != std::string::npos) || local == "." ||
            local == "..") {
            *error = unwritableNameReason(part, run->options->rawNames);
            return false;
        }
        locals.push_back(local);
    }
    if (locals.empty()) {
        *error = "the record has an empty name";
        return false;
    }
    // Sub-folders are made inside the output folder only, and each is opened
    // from its parent, never through a link; they stay open, so that none can
    // be swapped for a link while the file is written.
    std::string path;
    std::vector<FolderHandle*> held;
    FolderHandle* folder = run->output;
    for (size_t i = 0; i + 1 < locals.size(); ++i) {
        path += locals[i] + "/";
        if (entryKindIn(folder, locals[i].c_str()) == ENTRY_MISSING)
            makeSubfolder(folder, locals[i].c_str());
        FolderHandle* sub = openSubfolder(folder, locals[i].c_str());
        if (sub == nullptr) {
            closeAll(&held);
            *error = "its sub-folder is a link or no folder";
            return false;
        }
        held.push_back(sub);
        folder = sub;
    }
    const char* last = locals.back().c_str();
    path += locals.back();
    const std::string meant = joinedComponents(parts);
    const auto earlier = run->written.find(path);
    bool done = false;
    if (earlier != run->written.end() && earlier->second == meant) {
        reportProblem(shownName(name), "a later record of this name is skipped; the first one's "
                                       "bytes stay, as with unzel");
        done = true;
    } else if (earlier != run->written.end()) {
        // Another name that the system takes for the same file: the case of
        // its letters, or another code of the same character.
        *error = "it names the file of the earlier record " + shownName(earlier->second) +
                 ", whose bytes stay";
    } else if (run->options->keepExisting && entryKindIn(folder, last) != ENTRY_MISSING) {
        if (run->options->verbose) printName("kept ", name);
        done = true;
    } else if (entryKindIn(folder, last) == ENTRY_FOLDER) {
        *error = "a folder of that name is in the way";
    } else if (!payloadInsideFile(*run->archive, record)) {
        // An entry that cannot be produced leaves any file of its name alone.
        *error = "its payload runs past the end of the archive";
    } else if (writeEntry(folder, last, *run->archive, record, &run->buffers, error)) {
        run->written.emplace(path, meant);
        if (run->options->verbose) printName("", name);
        done = true;
    }
    closeAll(&held);
    return done;
}

}  // namespace

int runExtract(const ExtractOptions& given) {
    ExtractOptions options = given;
    if (options.outputDir.empty()) options.outputDir = baseNameOf(options.archive);
    if (options.outputDir.empty()) {
        reportProblem(options.archive, "no base name to name the folder after; give -o DIR");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    ZelArchive archive{};
    if (!openArchiveOrReport(options.archive, &archive)) return EXIT_ARCHIVE_OR_USAGE;
    FolderHandle* output =
        makeOutputFolder(options.outputDir) ? openFolder(options.outputDir.c_str()) : nullptr;
    if (output == nullptr) {
        reportProblem(options.outputDir, "cannot create the folder");
        closeZelArchive(&archive);
        return EXIT_ARCHIVE_OR_USAGE;
    }
    ExtractRun run{&options, &archive, output, WrittenFiles(systemNameBefore), {}};
    std::vector<bool> patternUsed(options.names.size(), false);
    size_t failed = 0;
    uint64_t total = 0;
    for (const DirectoryRecord& record : archive.records) total += record.storedSize;
    startProgress(total);
    for (size_t i = 0; i < archive.records.size(); ++i) {
        const DirectoryRecord& record = archive.records[i];
        const std::string name = recordNameBytes(record);
        progressStep(record.storedSize);
        if (!options.names.empty()) {
            const std::string text =
                cp932ToDisplay(reinterpret_cast<const uint8_t*>(name.data()), name.size());
            bool selected = false;
            for (size_t p = 0; p < options.names.size(); ++p) {
                if (matchesPattern(options.names[p], 0, text, 0)) {
                    patternUsed[p] = true;
                    selected = true;
                }
            }
            if (!selected) continue;
        }
        std::string error;
        if (!extractRecord(&run, record, name, &error)) {
            reportProblem(shownName(name), error);
            ++failed;
        }
    }
    endProgress();
    closeFolder(output);
    closeZelArchive(&archive);
    for (size_t p = 0; p < options.names.size(); ++p) {
        if (patternUsed[p]) continue;
        reportProblem(options.names[p], "no such entry in the archive");
        ++failed;
    }
    return failed == 0 ? EXIT_ALL_DONE : EXIT_RECORDS_FAILED;
}
