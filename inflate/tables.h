// Decoding tables: the builder that turns the code lengths of a canonical
// Huffman code into a root table and sub-tables in the state's pool, the
// three kinds of table that blocks use with the root bits they ask for, the
// fixed tables, and the constant tables of RFC 1951.
#pragma once

#include <cstdint>

#include "inflate/state.h"

// The longest code length the builder takes, and the most values in one
// code.
constexpr uint32_t MAX_CODE_BITS = 16;
constexpr uint32_t MAX_CODES = 288;
// The longest code that a stream can describe: lengths run from 1 to 15.
constexpr uint32_t MAX_CODE_LENGTH = 15;
static_assert(MAX_CODE_LENGTH < MAX_CODE_BITS);

// Table entry kinds (the `op` field); 0 to 13 are bases with that many extra
// bits, and 16 + n a link to a sub-table of n index bits.
constexpr uint8_t OP_END_OF_BLOCK = 15;
constexpr uint8_t OP_LITERAL = 16;
constexpr uint8_t OP_INVALID = 99;

// The codes of a block: the code-length code of a dynamic block (its symbols
// stand for themselves), the literal/length code (literals and the end of
// block stand for themselves, lengths from LENGTH_BASE) and the distance
// code.
constexpr uint32_t CODE_LENGTH_CODES = 19;
constexpr uint32_t LITERAL_SIMPLE_VALUES = 257;
constexpr uint32_t MAX_LITERAL_CODES = MAX_CODES;
constexpr uint32_t MAX_DISTANCE_CODES = 32;
constexpr uint32_t FIXED_DISTANCE_CODES = 30;

// The root bits each kind of table asks for; the builder may give fewer
// (never more than the longest code) and says so.
constexpr uint32_t CODE_LENGTH_ROOT_BITS = 7;
constexpr uint32_t LITERAL_ROOT_BITS = 9;
constexpr uint32_t DISTANCE_ROOT_BITS = 6;
constexpr uint32_t FIXED_LITERAL_ROOT_BITS = 7;
constexpr uint32_t FIXED_DISTANCE_ROOT_BITS = 5;
// The fixed codes as fixed blocks decode them: constant tables of one level,
// whose roots are as long as the longest fixed code, so that every fixed
// literal/length code takes one lookup and no link.
constexpr uint32_t FIXED_LITERAL_LOOKUP_BITS = 9;
constexpr uint32_t FIXED_DISTANCE_LOOKUP_BITS = 5;
// The most root bits any literal/length table gets: the fast loop's bit
// budget is reckoned with it.
constexpr uint32_t MAX_LITERAL_ROOT_BITS =
    LITERAL_ROOT_BITS > FIXED_LITERAL_LOOKUP_BITS ? LITERAL_ROOT_BITS : FIXED_LITERAL_LOOKUP_BITS;
static_assert(FIXED_LITERAL_ROOT_BITS <= MAX_LITERAL_ROOT_BITS);

// What the builder made of a code's lengths.
enum BuildResult : int32_t {
    BUILD_COMPLETE,         // a complete code; or none at all; or one code of length 1
    BUILD_INCOMPLETE,       // built, every free bit pattern an invalid entry
    BUILD_OVER_SUBSCRIBED,  // more codes than bit patterns; nothing built
    BUILD_NO_ROOM,          // a table did not fit in what is left of the pool
    BUILD_BAD_CALL,         // n not 1 to 288, or a length above 16; nothing built
};

// Length codes 257..287; 286 and 287 must not occur (extra bits 99).
inline constexpr uint16_t LENGTH_BASE[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,
                                             17, 19, 23, 27, 31, 35, 43, 51, 59,  67,  83,
                                             99, 115, 131, 163, 195, 227, 258, 0, 0};
inline constexpr uint16_t LENGTH_EXTRA[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2,  2, 2, 2,
                                              3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
// Distance codes 0..31; 30 and 31 must not occur.
inline constexpr uint16_t DISTANCE_BASE[32] = {1,    2,    3,    4,    5,    7,     9,    13,
                                               17,   25,   33,   49,   65,   97,    129,  193,
                                               257,  385,  513,  769,  1025, 1537,  2049, 3073,
                                               4097, 6145, 8193, 12289, 16385, 24577, 0,   0};
inline constexpr uint16_t DISTANCE_EXTRA[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,
                                                4, 5, 5, 6, 6, 7, 7,  8,  8,  9,  9,
                                                10, 10, 11, 11, 12, 12, 13, 13, 99, 99};
inline constexpr uint32_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
inline constexpr uint16_t BIT_MASK[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                          0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                          0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// Builds the tables of one canonical code (lengths[0..n-1]): a root table of
// up to *bits index bits, which *bits then holds, and sub-tables behind link
// entries, all taken from the pool at poolNext. Values below s stand for
// themselves; the others take op and value from extra and base at value - s.
BuildResult buildHuffTable(InflateState* state, const uint32_t* lengths, uint32_t n, uint32_t s,
                           const uint16_t* base, const uint16_t* extra, HuffEntry** table,
                           uint32_t* bits);

// The values of a code grouped by code length, as the reader of a dynamic
// block collects them while it reads the lengths: count[len] values have
// length len (1 to MAX_CODE_BITS), listed in increasing order at
// values[len] (read only where count[len] is not 0); values without a code
// are not listed. endLength is the length of value 256 in a literal/length
// code, 0 when it has none; a distance code leaves it unread.
struct LengthGroups {
    uint32_t count[MAX_CODE_BITS + 1];
    const uint16_t* values[MAX_CODE_BITS + 1];
    uint32_t endLength;
};

// The tables of a dynamic block: its code-length code (19 lengths, indexed
// by symbol), its literal/length code (257 to 288 values) and its distance
// code (1 to 32 values), the same tables that buildHuffTable makes of their
// lengths. *bits receives the root bits made.
BuildResult buildCodeLengthTable(InflateState* state, const uint32_t* lengths, HuffEntry** table,
                                 uint32_t* bits);
BuildResult buildLiteralTable(InflateState* state, const LengthGroups* groups, HuffEntry** table,
                              uint32_t* bits);
BuildResult buildDistanceTable(InflateState* state, const LengthGroups* groups, HuffEntry** table,
                               uint32_t* bits);

// The fixed literal/length and distance tables, into the state's cache
// fields (fixedLiteralTable and the rest). At the pool's start, where a
// fixed block always builds them, they are a copy of tables made once.
BuildResult buildFixedTables(InflateState* state);

// The constant tables of the fixed codes, in read-only data: entry i of a
// table is the code whose bits, first bit lowest, are the low bits of i, as
// in a root that buildHuffTable makes (bits the code's length; length codes
// 286 and 287 and distance codes 30 and 31 invalid).
template <uint32_t BITS>
struct OneLevelTable {
    HuffEntry entries[1u << BITS];
};
extern const OneLevelTable<FIXED_LITERAL_LOOKUP_BITS> FIXED_LITERAL_LOOKUP;
extern const OneLevelTable<FIXED_DISTANCE_LOOKUP_BITS> FIXED_DISTANCE_LOOKUP;
