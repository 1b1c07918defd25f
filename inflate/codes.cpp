// The code-decoding loop shared by both Huffman block types, one code at a
// time, with its output steps; and fixed blocks with their table cache.
//
// inflateCodes is the reference loop: it reads through needBits and
// dropBits, so it works up to the last byte of any source, and writes
// through putByte and putCopy, so it works with any sink. While input and
// output are far from their ends and the sink is direct, it hands the block
// to decodeFast (fast_codes.cpp), which gives the same bytes and leaves the
// stream at the same bit.
#include <cstring>

#include "inflate/state.h"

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
bool decodeSymbol(const InflateState* state, BitCursor& c, const HuffEntry* table,
                  uint32_t rootBits, HuffEntry& entry) {
    needBits(c, rootBits);
    entry = table[c.buffer & BIT_MASK[rootBits]];
    if (!resolveEntry(state, entry, c)) return false;
    dropBits(c, entry.bits);
    return true;
}

// The base of a length or distance entry plus its op extra bits.
uint32_t readExtra(BitCursor& c, const HuffEntry& entry) {
    needBits(c, entry.op);
    uint32_t value = entry.value + (c.buffer & BIT_MASK[entry.op]);
    dropBits(c, entry.op);
    return value;
}

// The fixed tables as the builder lays them out at the start of the pool,
// made once with the builder in a state of its own: a fixed block copies
// them instead of building them again. A build sets each table header's
// value to 0 and leaves its op and bits as the pool held them, so the copy
// keeps those of the pool too.
constexpr uint32_t FIXED_LITERAL_SLOTS = 497;
constexpr uint32_t FIXED_DISTANCE_SLOTS = 33;
constexpr uint32_t FIXED_SLOTS = FIXED_LITERAL_SLOTS + FIXED_DISTANCE_SLOTS;
// The literal/length root, its 104 sub-tables and the distance table.
constexpr uint32_t FIXED_TABLES = 106;
constexpr uint32_t FIXED_LITERAL_ROOT = 128;
static_assert(FIXED_SLOTS * sizeof(HuffEntry) == 2120);

struct FixedImage {
    bool valid;
    HuffEntry slots[FIXED_SLOTS];
    uint16_t headers[FIXED_TABLES];  // slot of each table header in the image
};

int32_t buildFixedWithBuilder(InflateState* state) {
    uint32_t lengths[MAX_CODES];
    uint32_t v = 0;
    for (; v < 144; ++v) lengths[v] = 8;
    for (; v < 256; ++v) lengths[v] = 9;
    for (; v < 280; ++v) lengths[v] = 7;
    for (; v < 288; ++v) lengths[v] = 8;
    state->fixedLiteralBits = 7;
    int32_t result = buildHuffTable(state, lengths, 288, 257, LENGTH_BASE, LENGTH_EXTRA,
                                    &state->fixedLiteralTable, &state->fixedLiteralBits);
    if (result != RESULT_OK) return result;
    for (v = 0; v < 30; ++v) lengths[v] = 5;
    state->fixedDistanceBits = 5;
    result = buildHuffTable(state, lengths, 30, 0, DISTANCE_BASE, DISTANCE_EXTRA,
                            &state->fixedDistanceTable, &state->fixedDistanceBits);
    if (result != RESULT_OK && result != RESULT_INCOMPLETE) return result;
    return RESULT_OK;
}

// Builds the fixed tables at the start of a scratch pool and keeps them with
// the slots of their headers: the root's, those in front of each sub-table
// its links reach, and the distance table's. Not valid when the layout is
// not the expected one; fixed blocks then use the builder every time.
FixedImage makeFixedImage() {
    static InflateState scratch;
    FixedImage image{};
    scratch.poolNext = reinterpret_cast<uint8_t*>(scratch.pool);
    if (buildFixedWithBuilder(&scratch) != RESULT_OK ||
        scratch.poolNext != reinterpret_cast<uint8_t*>(scratch.pool + FIXED_SLOTS))
        return image;
    uint32_t count = 0;
    image.headers[count++] = 0;
    for (uint32_t i = 1; i <= FIXED_LITERAL_ROOT; ++i) {
        const HuffEntry& entry = scratch.pool[i];
        if (entry.op <= OP_LITERAL || entry.op == OP_INVALID) continue;
        if (count == FIXED_TABLES - 1) return image;
        image.headers[count++] = static_cast<uint16_t>(entry.value - LINK_POOL_START - 1);
    }
    image.headers[count++] = FIXED_LITERAL_SLOTS;
    if (count != FIXED_TABLES) return image;
    std::memcpy(image.slots, scratch.pool, sizeof image.slots);
    image.valid = true;
    return image;
}

// Made at the first fixed block of the program's life; the initialisation
// of a local static is safe when several decodes start at once.
const FixedImage& fixedImage() {
    static const FixedImage image = makeFixedImage();
    return image;
}

void copyFixedImage(InflateState* state, const FixedImage& image) {
    HuffEntry headers[FIXED_TABLES];
    for (uint32_t t = 0; t < FIXED_TABLES; ++t) headers[t] = state->pool[image.headers[t]];
    std::memcpy(state->pool, image.slots, sizeof image.slots);
    for (uint32_t t = 0; t < FIXED_TABLES; ++t) {
        HuffEntry& header = state->pool[image.headers[t]];
        header.op = headers[t].op;
        header.bits = headers[t].bits;
        header.value = 0;
    }
}

// Builds the fixed tables in the pool: a copy of the image at the pool's
// start, else with the builder.
int32_t buildFixedTables(InflateState* state) {
    HuffEntry* const pool = state->pool;
    const FixedImage& image = fixedImage();
    if (image.valid && state->poolNext == reinterpret_cast<uint8_t*>(pool)) {
        copyFixedImage(state, image);
        state->poolNext += FIXED_SLOTS * sizeof(HuffEntry);
        state->fixedLiteralTable = pool + 1;
        state->fixedDistanceTable = pool + FIXED_LITERAL_SLOTS + 1;
        state->fixedLiteralBits = 7;
        state->fixedDistanceBits = 5;
        return RESULT_OK;
    }
    return buildFixedWithBuilder(state);
}

// A full window goes to the sink; false when the sink can take no more.
bool flushFullWindow(InflateState* state, OutputCursor& out) {
    flushWindow(state, WINDOW_SIZE);
    out.cur = state->window;
    return state->sink->full == 0;
}

}  // namespace

bool outputWritten(InflateState* state, OutputCursor& out) {
    if (out.cur < out.end || state->sink->direct != 0) return true;
    return flushFullWindow(state, out);
}

bool putByte(InflateState* state, OutputCursor& out, uint8_t byte) {
    // Only a direct sink waits here with no room: a staging one flushes as
    // soon as its window is full.
    if (out.cur >= out.end && !leaveDestination(state, out)) return false;
    *out.cur++ = byte;
    return outputWritten(state, out);
}

void copyInDestination(InflateState* state, uint8_t* to, uint32_t length, uint32_t distance) {
    OutputSink* sink = state->sink;
    const uint32_t back = windowDistance(distance);
    const uint32_t produced = static_cast<uint32_t>(to - sink->start);
    if (back > produced) {
        // In front of the destination: the window as the previous stream
        // (or chunk) left it, byte j < 0 at position j + 1,024.
        if (sink->base + produced < back) {
            const uint32_t reach = static_cast<uint32_t>(back - (sink->base + produced));
            if (reach > sink->reachBeforeStart) sink->reachBeforeStart = reach;
        }
        uint32_t head = back - produced;
        if (head > length) head = length;
        std::memcpy(to, state->window + WINDOW_SIZE - (back - produced), head);
        to += head;
        length -= head;
    }
    const uint8_t* from = to - back;
    for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
}

bool putCopy(InflateState* state, OutputCursor& out, uint32_t length, uint32_t distance) {
    OutputSink* const sink = state->sink;
    if (distance > WINDOW_SIZE) sink->distanceBeyondWindow = 1;
    while (sink->direct != 0) {
        const uint32_t room = out.cur < out.end ? static_cast<uint32_t>(out.end - out.cur) : 0;
        const uint32_t part = room < length ? room : length;
        copyInDestination(state, out.cur, part, distance);
        out.cur += part;
        length -= part;
        if (length == 0) return true;
        if (!leaveDestination(state, out)) return false;
    }
    // In the window, byte by byte, so that a copy may read what it writes.
    uint8_t* const window = state->window;
    uint32_t s = (static_cast<uint32_t>(out.cur - window) - distance) & (WINDOW_SIZE - 1);
    while (length-- != 0) {
        *out.cur++ = window[s];
        s = (s + 1) & (WINDOW_SIZE - 1);
        if (!outputWritten(state, out)) return false;
    }
    return true;
}

int32_t inflateCodes(InflateState* state, const HuffEntry* literalTable,
                     const HuffEntry* distanceTable, uint32_t literalBits, uint32_t distanceBits) {
    BitCursor c = loadBits(state);
    OutputCursor out = loadOutput(state);
    int32_t result = RESULT_BAD_DATA;
    for (;;) {
        if (fastLoopFits(state, c, out, literalBits)) {
            int32_t outcome = decodeFast(state, c, out, literalTable, distanceTable, literalBits,
                                         distanceBits);
            if (outcome != FAST_NEAR_END) {
                result = outcome;
                break;
            }
            continue;
        }
        HuffEntry entry;
        if (!decodeSymbol(state, c, literalTable, literalBits, entry)) break;
        if (entry.op == OP_LITERAL) {
            if (fillerConsumed(c) || !putByte(state, out, static_cast<uint8_t>(entry.value))) break;
            continue;
        }
        if (entry.op == OP_END_OF_BLOCK) {
            result = RESULT_OK;
            break;
        }
        const uint32_t length = readExtra(c, entry);
        if (!decodeSymbol(state, c, distanceTable, distanceBits, entry)) break;
        const uint32_t distance = readExtra(c, entry);
        if (fillerConsumed(c) || !putCopy(state, out, length, distance)) break;
    }
    storeBits(state, c);
    storeOutput(state, out);
    return result;
}

int32_t inflateFixed(InflateState* state) {
    if (state->fixedLiteralTable == nullptr) {
        int32_t result = buildFixedTables(state);
        if (result != RESULT_OK) {
            state->fixedLiteralTable = nullptr;
            return result;
        }
    }
    return inflateCodes(state, state->fixedLiteralTable, state->fixedDistanceTable,
                        state->fixedLiteralBits, state->fixedDistanceBits) != RESULT_OK
               ? RESULT_BAD_DATA
               : RESULT_OK;
}
