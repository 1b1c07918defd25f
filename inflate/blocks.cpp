// The three kinds of block. Stored blocks copy their bytes straight from
// the source where nothing is fetched ahead; fixed blocks decode with the
// constant fixed tables, and build the pool's own once per stream, kept
// while no dynamic block builds over them; dynamic blocks read their code
// description, build their three tables and run the code loop. Any failure returns at once; tables
// stay in the pool until the frame releases the block's pool space.
#include "inflate/blocks.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "inflate/bits.h"
#include "inflate/codes.h"
#include "inflate/output.h"
#include "inflate/tables.h"
#include "inflate/wide_bits.h"

namespace {

// A stored block's LEN and NLEN.
constexpr uint32_t STORED_HEADER_BYTES = 4;

// The value whose length bounds the literal/length tables.
constexpr uint32_t END_OF_BLOCK_VALUE = 256;
static_assert(END_OF_BLOCK_VALUE < LITERAL_SIMPLE_VALUES);

// Symbols 16, 17 and 18 of the code-length code: a repeat of the length
// before, of zeros, of more zeros; their extra bits and the count at 0.
constexpr uint32_t FIRST_REPEAT_SYMBOL = 16;
constexpr uint32_t REPEAT_EXTRA[3] = {2, 3, 7};
constexpr uint32_t REPEAT_BASE[3] = {3, 3, 11};
constexpr uint32_t MAX_REPEAT_EXTRA = std::max({REPEAT_EXTRA[0], REPEAT_EXTRA[1], REPEAT_EXTRA[2]});
static_assert(std::size(REPEAT_EXTRA) == 3 && MAX_REPEAT_EXTRA == 7);

// The lengths of a block's two codes as they are read: each value is
// listed under its length in the order of the values, those of both codes
// in one row per length (the row of length 0 is never read), without a
// test of its own. A run of zeros lists nothing. closeLists then splits
// each row into the builder's groups of the two codes.
constexpr uint32_t MAX_LENGTH_VALUES = MAX_LITERAL_CODES + MAX_DISTANCE_CODES;
struct LengthLists {
    uint32_t count[MAX_CODE_LENGTH + 1];
    uint16_t rows[MAX_CODE_LENGTH + 1][MAX_LENGTH_VALUES];
    LengthGroups literal;
    LengthGroups distance;
};

// Where the reading stands; a local of its own, so that it stays in
// registers while the lists are written.
struct LengthCursor {
    uint32_t next;      // index of the next length, over both codes
    uint32_t previous;  // the length read last, which symbol 16 repeats
    uint32_t total;     // literal/length and distance lengths together
};

// Length len (0 to 15) of value i, counted over both codes.
inline void listValue(LengthLists& lists, uint32_t i, uint32_t len) {
    lists.rows[len][lists.count[len]++] = static_cast<uint16_t>(i);
}

// A symbol below 16: the next value's length.
inline void takeLength(LengthLists& lists, LengthCursor& at, uint32_t len) {
    listValue(lists, at.next, len);
    ++at.next;
    at.previous = len;
}

// Repeat symbol 16 + r with count: false when it runs past the last length.
inline bool takeRepeat(LengthLists& lists, LengthCursor& at, uint32_t r, uint32_t count) {
    if (at.next + count > at.total) return false;
    const uint32_t repeated = r == 0 ? at.previous : 0;
    if (repeated != 0) {
        for (uint32_t k = 0; k < count; ++k) listValue(lists, at.next + k, repeated);
    }
    at.next += count;
    at.previous = repeated;
    return true;
}

// Splits each row at the first distance value: the literal/length values
// in front, the distance values behind them (made to count from 0), and
// finds the length of value 256 among the literal/length values, in front
// of the length codes. Both scans pass over at most the 32 distance and 31
// length values of all rows.
void closeLists(LengthLists& lists, uint32_t literalCount) {
    lists.literal.endLength = 0;
    lists.distance.endLength = MAX_CODE_BITS;
    // Lengths 0 and 16 list nothing.
    static_assert(MAX_CODE_LENGTH + 1 == MAX_CODE_BITS);
    constexpr uint32_t UNLISTED[] = {0, MAX_CODE_BITS};
    for (const uint32_t len : UNLISTED) {
        lists.literal.count[len] = 0;
        lists.distance.count[len] = 0;
        lists.literal.values[len] = lists.rows[0];
        lists.distance.values[len] = lists.rows[0];
    }
    for (uint32_t len = 1; len <= MAX_CODE_LENGTH; ++len) {
        uint16_t* const row = lists.rows[len];
        const uint32_t listed = lists.count[len];
        uint32_t split = listed;
        while (split != 0 && row[split - 1] >= literalCount) {
            row[split - 1] = static_cast<uint16_t>(row[split - 1] - literalCount);
            --split;
        }
        lists.literal.count[len] = split;
        lists.literal.values[len] = row;
        lists.distance.count[len] = listed - split;
        lists.distance.values[len] = row + split;
        uint32_t k = split;
        while (k != 0 && row[k - 1] > END_OF_BLOCK_VALUE) --k;
        if (k != 0 && row[k - 1] == END_OF_BLOCK_VALUE) lists.literal.endLength = len;
    }
}

// Reading lengths while the input is far from its end: the wide bit buffer,
// topped up before every LENGTHS_PER_REFILL symbols, each of at most
// MAX_LENGTH_SYMBOL_BITS with its extra bits (the code-length table's
// entries take at most its root bits).
constexpr uint32_t MAX_LENGTH_SYMBOL_BITS = CODE_LENGTH_ROOT_BITS + MAX_REPEAT_EXTRA;
constexpr uint32_t LENGTHS_PER_REFILL = REFILL_BITS / MAX_LENGTH_SYMBOL_BITS;
static_assert(LENGTHS_PER_REFILL == 4);
// A refill reads WORD_BYTES at the read position; the loop refills only
// while this many bytes lie there.
constexpr uint32_t LENGTH_INPUT_MARGIN = WORD_BYTES;

// Reads lengths into lists while LENGTH_INPUT_MARGIN bytes lie at the read
// position, through the code-length table (root of tableBits, every entry
// a symbol); false when a repeat runs past the last length. c then stands
// at the bit behind the last symbol taken: whole bytes that were read ahead
// go back to the input, so that the bytes and bits that follow are those
// the byte-wise reading would take.
inline bool readLengthsFast(BitCursor& c, LengthLists& lists, LengthCursor& at,
                            const HuffEntry* table, uint32_t tableBits) {
    if (c.cur >= c.end || static_cast<size_t>(c.end - c.cur) < LENGTH_INPUT_MARGIN) return true;
    const uint8_t* const inLast = c.end - LENGTH_INPUT_MARGIN;
    WideBits b = wideBitsOf(c);
    const uint32_t mask = BIT_MASK[tableBits];
    bool ok = true;
    while (ok && at.next < at.total && b.in <= inLast) {
        static_assert(WORD_BYTES <= LENGTH_INPUT_MARGIN);
        refill(b);
        static_assert(LENGTHS_PER_REFILL * MAX_LENGTH_SYMBOL_BITS <= REFILL_BITS,
                      "more symbols between refills than the bit buffer holds");
        for (uint32_t k = 0; k < LENGTHS_PER_REFILL && at.next < at.total; ++k) {
            const HuffEntry entry = table[b.word & mask];
            b.word >>= entry.bits;
            b.held -= entry.bits;
            const uint32_t symbol = entry.value;
            if (symbol < FIRST_REPEAT_SYMBOL) {
                takeLength(lists, at, symbol);
                continue;
            }
            const uint32_t r = symbol - FIRST_REPEAT_SYMBOL;
            const uint32_t extra = REPEAT_EXTRA[r];
            const uint32_t count = REPEAT_BASE[r] + (static_cast<uint32_t>(b.word) & BIT_MASK[extra]);
            b.word >>= extra;
            b.held -= extra;
            if (!takeRepeat(lists, at, r, count)) {
                ok = false;
                break;
            }
        }
    }
    handBack(c, b);
    return ok;
}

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
    uint32_t length = 0;
    if (c.count == 0 && c.cur < c.end && c.end - c.cur >= STORED_HEADER_BYTES) {
        // LEN and NLEN straight from the source, leaving the bits as the
        // byte-wise reading below leaves them: none, or NLEN when it fails.
        length = c.cur[0] | uint32_t{c.cur[1]} << 8;
        c.buffer = c.cur[2] | uint32_t{c.cur[3]} << 8;
        c.cur += STORED_HEADER_BYTES;
        c.count = 16;
    } else {
        needBits(c, 16);
        length = c.buffer & 0xFFFF;
        dropBits(c, 16);
        needBits(c, 16);
    }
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
    // The tables in the pool and the constant ones hold the same codes; the
    // constant ones take every literal/length code in one lookup.
    return inflateCodes(state, FIXED_LITERAL_LOOKUP.entries, FIXED_DISTANCE_LOOKUP.entries,
                        FIXED_LITERAL_LOOKUP_BITS, FIXED_DISTANCE_LOOKUP_BITS);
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

    uint32_t codeLengthLengths[CODE_LENGTH_CODES];
    uint32_t j = 0;
    for (; j < codeLengthCount; ++j) {
        needBits(c, 3);
        codeLengthLengths[CODE_LENGTH_ORDER[j]] = c.buffer & 7;
        dropBits(c, 3);
    }
    for (; j < CODE_LENGTH_CODES; ++j) codeLengthLengths[CODE_LENGTH_ORDER[j]] = 0;

    // This block builds from the start of the pool, where cached fixed
    // tables lie.
    state->fixedLiteralTable = nullptr;
    HuffEntry* codeLengthTable = nullptr;
    uint32_t codeLengthBits = 0;
    BuildResult built =
        buildCodeLengthTable(state, codeLengthLengths, &codeLengthTable, &codeLengthBits);
    if (codeLengthBits == 0 || built != BUILD_COMPLETE) {
        c.source->cur = c.cur;
        return codeLengthBits == 0 ? INFLATE_BAD_DESCRIPTION : outcomeOfBuild(built);
    }

    LengthLists lists;
    for (uint32_t len = 0; len <= MAX_CODE_LENGTH; ++len) lists.count[len] = 0;
    LengthCursor at{0, 0, literalCount + distanceCount};
    if (!readLengthsFast(c, lists, at, codeLengthTable, codeLengthBits)) {
        c.source->cur = c.cur;
        return INFLATE_BAD_DESCRIPTION;
    }
    // Near the input's end, symbol by symbol.
    const uint32_t mask = BIT_MASK[codeLengthBits];
    while (at.next < at.total) {
        needBits(c, codeLengthBits);
        const HuffEntry entry = codeLengthTable[c.buffer & mask];
        dropBits(c, entry.bits);
        const uint32_t symbol = entry.value;
        if (symbol < FIRST_REPEAT_SYMBOL) {
            takeLength(lists, at, symbol);
            continue;
        }
        const uint32_t r = symbol - FIRST_REPEAT_SYMBOL;
        needBits(c, REPEAT_EXTRA[r]);
        const uint32_t count = REPEAT_BASE[r] + (c.buffer & BIT_MASK[REPEAT_EXTRA[r]]);
        dropBits(c, REPEAT_EXTRA[r]);
        if (!takeRepeat(lists, at, r, count)) {
            c.source->cur = c.cur;
            return INFLATE_BAD_DESCRIPTION;
        }
    }
    storeBits(state, c);
    closeLists(lists, literalCount);

    HuffEntry* literalTable = nullptr;
    uint32_t literalBits = 0;
    built = buildLiteralTable(state, &lists.literal, &literalTable, &literalBits);
    if (literalBits == 0) return INFLATE_BAD_DESCRIPTION;
    if (built != BUILD_COMPLETE) return outcomeOfBuild(built);

    // An incomplete distance code is allowed; so is none at all when the
    // literal/length code has no length codes.
    HuffEntry* distanceTable = nullptr;
    uint32_t distanceBits = 0;
    built = buildDistanceTable(state, &lists.distance, &distanceTable, &distanceBits);
    if (distanceBits == 0 && literalCount > LITERAL_SIMPLE_VALUES) return INFLATE_BAD_DESCRIPTION;
    if (built != BUILD_COMPLETE && built != BUILD_INCOMPLETE) return outcomeOfBuild(built);

    return inflateCodes(state, literalTable, distanceTable, literalBits, distanceBits);
}
