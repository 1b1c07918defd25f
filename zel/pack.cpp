// zel create and zel update: archives written whole through a temporary file
// beside them, deterministic for the same inputs.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/entry_names.h"
#include "platform/codepage.h"
#include "platform/names.h"
#include "platform/interrupts.h"
#include "platform/paths.h"
#include "platform/temp_name.h"
#include "zel/files.h"
#include "inflate/inflate.h"
#include "archive/arena_budget.h"
#include "zel/zel.h"

namespace {

// unzel's decoder keeps a 1,024-byte window: 2^10.
constexpr int DEFLATE_WINDOW_BITS = 10;
constexpr int DEFLATE_MEMORY_LEVEL = 8;
constexpr uint32_t COPY_CHUNK = 1u << 20;

// A file to pack and the entry name it gets.
struct PackFile {
    std::string path;  // where it is read from
    std::string shown; // the name relative to DIR, as the user wrote it
    std::string name;  // code page 932 bytes, '\\' separators, 1 to 16 bytes
};

// One record of the archive being written: a new payload in memory, or a
// range of the old archive copied as it is.
struct OutRecord {
    DirectoryRecord record;  // offset is set when the layout is known
    Bytes payload;
    bool fromOld;
    uint32_t oldOffset;
};

// The path as an entry name relative to DIR: '/' separators, no "." or
// empty components; false for a ".." component.
bool relativeName(const std::string& path, std::string* out) {
    out->clear();
    size_t i = 0;
    while (i <= path.size()) {
        size_t end = path.find_first_of(BACKSLASH_SEPARATES ? "/\\" : "/", i);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(i, end - i);
        if (part == "..") return false;
        if (!part.empty() && part != ".") *out += (out->empty() ? "" : "/") + part;
        i = end + 1;
    }
    return true;
}

struct Gathering {
    const PackOptions* options;
    std::vector<PackFile> files;
    bool failed;
};

void complain(Gathering* g, const std::string& shown, const char* reason) {
    std::fprintf(stderr, "zel: %s: %s\n", shown.c_str(), reason);
    g->failed = true;
}

void addFile(Gathering* g, const std::string& path, const std::string& relative) {
    if (!BACKSLASH_SEPARATES && relative.find('\\') != std::string::npos)
        return complain(g, relative, "a backslash separates the parts of an entry name");
    std::string name = relative;
    std::replace(name.begin(), name.end(), '/', '\\');
    std::string bytes;
    if (!localToCp932(name, &bytes)) return complain(g, relative, "code page 932 cannot express this name");
    if (bytes.size() > NAME_SIZE)
        return complain(g, relative, ("its name takes " + std::to_string(bytes.size()) +
                                      " bytes in code page 932; an entry name holds at most 16")
                                         .c_str());
    for (const PackFile& f : g->files)
        if (f.name == bytes) return;  // given twice: packed once
    if (entryNameIsRefused(bytes.c_str(), isCp932LeadByte, true))
        std::fprintf(stderr, "zel: warning: unzel on Windows refuses the name %s\n", relative.c_str());
    g->files.push_back(PackFile{path, relative, bytes});
}

bool isRegularFile(const std::string& path) {
    FileHandle* f = openRegularFile(path.c_str());
    if (f == nullptr) return false;
    closeFile(f);
    return true;
}

// Adds every file below the folder, in byte order of names.
void addFolder(Gathering* g, const std::string& path, const std::string& relative) {
    std::vector<std::string> names;
    if (!listNames(path, &names)) return complain(g, relative, "cannot read the folder");
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const std::string childPath = path + "/" + n;
        const std::string childName = relative.empty() ? n : relative + "/" + n;
        const PathKind kind = pathKind(childPath.c_str());
        if (kind == PATH_DIRECTORY) addFolder(g, childPath, childName);
        else if (kind == PATH_FILE || (kind == PATH_LINK && isRegularFile(childPath)))
            addFile(g, childPath, childName);
        else
            std::fprintf(stderr, "zel: %s: skipped, neither a regular file nor a folder\n",
                         childName.c_str());
    }
}

// The files that the PATH arguments name. False (after a message for each)
// when any cannot be packed: nothing is written then.
bool gatherFiles(const PackOptions& options, std::vector<PackFile>* files) {
    Gathering g{&options, {}, false};
    for (const std::string& given : options.paths) {
        std::string relative;
        if (isAbsolutePath(given.c_str()) || !relativeName(given, &relative)) {
            complain(&g, given, "lies outside the folder that names are relative to");
            continue;
        }
        const std::string base = options.baseDir.empty() ? "." : options.baseDir;
        const std::string path = relative.empty() ? base : base + "/" + relative;
        const PathKind kind = pathKind(path.c_str());
        if (kind == PATH_DIRECTORY ||
            (kind == PATH_LINK && pathTargetKind(path.c_str()) == PATH_DIRECTORY))
            addFolder(&g, path, relative);
        else if (relative.empty())
            complain(&g, given, "names no file");
        else if (kind == PATH_FILE || (kind == PATH_LINK && isRegularFile(path)))
            addFile(&g, path, relative);
        else
            complain(&g, given, kind == PATH_MISSING ? "no such file or folder"
                                                     : "neither a regular file nor a folder");
    }
    *files = std::move(g.files);
    return !g.failed;
}

bool readWholeFile(const std::string& path, Bytes* out, std::string* error) {
    FileHandle* f = openRegularFile(path.c_str());
    if (f == nullptr) {
        *error = "cannot be opened as a regular file";
        return false;
    }
    const uint64_t size = fileSize(f);
    bool done = false;
    if (size > UINT32_MAX) *error = "over 4 GiB - 1 bytes, more than an entry holds";
    else if (!resizeBytes(out, size_t(size))) *error = "no memory for its bytes";
    else if (!readExactly(f, 0, out->data(), uint32_t(size))) *error = "cannot be read";
    else done = true;
    closeFile(f);
    return done;
}

// The zlib stream of data at windowBits 10; false when zlib fails.
bool deflateBytes(const Bytes& data, int level, Bytes* stream) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, DEFLATE_WINDOW_BITS, DEFLATE_MEMORY_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    bool done = resizeBytes(stream, deflateBound(&z, uLong(data.size())));
    if (done) {
        z.next_in = const_cast<Bytef*>(data.data());
        z.avail_in = uInt(data.size());
        z.next_out = stream->data();
        z.avail_out = uInt(stream->size());
        done = deflate(&z, Z_FINISH) == Z_STREAM_END;
        stream->resize(z.total_out);
    }
    deflateEnd(&z);
    return done;
}

// The record for a file: compressed when that makes it smaller, stored
// otherwise. prefix is the 36-byte prefix a compressed payload starts with.
bool packFile(const PackFile& file, int32_t level, const uint8_t* prefix, OutRecord* out) {
    Bytes data;
    std::string error;
    if (!readWholeFile(file.path, &data, &error)) {
        std::fprintf(stderr, "zel: %s: %s\n", file.shown.c_str(), error.c_str());
        return false;
    }
    *out = OutRecord{};
    std::memcpy(out->record.name, file.name.data(), file.name.size());
    Bytes stream;
    if (level > 0 && !data.empty() && deflateBytes(data, level, &stream) &&
        PAYLOAD_PREFIX_SIZE + stream.size() < data.size()) {
        out->payload.assign(prefix, prefix + PAYLOAD_PREFIX_SIZE);
        out->payload.insert(out->payload.end(), stream.begin(), stream.end());
        out->record.unpackedSize = uint32_t(data.size());
    } else {
        out->payload = std::move(data);
    }
    out->record.storedSize = uint32_t(out->payload.size());
    return true;
}

// Places the payloads behind the directory, in record order, and gives the
// archive's size. False when the archive would pass the 32-bit offsets.
bool layOut(std::vector<OutRecord>* records, uint64_t* archiveSize) {
    uint64_t place = ARCHIVE_HEADER_SIZE + uint64_t(RECORD_SIZE) * records->size();
    for (OutRecord& r : *records) {
        if (place + r.record.storedSize > UINT32_MAX) return false;
        r.record.offset = uint32_t(place);
        place += r.record.storedSize;
    }
    *archiveSize = place;
    return records->size() <= uint64_t(INT32_MAX);
}

void warnAboutUnzel(const std::vector<OutRecord>& records, uint64_t archiveSize) {
    const uint64_t count = records.size();
    if (!unzelOpens(count)) {
        std::fprintf(stderr,
                     "zel: warning: unzel cannot open an archive of %llu records: its arena holds "
                     "a directory of at most %u\n",
                     (unsigned long long)count, unsigned(UNZEL_RECORD_LIMIT));
        return;
    }
    const uint64_t room = unzelEntryRunUnits(count) * ARENA_UNIT;
    for (const OutRecord& r : records) {
        const DirectoryRecord& d = r.record;
        if (unzelExtracts(count, d.unpackedSize, d.storedSize, d.offset, archiveSize)) continue;
        std::fprintf(stderr,
                     "zel: warning: unzel cannot extract %s: its blocks take %llu bytes (%u "
                     "unpacked, %u stored) of the %llu bytes that its arena leaves beside %llu "
                     "records\n",
                     displayName(recordNameBytes(d)).c_str(),
                     (unsigned long long)(unzelEntryUnits(d.unpackedSize, d.storedSize, d.offset,
                                                          archiveSize) *
                                          ARENA_UNIT),
                     unsigned(d.unpackedSize), unsigned(d.storedSize), (unsigned long long)room,
                     (unsigned long long)count);
    }
}

bool copyRange(FileHandle* from, uint64_t offset, uint32_t length, FileHandle* to) {
    Bytes chunk;
    if (!resizeBytes(&chunk, length < COPY_CHUNK ? length : COPY_CHUNK)) return false;
    for (uint32_t done = 0; done < length;) {
        const uint32_t piece = length - done < COPY_CHUNK ? length - done : COPY_CHUNK;
        if (!readExactly(from, offset + done, chunk.data(), piece) ||
            !writeAll(to, chunk.data(), piece))
            return false;
        done += piece;
    }
    return true;
}

bool writeRecords(FileHandle* out, const std::vector<OutRecord>& records, FileHandle* old) {
    ArchiveHeader header{};
    std::memcpy(header.signature, SIGNATURE, sizeof SIGNATURE);
    header.entryCount = uint32_t(records.size());
    if (!writeAll(out, reinterpret_cast<const uint8_t*>(&header), sizeof header)) return false;
    for (const OutRecord& r : records)
        if (!writeAll(out, reinterpret_cast<const uint8_t*>(&r.record), sizeof r.record))
            return false;
    Progress progress = startProgress(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const OutRecord& r = records[i];
        const bool written = r.fromOld ? copyRange(old, r.oldOffset, r.record.storedSize, out)
                                       : writeAll(out, r.payload.data(), r.payload.size());
        if (!written) return false;
        showProgress(&progress, i + 1);
    }
    endProgress(&progress);
    return true;
}

// Writes the archive through a temporary file beside path; the old one, if
// any, stays as it was until the new one is whole.
int writeArchive(const std::string& path, std::vector<OutRecord>* records, ZelArchive* old) {
    uint64_t archiveSize = 0;
    if (!layOut(records, &archiveSize)) {
        std::fprintf(stderr, "zel: %s: the archive would pass 4 GiB, beyond its 32-bit offsets\n",
                     path.c_str());
        return EXIT_ARCHIVE_OR_USAGE;
    }
    warnAboutUnzel(*records, archiveSize);
    std::string name;
    FolderHandle* folder = openFolderOf(path, &name);
    char temp[TEMP_NAME_LENGTH + 1];
    FileHandle* out =
        folder != nullptr ? createTemporaryIn(folder, name.c_str(), TEMP_NAME_LENGTH, temp) : nullptr;
    if (out == nullptr) {
        std::fprintf(stderr, "zel: %s: cannot create a file in its folder\n", path.c_str());
        closeFolder(folder);
        return EXIT_ARCHIVE_OR_USAGE;
    }
    const int32_t guard = guardFile(folder, temp);
    // The new archive reaches the disk before it takes the name, and the
    // name before the command says it is done: a crash leaves the old
    // archive or the new one, never a part.
    const bool written = writeRecords(out, *records, old != nullptr ? old->file : nullptr) &&
                         syncFile(out);
    const bool closed = closeFile(out);
    if (old != nullptr) closeZelArchive(old);
    const bool placed = written && closed && renameIn(folder, temp, name.c_str());
    if (!placed) removeIn(folder, temp);
    releaseGuard(guard);
    if (placed) syncFolder(folder);
    closeFolder(folder);
    if (placed) return EXIT_ALL_DONE;
    std::fprintf(stderr, "zel: %s: %s; nothing was changed\n", path.c_str(),
                 written && closed ? "cannot take the archive's name" : "cannot write the archive");
    return EXIT_ARCHIVE_OR_USAGE;
}

constexpr uint8_t ZERO_PREFIX[PAYLOAD_PREFIX_SIZE] = {};

}  // namespace

int runCreate(const PackOptions& options) {
    std::vector<PackFile> files;
    if (!gatherFiles(options, &files)) return EXIT_ARCHIVE_OR_USAGE;
    std::vector<OutRecord> records(files.size());
    Progress progress = startProgress(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (!packFile(files[i], options.level, ZERO_PREFIX, &records[i])) {
            endProgress(&progress);
            return EXIT_ARCHIVE_OR_USAGE;
        }
        showProgress(&progress, i + 1);
    }
    endProgress(&progress);
    return writeArchive(options.archive, &records, nullptr);
}

int runUpdate(const PackOptions& options) {
    ZelArchive old{};
    std::string error;
    if (!openZelArchive(options.archive, &old, &error)) {
        std::fprintf(stderr, "zel: %s: %s\n", options.archive.c_str(), error.c_str());
        return EXIT_ARCHIVE_OR_USAGE;
    }
    std::vector<PackFile> files;
    if (!gatherFiles(options, &files)) {
        closeZelArchive(&old);
        return EXIT_ARCHIVE_OR_USAGE;
    }
    std::vector<OutRecord> records;
    std::vector<bool> used(files.size(), false);
    int result = EXIT_ALL_DONE;
    for (const DirectoryRecord& r : old.records) {
        const std::string name = recordNameBytes(r);
        size_t f = 0;
        while (f < files.size() && files[f].name != name) ++f;
        OutRecord out{r, {}, true, r.offset};
        if (f < files.size()) {
            // A replaced compressed entry keeps its prefix.
            uint8_t prefix[PAYLOAD_PREFIX_SIZE] = {};
            if (r.unpackedSize != 0 && r.storedSize >= PAYLOAD_PREFIX_SIZE &&
                payloadInsideFile(old, r))
                readExactly(old.file, r.offset, prefix, PAYLOAD_PREFIX_SIZE);
            if (!packFile(files[f], options.level, prefix, &out)) result = EXIT_ARCHIVE_OR_USAGE;
            used[f] = true;
        } else if (!payloadInsideFile(old, r)) {
            std::fprintf(stderr, "zel: %s: its payload runs past the end of the archive\n",
                         displayName(name).c_str());
            result = EXIT_ARCHIVE_OR_USAGE;
        }
        records.push_back(std::move(out));
    }
    for (size_t f = 0; f < files.size() && result == EXIT_ALL_DONE; ++f) {
        if (used[f]) continue;
        OutRecord out{};
        if (!packFile(files[f], options.level, ZERO_PREFIX, &out)) result = EXIT_ARCHIVE_OR_USAGE;
        records.push_back(std::move(out));
    }
    if (result != EXIT_ALL_DONE) {
        closeZelArchive(&old);
        return result;
    }
    return writeArchive(options.archive, &records, &old);
}
