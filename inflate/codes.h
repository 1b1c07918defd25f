// The code loop that both Huffman block types share: literal/length and
// distance codes through the block's tables, into the block's output.
#pragma once

#include <cstdint>

#include "inflate/bits.h"
#include "inflate/output.h"
#include "inflate/tables.h"

// Decodes codes until the end-of-block code (INFLATE_OK) or a fault: an
// invalid code (INFLATE_BAD_CODE), a sink that takes no more, or input
// needed past the end (INFLATE_CUT_SHORT). The bit position and the output
// position of the state are written back in every case.
InflateOutcome inflateCodes(InflateState* state, const HuffEntry* literalTable,
                            const HuffEntry* distanceTable, uint32_t literalBits,
                            uint32_t distanceBits);

// The loop while input and output are far from their ends (fast_codes.cpp):
// the same bytes, leaving the stream at the same bit. Its result is an
// InflateOutcome, or FAST_NEAR_END when input or output came near its end
// and the caller goes on one code at a time.
constexpr int32_t FAST_NEAR_END = -1;

// Its margins, which fast_codes.cpp derives from what its steps spend and
// asserts: it is entered with FAST_ENTRY_INPUT bytes of input and
// FAST_NEAR_ROOM bytes of room ahead; its far steps, which write a whole
// back-reference without testing the room, run with FAST_FAR_ROOM bytes of
// room ahead and FAST_FAR_BEHIND bytes of the destination behind them.
constexpr uint32_t FAST_ENTRY_INPUT = 22;
constexpr uint32_t FAST_NEAR_ROOM = 5;
constexpr uint32_t FAST_FAR_ROOM = 269;
constexpr uint32_t FAST_FAR_BEHIND = 1024;

// Whether decodeFast may be entered with this input and output.
inline bool fastLoopFits(const InflateState* state, const BitCursor& c, const OutputCursor& out,
                         uint32_t literalBits) {
    return c.cur < c.end && c.end - c.cur >= FAST_ENTRY_INPUT && out.cur < out.end &&
           out.end - out.cur >= FAST_NEAR_ROOM && state->sink->direct &&
           literalBits <= MAX_LITERAL_ROOT_BITS;
}
int32_t decodeFast(InflateState* state, BitCursor& c, OutputCursor& out,
                   const HuffEntry* literalTable, const HuffEntry* distanceTable,
                   uint32_t literalBits, uint32_t distanceBits);

// Which build of the fast loop runs: the one for BMI2 where the processor has
// it (FAST_LOOP_AUTO), or the plain one on every processor (FAST_LOOP_PLAIN),
// which the tests also select so that both builds are checked here.
enum FastLoopChoice : int32_t { FAST_LOOP_AUTO, FAST_LOOP_PLAIN };
extern FastLoopChoice fastLoopChoice;
