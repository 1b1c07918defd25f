// Decoding of compressed entries: a 36-byte prefix that is passed over,
// then a zlib stream whose back-references reach at most 1,024 bytes.
//
// Two calls: inflateEntry decodes one whole entry into a buffer through the
// program's one static state (unzel), and inflateStreamed decodes a stream
// of any length in a workspace of the caller's, taking its input in pieces
// and handing its output over in chunks, so that memory stays fixed
// whatever the stream claims (zel).
#pragma once

#include <cstdint>

// Bytes in front of the zlib stream of a compressed payload; they are not
// interpreted.
constexpr uint32_t PAYLOAD_PREFIX_SIZE = 36;

// The zlib framing around the DEFLATE blocks (RFC 1950), which the decoder
// passes over unchecked: the 2-byte header (CMF, FLG) and the Adler-32.
constexpr uint32_t ZLIB_HEADER_SIZE = 2;
constexpr uint32_t ZLIB_TRAILER_SIZE = 4;

// The decoder's window: no back-reference may reach further.
constexpr uint32_t INFLATE_WINDOW_SIZE = 1024;

// How a stream ended.
enum InflateOutcome : int32_t {
    INFLATE_OK,
    INFLATE_BAD_CODE,           // a bit pattern that the block's codes leave free, or a code
                                // that must not occur (lengths 286, 287, distances 30, 31)
    INFLATE_BAD_DESCRIPTION,    // a dynamic block's code description: an empty or incomplete
                                // code, a repeat past the last length
    INFLATE_BAD_STORED_LENGTH,  // a stored block whose LEN and NLEN disagree
    INFLATE_BAD_BLOCK_TYPE,     // block type 3
    INFLATE_OVER_SUBSCRIBED,    // code lengths with more codes than bit patterns
    INFLATE_NO_ROOM,            // the block's tables do not fit in the decoder's pool
    INFLATE_OUTPUT_FULL,        // more output than the destination or the limit allows
    INFLATE_CUT_SHORT,          // bits past the end of the input were needed
    INFLATE_STOPPED,            // the consumer of a streamed decode stopped it
    INFLATE_BAD_CALL,           // a streamed decode's chunk is unusable
};

// The result number that an outcome gives callers: 0 success; 1 bad data
// (invalid codes, bad descriptions and stored lengths, too much output, a
// stream cut short or stopped, a bad call); 2 over-subscribed code lengths
// or block type 3; 3 no room for the tables.
int32_t inflateResultNumber(InflateOutcome outcome);

// What a decode found besides its bytes.
struct InflateReport {
    // 0 for a stream that ended properly within its output limit; else the
    // result number of why it did not (outcome tells exactly).
    int32_t result;
    InflateOutcome outcome;
    // Bytes delivered: into the destination, or handed to the consumer.
    uint64_t produced;
    // For a stream that ended properly: the input offset right behind its
    // final block, where the Adler-32 trailer starts (inflateEntry counts
    // from the first packed byte, prefix included; inflateStreamed from the
    // first byte of the stream).
    uint64_t streamEnd;
    // How far the farthest back-reference reached in front of the stream's
    // first byte, into the window left by what came before (0: none).
    uint32_t reachBeforeStart;
    // Some back-reference was farther than the 1,024-byte window; the
    // decoder read it modulo the window, so those bytes are not the
    // stream's true bytes.
    bool distanceBeyondWindow;
    // The stream needed bits past the end of its input: what it would have
    // decoded from there is not delivered.
    bool cutShort;
};

// Decodes packed (packedSize bytes, prefix included) into destination and
// returns the number of bytes delivered there, never more than
// destinationSize; the rest of the destination is set to zeros. The window
// that the previous entry left serves back-references in front of this
// entry's first byte. When streamResult is given it receives 0 for a stream
// that ended properly, or a nonzero code for a damaged one (including a
// stream that would have produced more than destinationSize bytes); report,
// when given, receives everything else the decode found.
uint32_t inflateEntry(const uint8_t* packed, uint32_t packedSize, uint8_t* destination,
                      uint32_t destinationSize, int32_t* streamResult = nullptr,
                      InflateReport* report = nullptr);

// Room for one streamed decode at a time: the decoder's 8,192-byte state.
struct InflateWorkspace {
    alignas(16) uint8_t bytes[8192];
};

// The input and output of a streamed decode.
struct InflateStreamIo {
    // The next piece of the zlib stream (from its 2-byte header on), with
    // its length in *length; a length of 0 means there is no more input.
    // A piece stays readable until the next call.
    const uint8_t* (*pull)(void* context, uint32_t* length);
    // The decoder fills chunk (chunkSize bytes: a multiple of 1,024, at
    // least 1,024) and hands each full one, and the last part, to deliver,
    // which returns false to stop the decode.
    uint8_t* chunk;
    uint32_t chunkSize;
    bool (*deliver)(void* context, const uint8_t* bytes, uint32_t length);
    // The most bytes the stream may produce; a stream that would produce
    // more fails once it has delivered this many.
    uint64_t limit;
    void* context;
};

// Decodes one zlib stream in the workspace. The window starts as zeros, so
// a back-reference in front of the first byte reads zeros (and is reported).
// On failure everything decoded before the fault has been delivered.
InflateReport inflateStreamed(InflateWorkspace* workspace, const InflateStreamIo* io);
