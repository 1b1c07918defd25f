// Canonical Huffman decoding tables built in the state's pool, the three
// kinds of table a block uses, the fixed tables, and the constant tables of
// the DEFLATE format.
#include "inflate/tables.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

static_assert(std::endian::native == std::endian::little,
              "table entries are written as little-endian words");

// A table entry as one word: op in bits 0 to 7, bits in 8 to 15, value in
// 16 to 31.
constexpr uint32_t ENTRY_BITS_SHIFT = 8 * offsetof(HuffEntry, bits);
constexpr uint32_t ENTRY_VALUE_SHIFT = 8 * offsetof(HuffEntry, value);
constexpr uint32_t ENTRY_VALUE_MASK = 0xFFFFu << ENTRY_VALUE_SHIFT;
static_assert(offsetof(HuffEntry, op) == 0 && ENTRY_BITS_SHIFT == 8 && ENTRY_VALUE_SHIFT == 16);

constexpr uint32_t entryWord(uint32_t op, uint32_t bits, uint32_t value) {
    return op | bits << ENTRY_BITS_SHIFT | value << ENTRY_VALUE_SHIFT;
}

inline void putEntry(HuffEntry* at, uint32_t word) { std::memcpy(at, &word, sizeof word); }

// The low len bits of code, read first bit lowest, as the next code of len
// bits in canonical order: the trailing ones of the canonical code are the
// leading ones here. The last code (all ones) wraps to 0.
inline uint32_t nextReversed(uint32_t code, uint32_t len) {
    const uint32_t zeros = ~code & ((1u << len) - 1);
    const uint32_t bit = std::bit_floor(zeros);
    return zeros == 0 ? 0 : (code & (bit - 1)) | bit;
}

// Codes of up to REVERSE_BITS bits in canonical order come from a table:
// of[c << (REVERSE_BITS - len)] is the len-bit code c read first bit lowest
// (the reversal of REVERSE_BITS bits, of which the low ones are 0), and
// of[1 << REVERSE_BITS], past the last code, is 0.
constexpr uint32_t REVERSE_BITS = 9;
static_assert(LITERAL_ROOT_BITS <= REVERSE_BITS && DISTANCE_ROOT_BITS <= REVERSE_BITS &&
              CODE_LENGTH_ROOT_BITS <= REVERSE_BITS);

struct Reversals {
    uint16_t of[(1u << REVERSE_BITS) + 1];
};

constexpr Reversals makeReversals() {
    Reversals table{};
    for (uint32_t c = 0; c < (1u << REVERSE_BITS); ++c) {
        uint32_t reversed = 0;
        for (uint32_t i = 0; i < REVERSE_BITS; ++i) {
            reversed |= ((c >> i) & 1u) << (REVERSE_BITS - 1 - i);
        }
        table.of[c] = static_cast<uint16_t>(reversed);
    }
    return table;
}

constexpr Reversals REVERSED = makeReversals();
static_assert(REVERSED.of[0x100] == 1 && REVERSED.of[0x0C0] == 6 && REVERSED.of[0x200] == 0);

// Doubles the laid-out block at the root's start until it has 2^bits
// entries.
inline void layOutRoot(HuffEntry* root, uint32_t& laid, uint32_t bits) {
    for (; laid < bits; ++laid) std::memcpy(root + (1u << laid), root, sizeof(HuffEntry) << laid);
}

// The entry word that stands for value v, its bits left 0: itself below s,
// else op and value from extra and base at v - s.
constexpr uint32_t valueEntry(uint32_t v, uint32_t s, const uint16_t* base,
                              const uint16_t* extra) {
    if (v < s) return entryWord(v < 256 ? OP_LITERAL : OP_END_OF_BLOCK, 0, v);
    return entryWord(extra[v - s], 0, base[v - s]);
}

template <uint32_t N>
struct ValueEntries {
    uint32_t of[N];
};

template <uint32_t N>
constexpr ValueEntries<N> makeValueEntries(uint32_t s, const uint16_t* base,
                                           const uint16_t* extra) {
    ValueEntries<N> entries{};
    for (uint32_t v = 0; v < N; ++v) entries.of[v] = valueEntry(v, s, base, extra);
    return entries;
}

// The entries of the values of the three codes of a block.
constexpr ValueEntries<CODE_LENGTH_CODES> CODE_LENGTH_ENTRIES =
    makeValueEntries<CODE_LENGTH_CODES>(CODE_LENGTH_CODES, nullptr, nullptr);
constexpr ValueEntries<MAX_LITERAL_CODES> LITERAL_ENTRIES =
    makeValueEntries<MAX_LITERAL_CODES>(LITERAL_SIMPLE_VALUES, LENGTH_BASE, LENGTH_EXTRA);
constexpr ValueEntries<MAX_DISTANCE_CODES> DISTANCE_ENTRIES =
    makeValueEntries<MAX_DISTANCE_CODES>(0, DISTANCE_BASE, DISTANCE_EXTRA);
static_assert(LITERAL_ENTRIES.of[65] == entryWord(OP_LITERAL, 0, 65));
static_assert(LITERAL_ENTRIES.of[256] == entryWord(OP_END_OF_BLOCK, 0, 256));
static_assert(LITERAL_ENTRIES.of[287] == entryWord(OP_INVALID, 0, 0));
static_assert(DISTANCE_ENTRIES.of[29] == entryWord(13, 0, 24577));

constexpr HuffEntry entryOf(uint32_t word) {
    return HuffEntry{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> ENTRY_BITS_SHIFT),
                     static_cast<uint16_t>(word >> ENTRY_VALUE_SHIFT)};
}

// The one-level table of a code whose every length is at most BITS, value v
// of length lengthOf(v) standing for entries.of[v]: the canonical code of
// RFC 1951 (shorter codes first, in the order of the values within a
// length), each code at every index whose low bits it is, first bit lowest.
template <uint32_t BITS, uint32_t N, typename LengthOf>
constexpr OneLevelTable<BITS> makeOneLevelTable(LengthOf lengthOf, const ValueEntries<N>& entries) {
    uint32_t count[BITS + 1] = {};
    for (uint32_t v = 0; v < N; ++v) ++count[lengthOf(v)];
    uint32_t next[BITS + 1] = {};
    uint32_t code = 0;
    for (uint32_t len = 1; len <= BITS; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    OneLevelTable<BITS> table{};
    for (uint32_t v = 0; v < N; ++v) {
        const uint32_t len = lengthOf(v);
        const uint32_t canonical = next[len]++;
        uint32_t reversed = 0;
        for (uint32_t i = 0; i < len; ++i) reversed |= ((canonical >> i) & 1u) << (len - 1 - i);
        const HuffEntry entry = entryOf(entries.of[v] | len << ENTRY_BITS_SHIFT);
        for (uint32_t i = reversed; i < (1u << BITS); i += 1u << len) table.entries[i] = entry;
    }
    return table;
}

// The fixed code lengths of RFC 1951.
constexpr uint32_t fixedLiteralLength(uint32_t v) {
    return v < 144 ? 8 : v < 256 ? 9 : v < 280 ? 7 : 8;
}
constexpr uint32_t fixedDistanceLength(uint32_t) { return FIXED_DISTANCE_LOOKUP_BITS; }
static_assert(fixedLiteralLength(255) == FIXED_LITERAL_LOOKUP_BITS);

}  // namespace

// Every literal/length value 0 to 287 and every distance value 0 to 31 has
// a fixed code; the four that must not occur are invalid entries.
constexpr OneLevelTable<FIXED_LITERAL_LOOKUP_BITS> FIXED_LITERAL_LOOKUP =
    makeOneLevelTable<FIXED_LITERAL_LOOKUP_BITS>(fixedLiteralLength, LITERAL_ENTRIES);
constexpr OneLevelTable<FIXED_DISTANCE_LOOKUP_BITS> FIXED_DISTANCE_LOOKUP =
    makeOneLevelTable<FIXED_DISTANCE_LOOKUP_BITS>(fixedDistanceLength, DISTANCE_ENTRIES);
static_assert(FIXED_LITERAL_LOOKUP.entries[0].op == OP_END_OF_BLOCK &&
              FIXED_LITERAL_LOOKUP.entries[0].bits == 7);
static_assert(FIXED_LITERAL_LOOKUP.entries[0x1FF].value == 255 &&
              FIXED_LITERAL_LOOKUP.entries[0x1FF].bits == 9);
static_assert(FIXED_DISTANCE_LOOKUP.entries[0x1F].op == OP_INVALID);

namespace {

// The tables of a complete code of shortest to longest bits (longest at
// most REVERSE_BITS) whose codes all end in a root of longest bits: that
// root alone, laid out by doubling. Every entry is written, as buildGroups
// writes it.
BuildResult buildRootOnly(InflateState* state, const LengthGroups& groups, const uint32_t* entries,
                          uint32_t shortest, uint32_t longest, HuffEntry** table, uint32_t* bits) {
    const uint32_t slots = (1u << longest) + 1;
    uint8_t* const stateEnd = reinterpret_cast<uint8_t*>(state) + STATE_SIZE;
    if (static_cast<size_t>(stateEnd - state->poolNext) < slots * sizeof(HuffEntry)) {
        return BUILD_NO_ROOM;
    }
    HuffEntry* const header = reinterpret_cast<HuffEntry*>(state->poolNext);
    state->poolNext += slots * sizeof(HuffEntry);
    header->value = 0;
    HuffEntry* const root = header + 1;
    uint32_t canonical = 0;  // the next code, first bit highest, shifted to REVERSE_BITS bits
    uint32_t laid = shortest;
    for (uint32_t len = shortest; len <= longest; ++len) {
        layOutRoot(root, laid, len);
        const uint16_t* const values = groups.values[len];
        const uint32_t lenBits = len << ENTRY_BITS_SHIFT;
        const uint32_t step = 1u << (REVERSE_BITS - len);
        for (uint32_t k = 0; k < groups.count[len]; ++k) {
            putEntry(root + REVERSED.of[canonical], entries[values[k]] | lenBits);
            canonical += step;
        }
    }
    *table = root;
    *bits = longest;
    return BUILD_COMPLETE;
}

// Builds the tables of the code whose values groups lists by length, each
// value v standing for the entry word entries[v]; endLength is the length
// of the end-of-block code, or MAX_CODE_BITS for a code without one. The
// results are those of buildHuffTable.
BuildResult buildGroups(InflateState* state, const LengthGroups& groups, const uint32_t* entries,
                        uint32_t endLength, HuffEntry** table, uint32_t* bits) {
    uint32_t shortest = 1;
    while (shortest <= MAX_CODE_BITS && groups.count[shortest] == 0) ++shortest;
    if (shortest > MAX_CODE_BITS) {
        *table = nullptr;
        *bits = 0;
        return BUILD_COMPLETE;
    }
    uint32_t longest = MAX_CODE_BITS;
    while (groups.count[longest] == 0) --longest;
    uint32_t rootBits = *bits;
    if (rootBits < shortest) rootBits = shortest;
    if (rootBits > longest) rootBits = longest;
    *bits = rootBits;

    int32_t spare = 1 << shortest;
    for (uint32_t len = shortest; len < longest; ++len) {
        spare -= static_cast<int32_t>(groups.count[len]);
        if (spare < 0) return BUILD_OVER_SUBSCRIBED;
        spare *= 2;
    }
    spare -= static_cast<int32_t>(groups.count[longest]);
    if (spare < 0) return BUILD_OVER_SUBSCRIBED;
    // The usual case: a complete code whose root takes every code. The root
    // is then as long as the longest code, unless the end-of-block code is
    // shorter and cuts it.
    if (spare == 0 && rootBits == longest && longest <= REVERSE_BITS &&
        (endLength == 0 || endLength >= longest)) {
        return buildRootOnly(state, groups, entries, shortest, longest, table, bits);
    }
    // The free patterns of the longest length are walked like codes without
    // a value behind the listed ones, so every table is filled completely.
    uint32_t count[MAX_CODE_BITS + 1];
    for (uint32_t len = shortest; len <= longest; ++len) count[len] = groups.count[len];
    count[longest] += static_cast<uint32_t>(spare);

    // levelBits[level + 1] holds the index bits of level; level -1 has none.
    uint32_t levelBitsStore[MAX_CODE_BITS + 1] = {};
    uint32_t* levelBits = levelBitsStore + 1;
    HuffEntry* levelTable[MAX_CODE_BITS] = {};
    uint32_t levelPrefix[MAX_CODE_BITS];
    levelBitsStore[0] = 0;
    levelPrefix[0] = 0;
    int32_t level = -1;
    uint32_t depth = 0;
    uint32_t code = 0;  // the current code, first bit lowest
    uint32_t e = 0;     // the entry made last
    uint8_t* const stateEnd = reinterpret_cast<uint8_t*>(state) + STATE_SIZE;
    const uint8_t* const linkOrigin = reinterpret_cast<const uint8_t*>(&state->linkBase);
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

    for (uint32_t len = shortest; len <= longest; ++len) {
        const uint16_t* const values = groups.values[len];
        const uint32_t listed = groups.count[len];
        if (byDoubling && level == 0 && len <= levelBits[0]) {
            // Codes that end in the root: no table to open or leave, and
            // every code has a value.
            HuffEntry* const root = levelTable[0];
            layOutRoot(root, rootLaid, len);
            const uint32_t lenBits = len << ENTRY_BITS_SHIFT;
            if (len <= REVERSE_BITS) {
                const uint32_t step = 1u << (REVERSE_BITS - len);
                uint32_t canonical = REVERSED.of[code];  // shifted to REVERSE_BITS bits
                for (uint32_t k = 0; k < listed; ++k) {
                    e = entries[values[k]] | lenBits;
                    putEntry(root + code, e);
                    canonical += step;
                    code = REVERSED.of[canonical];
                }
                continue;
            }
            for (uint32_t k = 0; k < listed; ++k) {
                e = entries[values[k]] | lenBits;
                putEntry(root + code, e);
                code = nextReversed(code, len);
            }
            continue;
        }
        uint32_t taken = 0;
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
                levelBits[level] = size;
                levelTable[level] = newTable;
                if (level == 0) {
                    *table = newTable;
                    rootLaid = len < size ? len : size;
                } else {
                    levelPrefix[level] = code;
                    const uint32_t link = static_cast<uint32_t>(
                        (reinterpret_cast<const uint8_t*>(newTable) - linkOrigin) / 4);
                    e = entryWord(16 + size, levelBits[level - 1], link);
                    uint32_t index = (code & ((1u << depth) - 1)) >> (depth - levelBits[level - 1]);
                    putEntry(levelTable[level - 1] + index, e);
                }
            }

            // A pattern without a value keeps the value of the entry made
            // before.
            const uint32_t made = taken == listed ? OP_INVALID | (e & ENTRY_VALUE_MASK)
                                                  : entries[values[taken++]];
            e = made | (len - depth) << ENTRY_BITS_SHIFT;

            HuffEntry* current = levelTable[level];
            if (level == 0 && byDoubling) {
                layOutRoot(current, rootLaid, len);
                putEntry(current + code, e);
            } else {
                uint32_t tableSize = 1u << levelBits[level];
                uint32_t step = 1u << (len - depth);
                for (uint32_t i = code >> depth; i < tableSize; i += step) putEntry(current + i, e);
            }

            // Next code of this length; past the last one it wraps to 0.
            code = nextReversed(code, len);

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
    LengthGroups groups{};
    for (uint32_t v = 0; v < n; ++v) {
        if (lengths[v] > MAX_CODE_BITS) return BUILD_BAD_CALL;
        ++groups.count[lengths[v]];
    }
    // The values of each length in one array, length by length.
    uint16_t sorted[MAX_CODES];
    uint32_t offset[MAX_CODE_BITS + 1];
    uint32_t listed = 0;
    for (uint32_t len = 1; len <= MAX_CODE_BITS; ++len) {
        offset[len] = listed;
        groups.values[len] = sorted + listed;
        listed += groups.count[len];
    }
    uint32_t entries[MAX_CODES];
    for (uint32_t v = 0; v < n; ++v) {
        entries[v] = valueEntry(v, s, base, extra);
        if (lengths[v] != 0) sorted[offset[lengths[v]]++] = static_cast<uint16_t>(v);
    }
    const uint32_t endLength = n > 256 ? lengths[256] : MAX_CODE_BITS;
    return buildGroups(state, groups, entries, endLength, table, bits);
}

namespace {

// The fixed tables as the builder lays them out at the start of the pool,
// made once with the builder in a state of its own: a fixed block copies
// them instead of building them again. A build sets each table header's
// value to 0 and leaves its op and bits as the pool held them, so the copy
// keeps those of the pool too.
//
// The layout: the literal/length root's header and its 128 entries; a
// header and a 1-bit table for each pair of 8-bit codes, then a header and a
// 2-bit table for each four 9-bit codes, all in the order of the codes; the
// distance table's header and its 32 entries.
constexpr uint32_t FIXED_LITERAL_ROOT = 1u << FIXED_LITERAL_ROOT_BITS;
constexpr uint32_t FIXED_ONE_BIT_TABLES = 76;
constexpr uint32_t FIXED_TWO_BIT_TABLES = 28;
constexpr uint32_t FIXED_DISTANCE_ROOT = 1u << FIXED_DISTANCE_ROOT_BITS;
constexpr uint32_t FIRST_ONE_BIT_HEADER = 1 + FIXED_LITERAL_ROOT;
constexpr uint32_t FIRST_TWO_BIT_HEADER = FIRST_ONE_BIT_HEADER + FIXED_ONE_BIT_TABLES * (1 + 2);
constexpr uint32_t FIXED_LITERAL_SLOTS = FIRST_TWO_BIT_HEADER + FIXED_TWO_BIT_TABLES * (1 + 4);
constexpr uint32_t FIXED_SLOTS = FIXED_LITERAL_SLOTS + 1 + FIXED_DISTANCE_ROOT;
static_assert(FIXED_LITERAL_SLOTS == 497 && FIXED_SLOTS == 530);
static_assert(FIXED_SLOTS * sizeof(HuffEntry) == 2120);

struct FixedImage {
    bool valid;
    HuffEntry slots[FIXED_SLOTS];
};

BuildResult buildFixedWithBuilder(InflateState* state) {
    uint32_t lengths[MAX_CODES];
    uint32_t v = 0;
    for (; v < MAX_LITERAL_CODES; ++v) lengths[v] = fixedLiteralLength(v);
    state->fixedLiteralBits = FIXED_LITERAL_ROOT_BITS;
    BuildResult result = buildHuffTable(state, lengths, MAX_LITERAL_CODES, LITERAL_SIMPLE_VALUES,
                                        LENGTH_BASE, LENGTH_EXTRA, &state->fixedLiteralTable,
                                        &state->fixedLiteralBits);
    if (result != BUILD_COMPLETE) return result;
    for (v = 0; v < FIXED_DISTANCE_CODES; ++v) lengths[v] = fixedDistanceLength(v);
    state->fixedDistanceBits = FIXED_DISTANCE_ROOT_BITS;
    result = buildHuffTable(state, lengths, FIXED_DISTANCE_CODES, 0, DISTANCE_BASE, DISTANCE_EXTRA,
                            &state->fixedDistanceTable, &state->fixedDistanceBits);
    if (result != BUILD_COMPLETE && result != BUILD_INCOMPLETE) return result;
    return BUILD_COMPLETE;
}

// Builds the fixed tables at the start of a scratch pool and checks that
// every header lies where the layout above puts it: the root's, the one in
// front of each sub-table that its links reach, and the distance table's.
// Not valid otherwise; fixed blocks then use the builder every time.
FixedImage makeFixedImage() {
    static InflateState scratch;
    FixedImage image{};
    scratch.poolNext = reinterpret_cast<uint8_t*>(scratch.pool);
    if (buildFixedWithBuilder(&scratch) != BUILD_COMPLETE ||
        scratch.poolNext != reinterpret_cast<uint8_t*>(scratch.pool + FIXED_SLOTS) ||
        scratch.fixedLiteralTable != scratch.pool + 1 ||
        scratch.fixedDistanceTable != scratch.pool + FIXED_LITERAL_SLOTS + 1)
        return image;
    // Each of the 104 headers that the layout gives is reached by one link,
    // with the index bits of its table.
    bool reached[FIXED_LITERAL_SLOTS] = {};
    uint32_t tables = 0;
    for (uint32_t i = 1; i <= FIXED_LITERAL_ROOT; ++i) {
        const HuffEntry& entry = scratch.pool[i];
        if (entry.op <= OP_LITERAL || entry.op == OP_INVALID) continue;
        const uint32_t header = entry.value - LINK_POOL_START - 1;
        const bool oneBit = header < FIRST_TWO_BIT_HEADER;
        const uint32_t first = oneBit ? FIRST_ONE_BIT_HEADER : FIRST_TWO_BIT_HEADER;
        const uint32_t indexBits = oneBit ? 1 : 2;
        if (header < FIRST_ONE_BIT_HEADER || header >= FIXED_LITERAL_SLOTS ||
            (header - first) % (1 + (1u << indexBits)) != 0 ||
            entry.op != OP_LITERAL + indexBits || reached[header])
            return image;
        reached[header] = true;
        ++tables;
    }
    if (tables != FIXED_ONE_BIT_TABLES + FIXED_TWO_BIT_TABLES) return image;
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

// A table at slot h of the pool, behind its header: the header's value 0,
// its op and bits as they were, and the table's count entries copied.
inline void copyTable(HuffEntry* pool, const FixedImage& image, uint32_t h, uint32_t count) {
    pool[h].value = 0;
    std::memcpy(pool + h + 1, image.slots + h + 1, count * sizeof(HuffEntry));
}

void copyFixedImage(InflateState* state, const FixedImage& image) {
    HuffEntry* const pool = state->pool;
    copyTable(pool, image, 0, FIXED_LITERAL_ROOT);
    for (uint32_t t = 0; t < FIXED_ONE_BIT_TABLES; ++t)
        copyTable(pool, image, FIRST_ONE_BIT_HEADER + t * (1 + 2), 2);
    for (uint32_t t = 0; t < FIXED_TWO_BIT_TABLES; ++t)
        copyTable(pool, image, FIRST_TWO_BIT_HEADER + t * (1 + 4), 4);
    copyTable(pool, image, FIXED_LITERAL_SLOTS, FIXED_DISTANCE_ROOT);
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
    // The lengths are 0 to 7: each length's symbols in increasing order, in
    // one pass (row 0 takes the symbols without a code).
    constexpr uint32_t LONGEST = 7;
    uint16_t rows[LONGEST + 1][CODE_LENGTH_CODES];
    LengthGroups groups{};
    for (uint32_t symbol = 0; symbol < CODE_LENGTH_CODES; ++symbol) {
        const uint32_t len = lengths[symbol];
        rows[len][groups.count[len]++] = static_cast<uint16_t>(symbol);
    }
    groups.count[0] = 0;
    for (uint32_t len = 1; len <= LONGEST; ++len) groups.values[len] = rows[len];
    *bits = CODE_LENGTH_ROOT_BITS;
    return buildGroups(state, groups, CODE_LENGTH_ENTRIES.of, MAX_CODE_BITS, table, bits);
}

BuildResult buildLiteralTable(InflateState* state, const LengthGroups* groups, HuffEntry** table,
                              uint32_t* bits) {
    *bits = LITERAL_ROOT_BITS;
    return buildGroups(state, *groups, LITERAL_ENTRIES.of, groups->endLength, table, bits);
}

BuildResult buildDistanceTable(InflateState* state, const LengthGroups* groups, HuffEntry** table,
                               uint32_t* bits) {
    *bits = DISTANCE_ROOT_BITS;
    return buildGroups(state, *groups, DISTANCE_ENTRIES.of, MAX_CODE_BITS, table, bits);
}
