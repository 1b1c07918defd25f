// Canonical Huffman decoding tables built in the state's pool, and the
// constant tables of the DEFLATE format.
#include <cstring>

#include "inflate/state.h"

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
// extra and base at value - s. Result RESULT_OK complete (or empty, or a
// single code of length 1), RESULT_INCOMPLETE (free patterns are invalid
// entries), RESULT_OVER_SUBSCRIBED, RESULT_NO_ROOM in the pool; and
// RESULT_BAD_CALL when n is not 1 to 288 or a length exceeds 16, which no
// caller does.
int32_t buildHuffTable(InflateState* state, const uint32_t* lengths, uint32_t n, uint32_t s,
                       const uint16_t* base, const uint16_t* extra, HuffEntry** table,
                       uint32_t* bits) {
    if (n == 0 || n > MAX_CODES) return RESULT_BAD_CALL;
    uint32_t count[MAX_CODE_BITS + 1] = {};
    for (uint32_t v = 0; v < n; ++v) {
        if (lengths[v] > MAX_CODE_BITS) return RESULT_BAD_CALL;
        ++count[lengths[v]];
    }
    // Tables never reach past the depth where the end-of-block code ends.
    uint32_t endLength = n > 256 ? lengths[256] : MAX_CODE_BITS;

    if (count[0] == n) {
        *table = nullptr;
        *bits = 0;
        return RESULT_OK;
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
        if (spare < 0) return RESULT_OVER_SUBSCRIBED;
        spare *= 2;
    }
    spare -= static_cast<int32_t>(count[longest]);
    if (spare < 0) return RESULT_OVER_SUBSCRIBED;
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
                    return RESULT_NO_ROOM;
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
    return spare != 0 && longest != 1 ? RESULT_INCOMPLETE : RESULT_OK;
}
