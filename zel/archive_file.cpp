/*
 * Opening an archive reads its header and whole directory into memory and leaves the file open, so
 * that payloads can be read later by offset. Both are checked against the file's real size first,
 * and a failure after the open closes the file again, so a caller closes only what opened
 * successfully. The small helpers turn short reads and failed allocations into false.
 */
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/names.h"
#include "platform/files.h"
#include "zel/zel.h"

bool resizeBytes(Bytes* bytes, size_t size) {
    try {
        bytes->resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// A length of 0 succeeds without a read, so an archive with no records opens although its vector
// may have no storage.
bool readExactly(FileHandle* file, uint64_t offset, uint8_t* destination, uint32_t length) {
    return length == 0 || readAt(file, offset, destination, length) == length;
}

bool openZelArchive(const std::string& path, ZelArchive* archive, std::string* error) {
    archive->path = path;
    archive->records.clear();
    archive->file = openRegularFile(path.c_str());
    if (archive->file == nullptr) {
        *error = "cannot open it as a regular file";
        return false;
    }
    archive->fileSize = fileSize(archive->file);
    ArchiveHeader header{};
    if (!readExactly(archive->file, 0, reinterpret_cast<uint8_t*>(&header), ARCHIVE_HEADER_SIZE) ||
        std::memcmp(header.signature, SIGNATURE, sizeof SIGNATURE) != 0) {
        *error = "not a zel archive (no KZRA header)";
        closeZelArchive(archive);
        return false;
    }
    // Walked as a signed count, as unzel does: 2^31 and more are none.
    const int32_t signedCount = int32_t(header.entryCount);
    // An entryCount of 0xFFFFFFFF becomes -1 here, and the archive opens as an empty one.
    const uint64_t count = signedCount > 0 ? uint64_t(signedCount) : 0;
    const uint64_t bytes = count * RECORD_SIZE;
    // Checked before the resize, so a short file that claims a huge count cannot make it allocate
    // for records it does not hold.
    if (ARCHIVE_HEADER_SIZE + bytes > archive->fileSize) {
        *error = "its directory of " + std::to_string(count) + " records is cut short";
        closeZelArchive(archive);
        return false;
    }
    // One read takes at most 4 GiB - 1 bytes: some 153 million records.
    if (bytes > UINT32_MAX) {
        *error = "its directory of " + std::to_string(count) + " records is larger than 4 GiB";
        closeZelArchive(archive);
        return false;
    }
    try {
        archive->records.resize(count);
    } catch (const std::bad_alloc&) {
        *error = "no memory for its directory";
        closeZelArchive(archive);
        return false;
    }
    if (!readExactly(archive->file, ARCHIVE_HEADER_SIZE,
                     reinterpret_cast<uint8_t*>(archive->records.data()), uint32_t(bytes))) {
        *error = "its directory cannot be read";
        closeZelArchive(archive);
        return false;
    }
    return true;
}

// Nulling the handle makes a second call harmless; the records stay readable after the close.
void closeZelArchive(ZelArchive* archive) {
    if (archive->file != nullptr) closeFile(archive->file);
    archive->file = nullptr;
}

std::string recordNameBytes(const DirectoryRecord& record) {
    char name[NAME_SIZE + 1];
    recordName(&record, name);
    return name;
}

// Added in 64 bits: offset 0xFFFFFFFF with storedSize 1 gives 4294967296, where 32 bits would wrap
// to 0. A payload ending exactly at the file's end is inside.
bool payloadInsideFile(const ZelArchive& archive, const DirectoryRecord& record) {
    return uint64_t(record.offset) + record.storedSize <= archive.fileSize;
}

std::string displayName(const std::string& nameBytes) {
    return cp932ToDisplay(reinterpret_cast<const uint8_t*>(nameBytes.data()), nameBytes.size());
}
