// Packing an entry's bytes as zel create packs them: zlib at the level
// asked for, with unzel's 1,024-byte window, a piece of input at a time
// into a buffer of fixed size, stopped as soon as the stream would not make
// the entry smaller (it is stored then). zel's workers and the library's
// writer pack through this one loop, so that the same bytes give the same
// payload.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "core/files.h"

// In create and update a worker's compressed bytes wait in a buffer of this
// size for their turn; the library's writer packs through one as large.
constexpr uint32_t PACKED_BUFFER_SIZE = 1024 * 1024;
static_assert(PACKED_BUFFER_SIZE >= FILE_PIECE_SIZE, "the buffer also copies a scratch file");

// Levels: 0 stores, 1 to 9 compress.
constexpr int32_t LEVEL_STORED = 0;
constexpr int32_t LEVEL_BEST = 9;

// Makes z a deflate stream at level (1 to 9) with unzel's window; false
// when zlib gets no memory.
bool startDeflate(z_stream* z, int32_t level);

enum DeflateOutcome : int32_t {
    DEFLATE_SMALLER,      // the stream is made and smaller than the bytes
    DEFLATE_NOT_SMALLER,  // stopped: the entry is stored instead
    DEFLATE_READ_FAILED,
    DEFLATE_WRITE_FAILED,
    DEFLATE_STOPPED,      // stopped() said so
};

// One entry on its way through zlib.
struct DeflateRun {
    z_stream* z;           // made by startDeflate; reset here
    RangeReader input;     // the entry's bytes, all of them
    uint64_t size;         // their number
    uint8_t* out;          // PACKED_BUFFER_SIZE bytes
    uint32_t* filled;      // bytes of out in use
    uint64_t* produced;    // bytes of the stream made so far
    // out is full: its bytes go on elsewhere and *filled becomes 0; false
    // when they could not.
    bool (*emptyFull)(void* context);
    // True ends the run before the next piece is read; may be null.
    bool (*stopped)(void* context);
    void* context;
};

// Compresses the entry; every byte that emptyFull is handed, and those left
// in out, lie inside the room the stored bytes would take, behind the
// 36-byte prefix.
DeflateOutcome deflatePieces(DeflateRun* run);
