// zel: lists, tests, extracts and packs zel archives with no arena limits.
// It shares the format records, the name rule, the decoder and the platform
// layer with unzel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "inflate/inflate.h"
#include "platform/files.h"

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
    FAULT_RANGE,          // the payload does not lie inside the file, or cannot be read
    FAULT_MEMORY,         // no buffers for reading entries
    FAULT_SHORT,          // too short for the prefix and the zlib header
    FAULT_HEADER,         // the zlib header is not one that unzel can decode
    FAULT_PAST_END,       // the stream reads past the end of its payload
    FAULT_BEFORE_START,   // a back-reference reaches before the entry's first byte
    FAULT_BEYOND_WINDOW,  // a back-reference reaches farther than the 1,024-byte window
    FAULT_STREAM,         // damaged data
    FAULT_SIZE,           // the stream ends before or after the unpacked size
    FAULT_TRAILER,        // the Adler-32 trailer is missing or does not match
    FAULT_ZLIB_REJECTS,   // unzel's decoder takes the stream, zlib does not
    FAULT_UNZEL_REFUSES,  // zlib decodes the entry, unzel's decoder does not
    FAULT_DIFFERENT,      // the two decoders give different bytes
    FAULT_STOPPED,        // the bytes' consumer stopped the read
};

struct PayloadReport {
    int32_t fault;
    std::string detail;  // the reason in words, empty for FAULT_NONE
};

// Entries are read through buffers of these sizes, whatever the records
// claim: the payload a piece at a time, the decoded bytes a chunk at a time.
constexpr uint32_t ENTRY_PIECE_SIZE = 256 * 1024;
constexpr uint32_t ENTRY_CHUNK_SIZE = 256 * 1024;
static_assert(ENTRY_CHUNK_SIZE % INFLATE_WINDOW_SIZE == 0, "chunks are whole windows");

// The buffers of a run of entries, made on first use and reused for every
// entry.
struct EntryBuffers {
    Bytes piece;        // payload bytes for unzel's decoder, or a stored entry's copy
    Bytes chunk;        // bytes that unzel's decoder produced
    Bytes checkPiece;   // payload bytes for zlib (zel test)
    Bytes checkChunk;   // bytes that zlib produced
    InflateWorkspace workspace;
};

// Takes an entry's bytes piece by piece, in order; false stops the read.
// take may be null: the bytes are then only checked.
struct EntrySink {
    bool (*take)(void* context, const uint8_t* bytes, uint32_t length);
    void* context;
};

// Reads a record's bytes, a stored payload as it is or a compressed one
// through unzel's decoder, and hands them to sink; FAULT_NONE when they are
// the entry's true bytes (a compressed one's size and Adler-32 trailer
// match). The sink has then had every byte; after a fault it may have had a
// part. With strict (zel test) a compressed stream is also decoded by zlib
// and must keep every rule of a standard decoder, and a back-reference
// before the first byte (which reads zeros otherwise) is a fault.
PayloadReport readEntry(const ZelArchive& archive, const DirectoryRecord& record,
                        EntryBuffers* buffers, const EntrySink& sink, bool strict);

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
