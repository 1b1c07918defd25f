// The code-decoding loop shared by both Huffman block types, and fixed
// blocks with their table cache.
#include <cstring>

#include "inflate/state.h"

namespace {

// Follows link entries until a code entry; null for an invalid pattern.
inline const HuffEntry* resolveEntry(const InflateState* state, const HuffEntry* entry,
                                     BitCursor& c) {
    while (entry->op > OP_LITERAL) {
        if (entry->op == OP_INVALID) return nullptr;
        dropBits(c, entry->bits);
        uint32_t n = entry->op - 16u;
        needBits(c, n);
        entry = linkedEntry(state, entry->value + (c.buffer & BIT_MASK[n]));
    }
    return entry;
}

// Copies length bytes from distance back, front to back, in runs that stop
// at the window end on either side. A run that does not read what it writes
// itself goes as one block move.
inline bool copyMatch(InflateState* state, uint8_t* window, uint32_t& w, uint32_t length,
                      uint32_t distance) {
    uint32_t s = (w - distance) & (WINDOW_SIZE - 1);
    while (length != 0) {
        s &= WINDOW_SIZE - 1;
        uint32_t run = WINDOW_SIZE - (s > w ? s : w);
        if (run > length) run = length;
        length -= run;
        if (w - s >= run) {
            std::memmove(window + w, window + s, run);
        } else {
            uint8_t* to = window + w;
            const uint8_t* from = window + s;
            for (uint32_t i = 0; i < run; ++i) to[i] = from[i];
        }
        w += run;
        s += run;
        if (w == WINDOW_SIZE) {
            flushWindow(state, WINDOW_SIZE);
            w = 0;
            if (state->sink->full != 0) return false;
        }
    }
    return true;
}

}  // namespace

int32_t inflateCodes(InflateState* state, const HuffEntry* literalTable,
                     const HuffEntry* distanceTable, uint32_t literalBits, uint32_t distanceBits) {
    BitCursor c = loadBits(state);
    uint32_t w = state->windowPos;
    uint8_t* const window = state->window;
    const uint32_t literalMask = BIT_MASK[literalBits];
    const uint32_t distanceMask = BIT_MASK[distanceBits];

    for (;;) {
        needBits(c, literalBits);
        const HuffEntry* entry = resolveEntry(state, &literalTable[c.buffer & literalMask], c);
        if (entry == nullptr) break;
        dropBits(c, entry->bits);
        uint32_t op = entry->op;
        if (op == OP_LITERAL) {
            window[w++] = static_cast<uint8_t>(entry->value);
            if (w == WINDOW_SIZE) {
                flushWindow(state, WINDOW_SIZE);
                w = 0;
                if (state->sink->full != 0) break;
            }
            continue;
        }
        if (op == OP_END_OF_BLOCK) {
            storeBits(state, c);
            state->windowPos = w;
            return 0;
        }
        needBits(c, op);
        uint32_t length = entry->value + (c.buffer & BIT_MASK[op]);
        dropBits(c, op);

        needBits(c, distanceBits);
        entry = resolveEntry(state, &distanceTable[c.buffer & distanceMask], c);
        if (entry == nullptr) break;
        dropBits(c, entry->bits);
        op = entry->op;
        needBits(c, op);
        uint32_t distance = entry->value + (c.buffer & BIT_MASK[op]);
        dropBits(c, op);

        if (!copyMatch(state, window, w, length, distance)) break;
    }
    // Invalid code or a full sink: the block fails; only the read position
    // of the source moves on.
    c.source->cur = c.cur;
    return 1;
}

int32_t inflateFixed(InflateState* state) {
    if (state->fixedLiteralTable == nullptr) {
        uint32_t lengths[MAX_CODES];
        uint32_t v = 0;
        for (; v < 144; ++v) lengths[v] = 8;
        for (; v < 256; ++v) lengths[v] = 9;
        for (; v < 280; ++v) lengths[v] = 7;
        for (; v < 288; ++v) lengths[v] = 8;
        state->fixedLiteralBits = 7;
        int32_t result = buildHuffTable(state, lengths, 288, 257, LENGTH_BASE, LENGTH_EXTRA,
                                        &state->fixedLiteralTable, &state->fixedLiteralBits);
        if (result != 0) {
            state->fixedLiteralTable = nullptr;
            return result;
        }
        for (v = 0; v < 30; ++v) lengths[v] = 5;
        state->fixedDistanceBits = 5;
        result = buildHuffTable(state, lengths, 30, 0, DISTANCE_BASE, DISTANCE_EXTRA,
                                &state->fixedDistanceTable, &state->fixedDistanceBits);
        if (result > 1) {
            state->fixedLiteralTable = nullptr;
            return result;
        }
    }
    return inflateCodes(state, state->fixedLiteralTable, state->fixedDistanceTable,
                        state->fixedLiteralBits, state->fixedDistanceBits) != 0
               ? 1
               : 0;
}
