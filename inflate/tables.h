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
constexpr uint32_t MAX_LITERAL_CODES = 288;
constexpr uint32_t MAX_DISTANCE_CODES = 32;
constexpr uint32_t FIXED_DISTANCE_CODES = 30;

// The root bits each kind of table asks for; the builder may give fewer
// (never more than the longest code) and says so.
constexpr uint32_t CODE_LENGTH_ROOT_BITS = 7;
constexpr uint32_t LITERAL_ROOT_BITS = 9;
constexpr uint32_t DISTANCE_ROOT_BITS = 6;
constexpr uint32_t FIXED_LITERAL_ROOT_BITS = 7;
constexpr uint32_t FIXED_DISTANCE_ROOT_BITS = 5;
// The most root bits any literal/length table gets: the fast loop's bit
// budget is reckoned with it.
constexpr uint32_t MAX_LITERAL_ROOT_BITS =
    LITERAL_ROOT_BITS > FIXED_LITERAL_ROOT_BITS ? LITERAL_ROOT_BITS : FIXED_LITERAL_ROOT_BITS;

// What the builder made of a code's lengths.
enum BuildResult : int32_t {
    BUILD_COMPLETE,         // a complete code; or none at all; or one code of length 1
    BUILD_INCOMPLETE,       // built, every free bit pattern an invalid entry
    BUILD_OVER_SUBSCRIBED,  // more codes than bit patterns; nothing built
    BUILD_NO_ROOM,          // a table did not fit in what is left of the pool
    BUILD_BAD_CALL,         // n not 1 to 288, or a length above 16; nothing built
};

extern const uint16_t LENGTH_BASE[31];
extern const uint16_t LENGTH_EXTRA[31];
extern const uint16_t DISTANCE_BASE[32];
extern const uint16_t DISTANCE_EXTRA[32];
extern const uint32_t CODE_LENGTH_ORDER[19];
extern const uint16_t BIT_MASK[17];

// Builds the tables of one canonical code (lengths[0..n-1]): a root table of
// up to *bits index bits, which *bits then holds, and sub-tables behind link
// entries, all taken from the pool at poolNext. Values below s stand for
// themselves; the others take op and value from extra and base at value - s.
BuildResult buildHuffTable(InflateState* state, const uint32_t* lengths, uint32_t n, uint32_t s,
                           const uint16_t* base, const uint16_t* extra, HuffEntry** table,
                           uint32_t* bits);

// The tables of a dynamic block: its code-length code (19 lengths, indexed
// by symbol), its literal/length code (count lengths, 257 to 288) and its
// distance code (count lengths, 1 to 32). *bits receives the root bits made.
BuildResult buildCodeLengthTable(InflateState* state, const uint32_t* lengths, HuffEntry** table,
                                 uint32_t* bits);
BuildResult buildLiteralTable(InflateState* state, const uint32_t* lengths, uint32_t count,
                              HuffEntry** table, uint32_t* bits);
BuildResult buildDistanceTable(InflateState* state, const uint32_t* lengths, uint32_t count,
                               HuffEntry** table, uint32_t* bits);

// The fixed literal/length and distance tables, into the state's cache
// fields (fixedLiteralTable and the rest). At the pool's start, where a
// fixed block always builds them, they are a copy of tables made once.
BuildResult buildFixedTables(InflateState* state);
