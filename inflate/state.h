// The decoder's fixed state, its byte source and output sink, the decoding
// table entry, the constant tables, the results, and the internal
// operations that the decoder's own files (and its tests) share.
//
// Files: frame.cpp the zlib framing, block dispatch, stored blocks and the
// entry decode; huff_table.cpp the table builder and constant tables;
// codes.cpp the code loop one code at a time and fixed blocks; fast_codes.cpp
// the code loop while input and output are far from their ends; dynamic.cpp
// blocks with their own codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inflate/inflate.h"

constexpr uint32_t STATE_SIZE = 8192;
constexpr uint32_t HEADER_SIZE = 120;
constexpr uint32_t WINDOW_SIZE = 1024;
constexpr uint32_t POOL_SIZE = STATE_SIZE - HEADER_SIZE - WINDOW_SIZE;
constexpr uint32_t POOL_SLOTS = POOL_SIZE / 4;
constexpr uint32_t ZLIB_HEADER_SIZE = 2;
constexpr uint32_t ZLIB_TRAILER_SIZE = 4;

constexpr uint32_t MAX_CODE_BITS = 16;
constexpr uint32_t MAX_CODES = 288;

// Results of the decoder's operations. Any result other than RESULT_OK ends
// the stream.
constexpr int32_t RESULT_OK = 0;
// An invalid code, a bad block description, a stored block whose LEN and
// NLEN disagree, more output than the destination holds, or a stream that
// consumed filler past its end.
constexpr int32_t RESULT_BAD_DATA = 1;
// The builder's incomplete code: tables are built, every free pattern
// invalid. Only distance codes may be incomplete; elsewhere it is bad data.
constexpr int32_t RESULT_INCOMPLETE = 1;
constexpr int32_t RESULT_OVER_SUBSCRIBED = 2;
constexpr int32_t RESULT_BAD_BLOCK_TYPE = 2;
// A table does not fit in what is left of the pool.
constexpr int32_t RESULT_NO_ROOM = 3;
// The builder was called against its preconditions; no caller accepts it.
constexpr int32_t RESULT_BAD_CALL = 4;

// Table entry kinds (the `op` field).
constexpr uint8_t OP_END_OF_BLOCK = 15;
constexpr uint8_t OP_LITERAL = 16;
constexpr uint8_t OP_INVALID = 99;

static_assert(POOL_SIZE == 7048);
static_assert(POOL_SLOTS == 1762);

// Compressed bytes come from here; refill yields the next byte (0 to 255)
// whenever cur has reached end, and may move cur and end to a new piece of
// input (base then counts the bytes of the pieces before it, pieceStart is
// the new piece's first byte). A refill that makes bytes up past the end of
// the input (filler) counts them in fillerBytes: a stream whose decoding
// consumes any of their bits has run past its end and is damaged, and
// cutShort records that it did.
struct ByteSource {
    const uint8_t* cur;
    const uint8_t* end;
    int32_t (*refill)(ByteSource* source);
    uint32_t fillerBytes = 0;
    int32_t cutShort = 0;
    const uint8_t* pieceStart = nullptr;
    uint64_t base = 0;
    void* context = nullptr;
    // Set when the final block ends: the input offset behind it.
    uint64_t endOffset = 0;
};

// Decoded bytes go through this staging buffer; flush delivers start..cur
// and sets cur back to start. flush sets full nonzero when the consumer could
// not take every byte; the decoder then ends the stream.
//
// A direct sink is the destination itself instead: start..end is where the
// block decoders write decoded bytes at cur, reading back-references from
// the bytes before cur and, in front of start, from the window. When a byte
// is due while cur is at end, the decoder fills the window from the
// destination and calls flush once. For an entry (inflateEntry), flush then
// makes the sink an ordinary staging sink (direct 0) that stands where a
// staged stream would stand after the same bytes, and the stream goes on
// through the window. For a chunked sink (inflateStreamed), flush hands the
// chunk over and the sink stays direct with cur back at start, or sets full
// when the limit is reached or the consumer stops; the window then holds
// the chunk's last 1,024 bytes, at the positions that their offsets in the
// stream give, because every chunk but the last is a whole number of
// windows.
//
// base counts the bytes delivered before start (chunks handed over), so
// that base + (cur - start) is the stream's output so far while the sink is
// direct; flushes counts the calls of flush, so that a loop holding
// pointers into the destination sees that they changed.
struct OutputSink {
    uint8_t* cur;
    uint8_t* end;
    uint8_t* start;
    void (*flush)(OutputSink* sink);
    int32_t full;
    int32_t direct = 0;
    int32_t chunked = 0;
    uint32_t flushes = 0;
    uint64_t base = 0;
    // Found while decoding into a direct sink (see InflateReport).
    uint32_t reachBeforeStart = 0;
    int32_t distanceBeyondWindow = 0;
    void* context = nullptr;
};

// One decoding-table entry: op says what it is (0..13 a base with that many
// extra bits, 15 end of block, 16 a value standing for itself, 17..31 a link
// to a sub-table of op - 16 index bits, 99 invalid); bits is how many input
// bits this table level consumes; value is the literal, base or link.
struct HuffEntry {
    uint8_t op;
    uint8_t bits;
    uint16_t value;
};
static_assert(sizeof(HuffEntry) == 4);
static_assert(offsetof(HuffEntry, op) == 0);
static_assert(offsetof(HuffEntry, bits) == 1);
static_assert(offsetof(HuffEntry, value) == 2);

// Bytes taken by the thirteen header fields; the rest of the header up to
// HEADER_SIZE is reserved and never touched.
constexpr size_t HEADER_FIELDS_SIZE = 7 * sizeof(void*) + 6 * sizeof(uint32_t);

struct InflateState {
    uint8_t* window;
    ByteSource* source;
    OutputSink* sink;
    HuffEntry* fixedLiteralTable;
    HuffEntry* fixedDistanceTable;
    uint32_t fixedLiteralBits;
    uint32_t fixedDistanceBits;
    uint32_t windowPos;
    uint32_t bitBuffer;
    uint32_t bitCount;
    uint32_t linkBase;  // links count 4-byte slots from here; never read
    uint8_t* poolNext;
    uint8_t* poolMark;
    uint8_t reserved[HEADER_SIZE - HEADER_FIELDS_SIZE];
    uint8_t windowBytes[WINDOW_SIZE];
    HuffEntry pool[POOL_SLOTS];
};

static_assert(sizeof(InflateState) == STATE_SIZE);
static_assert(offsetof(InflateState, reserved) == HEADER_FIELDS_SIZE);
static_assert(offsetof(InflateState, windowBytes) == HEADER_SIZE);
static_assert(offsetof(InflateState, pool) == HEADER_SIZE + WINDOW_SIZE);
static_assert(offsetof(InflateState, pool) == 1144);
static_assert(sizeof(void*) != 8 || offsetof(InflateState, poolMark) + sizeof(void*) == 80);
static_assert(sizeof(void*) != 8 || offsetof(InflateState, linkBase) == 60);
static_assert((offsetof(InflateState, pool) - offsetof(InflateState, linkBase)) % 4 == 0);
// Every link (slot number counted from linkBase) fits in 16 bits.
static_assert((STATE_SIZE - offsetof(InflateState, linkBase)) / 4 < 65536);

// Slot number of the pool's first entry, counted from linkBase.
constexpr uint32_t LINK_POOL_START =
    static_cast<uint32_t>((offsetof(InflateState, pool) - offsetof(InflateState, linkBase)) / 4);

// Entry number `link` under the link rule: slot link of linkBase.
inline const HuffEntry* linkedEntry(const InflateState* state, uint32_t link) {
    return &state->pool[link - LINK_POOL_START];
}

extern const uint16_t LENGTH_BASE[31];
extern const uint16_t LENGTH_EXTRA[31];
extern const uint16_t DISTANCE_BASE[32];
extern const uint16_t DISTANCE_EXTRA[32];
extern const uint32_t CODE_LENGTH_ORDER[19];
extern const uint16_t BIT_MASK[17];

// Bit input: the block decoders keep the bit buffer, its count and the
// source's read position in one of these locals and write them back at the
// end of the block.
struct BitCursor {
    uint32_t buffer;
    uint32_t count;
    const uint8_t* cur;
    const uint8_t* end;
    ByteSource* source;
};

inline BitCursor loadBits(InflateState* state) {
    ByteSource* source = state->source;
    return BitCursor{state->bitBuffer, state->bitCount, source->cur, source->end, source};
}

inline void storeBits(InflateState* state, const BitCursor& c) {
    state->bitBuffer = c.buffer;
    state->bitCount = c.count;
    c.source->cur = c.cur;
}

// The byte at cur, or what refill yields once cur has reached end. refill
// sees the source as it stands and may move cur and end.
inline uint32_t nextByte(BitCursor& c) {
    if (c.cur < c.end) return *c.cur++;
    ByteSource* source = c.source;
    source->cur = c.cur;
    uint32_t byte = static_cast<uint32_t>(source->refill(source));
    c.cur = source->cur;
    c.end = source->end;
    return byte;
}

// Makes the low n bits (n up to 16) of buffer the next n bits of the stream,
// fetching whole bytes, least significant bit first.
inline void needBits(BitCursor& c, uint32_t n) {
    while (c.count < n) {
        c.buffer |= nextByte(c) << c.count;
        c.count += 8;
    }
}

inline void dropBits(BitCursor& c, uint32_t n) {
    c.buffer >>= n;
    c.count -= n;
}

// True once the stream has consumed a bit of filler: the filler bytes are
// the last ones fetched, so some of them are used up as soon as fewer of
// their bits are still held than were fetched. Marks the source cut short
// then. Bytes decoded from such bits are made up, so no output step runs
// once this holds.
inline bool fillerConsumed(BitCursor& c) {
    if (c.source->fillerBytes == 0 || uint64_t{c.source->fillerBytes} * 8 <= c.count) return false;
    c.source->cutShort = 1;
    return true;
}

// Where a block decoder writes: the window (end is the window's end, and
// each full window goes to the sink at once), or, with a direct sink, the
// destination (end is the destination's end). Kept in a local for a block
// and written back to windowPos, or the sink's cur, when it ends.
struct OutputCursor {
    uint8_t* cur;
    uint8_t* end;
};

inline OutputCursor loadOutput(InflateState* state) {
    if (state->sink->direct != 0) return OutputCursor{state->sink->cur, state->sink->end};
    return OutputCursor{state->window + state->windowPos, state->window + WINDOW_SIZE};
}

inline void storeOutput(InflateState* state, const OutputCursor& out) {
    if (state->sink->direct != 0) {
        state->sink->cur = out.cur;
    } else {
        state->windowPos = static_cast<uint32_t>(out.cur - state->window);
    }
}

// The distance that a back-reference reads at: the window holds 1,024
// bytes, so a distance d reads the position (d - 1) mod 1,024 + 1 back.
inline uint32_t windowDistance(uint32_t distance) { return ((distance - 1) & (WINDOW_SIZE - 1)) + 1; }

// Frame (frame.cpp).
int32_t inflateStream(ByteSource* source, OutputSink* sink, InflateState* state);
int32_t runStream(InflateState* state);
int32_t inflateBlock(InflateState* state, uint32_t* last);
int32_t inflateStored(InflateState* state);
void flushWindow(InflateState* state, uint32_t count);
int32_t entryRefill(ByteSource* source);
void entryFlush(OutputSink* sink);
// A direct sink is full and a byte is due: fills the window from the
// destination and calls the sink's flush; out then stands in the window
// (the sink became a staging one) or at the start of the next chunk. False
// when the sink can take no more: the stream ends.
bool leaveDestination(InflateState* state, OutputCursor& out);

// Output one byte or one back-reference at a time (codes.cpp), for either
// kind of sink. False when the sink can take no more: the stream ends.
bool putByte(InflateState* state, OutputCursor& out, uint8_t byte);
bool putCopy(InflateState* state, OutputCursor& out, uint32_t length, uint32_t distance);
// After bytes were written at out: a full window goes to the sink.
bool outputWritten(InflateState* state, OutputCursor& out);
// Copies length bytes from distance back into a direct sink's destination at
// to, front to back, exactly (nothing past to + length is written); what lies
// in front of the destination comes from the window. A reach in front of the
// stream's first byte is recorded in the sink.
void copyInDestination(InflateState* state, uint8_t* to, uint32_t length, uint32_t distance);

// Table builder (huff_table.cpp).
int32_t buildHuffTable(InflateState* state, const uint32_t* lengths, uint32_t n, uint32_t s,
                       const uint16_t* base, const uint16_t* extra, HuffEntry** table,
                       uint32_t* bits);

// Huffman blocks (codes.cpp, fast_codes.cpp, dynamic.cpp).
int32_t inflateCodes(InflateState* state, const HuffEntry* literalTable,
                     const HuffEntry* distanceTable, uint32_t literalBits, uint32_t distanceBits);
// Outcome of decodeFast: RESULT_OK at the end-of-block code, RESULT_BAD_DATA
// at an invalid code, FAST_NEAR_END when input or output came near its end.
constexpr int32_t FAST_NEAR_END = -1;
// Whether decodeFast may be entered with this input and output.
bool fastLoopFits(const InflateState* state, const BitCursor& c, const OutputCursor& out,
                  uint32_t literalBits);
int32_t decodeFast(InflateState* state, BitCursor& c, OutputCursor& out,
                   const HuffEntry* literalTable, const HuffEntry* distanceTable,
                   uint32_t literalBits, uint32_t distanceBits);
// Which build of the fast loop runs: the one for BMI2 where the processor has
// it (FAST_LOOP_AUTO), or the plain one on every processor (FAST_LOOP_PLAIN),
// which the tests also select so that both builds are checked here.
enum FastLoopChoice : int32_t { FAST_LOOP_AUTO, FAST_LOOP_PLAIN };
extern FastLoopChoice fastLoopChoice;
int32_t inflateFixed(InflateState* state);
int32_t inflateDynamic(InflateState* state);
