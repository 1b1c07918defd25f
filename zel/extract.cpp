// zel extract: the archive's bytes into a folder of the user's choice, with
// unzel's refusal rules and its safe writes.
#include <cstdio>
#include <set>
#include <string>

#include "archive/entry_names.h"
#include "platform/codepage.h"
#include "platform/names.h"
#include "platform/native_files.h"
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
        if (isCp932LeadByte(b) && i + 1 < name.size()) {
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
    const size_t slash = path.find_last_of(SYSTEM_RESERVES_DEVICE_NAMES ? "/\\" : "/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// Creates the folder and its parents; true when it is a folder afterwards.
// The output folder itself may be a link: that is the user's choice.
bool makeOutputFolder(const std::string& path) {
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/' || (SYSTEM_RESERVES_DEVICE_NAMES && path[i] == '\\'))
            nativeMakeDirectory(path.substr(0, i));
    nativeMakeDirectory(path);
    const PathKind kind = nativePathKind(path);
    std::vector<std::string> names;
    return kind == PATH_DIRECTORY || (kind == PATH_LINK && nativeListDirectory(path, &names));
}

// The temporary file that an entry's bytes go to.
struct FileSink {
    FileHandle* file;
    bool failed;
};

bool writePiece(void* context, const uint8_t* bytes, uint32_t length) {
    FileSink* sink = static_cast<FileSink*>(context);
    sink->failed = !writeAll(sink->file, bytes, length);
    return !sink->failed;
}

// Writes the entry's bytes, as they are read, to a temporary file beside
// path, which takes the name once they have proven true. On a failure the
// temporary file is gone and path is untouched.
bool writeEntry(const std::string& path, const ZelArchive& archive, const DirectoryRecord& record,
                EntryBuffers* buffers, std::string* error) {
    std::string tempPath;
    FileHandle* out = nativeCreateTemporaryFile(path, &tempPath);
    if (out == nullptr) {
        *error = "cannot create a file in its folder";
        return false;
    }
    FileSink sink{out, false};
    const PayloadReport report =
        readEntry(archive, record, buffers, EntrySink{writePiece, &sink}, false);
    const bool closed = closeFile(out);
    if (report.fault == FAULT_NONE && closed && nativeReplaceFile(tempPath, path)) return true;
    nativeRemoveFile(tempPath);
    if (sink.failed || (report.fault == FAULT_NONE && !closed)) *error = "cannot write the file";
    else if (report.fault != FAULT_NONE) *error = report.detail;
    else *error = "cannot replace the file of that name";
    return false;
}

struct ExtractRun {
    const ExtractOptions* options;
    ZelArchive* archive;
    std::set<std::string> written;  // output paths of this run
    EntryBuffers buffers;
};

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
    std::string path = run->options->outputDir;
    const std::vector<std::string> parts = componentsOf(name);
    for (size_t i = 0; i < parts.size(); ++i) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(parts[i].data());
        std::string local;
        const bool converted = run->options->rawNames ? rawToLocal(bytes, parts[i].size(), &local)
                                                      : cp932ToLocal(bytes, parts[i].size(), &local);
        // The shared file layer takes a backslash outside a double-byte
        // character of the locale for a separator: a raw name's trail byte
        // 0x5C would split it.
        if (!converted || local.find('/') != std::string::npos || local == "." || local == ".." ||
            folderPartLength(local.c_str(), isAnsiLeadByte) != 0) {
            *error = "the name cannot be written in this system's charset (--raw-names keeps "
                     "its bytes)";
            return false;
        }
        path += "/" + local;
        if (i + 1 == parts.size()) break;
        // Sub-folders are made inside the output folder only, never through
        // a link.
        const PathKind kind = nativePathKind(path);
        if (kind == PATH_MISSING && nativeMakeDirectory(path)) continue;
        if (kind != PATH_DIRECTORY) {
            *error = "its sub-folder is a link or no folder";
            return false;
        }
    }
    if (run->written.count(path) != 0) {
        std::fprintf(stderr,
                     "zel: %s: a later record of this name is skipped; the first one's bytes "
                     "stay, as with unzel\n",
                     displayName(name).c_str());
        return true;
    }
    const PathKind existing = nativePathKind(path);
    if (run->options->keepExisting && existing != PATH_MISSING) {
        if (run->options->verbose) std::printf("kept %s\n", displayName(name).c_str());
        return true;
    }
    if (existing == PATH_DIRECTORY) {
        *error = "a folder of that name is in the way";
        return false;
    }
    // An entry that cannot be produced leaves any file of its name alone.
    if (!payloadInsideFile(*run->archive, record)) {
        *error = "its payload runs past the end of the archive";
        return false;
    }
    if (!writeEntry(path, *run->archive, record, &run->buffers, error)) return false;
    run->written.insert(path);
    if (run->options->verbose) std::printf("%s\n", displayName(name).c_str());
    return true;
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
    if (!makeOutputFolder(options.outputDir)) {
        std::fprintf(stderr, "zel: %s: cannot create the folder\n", options.outputDir.c_str());
        closeZelArchive(&archive);
        return EXIT_ARCHIVE_OR_USAGE;
    }

    ExtractRun run{&options, &archive, {}, {}};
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
    closeZelArchive(&archive);
    for (size_t p = 0; p < options.names.size(); ++p) {
        if (patternUsed[p]) continue;
        std::fprintf(stderr, "zel: %s: no such entry in the archive\n", options.names[p].c_str());
        ++failed;
    }
    return failed == 0 ? EXIT_ALL_DONE : EXIT_RECORDS_FAILED;
}
