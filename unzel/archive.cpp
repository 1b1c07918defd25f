// unzel's archive: the signature, the directory loaded once into the arena,
// and each entry read into a new arena block, a loose file of its name first.
#include "unzel/archive.h"

#include <cstring>

#include "arena/arena.h"
#include "inflate/inflate.h"
#include "platform/files.h"
#include "unzel/paged_file.h"

char archivePath[PATH_BUFFER_SIZE];
ArchiveHeader archiveHeader;
DirectoryRecord* directory = nullptr;

namespace {

// The archive, open for the rest of the run once openArchive has succeeded,
// and its size as measured then.
FileHandle* archiveFile = nullptr;
uint32_t archiveSize = 0;

int failOpen() {
    archiveHeader.entryCount = 0;
    return 0;
}

// Clears the bytes behind each name's NUL in the loaded directory. They are
// never read as part of a name, and with them zero two names are equal
// exactly when their whole fields are.
void clearBehindNames(DirectoryRecord* records, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t length = recordNameLength(records[i]);
        std::memset(records[i].name + length, 0, NAME_SIZE - length);
    }
}

const DirectoryRecord* findRecord(const char* name) {
    const int32_t count = directoryCount();
    const size_t length = std::strlen(name);
    if (length > NAME_SIZE) return nullptr;
    // The name as a whole field: its bytes, zeros behind them.
    uint8_t field[NAME_SIZE] = {};
    std::memcpy(field, name, length);
    for (int32_t i = 0; i < count; ++i)
        if (std::memcmp(directory[i].name, field, NAME_SIZE) == 0) return &directory[i];
    return nullptr;
}

}  // namespace

int32_t directoryCount() {
    const int32_t count = int32_t(archiveHeader.entryCount);
    return count > 0 && directory != nullptr ? count : 0;
}

void recordName(const DirectoryRecord* record, char out[NAME_SIZE + 1]) {
    const uint32_t n = recordNameLength(*record);
    std::memcpy(out, record->name, n);
    out[n] = '\0';
}

int openArchive(const char* path) {
    closeFile(archiveFile);
    archiveFile = nullptr;
    archiveHeader = ArchiveHeader{};
    // A path that does not fit its buffer fails the open as a file that is
    // no archive does; the file is not even opened then.
    const size_t pathLength = std::strlen(path);
    if (pathLength >= PATH_BUFFER_SIZE) return failOpen();
    // The archive is opened once, and every read of it for the rest of the
    // run goes through this one handle: a file put in its place meanwhile
    // cannot mix its bytes into the entries.
    uint32_t size = 0;
    FileHandle* file = openAnsiFile(path, &size);
    if (file == nullptr) return failOpen();
    // Header bytes beyond the end of a shorter file stay zero.
    readAt(file, 0, reinterpret_cast<uint8_t*>(&archiveHeader), ARCHIVE_HEADER_SIZE);
    if (std::memcmp(archiveHeader.signature, SIGNATURE, sizeof SIGNATURE) != 0) {
        closeFile(file);
        return failOpen();
    }
    std::memcpy(archivePath, path, pathLength + 1);

    // A count of 2^31 or more walks as no records at all.
    const int32_t signedCount = int32_t(archiveHeader.entryCount);
    const uint64_t bytes = signedCount > 0 ? uint64_t(signedCount) * RECORD_SIZE : 0;
    // The header and the whole directory must lie inside the file: a cut
    // directory would read as zero records of names never stored.
    uint8_t* block = bytes <= UINT32_MAX && ARCHIVE_HEADER_SIZE + bytes <= size
                         ? arenaAlloc(uint32_t(bytes))
                         : nullptr;
    uint8_t* records = block != nullptr && bytes != 0
                           ? readRangeFrom(file, size, uint32_t(bytes), ARCHIVE_HEADER_SIZE,
                                           nullptr, nullptr)
                           : nullptr;
    if (block == nullptr || (bytes != 0 && records == nullptr)) {
        arenaFree(block);
        closeFile(file);
        return failOpen();
    }
    if (bytes != 0) std::memcpy(block, records, bytes);
    arenaFree(records);
    directory = reinterpret_cast<DirectoryRecord*>(block);
    clearBehindNames(directory, signedCount > 0 ? signedCount : 0);
    archiveFile = file;
    archiveSize = size;
    return 1;
}

uint8_t* readEntry(const char* name, uint32_t* lengthOut, bool* damaged) {
    if (damaged != nullptr) *damaged = false;

    RangeReport loose{};
    uint8_t* block = readRangeReport(name, 0, 0, lengthOut, &loose);
    // A loose file that exists but does not fit in the arena is still the
    // entry: the archive's bytes are not offered in its place.
    if (block != nullptr || loose.opened) return block;

    const DirectoryRecord* r = findRecord(name);
    if (r == nullptr) return nullptr;

    RangeReport stored{};
    if (r->unpackedSize == 0 && r->storedSize == 0) {
        // An empty stored entry reads nothing: a range of length 0 would
        // cover the whole archive and, in a large one, not fit in the arena.
        if (lengthOut != nullptr) *lengthOut = 0;
        return arenaAlloc(RANGE_SLACK);
    }
    if (r->unpackedSize == 0) {
        block = readRangeFrom(archiveFile, archiveSize, r->storedSize, r->offset, nullptr, &stored);
        if (lengthOut != nullptr) *lengthOut = r->storedSize;
        if (block != nullptr && stored.bytesRead < r->storedSize && damaged != nullptr) *damaged = true;
        return block;
    }

    uint8_t* destination = arenaAlloc(r->unpackedSize);
    if (destination == nullptr) return nullptr;
    uint8_t* payload =
        readRangeFrom(archiveFile, archiveSize, r->storedSize, r->offset, nullptr, &stored);
    if (payload == nullptr) {
        arenaFree(destination);
        return nullptr;
    }
    // The stream is the bytes that the archive holds of the payload: one that
    // needs more is cut short at the archive's end, and nothing is decoded
    // from the zeros that stand for the missing bytes in the block.
    int32_t streamResult = 0;
    InflateReport report{};
    const uint32_t delivered = inflateEntry(payload, stored.bytesRead, destination,
                                            r->unpackedSize, &streamResult, &report);
    arenaFree(payload);
    // inflateEntry has set whatever it did not deliver to zeros. A
    // back-reference beyond the window was read modulo the window: the
    // bytes are kept, but they are not the entry's true bytes.
    const bool faithful =
        streamResult == 0 && delivered == r->unpackedSize && !report.distanceBeyondWindow;
    if (!faithful && damaged != nullptr) *damaged = true;
    if (lengthOut != nullptr) *lengthOut = r->unpackedSize;
    return destination;
}
