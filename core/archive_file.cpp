// Reading an archive's header and directory for zel, which, unlike unzel,
// takes a directory of any size that the file holds.
#include "core/archive_file.h"

#include <cstring>
#include <new>

#include "platform/codepage.h"
#include "platform/names.h"
#include "platform/system_error.h"
#include "core/files.h"
#include "core/messages.h"

namespace {

// The directory's records, or false with the reason in *error.
bool readDirectory(ZelArchive* archive, std::string* error) {
    ArchiveHeader header{};
    // A header that cannot be read in full gives the same message as a wrong signature, and the
    // signature is compared only once the read has filled it.
    if (!readExactly(archive->file, 0, reinterpret_cast<uint8_t*>(&header), ARCHIVE_HEADER_SIZE) ||
        std::memcmp(header.signature, SIGNATURE, sizeof SIGNATURE) != 0) {
        *error = "not a zel archive (no KZRA header)";
        return false;
    }
    // Walked as a signed count, as unzel does: 2^31 and more are none.
    const int32_t signedCount = int32_t(header.entryCount);
    // A stored count of 0x80000000 turns negative here and becomes 0, so the archive opens with an
    // empty directory instead of being refused.
    const uint64_t count = signedCount > 0 ? uint64_t(signedCount) : 0;
    const uint64_t bytes = count * RECORD_SIZE;
    // Checked before the vector is sized, so a huge count in a short file is refused without
    // asking for the memory. The product is taken in 64 bits and cannot wrap for a count below
    // 2^31.
    if (ARCHIVE_HEADER_SIZE + bytes > archive->fileSize) {
        *error = "its directory of " + std::to_string(count) + " records is cut short";
        return false;
    }
    // One read takes at most 4 GiB - 1 bytes: some 153 million records.
    if (bytes > UINT32_MAX) {
        *error = "its directory of " + std::to_string(count) + " records is larger than 4 GiB";
        return false;
    }
    try {
        archive->records.resize(count);
    } catch (const std::bad_alloc&) {
        *error = "no memory for its directory";
        return false;
    }
    // The records are read straight into the vector, so DirectoryRecord must keep the layout of
    // the file. The cast to 32 bits loses nothing after the check against UINT32_MAX.
    if (!readExactly(archive->file, ARCHIVE_HEADER_SIZE,
                     reinterpret_cast<uint8_t*>(archive->records.data()), uint32_t(bytes))) {
        *error = withSystemReason("its directory cannot be read");
        return false;
    }
    return true;
}

constexpr char AT_OFFSETS[] = "zel reads and writes archives at offsets";

// Why path names no archive file, or empty when it may name one: "-" is
// taken for standard input or output elsewhere, and a pipe, a device or a
// socket have no offsets.
std::string noArchiveFile(const std::string& path) {
    if (path == "-")
        return std::string(AT_OFFSETS) +
               ", never through standard input or output (./- names a file called -)";
    const PathKind kind = pathTargetKind(path.c_str());
    if (kind == PATH_DIRECTORY) return "a folder, not an archive";
    if (kind == PATH_OTHER)
        return std::string("not a regular file but a pipe, a device or a socket; ") + AT_OFFSETS;
    // Other kinds pass; openArchiveForReading tells of a missing file itself, from the open that
    // failed.
    return {};
}

}  // namespace

FileHandle* openArchiveForReading(const std::string& path, std::string* error) {
    *error = noArchiveFile(path);
    if (!error->empty()) return nullptr;
    FileHandle* file = openRegularFile(path.c_str());
    // The system's error is taken straight after the failed open, before another call can replace
    // it.
    if (file == nullptr)
        *error = systemErrorMeansMissing(lastSystemError()) ? "no such file"
                                                            : withSystemReason("cannot be opened for reading");
    return file;
}

bool openArchive(const std::string& path, ZelArchive* archive, std::string* error) {
    archive->path = path;
    archive->records.clear();
    archive->file = openArchiveForReading(path, error);
    return archive->file != nullptr && openArchiveFile(archive->file, path, archive, error);
}

bool openArchiveFile(FileHandle* file, const std::string& path, ZelArchive* archive,
                     std::string* error) {
    archive->path = path;
    archive->records.clear();
    archive->file = file;
    // readDirectory measures the directory against this size, so it must be set first;
    // payloadInsideFile later uses the same value.
    archive->fileSize = fileSize(file);
    if (readDirectory(archive, error)) return true;
    // The reason is already in *error before the file is closed. The records may have been sized
    // by then, so after false they mean nothing.
    closeZelArchive(archive);
    return false;
}

std::string archiveToWriteProblem(const std::string& path) { return noArchiveFile(path); }

void closeZelArchive(ZelArchive* archive) {
    if (archive->file != nullptr) closeFile(archive->file);
    // Null makes a second close do nothing. The path, size and records stay readable.
    archive->file = nullptr;
}

bool startsWithSignature(FileHandle* file) {
    uint8_t signature[sizeof SIGNATURE];
    return readExactly(file, 0, signature, sizeof signature) &&
           std::memcmp(signature, SIGNATURE, sizeof SIGNATURE) == 0;
}

std::string recordNameBytes(const DirectoryRecord& record) {
    return std::string(reinterpret_cast<const char*>(record.name), recordNameLength(record));
}

bool slashedNameOf(const std::string& name, bool exact, std::string* path) {
    path->clear();
    size_t start = 0;
    // The loop runs one step past the last byte to flush the final part. With a separator at index
    // 1 of a 3-byte name, the part at 0 is added with '/', then at i = 3 the part from 2 without
    // one. An empty name gives an empty path.
    for (size_t i = 0; i <= name.size();) {
        const size_t width =
            i < name.size() ? characterBytes(name.data(), name.size(), i, isCp932LeadByte) : 1;
        // Only a character of one byte can separate: the second byte of a code page 932 pair may
        // be 0x5C, the backslash's value, and splitting there would cut the character in two.
        if (i == name.size() || (width == 1 && isPathSeparator(name[i]))) {
            const uint8_t* part = reinterpret_cast<const uint8_t*>(name.data()) + start;
            std::string local;
            // Each part is converted by itself. When an exact conversion fails, *path keeps the
            // parts before it, so it is of use only after true.
            if (!exact) local = cp932ToDisplay(part, i - start);
            else if (!cp932ToLocal(part, i - start, &local)) return false;
            *path += local;
            if (i != name.size()) *path += '/';
            start = i + 1;
        }
        i += width;
    }
    return true;
}

bool payloadInsideFile(const ZelArchive& archive, const DirectoryRecord& record) {
    // Summed in 64 bits: offset 4294967280 with 32 bytes stored ends at 4294967312, where 32 bits
    // would wrap to 16 and pass. A payload that ends exactly at the file's end is inside.
    return uint64_t(record.offset) + record.storedSize <= archive.fileSize;
}

std::string payloadPastEndReason(const ZelArchive& archive, const DirectoryRecord& record) {
    return "payload of " + std::to_string(record.storedSize) + " bytes at offset " +
           std::to_string(record.offset) + " runs past the end of the archive (" +
           std::to_string(archive.fileSize) + " bytes)";
}
