// The decoder's fixed state: one 8,192-byte block with the header fields of
// a stream, its 1,024-byte window and the pool that every decoding table is
// taken from, and the 4-byte table entry that fills the pool.
//
// The decoder's files, in the order in which a reader of RFC 1951 meets
// them, each calling only the ones below it:
//   frame.*         the zlib framing, the block loop, the two entry calls
//   blocks.*        stored, fixed and dynamic blocks
//   codes.*         the code loop, one code at a time (codes.cpp) and while
//                   input and output are far from their ends (fast_codes.cpp)
//   tables.*        the table builder, the three kinds of table, the fixed
//                   tables (built into the pool, and constant ones)
//   wide_bits.h     the 64-bit bit buffer of the loops that run while the
//                   input is far from its end
//   bits.h          bit input from the byte source
//   output.*        the sinks, the window and the output steps, below all
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t STATE_SIZE = 8192;
constexpr uint32_t HEADER_SIZE = 120;
constexpr uint32_t WINDOW_SIZE = 1024;
constexpr uint32_t POOL_SIZE = STATE_SIZE - HEADER_SIZE - WINDOW_SIZE;
constexpr uint32_t POOL_SLOTS = POOL_SIZE / 4;
static_assert(POOL_SIZE == 7048);
static_assert(POOL_SLOTS == 1762);

struct ByteSource;
struct OutputSink;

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
