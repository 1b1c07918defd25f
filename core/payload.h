// An entry's bytes from its payload, in fixed memory, and why a payload
// does not give its entry's true bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inflate/inflate.h"
#include "core/archive_file.h"
#include "core/files.h"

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
constexpr uint32_t ENTRY_PIECE_SIZE = FILE_PIECE_SIZE;
constexpr uint32_t ENTRY_CHUNK_SIZE = 256 * 1024;
static_assert(ENTRY_CHUNK_SIZE % INFLATE_WINDOW_SIZE == 0, "chunks are whole windows");

// zlib compresses and checks with the window unzel has: 2^10 bytes.
constexpr int ZLIB_WINDOW_BITS = 10;
static_assert(1u << ZLIB_WINDOW_BITS == INFLATE_WINDOW_SIZE);

// The buffers of a run of entries, made on first use and reused for every
// entry.
struct EntryBuffers {
    Bytes piece;        // payload bytes for unzel's decoder, or a stored entry's copy
    Bytes chunk;        // bytes that unzel's decoder produced
    Bytes checkPiece;   // payload bytes for zlib (zel test), or an existing file's (extract)
    Bytes checkChunk;   // bytes that zlib produced
    InflateWorkspace workspace;
};

// Makes the buffers for reading entries (with strict, also zlib's); false
// when there is no memory for them. readEntry makes any that are missing.
bool prepareEntryBuffers(EntryBuffers* buffers, bool strict);

// A worker's buffers, made before the threads start (setUpWorkers,
// zel/workers.h; *strict as for prepareEntryBuffers). Every worker is kept:
// one whose buffers got no memory reports each entry it reads as one
// without memory for its buffers.
bool prepareReadingWorker(EntryBuffers* buffers, const bool* strict);

// Takes an entry's bytes piece by piece, in order; false stops the read.
// take may be null: the bytes are then only checked.
struct EntrySink {
    bool (*take)(void* context, const uint8_t* bytes, uint32_t length);
    void* context;
};

// FAULT_RANGE with the figures when the record's payload does not lie
// inside the archive file, as readEntry says it; else FAULT_NONE.
PayloadReport payloadRangeFault(const ZelArchive& archive, const DirectoryRecord& record);

// Reads a record's bytes, a stored payload as it is or a compressed one
// through unzel's decoder, and hands them to sink; FAULT_NONE when they are
// the entry's true bytes (a compressed one's size and Adler-32 trailer
// match, and no back-reference reaches before its first byte, where the
// decoder reads zeros and unzel the previous entry's bytes). The sink has
// then had every byte; after a fault it may have had a part. A stream that
// unzel's decoder fails is named as zlib's decode of it finds it, in either
// mode. With strict (zel test) a compressed stream is also decoded by zlib
// beside unzel's decoder and must keep every rule of a standard decoder.
PayloadReport readEntry(const ZelArchive& archive, const DirectoryRecord& record,
                        EntryBuffers* buffers, const EntrySink& sink, bool strict);

// True when the file of size bytes holds exactly the record's bytes: the
// sizes first, then both streamed side by side, the file through piece
// (FILE_PIECE_SIZE bytes) and the record through entry.
bool fileHoldsRecord(const ZelArchive& archive, const DirectoryRecord& record, FileHandle* file,
                     uint64_t size, uint8_t* piece, EntryBuffers* entry);
