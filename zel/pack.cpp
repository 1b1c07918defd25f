// zel create and zel update: archives written through a temporary file in
// the archive's folder, deterministic for the same inputs. The entries are
// packed one at a time straight into the temporary file behind the room that
// the directory will take, and the directory is written last, so that memory
// holds one entry's buffers and the records, never the payloads.
#include <zlib.h>

#include <cstring>
#include <map>
#include <string>

#include "archive/arena_budget.h"
#include "archive/format.h"
#include "inflate/inflate.h"
#include "platform/access.h"
#include "platform/identity.h"
#include "platform/links.h"
#include "zel/archive_file.h"
#include "zel/files.h"
#include "zel/inputs.h"
#include "zel/progress.h"
#include "zel/report.h"
#include "zel/zel.h"

namespace {

// unzel's decoder keeps a 1,024-byte window: 2^10.
constexpr int DEFLATE_WINDOW_BITS = 10;
constexpr int DEFLATE_MEMORY_LEVEL = 8;
// zlib's output is written out a buffer of this size at a time.
constexpr uint32_t PACKED_PIECE_SIZE = 256 * 1024;

constexpr uint8_t ZERO_PREFIX[PAYLOAD_PREFIX_SIZE] = {};

// The archive being written: where the next payload goes, the records so
// far, and the buffers and the zlib stream that every entry reuses.
struct ArchiveWriter {
    const std::string* path;  // as the user named it, for messages
    FileHandle* out;
    uint64_t end;
    std::vector<DirectoryRecord> records;
    int32_t level;
    Bytes piece;   // input bytes, FILE_PIECE_SIZE
    Bytes packed;  // zlib's output, PACKED_PIECE_SIZE
    z_stream z;
    bool zlibReady;
};

// Makes room for count records: the payloads start behind the directory.
bool startWriter(ArchiveWriter* w, uint64_t count) {
    w->end = ARCHIVE_HEADER_SIZE + uint64_t(RECORD_SIZE) * count;
    if (count > uint64_t(INT32_MAX)) {
        reportProblem(*w->path, "more records than an archive holds");
        return false;
    }
    if (!resizeBytes(&w->piece, FILE_PIECE_SIZE) || !resizeBytes(&w->packed, PACKED_PIECE_SIZE)) {
        reportProblem(*w->path, "no memory for packing");
        return false;
    }
    w->records.reserve(size_t(count));
    return true;
}

void endWriter(ArchiveWriter* w) {
    if (w->zlibReady) deflateEnd(&w->z);
    w->zlibReady = false;
}

enum DeflateOutcome : int32_t {
    DEFLATE_SMALLER,      // the stream is written and smaller than the bytes
    DEFLATE_NOT_SMALLER,  // stopped: the entry is stored instead
    DEFLATE_READ_FAILED,
    DEFLATE_WRITE_FAILED,
};

// Compresses the size bytes of file into the archive at offset, a piece at
// a time; stops as soon as the stream would not make the entry smaller, so
// that every byte it wrote lies inside the room the stored bytes take.
DeflateOutcome deflateInto(ArchiveWriter* w, FileHandle* file, uint64_t size, uint64_t offset,
                           uint64_t* streamSize) {
    z_stream& z = w->z;
    const bool ready = w->zlibReady ? deflateReset(&z) == Z_OK
                                    : deflateInit2(&z, w->level, Z_DEFLATED, DEFLATE_WINDOW_BITS,
                                                   DEFLATE_MEMORY_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK;
    w->zlibReady = w->zlibReady || ready;
    if (!ready) return DEFLATE_NOT_SMALLER;
    RangeReader input{file, 0, size, w->piece.data(), FILE_PIECE_SIZE, false};
    uint64_t produced = 0;
    int flush = Z_NO_FLUSH;
    for (;;) {
        if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
            uint32_t length = 0;
            z.next_in = const_cast<Bytef*>(nextPiece(&input, &length));
            z.avail_in = length;
            if (input.failed) return DEFLATE_READ_FAILED;
            if (input.left == 0) flush = Z_FINISH;
        }
        z.next_out = w->packed.data();
        z.avail_out = PACKED_PIECE_SIZE;
        const int status = deflate(&z, flush);
        if (status == Z_STREAM_ERROR) return DEFLATE_NOT_SMALLER;
        const uint32_t length = PACKED_PIECE_SIZE - z.avail_out;
        if (PAYLOAD_PREFIX_SIZE + produced + length >= size) return DEFLATE_NOT_SMALLER;
        if (!writeAt(w->out, offset + produced, w->packed.data(), length)) return DEFLATE_WRITE_FAILED;
        produced += length;
        if (status == Z_STREAM_END) {
            *streamSize = produced;
            return DEFLATE_SMALLER;
        }
    }
}

// Places a payload of storedSize bytes at the end, or says why the archive
// cannot hold it.
bool placeRecord(ArchiveWriter* w, DirectoryRecord record) {
    if (w->end + record.storedSize > UINT32_MAX) {
        reportProblem(*w->path, "the archive would pass 4 GiB, beyond its 32-bit offsets");
        return false;
    }
    record.offset = uint32_t(w->end);
    w->end += record.storedSize;
    w->records.push_back(record);
    return true;
}

// Packs a file as the next record: compressed when that makes it smaller,
// stored otherwise. prefix is the 36-byte prefix a compressed payload starts
// with.
bool packFile(ArchiveWriter* w, const PackInput& input, const uint8_t* prefix) {
    FileHandle* file = openRegularFile(input.path.c_str());
    if (file == nullptr) {
        reportProblem(input.shown, "cannot be opened as a regular file");
        return false;
    }
    const uint64_t size = fileSize(file);
    if (size > UINT32_MAX) {
        closeFile(file);
        reportProblem(input.shown, "over 4 GiB - 1 bytes, more than an entry holds");
        return false;
    }
    DirectoryRecord record{};
    std::memcpy(record.name, input.name.data(), input.name.size());
    uint64_t streamSize = 0;
    DeflateOutcome outcome = DEFLATE_NOT_SMALLER;
    if (w->level > 0 && size > 0)
        outcome = deflateInto(w, file, size, w->end + PAYLOAD_PREFIX_SIZE, &streamSize);
    CopyOutcome copied = COPY_DONE;
    if (outcome == DEFLATE_SMALLER) {
        record.unpackedSize = uint32_t(size);
        record.storedSize = uint32_t(PAYLOAD_PREFIX_SIZE + streamSize);
        if (!writeAt(w->out, w->end, prefix, PAYLOAD_PREFIX_SIZE)) outcome = DEFLATE_WRITE_FAILED;
    } else if (outcome == DEFLATE_NOT_SMALLER) {
        record.storedSize = uint32_t(size);
        copied = copyRange(file, 0, size, w->out, w->end, w->piece.data());
    }
    closeFile(file);
    if (outcome == DEFLATE_READ_FAILED || copied == COPY_READ_FAILED) {
        reportProblem(input.shown, "cannot be read");
        return false;
    }
    if (outcome == DEFLATE_WRITE_FAILED || copied == COPY_WRITE_FAILED) {
        reportProblem(*w->path, "cannot write the archive; nothing was changed");
        return false;
    }
    return placeRecord(w, record);
}

// Copies a record of the old archive as it is.
bool copyRecord(ArchiveWriter* w, const ZelArchive& old, const DirectoryRecord& record) {
    switch (copyRange(old.file, record.offset, record.storedSize, w->out, w->end, w->piece.data())) {
    case COPY_DONE: return placeRecord(w, record);
    case COPY_READ_FAILED: reportProblem(old.path, "cannot be read"); return false;
    default: reportProblem(*w->path, "cannot write the archive; nothing was changed"); return false;
    }
}

// The header and the directory, into the room left for them.
bool writeDirectory(ArchiveWriter* w) {
    ArchiveHeader header{};
    std::memcpy(header.signature, SIGNATURE, sizeof SIGNATURE);
    header.entryCount = uint32_t(w->records.size());
    const bool written =
        writeAt(w->out, 0, reinterpret_cast<const uint8_t*>(&header), sizeof header) &&
        writeAt(w->out, ARCHIVE_HEADER_SIZE, reinterpret_cast<const uint8_t*>(w->records.data()),
                w->records.size() * sizeof(DirectoryRecord));
    if (!written) reportProblem(*w->path, "cannot write the archive; nothing was changed");
    return written;
}

void warnAboutUnzel(const std::vector<DirectoryRecord>& records, uint64_t archiveSize) {
    const uint64_t count = records.size();
    if (!unzelOpens(count)) {
        reportWarning("unzel cannot open an archive of " + std::to_string(count) +
                      " records: its arena holds a directory of at most " +
                      std::to_string(UNZEL_RECORD_LIMIT));
        return;
    }
    const uint64_t room = unzelEntryRunUnits(count) * ARENA_UNIT;
    for (const DirectoryRecord& d : records) {
        if (unzelExtracts(count, d.unpackedSize, d.storedSize, d.offset, archiveSize)) continue;
        const uint64_t taken =
            unzelEntryUnits(d.unpackedSize, d.storedSize, d.offset, archiveSize) * ARENA_UNIT;
        reportWarning("unzel cannot extract " + shownName(recordNameBytes(d)) + ": its blocks take " +
                      std::to_string(taken) + " bytes (" + std::to_string(d.unpackedSize) +
                      " unpacked, " + std::to_string(d.storedSize) + " stored) of the " +
                      std::to_string(room) + " bytes that its arena leaves beside " +
                      std::to_string(count) + " records");
    }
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

// The prefix of the old record that a new payload replaces: a compressed
// entry keeps its own.
void oldPrefix(const ZelArchive& old, const DirectoryRecord& record, uint8_t* prefix) {
    std::memset(prefix, 0, PAYLOAD_PREFIX_SIZE);
    if (record.unpackedSize != 0 && record.storedSize >= PAYLOAD_PREFIX_SIZE &&
        payloadInsideFile(old, record))
        readExactly(old.file, record.offset, prefix, PAYLOAD_PREFIX_SIZE);
}

// Every record of the new archive, in order: the old ones copied or
// replaced, then the new inputs.
bool packRecords(ArchiveWriter* w, const ZelArchive* old, const Inputs& inputs) {
    UpdatePlan plan;
    if (old == nullptr) {
        for (const PackInput& input : inputs.files) plan.appended.push_back(&input);
    } else if (!planUpdate(*old, inputs, &plan)) {
        return false;
    }
    const uint64_t count = plan.replacing.size() + plan.appended.size();
    if (!startWriter(w, count)) return false;
    // Progress in the bytes read: each file's, or each copied payload's.
    uint64_t total = 0;
    for (size_t i = 0; i < plan.replacing.size(); ++i)
        total += plan.replacing[i] != nullptr ? plan.replacing[i]->size : old->records[i].storedSize;
    for (const PackInput* input : plan.appended) total += input->size;
    startProgress(total);
    bool sound = true;
    for (size_t i = 0; sound && i < plan.replacing.size(); ++i) {
        const DirectoryRecord& record = old->records[i];
        if (plan.replacing[i] == nullptr) {
            progressStep(record.storedSize);
            sound = copyRecord(w, *old, record);
        } else {
            uint8_t prefix[PAYLOAD_PREFIX_SIZE];
            oldPrefix(*old, record, prefix);
            progressStep(plan.replacing[i]->size);
            sound = packFile(w, *plan.replacing[i], prefix);
        }
    }
    for (size_t i = 0; sound && i < plan.appended.size(); ++i) {
        progressStep(plan.appended[i]->size);
        sound = packFile(w, *plan.appended[i], ZERO_PREFIX);
    }
    endProgress();
    return sound && writeDirectory(w);
}

// Writes the archive at options.archive, or where the links at that name
// lead, through a temporary file beside it; whatever held the name stays as
// it was until the new archive is whole and on disk. old is the archive
// that update replaces (null for create); excluded are files never packed.
int writeArchive(const PackOptions& options, ZelArchive* old, std::vector<FileIdentity> excluded) {
    const std::string& path = options.archive;
    std::string destination;
    if (!linkDestination(path, &destination)) {
        if (old != nullptr) closeZelArchive(old);
        reportProblem(path, "its symbolic links lead round in a circle");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    std::string name;
    FolderHandle* folder = openFolderOf(destination, &name);
    Replacement replacement;
    if (folder == nullptr || !startReplacement(folder, name.c_str(), false, &replacement)) {
        closeFolder(folder);
        if (old != nullptr) closeZelArchive(old);
        reportProblem(path, "cannot create a file in its folder");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    // The temporary file may lie in the tree being packed.
    FileIdentity temporary{};
    if (identityOfFile(replacement.file, &temporary)) excluded.push_back(temporary);

    Inputs inputs{};
    ArchiveWriter writer{&path, replacement.file, 0, {}, options.level, {}, {}, {}, false};
    const bool packed =
        gatherInputs(options, excluded, &inputs) && packRecords(&writer, old, inputs);
    endWriter(&writer);
    if (packed) warnAboutUnzel(writer.records, writer.end);
    // The new archive gets the old one's access before it takes the name.
    if (packed && old != nullptr) copyAccess(old->file, replacement.file);
    if (old != nullptr) closeZelArchive(old);
    // The new archive reaches the disk before it takes the name, and the
    // name before the command says it is done: a crash leaves the old
    // archive or the new one, never a part.
    const ReplaceOutcome outcome = finishReplacement(&replacement, packed, true);
    closeFolder(folder);
    if (outcome == REPLACE_DONE)
        return inputs.linksPassedOver ? EXIT_RECORDS_FAILED : EXIT_ALL_DONE;
    if (outcome == REPLACE_WRITE_FAILED)
        reportProblem(path, "cannot write the archive; nothing was changed");
    if (outcome == REPLACE_NAME_FAILED)
        reportProblem(path, "cannot take the archive's name; nothing was changed");
    return EXIT_ARCHIVE_OR_USAGE;
}

}  // namespace

int runCreate(const PackOptions& options) {
    std::vector<FileIdentity> excluded;
    const char* path = options.archive.c_str();
    if (pathTargetKind(path) == PATH_DIRECTORY) {
        reportProblem(options.archive, "is a folder");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    // An archive is replaced; any other file only when -f says so.
    if (pathKind(path) != PATH_MISSING) {
        FileHandle* existing = openRegularFile(path);
        FileIdentity identity{};
        if (identityOfFile(existing, &identity)) excluded.push_back(identity);
        const bool archive = existing != nullptr && startsWithSignature(existing);
        if (existing != nullptr) closeFile(existing);
        if (!archive && !options.force) {
            reportProblem(options.archive,
                          "exists and is no zel archive (it does not begin with KZRA); -f replaces it");
            return EXIT_ARCHIVE_OR_USAGE;
        }
    }
    return writeArchive(options, nullptr, excluded);
}

int runUpdate(const PackOptions& options) {
    ZelArchive old{};
    if (!openArchiveOrReport(options.archive, &old)) return EXIT_ARCHIVE_OR_USAGE;
    std::vector<FileIdentity> excluded;
    FileIdentity identity{};
    if (identityOfFile(old.file, &identity)) excluded.push_back(identity);
    return writeArchive(options, &old, excluded);
}
