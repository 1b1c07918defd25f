// zel: lists, tests, extracts and packs zel archives with no arena limits.
// It shares the format records, the name rule, the decoder and the platform
// layer with unzel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "platform/filesystem.h"

using Bytes = std::vector<uint8_t>;

// Exit codes.
constexpr int EXIT_ALL_DONE = 0;
constexpr int EXIT_RECORDS_FAILED = 1;
constexpr int EXIT_ARCHIVE_OR_USAGE = 2;

// An archive opened for reading: its header and all of its directory.
struct ZelArchive {
    std::string path;
    FileHandle* file;
    uint64_t fileSize;
    std::vector<DirectoryRecord> records;
};

// Opens the archive and reads its directory. False with a message in *error
// when the file cannot be read, lacks the signature or is shorter than its
// directory.
bool openZelArchive(const std::string& path, ZelArchive* archive, std::string* error);
void closeZelArchive(ZelArchive* archive);

// The record's name bytes: 1 to 16 bytes up to the first NUL (0 for an
// empty name).
std::string recordNameBytes(const DirectoryRecord& record);

// Name bytes as text for the terminal.
std::string displayName(const std::string& nameBytes);

// True when the record's payload lies inside the archive file.
bool payloadInsideFile(const ZelArchive& archive, const DirectoryRecord& record);

// Reads length bytes from offset into destination; false unless all of them
// were there.
bool readExactly(FileHandle* file, uint64_t offset, uint8_t* destination, uint32_t length);

// Resizes bytes to size, false when the memory cannot be had.
bool resizeBytes(Bytes* bytes, size_t size);

// Why a payload does not give its entry's true bytes.
enum PayloadFault : int32_t {
    FAULT_NONE,
    FAULT_RANGE,         // the payload does not lie inside the file
    FAULT_MEMORY,        // no buffer for the entry
    FAULT_SHORT,         // too short for the prefix and the zlib header
    FAULT_HEADER,        // the zlib header is not one that unzel can decode
    FAULT_PAST_END,      // the stream reads past the end of its payload
    FAULT_STREAM,        // the decoder found damaged data
    FAULT_SIZE,          // the stream ends before or after the unpacked size
    FAULT_BEFORE_START,  // a back-reference reaches before the entry's first byte
    FAULT_TRAILER,       // the Adler-32 trailer is missing or does not match
};

// Zero bytes that readEntryBytes puts behind a compressed payload.
constexpr uint32_t PAYLOAD_PADDING = 16;

struct PayloadReport {
    int32_t fault;
    std::string detail;  // the reason in words, empty for FAULT_NONE
};

// Decodes a compressed payload into *out: payload holds the record's
// storedSize bytes (prefix included) and PAYLOAD_PADDING zero bytes behind. With thorough, every check of `zel test` runs;
// otherwise one decode and the trailer, with the thorough checks only to name
// the reason once something is wrong.
PayloadReport decodePayload(const Bytes& payload, uint32_t unpackedSize, Bytes* out,
                            bool thorough);

// Reads and decodes (or copies) a whole entry into *out. The buffers are
// the caller's, so that a run of many entries reuses them: memory stays
// bounded by the largest entry.
struct EntryBuffers {
    Bytes payload;  // a compressed entry's packed bytes and PAYLOAD_PADDING zeros
    Bytes out;      // the entry's bytes
};
PayloadReport readEntryBytes(const ZelArchive& archive, const DirectoryRecord& record,
                             EntryBuffers* buffers, bool thorough);

// Progress on standard error, only on a terminal and only once a run has
// taken more than about a second.
struct Progress {
    int64_t startMs;
    int64_t lastMs;
    uint64_t total;
    bool terminal;
    bool shown;
};
Progress startProgress(uint64_t total);
void showProgress(Progress* progress, uint64_t done);
void endProgress(Progress* progress);

// Subcommands. Each returns its exit code.
struct ListOptions {
    std::string archive;
    bool json;
};
int runList(const ListOptions& options);

int runTest(const std::string& archive);

struct ExtractOptions {
    std::string archive;
    std::string outputDir;  // empty: the archive's base name
    bool keepExisting;
    bool verbose;
    bool rawNames;
    std::vector<std::string> names;
};
int runExtract(const ExtractOptions& options);

struct PackOptions {
    std::string archive;     // OUTPUT of create, ARCHIVE of update
    int32_t level;           // 0 stores everything
    std::string baseDir;     // names are relative to it; empty: the current directory
    std::vector<std::string> paths;
};
int runCreate(const PackOptions& options);
int runUpdate(const PackOptions& options);
