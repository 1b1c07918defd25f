// Canonical Huffman decoding tables built in the state's pool, the three
// kinds of table a block uses, the fixed tables, and the constant tables of
// the DEFLATE format.
#include "inflate/tables.h"

#include <cstring>

// Length codes 257..287; 286 and 287 must not occur (extra bits 99).
const uint16_t LENGTH_BASE[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,
                                  17, 19, 23, 27, 31, 35, 43, 51, 59,  67,  83,
                                  99, 115, 131, 163, 195, 227, 258, 0, 0};
const uint16_t LENGTH_EXTRA[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2,  2, 2, 2,
                                   3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
// Distance codes 0..31; 30 and 31 must not occur.
const uint16_t DISTANCE_BASE[32] = {1,    2,    3,    4,    5,    7,     9,     13,
                                    17,   25,   33,   49,   65,   97,    129,   193,
                                    257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                    4097, 6145, 8193, 12289, 16385, 24577, 0,    0};
const uint16_t DISTANCE_EXTRA[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                     7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 99, 99};
const uint32_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                        11, 4,  12, 3, 13, 2, 14, 1, 15};
const uint16_t BIT_MASK[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                               0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                               0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

namespace {

constexpr uint8_t reversedByte(uint32_t byte) {
    uint32_t reversed = 0;
    for (uint32_t i = 0; i < 8; ++i) reversed |= ((byte >> i) & 1u) << (7 - i);
    return static_cast<uint8_t>(reversed);
}

struct ReversedBytes {
    uint8_t of[256];
};

constexpr ReversedBytes makeReversedBytes() {
    ReversedBytes table{};
    for (uint32_t byte = 0; byte < 256; ++byte) table.of[byte] = reversedByte(byte);
    return table;
}

constexpr ReversedBytes REVERSED = makeReversedBytes();
static_assert(REVERSED.of[0x01] == 0x80 && REVERSED.of[0x35] == 0xAC);

// The low len bits (len 1 to 16) of value in reverse order.
inline uint32_t reversedBits(uint32_t value, uint32_t len) {
    uint32_t reversed = (uint32_t{REVERSED.of[value & 0xFF]} << 8) | REVERSED.of[(value >> 8) & 0xFF];
    return reversed >> (16 - len);
}

// Doubles the laid-out block at the root's start until it has 2^bits
// entries.
inline void layOutRoot(HuffEntry* root, uint32_t& laid, uint32_t bits) {
    for (; laid < bits; ++laid) std::memcpy(root + (1u << laid), root, sizeof(HuffEntry) << laid);
}

// Makes e stand for value v: itself below s, else op and value from extra
// and base at v - s.
inline void setValue(HuffEntry& e, uint32_t v, uint32_t s, const uint16_t* base,
                     const uint16_t* extra) {
    if (v < s) {
        e.op = v < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
        e.value = static_cast<uint16_t>(v);
    } else {
        e.op = static_cast<uint8_t>(extra[v - s]);
        e.value = base[v - s];
    }
}

}  // namespace

// Builds the tables of one canonical code (lengths[0..n-1], each 0..16):
// a root table of up to *bits index bits and sub-tables behind link entries.
// Values below s stand for themselves; the others take op and value from
// extra and base at value - s. Result BUILD_COMPLETE complete (or empty, or a
// single code of length 1), BUILD_INCOMPLETE (free patterns are invalid
// entries), BUILD_OVER_SUBSCRIBED, BUILD_NO_ROOM in the pool; and
// BUILD_BAD_CALL when n is not 1 to 288 or a length exceeds 16, which no
// caller does.
BuildResult buildHuffTable(InflateState* state, const uint32_t* lengths, uint32_t n, uint32_t s,
                       const uint16_t* base, const uint16_t* extra, HuffEntry** table,
                       uint32_t* bits) {
    if (n == 0 || n > MAX_CODES) return BUILD_BAD_CALL;
    uint32_t count[MAX_CODE_BITS + 1] = {};
    for (uint32_t v = 0; v < n; ++v) {
        if (lengths[v] > MAX_CODE_BITS) return BUILD_BAD_CALL;
        ++count[lengths[v]];
    }
    // Tables never reach past the depth where the end-of-block code ends.
    uint32_t endLength = n > 256 ? lengths[256] : MAX_CODE_BITS;

    if (count[0] == n) {
        *table = nullptr;
        *bits = 0;
        return BUILD_COMPLETE;
    }

    uint32_t shortest = 1;
    while (count[shortest] == 0) ++shortest;
    uint32_t longest = MAX_CODE_BITS;
    while (count[longest] == 0) --longest;
    uint32_t rootBits = *bits;
    if (rootBits < shortest) rootBits = shortest;
    if (rootBits > longest) rootBits = longest;
    *bits = rootBits;

    int32_t spare = 1 << shortest;
    for (uint32_t len = shortest; len < longest; ++len) {
        spare -= static_cast<int32_t>(count[len]);
        if (spare < 0) return BUILD_OVER_SUBSCRIBED;
        spare *= 2;
    }
    spare -= static_cast<int32_t>(count[longest]);
    if (spare < 0) return BUILD_OVER_SUBSCRIBED;
    // The free patterns of the longest length are walked like codes without
    // a value, so every table is filled completely.
    count[longest] += static_cast<uint32_t>(spare);

    // Values without a code go behind those with one, which saves a hard
    // to foresee test per value.
    uint32_t offset[MAX_CODE_BITS + 1];
    offset[0] = n - count[0];
    offset[1] = 0;
    for (uint32_t len = 2; len <= longest; ++len) offset[len] = offset[len - 1] + count[len - 1];

    uint16_t sorted[MAX_CODES];
    for (uint32_t v = 0; v < n; ++v) {
        sorted[offset[lengths[v]]++] = static_cast<uint16_t>(v);
    }
    uint32_t valueCount = offset[longest];

    // levelBits[level + 1] holds the index bits of level; level -1 has none.
    uint32_t levelBitsStore[MAX_CODE_BITS + 1] = {};
    uint32_t* levelBits = levelBitsStore + 1;
    HuffEntry* levelTable[MAX_CODE_BITS] = {};
    uint32_t levelPrefix[MAX_CODE_BITS];
    levelBitsStore[0] = 0;
    levelPrefix[0] = 0;
    int32_t level = -1;
    uint32_t depth = 0;
    uint32_t code = 0;       // the current code, first bit lowest
    uint32_t canonical = 0;  // the same code, first bit highest
    uint32_t next = 0;
    HuffEntry e = {0, 0, 0};
    uint8_t* const stateEnd = reinterpret_cast<uint8_t*>(state) + STATE_SIZE;
    const uint8_t* const linkOrigin = reinterpret_cast<const uint8_t*>(&state->linkBase);
    bool rootMade = false;
    // A complete code fills the root by doubling: while its codes of length
    // up to L are placed, only its first 2^L entries are laid out (rootLaid
    // = L), each code once; doubling that block to 2^(L + 1) entries
    // repeats every code where it belongs. Every entry is written in the
    // end, so the root comes out as entry-by-entry filling makes it. An
    // incomplete code may run out of pool halfway, so it is filled entry by
    // entry, leaving the pool's bytes where nothing was placed yet; a
    // complete one always fits.
    const bool byDoubling = spare == 0;
    uint32_t rootLaid = 0;

    for (uint32_t len = shortest; len <= longest; ++len, canonical <<= 1) {
        if (byDoubling && level == 0 && len <= levelBits[0]) {
            // Codes that end in the root: no table to open or leave, and
            // every code has a value.
            HuffEntry* const root = levelTable[0];
            layOutRoot(root, rootLaid, len);
            e.bits = static_cast<uint8_t>(len);
            for (uint32_t left = count[len]; left != 0; --left) {
                setValue(e, sorted[next++], s, base, extra);
                root[code] = e;
                code = reversedBits(++canonical, len);
            }
            continue;
        }
        for (uint32_t left = count[len]; left-- != 0;) {
            // Open tables until one reaches this code's length.
            while (len > depth + levelBits[level]) {
                if (level == 0 && byDoubling) layOutRoot(levelTable[0], rootLaid, levelBits[0]);
                depth += levelBits[level];
                ++level;
                uint32_t limit = longest - depth;
                if (limit > rootBits) limit = rootBits;
                // The smallest table in which the remaining codes under this
                // prefix end, grown only while it stays within limit bits.
                uint32_t size = len - depth;
                if ((1u << size) > left + 1 && size < limit) {
                    uint32_t free = (1u << size) - (left + 1);
                    for (;;) {
                        ++size;
                        if (size >= limit) break;
                        free *= 2;
                        if (free <= count[depth + size]) break;
                        free -= count[depth + size];
                    }
                }
                if (depth + size > endLength && depth < endLength) size = endLength - depth;

                uint32_t slots = (1u << size) + 1;
                if (static_cast<size_t>(stateEnd - state->poolNext) < slots * sizeof(HuffEntry)) {
                    return BUILD_NO_ROOM;
                }
                HuffEntry* header = reinterpret_cast<HuffEntry*>(state->poolNext);
                state->poolNext += slots * sizeof(HuffEntry);
                header->value = 0;
                HuffEntry* newTable = header + 1;
                if (!rootMade) {
                    *table = newTable;
                    rootMade = true;
                }
                levelBits[level] = size;
                levelTable[level] = newTable;
                if (level == 0) rootLaid = len < size ? len : size;
                if (level > 0) {
                    levelPrefix[level] = code;
                    e.op = static_cast<uint8_t>(16 + size);
                    e.bits = static_cast<uint8_t>(levelBits[level - 1]);
                    e.value = static_cast<uint16_t>(
                        (reinterpret_cast<const uint8_t*>(newTable) - linkOrigin) / 4);
                    uint32_t index = (code & ((1u << depth) - 1)) >> (depth - levelBits[level - 1]);
                    levelTable[level - 1][index] = e;
                }
            }

            e.bits = static_cast<uint8_t>(len - depth);
            if (next == valueCount) {
                e.op = OP_INVALID;  // value stays that of the entry made before
            } else {
                setValue(e, sorted[next++], s, base, extra);
            }

            HuffEntry* current = levelTable[level];
            if (level == 0 && byDoubling) {
                layOutRoot(current, rootLaid, len);
                current[code] = e;
            } else {
                uint32_t tableSize = 1u << levelBits[level];
                uint32_t step = 1u << (len - depth);
                for (uint32_t i = code >> depth; i < tableSize; i += step) current[i] = e;
            }

            // Next code of this length; past the last one it wraps to 0.
            ++canonical;
            code = reversedBits(canonical, len);

            // Leave the tables that are complete.
            while ((code & ((1u << depth) - 1)) != levelPrefix[level]) {
                --level;
                depth -= levelBits[level];
            }
        }
    }

    if (byDoubling) layOutRoot(levelTable[0], rootLaid, levelBits[0]);
    *bits = levelBits[0];
    return spare != 0 && longest != 1 ? BUILD_INCOMPLETE : BUILD_COMPLETE;
}

namespace {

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

BuildResult buildFixedWithBuilder(InflateState* state) {
    uint32_t lengths[MAX_CODES];
    uint32_t v = 0;
    for (; v < 144; ++v) lengths[v] = 8;
    for (; v < 256; ++v) lengths[v] = 9;
    for (; v < 280; ++v) lengths[v] = 7;
    for (; v < 288; ++v) lengths[v] = 8;
    state->fixedLiteralBits = FIXED_LITERAL_ROOT_BITS;
    BuildResult result = buildHuffTable(state, lengths, MAX_LITERAL_CODES, LITERAL_SIMPLE_VALUES,
                                        LENGTH_BASE, LENGTH_EXTRA, &state->fixedLiteralTable,
                                        &state->fixedLiteralBits);
    if (result != BUILD_COMPLETE) return result;
    for (v = 0; v < FIXED_DISTANCE_CODES; ++v) lengths[v] = 5;
    state->fixedDistanceBits = FIXED_DISTANCE_ROOT_BITS;
    result = buildHuffTable(state, lengths, FIXED_DISTANCE_CODES, 0, DISTANCE_BASE, DISTANCE_EXTRA,
                            &state->fixedDistanceTable, &state->fixedDistanceBits);
    if (result != BUILD_COMPLETE && result != BUILD_INCOMPLETE) return result;
    return BUILD_COMPLETE;
}

// Builds the fixed tables at the start of a scratch pool and keeps them with
// the slots of their headers: the root's, those in front of each sub-table
// its links reach, and the distance table's. Not valid when the layout is
// not the expected one; fixed blocks then use the builder every time.
FixedImage makeFixedImage() {
    static InflateState scratch;
    FixedImage image{};
    scratch.poolNext = reinterpret_cast<uint8_t*>(scratch.pool);
    if (buildFixedWithBuilder(&scratch) != BUILD_COMPLETE ||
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

}  // namespace

BuildResult buildFixedTables(InflateState* state) {
    HuffEntry* const pool = state->pool;
    const FixedImage& image = fixedImage();
    if (image.valid && state->poolNext == reinterpret_cast<uint8_t*>(pool)) {
        copyFixedImage(state, image);
        state->poolNext += FIXED_SLOTS * sizeof(HuffEntry);
        state->fixedLiteralTable = pool + 1;
        state->fixedDistanceTable = pool + FIXED_LITERAL_SLOTS + 1;
        state->fixedLiteralBits = FIXED_LITERAL_ROOT_BITS;
        state->fixedDistanceBits = FIXED_DISTANCE_ROOT_BITS;
        return BUILD_COMPLETE;
    }
    return buildFixedWithBuilder(state);
}

BuildResult buildCodeLengthTable(InflateState* state, const uint32_t* lengths, HuffEntry** table,
                                 uint32_t* bits) {
    *bits = CODE_LENGTH_ROOT_BITS;
    return buildHuffTable(state, lengths, CODE_LENGTH_CODES, CODE_LENGTH_CODES, nullptr, nullptr,
                          table, bits);
}

BuildResult buildLiteralTable(InflateState* state, const uint32_t* lengths, uint32_t count,
                              HuffEntry** table, uint32_t* bits) {
    *bits = LITERAL_ROOT_BITS;
    return buildHuffTable(state, lengths, count, LITERAL_SIMPLE_VALUES, LENGTH_BASE, LENGTH_EXTRA,
                          table, bits);
}

BuildResult buildDistanceTable(InflateState* state, const uint32_t* lengths, uint32_t count,
                               HuffEntry** table, uint32_t* bits) {
    *bits = DISTANCE_ROOT_BITS;
    return buildHuffTable(state, lengths, count, 0, DISTANCE_BASE, DISTANCE_EXTRA, table, bits);
}
