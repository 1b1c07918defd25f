// The page reader: one file open at a time, read in 4,096-byte pages, and
// byte ranges delivered in arena blocks (one piece from a held file, page by
// page from a named one).
#include "unzel/paged_file.h"

#include <cstring>

#include "arena/arena.h"
#include "platform/files.h"
#include "platform/names.h"

namespace {

FileHandle* openFile = nullptr;
uint8_t pageBuffer[PAGE_SIZE];

}  // namespace

FileHandle* openAnsiFile(const char* path, uint32_t* size) {
    char native[NATIVE_PATH_SIZE];
    if (!ansiToNative(path, native, sizeof native)) return nullptr;
    FileHandle* file = openRegularFile(native);
    if (file == nullptr) return nullptr;
    const uint64_t measured = fileSize(file);
    *size = measured > UINT32_MAX ? UINT32_MAX : uint32_t(measured);
    return file;
}

int openPagedFile(PagedFile* handle, const char* path) {
    if (openFile != nullptr || handle == nullptr) return 1;
    uint32_t size = 0;
    FileHandle* f = openAnsiFile(path, &size);
    if (f == nullptr) return 1;
    openFile = f;
    handle->size = size;
    handle->marker = FILE_MARKER;
    return 0;
}

uint32_t readPage(PagedFile* handle, uint8_t* destination, int32_t pageIndex, uint32_t length) {
    if (openFile == nullptr || handle == nullptr) return 0;
    const int64_t lastPage = (int64_t(handle->size) + PAGE_SIZE - 1) / PAGE_SIZE - 1;
    if (int64_t(pageIndex) > lastPage || pageIndex < 0) return 0;
    if (destination == nullptr) {
        destination = pageBuffer;
        handle->pageBuffer = pageBuffer;
        if (length > PAGE_SIZE) length = PAGE_SIZE;
    }
    return readAt(openFile, uint64_t(pageIndex) * PAGE_SIZE, destination, length);
}

int closePagedFile(PagedFile* handle) {
    if (handle == nullptr || handle->marker != FILE_MARKER) return 1;
    handle->marker = 0;
    if (openFile != nullptr) closeFile(openFile);
    openFile = nullptr;
    return 0;
}

namespace {

// Takes the blocks of a range of length bytes from start: the result block
// of length + RANGE_SLACK bytes and, for a start that is not page-aligned, a
// scratch page behind it. False (and nothing taken) when either does not fit.
bool takeRangeBlocks(uint32_t length, uint32_t start, uint8_t** result, uint8_t** scratch) {
    *result = nullptr;
    *scratch = nullptr;
    if (uint64_t(length) + RANGE_SLACK <= UINT32_MAX) *result = arenaAlloc(length + RANGE_SLACK);
    if (*result != nullptr && start % PAGE_SIZE != 0) {
        *scratch = arenaAlloc(PAGE_SIZE);
        if (*scratch == nullptr) {
            arenaFree(*result);
            *result = nullptr;
        }
    }
    return *result != nullptr;
}

}  // namespace

uint8_t* readRangeFrom(FileHandle* file, uint32_t size, uint32_t length, uint32_t start,
                       uint32_t* lengthOut, RangeReport* report) {
    if (report != nullptr) *report = RangeReport{true, 0};
    if (length == 0) length = size;
    if (lengthOut != nullptr) *lengthOut = length;
    uint8_t* result = nullptr;
    uint8_t* scratch = nullptr;
    if (!takeRangeBlocks(length, start, &result, &scratch)) return nullptr;
    // What the file holds of the range comes in one read; the rest is zero.
    const uint32_t present = start < size ? (size - start < length ? size - start : length) : 0;
    const uint32_t got = present != 0 ? readAt(file, start, result, present) : 0;
    std::memset(result + got, 0, length - got);
    arenaFree(scratch);
    if (report != nullptr) report->bytesRead = got;
    return result;
}

uint8_t* readRange(const char* path, uint32_t length, uint32_t start, uint32_t* lengthOut) {
    return readRangeReport(path, length, start, lengthOut, nullptr);
}

uint8_t* readRangeReport(const char* path, uint32_t length, uint32_t start, uint32_t* lengthOut,
                         RangeReport* report) {
    if (report != nullptr) *report = RangeReport{0, 0};
    PagedFile file{};
    if (openPagedFile(&file, path) != 0) return nullptr;
    if (report != nullptr) report->opened = true;

    if (length == 0) length = file.size;
    if (lengthOut != nullptr) *lengthOut = length;

    uint8_t* result = nullptr;
    uint8_t* scratch = nullptr;
    if (!takeRangeBlocks(length, start, &result, &scratch)) {
        closePagedFile(&file);
        return nullptr;
    }

    uint32_t copied = 0;
    uint32_t held = 0;
    // Offsets past 4 GiB cannot be in the file; the range's remaining bytes
    // are then zero.
    uint64_t offset = start;
    while (length - copied > 0) {
        const uint32_t inPage = uint32_t(offset % PAGE_SIZE);
        uint32_t piece = PAGE_SIZE - inPage;
        if (length - copied < piece) piece = length - copied;
        const uint64_t page = offset / PAGE_SIZE;
        const int32_t pageIndex = page > INT32_MAX ? INT32_MAX : int32_t(page);
        uint32_t got;
        if (inPage != 0) {
            const uint32_t inScratch = readPage(&file, scratch, pageIndex, PAGE_SIZE);
            got = inScratch > inPage ? inScratch - inPage : 0;
            if (got > piece) got = piece;
            std::memcpy(result + copied, scratch + inPage, got);
        } else {
            got = readPage(&file, result + copied, pageIndex, piece);
        }
        std::memset(result + copied + got, 0, piece - got);
        held += got;
        offset += piece;
        copied += piece;
    }

    arenaFree(scratch);
    closePagedFile(&file);
    if (report != nullptr) report->bytesRead = held;
    return result;
}
