#include "archive/archive.h"

#include <cstring>

#include "archive/paged_file.h"
#include "arena/arena.h"
#include "inflate/inflate.h"

char archivePath[PATH_BUFFER_SIZE];
ArchiveHeader archiveHeader;
DirectoryRecord* directory = nullptr;

namespace {

int failOpen() {
    archiveHeader.entryCount = 0;
    return 0;
}

const DirectoryRecord* findRecord(const char* name) {
    const int32_t count = directoryCount();
    const size_t length = std::strlen(name);
    if (length > NAME_SIZE) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const DirectoryRecord* r = &directory[i];
        // The name's bytes and its end must match; a 16-byte name ends with
        // the field.
        if (std::memcmp(r->name, name, length) == 0 && (length == NAME_SIZE || r->name[length] == 0))
            return r;
    }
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
    PagedFile file{};
    archiveHeader = ArchiveHeader{};
    if (openPagedFile(&file, path) != 0) return failOpen();
    readPage(&file, reinterpret_cast<uint8_t*>(&archiveHeader), 0, ARCHIVE_HEADER_SIZE);
    closePagedFile(&file);
    if (std::memcmp(archiveHeader.signature, SIGNATURE, sizeof SIGNATURE) != 0) return failOpen();

    const size_t pathLength = std::strlen(path);
    if (pathLength >= PATH_BUFFER_SIZE) return failOpen();
    std::memcpy(archivePath, path, pathLength + 1);

    // A count of 2^31 or more walks as no records at all.
    const int32_t signedCount = int32_t(archiveHeader.entryCount);
    const uint64_t bytes = signedCount > 0 ? uint64_t(signedCount) * RECORD_SIZE : 0;
    // The header and the whole directory must lie inside the file: a cut
    // directory would read as zero records of names never stored.
    if (bytes > UINT32_MAX || ARCHIVE_HEADER_SIZE + bytes > file.size) return failOpen();
    uint8_t* block = arenaAlloc(uint32_t(bytes));
    if (block == nullptr) return failOpen();
    if (bytes != 0) {
        uint8_t* records = readRange(archivePath, uint32_t(bytes), ARCHIVE_HEADER_SIZE, nullptr);
        if (records == nullptr) {
            arenaFree(block);
            return failOpen();
        }
        std::memcpy(block, records, bytes);
        arenaFree(records);
    }
    directory = reinterpret_cast<DirectoryRecord*>(block);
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
        PagedFile file{};
        if (openPagedFile(&file, archivePath) != 0) return nullptr;
        closePagedFile(&file);
        return arenaAlloc(RANGE_SLACK);
    }
    if (r->unpackedSize == 0) {
        block = readRangeReport(archivePath, r->storedSize, r->offset, nullptr, &stored);
        if (lengthOut != nullptr) *lengthOut = r->storedSize;
        if (block != nullptr && stored.bytesRead < r->storedSize && damaged != nullptr) *damaged = true;
        return block;
    }

    uint8_t* destination = arenaAlloc(r->unpackedSize);
    if (destination == nullptr) return nullptr;
    uint32_t payloadLength = 0;
    uint8_t* payload = readRange(archivePath, r->storedSize, r->offset, &payloadLength);
    if (payload == nullptr) {
        arenaFree(destination);
        return nullptr;
    }
    int32_t streamResult = 0;
    InflateReport report{};
    const uint32_t delivered =
        inflateEntry(payload, payloadLength, destination, r->unpackedSize, &streamResult, &report);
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
