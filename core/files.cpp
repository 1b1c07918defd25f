// zel's files over the platform's files and folders services.
#include "core/files.h"

#include <new>
#include <stdexcept>

#include "platform/interrupts.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "core/progress_count.h"

namespace {

// listFolder's callback: context is the vector that listNames was given, and push_back makes a
// std::string of its own from name.
void collectName(void* context, const char* name) {
    static_cast<std::vector<std::string>*>(context)->push_back(name);
}

}  // namespace

// Turns the vector's exceptions into a result. After a failure the bytes and their number are as
// before; bytes added by growing are zero.
bool resizeBytes(Bytes* bytes, size_t size) {
    try {
        bytes->resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        // Thrown for a size above the vector's max_size, before any memory is asked for.
        return false;
    }
    return true;
}

// A length of 0 succeeds without a call to the platform; a short read counts as a failure.
bool readExactly(FileHandle* file, uint64_t offset, uint8_t* destination, uint32_t length) {
    return length == 0 || readAt(file, offset, destination, length) == length;
}

// Null means the end as well as a failure, so callers look at range->failed after their loop. A
// failure is lasting: later calls give null without reading again.
const uint8_t* nextPiece(RangeReader* range, uint32_t* length) {
    *length = 0;
    if (range->left == 0 || range->failed) return nullptr;
    // Compared in 64 bits before the cast, so that a range above 4 GB is not cut short. With 600
    // KB left and a capacity of 256 KB the pieces are 256, 256 and 88 KB.
    const uint32_t size = range->left < range->capacity ? uint32_t(range->left) : range->capacity;
    if (!readExactly(range->file, range->offset, range->buffer, size)) {
        range->failed = true;
        return nullptr;
    }
    // The range moves on only after a whole piece was read; after a failure offset still points at
    // the piece that could not be had.
    range->offset += size;
    range->left -= size;
    *length = size;
    countRead(size);
    return range->buffer;
}

CopyOutcome copyRange(FileHandle* from, uint64_t offset, uint64_t length, FileHandle* to,
                      uint64_t toOffset, uint8_t* buffer) {
    // The system copies what it can; the rest, and every byte when it cannot
    // or when nothing is written, goes through the buffer.
    const uint64_t copied = to != nullptr ? copyInSystem(from, offset, to, toOffset, length) : 0;
    // These bytes never pass through nextPiece, which counts the others, so each byte is counted
    // once.
    countRead(copied);
    offset += copied;
    toOffset += copied;
    // When the system copied everything, 0 is left, the loop below ends at its first call and the
    // outcome is COPY_DONE.
    length -= copied;
    RangeReader range{.file = from,
                      .offset = offset,
                      .left = length,
                      .buffer = buffer,
                      .capacity = FILE_PIECE_SIZE,
                      .failed = false};
    uint32_t size = 0;
    while (const uint8_t* piece = nextPiece(&range, &size)) {
        // What was written so far stays in the file; dropping it is up to the caller.
        if (to != nullptr && !writeAt(to, toOffset, piece, size)) return COPY_WRITE_FAILED;
        toOffset += size;
    }
    return range.failed ? COPY_READ_FAILED : COPY_DONE;
}

// The Replacement keeps the pointers folder and name, not copies, so both must live until
// finishReplacement.
bool startReplacement(FolderHandle* folder, const char* name, Replacement* replacement) {
    *replacement =
        Replacement{.folder = folder, .name = name, .temp = {}, .direct = false, .file = nullptr, .guard = -1};
    // The file's creation and its guard belong together: an interrupt between the two would leave
    // a file that no guard knows.
    beginCreating();
    replacement->file = createTemporaryIn(folder, name, TEMP_NAME_LENGTH, replacement->temp);
    // The guard covers the temporary name, never name itself, where an older file may still be.
    if (replacement->file != nullptr) replacement->guard = guardFile(folder, replacement->temp);
    endCreating();
    return replacement->file != nullptr;
}

bool startNewFile(FolderHandle* folder, const char* name, Replacement* replacement) {
    bool nameTaken = false;
    *replacement =
        Replacement{.folder = folder, .name = name, .temp = {}, .direct = true, .file = nullptr, .guard = -1};
    beginCreating();
    replacement->file = createFileIn(folder, name, &nameTaken);
    // Guarded only once this call has created it, so an interrupt cannot remove a file that held
    // the name before.
    if (replacement->file != nullptr) replacement->guard = guardFile(folder, name);
    endCreating();
    return replacement->file != nullptr;
}

bool startScratch(FolderHandle* folder, const char* name, Replacement* scratch) {
    *scratch =
        Replacement{.folder = folder, .name = name, .temp = {}, .direct = false, .file = nullptr, .guard = -1};
    beginCreating();
    scratch->file = createTemporaryIn(folder, name, TEMP_NAME_LENGTH, scratch->temp, true);
    if (scratch->file != nullptr) scratch->guard = guardFile(folder, scratch->temp);
    endCreating();
    return scratch->file != nullptr;
}

ReplaceOutcome finishReplacement(Replacement* replacement, bool keep, bool durable) {
    // Flushing needs the open handle, so it comes before closing. A file to be dropped, or one not
    // durable, skips it and counts as synced.
    const bool synced = !keep || !durable || syncFile(replacement->file);
    // Closed even when the flush failed. A failed close also makes the write a failure, as a late
    // write error may show only here.
    const bool closed = closeFile(replacement->file);
    replacement->file = nullptr;
    ReplaceOutcome outcome = REPLACE_DROPPED;
    if (keep) outcome = synced && closed ? REPLACE_DONE : REPLACE_WRITE_FAILED;
    const char* writing = replacement->direct ? replacement->name : replacement->temp;
    // A durable file is on the disk already: it is renamed over the name.
    // Any other is exchanged with the old file where the system can, so
    // that the file system writes it out in its own time.
    if (outcome == REPLACE_DONE && !replacement->direct &&
        !(durable ? renameIn(replacement->folder, replacement->temp, replacement->name)
                  : placeTemporaryIn(replacement->folder, replacement->temp, replacement->name)))
        outcome = REPLACE_NAME_FAILED;
    if (outcome != REPLACE_DONE) {
        // The failure's reason outlasts the removal.
        const int32_t reason = lastSystemError();
        // For a direct file this is the name itself, which startNewFile created, so no older file
        // is lost.
        removeIn(replacement->folder, writing);
        keepSystemError(reason);
    }
    // Released only now that the file has its name or is removed; earlier, an interrupt could
    // leave the temporary file behind.
    releaseGuard(replacement->guard);
    replacement->guard = -1;
    if (outcome == REPLACE_DONE && durable) syncFolder(replacement->folder);
    return outcome;
}

bool listNames(const std::string& path, std::vector<std::string>* names) {
    // An unopened folder leaves the list empty; one that fails midway may leave the names read so
    // far.
    names->clear();
    FolderHandle* folder = openFolder(path.c_str());
    if (folder == nullptr) return false;
    const bool listed = listFolder(folder, collectName, names);
    closeFolder(folder);
    return listed;
}

FolderHandle* openFolderOf(const std::string& path, std::string* name) {
    // The folder part keeps its separator: "a/b" splits at 2 into "a/" and "b", and "/b" opens
    // "/".
    const size_t folderPart = folderPartOf(path.c_str(), path.size());
    *name = path.substr(folderPart);
    if (name->empty()) {
        // No platform call failed here, so an older reason is cleared lest withSystemReason add it
        // to the message.
        keepSystemError(0);
        return nullptr;
    }
    const std::string folder = folderPart == 0 ? "." : path.substr(0, folderPart);
    return openFolder(folder.c_str());
}
