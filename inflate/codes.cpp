// The code-decoding loop shared by both Huffman block types, one code at a
// time.
//
// inflateCodes is the reference loop: it reads through needBits and
// dropBits, so it works up to the last byte of any source, and writes
// through putByte and putCopy, so it works with any sink. While input and
// output are far from their ends and the sink is direct, it hands the block
// to decodeFast (fast_codes.cpp), which gives the same bytes and leaves the
// stream at the same bit.
#include "inflate/codes.h"

namespace {

// Follows link entries until a code entry; false for an invalid pattern.
bool resolveEntry(const InflateState* state, HuffEntry& entry, BitCursor& c) {
    while (entry.op > OP_LITERAL) {
        if (entry.op == OP_INVALID) return false;
        dropBits(c, entry.bits);
        uint32_t n = entry.op - 16u;
        needBits(c, n);
        entry = *linkedEntry(state, entry.value + (c.buffer & BIT_MASK[n]));
    }
    return true;
}

// Decodes the next code through table (root bits rootBits, links walked).
// False for an invalid pattern; else entry is the code and its bits are
// dropped.
inline bool decodeSymbol(const InflateState* state, BitCursor& c, const HuffEntry* table,
                  uint32_t rootBits, HuffEntry& entry) {
    needBits(c, rootBits);
    entry = table[c.buffer & BIT_MASK[rootBits]];
    if (!resolveEntry(state, entry, c)) return false;
    dropBits(c, entry.bits);
    return true;
}

// A literal: straight into the room when the room goes on behind it (no
// window is then full, nor a destination), else through putByte.
inline bool putLiteral(InflateState* state, OutputCursor& out, uint8_t byte) {
    if (out.end - out.cur > 1) {
        *out.cur++ = byte;
        return true;
    }
    return putByte(state, out, byte);
}

// The base of a length or distance entry plus its op extra bits.
uint32_t readExtra(BitCursor& c, const HuffEntry& entry) {
    needBits(c, entry.op);
    uint32_t value = entry.value + (c.buffer & BIT_MASK[entry.op]);
    dropBits(c, entry.op);
    return value;
}

}  // namespace

InflateOutcome inflateCodes(InflateState* state, const HuffEntry* literalTable,
                            const HuffEntry* distanceTable, uint32_t literalBits,
                            uint32_t distanceBits) {
    BitCursor c = loadBits(state);
    OutputCursor out = loadOutput(state);
    InflateOutcome outcome = INFLATE_BAD_CODE;
    for (;;) {
        if (fastLoopFits(state, c, out, literalBits)) {
            const int32_t fast = decodeFast(state, c, out, literalTable, distanceTable,
                                            literalBits, distanceBits);
            if (fast != FAST_NEAR_END) {
                outcome = static_cast<InflateOutcome>(fast);
                break;
            }
            continue;
        }
        HuffEntry entry;
        if (!decodeSymbol(state, c, literalTable, literalBits, entry)) break;
        if (entry.op == OP_END_OF_BLOCK) {
            outcome = INFLATE_OK;
            break;
        }
        if (fillerConsumed(c)) {
            outcome = INFLATE_CUT_SHORT;
            break;
        }
        if (entry.op == OP_LITERAL) {
            if (!putLiteral(state, out, static_cast<uint8_t>(entry.value))) {
                outcome = sinkOutcome(state->sink);
                break;
            }
            continue;
        }
        const uint32_t length = readExtra(c, entry);
        if (!decodeSymbol(state, c, distanceTable, distanceBits, entry)) break;
        const uint32_t distance = readExtra(c, entry);
        if (fillerConsumed(c)) {
            outcome = INFLATE_CUT_SHORT;
            break;
        }
        if (!putCopy(state, out, length, distance)) {
            outcome = sinkOutcome(state->sink);
            break;
        }
    }
    storeBits(state, c);
    storeOutput(state, out);
    return outcome;
}
