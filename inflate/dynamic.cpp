// Blocks that carry their own Huffman codes: the code description, the
// code-length table, the literal/length and distance tables, then the code
// loop. Any failure returns at once; the tables stay in the pool until the
// frame releases the block's pool space.
#include "inflate/state.h"

int32_t inflateDynamic(InflateState* state) {
    BitCursor c = loadBits(state);

    needBits(c, 5);
    uint32_t literalCount = 257 + (c.buffer & 0x1F);
    dropBits(c, 5);
    needBits(c, 5);
    uint32_t distanceCount = 1 + (c.buffer & 0x1F);
    dropBits(c, 5);
    needBits(c, 4);
    uint32_t codeLengthCount = 4 + (c.buffer & 0xF);
    dropBits(c, 4);

    // One array for the code-length code's lengths first, then for the
    // literal/length lengths followed at once by the distance lengths.
    uint32_t lengths[MAX_CODES + 32];
    uint32_t j = 0;
    for (; j < codeLengthCount; ++j) {
        needBits(c, 3);
        lengths[CODE_LENGTH_ORDER[j]] = c.buffer & 7;
        dropBits(c, 3);
    }
    for (; j < 19; ++j) lengths[CODE_LENGTH_ORDER[j]] = 0;

    // This block builds from the start of the pool, where cached fixed
    // tables lie.
    state->fixedLiteralTable = nullptr;
    HuffEntry* codeLengthTable = nullptr;
    uint32_t codeLengthBits = 7;
    int32_t result =
        buildHuffTable(state, lengths, 19, 19, nullptr, nullptr, &codeLengthTable, &codeLengthBits);
    if (codeLengthBits == 0) {
        c.source->cur = c.cur;
        return RESULT_BAD_DATA;
    }
    if (result != RESULT_OK) {
        c.source->cur = c.cur;
        return result;
    }

    const uint32_t total = literalCount + distanceCount;
    const uint32_t mask = BIT_MASK[codeLengthBits];
    uint32_t i = 0;
    uint32_t previous = 0;
    while (i < total) {
        needBits(c, codeLengthBits);
        const HuffEntry entry = codeLengthTable[c.buffer & mask];
        dropBits(c, entry.bits);
        uint32_t symbol = entry.value;
        if (symbol < 16) {
            lengths[i++] = symbol;
            previous = symbol;
            continue;
        }
        uint32_t count;
        uint32_t repeated;
        if (symbol == 16) {
            needBits(c, 2);
            count = 3 + (c.buffer & 3);
            dropBits(c, 2);
            repeated = previous;
        } else if (symbol == 17) {
            needBits(c, 3);
            count = 3 + (c.buffer & 7);
            dropBits(c, 3);
            repeated = 0;
        } else {
            needBits(c, 7);
            count = 11 + (c.buffer & 0x7F);
            dropBits(c, 7);
            repeated = 0;
        }
        if (i + count > total) {
            c.source->cur = c.cur;
            return RESULT_BAD_DATA;
        }
        for (uint32_t r = 0; r < count; ++r) lengths[i++] = repeated;
        previous = repeated;
    }
    storeBits(state, c);

    HuffEntry* literalTable = nullptr;
    uint32_t literalBits = 9;
    result = buildHuffTable(state, lengths, literalCount, 257, LENGTH_BASE, LENGTH_EXTRA,
                            &literalTable, &literalBits);
    if (literalBits == 0) return RESULT_BAD_DATA;
    if (result != RESULT_OK) return result;

    HuffEntry* distanceTable = nullptr;
    uint32_t distanceBits = 6;
    result = buildHuffTable(state, lengths + literalCount, distanceCount, 0, DISTANCE_BASE,
                            DISTANCE_EXTRA, &distanceTable, &distanceBits);
    if (distanceBits == 0 && literalCount > 257) return RESULT_BAD_DATA;
    if (result != RESULT_OK && result != RESULT_INCOMPLETE) return result;

    return inflateCodes(state, literalTable, distanceTable, literalBits, distanceBits) != RESULT_OK
               ? RESULT_BAD_DATA
               : RESULT_OK;
}
