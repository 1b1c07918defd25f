// The three kinds of block. Stored blocks copy their bytes straight from
// the source where nothing is fetched ahead; fixed blocks decode with the
// fixed tables, built once per stream and kept while no dynamic block
// builds over them; dynamic blocks read their code description, build their
// three tables and run the code loop. Any failure returns at once; tables
// stay in the pool until the frame releases the block's pool space.
#include "inflate/blocks.h"

#include <cstring>

#include "inflate/bits.h"
#include "inflate/codes.h"
#include "inflate/output.h"
#include "inflate/tables.h"

namespace {

// A failed build as the block's outcome: an incomplete code where none may
// be is a bad description.
InflateOutcome outcomeOfBuild(BuildResult built) {
    switch (built) {
    case BUILD_COMPLETE: return INFLATE_OK;
    case BUILD_OVER_SUBSCRIBED: return INFLATE_OVER_SUBSCRIBED;
    case BUILD_NO_ROOM: return INFLATE_NO_ROOM;
    case BUILD_INCOMPLETE:
    case BUILD_BAD_CALL: break;
    }
    return INFLATE_BAD_DESCRIPTION;
}

}  // namespace

InflateOutcome inflateStored(InflateState* state) {
    BitCursor c = loadBits(state);
    OutputCursor out = loadOutput(state);
    InflateOutcome result = INFLATE_OK;
    dropBits(c, c.count % 8);
    needBits(c, 16);
    uint32_t length = c.buffer & 0xFFFF;
    dropBits(c, 16);
    needBits(c, 16);
    if (length != (~c.buffer & 0xFFFF)) {
        length = 0;
        result = INFLATE_BAD_STORED_LENGTH;
    } else {
        dropBits(c, 16);
    }
    while (length != 0) {
        const uint32_t room = roomAt(out);
        if (c.count == 0 && c.cur < c.end && room != 0) {
            // Nothing fetched ahead: the bit buffer would pass the source's
            // bytes through one by one, so take them straight.
            uint32_t run = room < length ? room : length;
            if (run > static_cast<uint32_t>(c.end - c.cur)) run = static_cast<uint32_t>(c.end - c.cur);
            std::memcpy(out.cur, c.cur, run);
            c.cur += run;
            out.cur += run;
            length -= run;
            if (!outputWritten(state, out)) result = sinkOutcome(state->sink);
        } else {
            needBits(c, 8);
            const uint8_t byte = static_cast<uint8_t>(c.buffer);
            dropBits(c, 8);
            if (fillerConsumed(c)) {
                result = INFLATE_CUT_SHORT;
            } else if (!putByte(state, out, byte)) {
                result = sinkOutcome(state->sink);
            }
            --length;
        }
        if (result != INFLATE_OK) break;
    }
    storeBits(state, c);
    storeOutput(state, out);
    return result;
}

InflateOutcome inflateFixed(InflateState* state) {
    if (state->fixedLiteralTable == nullptr) {
        const BuildResult built = buildFixedTables(state);
        if (built != BUILD_COMPLETE) {
            state->fixedLiteralTable = nullptr;
            return outcomeOfBuild(built);
        }
    }
    return inflateCodes(state, state->fixedLiteralTable, state->fixedDistanceTable,
                        state->fixedLiteralBits, state->fixedDistanceBits);
}

InflateOutcome inflateDynamic(InflateState* state) {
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
    uint32_t lengths[MAX_LITERAL_CODES + MAX_DISTANCE_CODES];
    uint32_t j = 0;
    for (; j < codeLengthCount; ++j) {
        needBits(c, 3);
        lengths[CODE_LENGTH_ORDER[j]] = c.buffer & 7;
        dropBits(c, 3);
    }
    for (; j < CODE_LENGTH_CODES; ++j) lengths[CODE_LENGTH_ORDER[j]] = 0;

    // This block builds from the start of the pool, where cached fixed
    // tables lie.
    state->fixedLiteralTable = nullptr;
    HuffEntry* codeLengthTable = nullptr;
    uint32_t codeLengthBits = 0;
    BuildResult built = buildCodeLengthTable(state, lengths, &codeLengthTable, &codeLengthBits);
    if (codeLengthBits == 0 || built != BUILD_COMPLETE) {
        c.source->cur = c.cur;
        return codeLengthBits == 0 ? INFLATE_BAD_DESCRIPTION : outcomeOfBuild(built);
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
            return INFLATE_BAD_DESCRIPTION;
        }
        for (uint32_t r = 0; r < count; ++r) lengths[i++] = repeated;
        previous = repeated;
    }
    storeBits(state, c);

    HuffEntry* literalTable = nullptr;
    uint32_t literalBits = 0;
    built = buildLiteralTable(state, lengths, literalCount, &literalTable, &literalBits);
    if (literalBits == 0) return INFLATE_BAD_DESCRIPTION;
    if (built != BUILD_COMPLETE) return outcomeOfBuild(built);

    // An incomplete distance code is allowed; so is none at all when the
    // literal/length code has no length codes.
    HuffEntry* distanceTable = nullptr;
    uint32_t distanceBits = 0;
    built = buildDistanceTable(state, lengths + literalCount, distanceCount, &distanceTable,
                               &distanceBits);
    if (distanceBits == 0 && literalCount > LITERAL_SIMPLE_VALUES) return INFLATE_BAD_DESCRIPTION;
    if (built != BUILD_COMPLETE && built != BUILD_INCOMPLETE) return outcomeOfBuild(built);

    return inflateCodes(state, literalTable, distanceTable, literalBits, distanceBits);
}
