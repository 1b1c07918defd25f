// zel extract: the archive's bytes into a folder of the user's choice, with
// unzel's refusal rules and its safe writes.
#include <cstdio>
#include <set>
#include <string>

#include "archive/entry_names.h"
#include "platform/codepage.h"
#include "platform/names.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/interrupts.h"
#include "platform/paths.h"
#include "platform/temp_name.h"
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
    bool nameTaken = entryKindIn(folder, name) != ENTRY_MISSING;
    FileHandle* out = nameTaken ? nullptr : createFileIn(folder, name, &nameTaken);
    char temp[TEMP_NAME_LENGTH + 1];
    const bool replacing = out == nullptr;
    if (replacing && nameTaken) out = createTemporaryIn(folder, name, TEMP_NAME_LENGTH, temp);
    if (out == nullptr) {
        *error = "cannot create a file in its folder";
        return false;
    }
    const char* writing = replacing ? temp : name;
    const int32_t guard = guardFile(folder, writing);
    FileSink sink{out, false};
    const PayloadReport report =
        readEntry(archive, record, buffers, EntrySink{writePiece, &sink}, false);
    const bool closed = closeFile(out);
    const bool sound = report.fault == FAULT_NONE && closed;
    const bool placed = sound && (!replacing || renameIn(folder, temp, name));
    if (!placed) removeIn(folder, writing);
    releaseGuard(guard);
    if (placed) return true;
    if (sink.failed || (report.fault == FAULT_NONE && !closed)) *error = "cannot write the file";
    else if (report.fault != FAULT_NONE) *error = report.detail;
    else *error = "cannot replace the file of that name";
    return false;
}

struct ExtractRun {
    const ExtractOptions* options;
    ZelArchive* archive;
    FolderHandle* output;
    std::set<std::string> written;  // output paths of this run
    EntryBuffers buffers;
};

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
            *error = "the name cannot be written in this system's charset (--raw-names keeps "
                     "its bytes)";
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
    std::string path = run->options->outputDir;
    std::vector<FolderHandle*> held;
    FolderHandle* folder = run->output;
    for (size_t i = 0; i + 1 < locals.size(); ++i) {
        path += "/" + locals[i];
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
    path += "/" + locals.back();
    bool done = false;
    if (run->written.count(path) != 0) {
        std::fprintf(stderr,
                     "zel: %s: a later record of this name is skipped; the first one's bytes "
                     "stay, as with unzel\n",
                     displayName(name).c_str());
        done = true;
    } else if (run->options->keepExisting && entryKindIn(folder, last) != ENTRY_MISSING) {
        if (run->options->verbose) std::printf("kept %s\n", displayName(name).c_str());
        done = true;
    } else if (entryKindIn(folder, last) == ENTRY_FOLDER) {
        *error = "a folder of that name is in the way";
    } else if (!payloadInsideFile(*run->archive, record)) {
        // An entry that cannot be produced leaves any file of its name alone.
        *error = "its payload runs past the end of the archive";
    } else if (writeEntry(folder, last, *run->archive, record, &run->buffers, error)) {
        run->written.insert(path);
        if (run->options->verbose) std::printf("%s\n", displayName(name).c_str());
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
        std::fprintf(stderr, "zel: %s: no base name to name the folder after; give -o DIR\n",
                     options.archive.c_str());
        return EXIT_ARCHIVE_OR_USAGE;
    }
    ZelArchive archive{};
    std::string error;
    if (!openZelArchive(options.archive, &archive, &error)) {
        std::fprintf(stderr, "zel: %s: %s\n", options.archive.c_str(), error.c_str());
        return EXIT_ARCHIVE_OR_USAGE;
    }
    FolderHandle* output =
        makeOutputFolder(options.outputDir) ? openFolder(options.outputDir.c_str()) : nullptr;
    if (output == nullptr) {
        std::fprintf(stderr, "zel: %s: cannot create the folder\n", options.outputDir.c_str());
        closeZelArchive(&archive);
        return EXIT_ARCHIVE_OR_USAGE;
    }
    ExtractRun run{&options, &archive, output, {}, {}};
    std::vector<bool> patternUsed(options.names.size(), false);
    size_t failed = 0;
    Progress progress = startProgress(archive.records.size());
    for (size_t i = 0; i < archive.records.size(); ++i) {
        const DirectoryRecord& record = archive.records[i];
        const std::string name = recordNameBytes(record);
        const std::string shown = displayName(name);
        if (!options.names.empty()) {
            bool selected = false;
            for (size_t p = 0; p < options.names.size(); ++p) {
                if (matchesPattern(options.names[p], 0, shown, 0)) {
                    patternUsed[p] = true;
                    selected = true;
                }
            }
            if (!selected) continue;
        }
        if (!extractRecord(&run, record, name, &error)) {
            endProgress(&progress);
            std::fprintf(stderr, "zel: %s: %s\n", shown.c_str(), error.c_str());
            ++failed;
        }
        showProgress(&progress, i + 1);
    }
    endProgress(&progress);
    closeFolder(output);
    closeZelArchive(&archive);
    for (size_t p = 0; p < options.names.size(); ++p) {
        if (patternUsed[p]) continue;
        std::fprintf(stderr, "zel: %s: no such entry in the archive\n", options.names[p].c_str());
        ++failed;
    }
    return failed == 0 ? EXIT_ALL_DONE : EXIT_RECORDS_FAILED;
}
