// Canonical Huffman decoding tables built in the state's pool, the three
// kinds of table a block uses, the fixed tables, and the constant tables of
// the DEFLATE format.
#include "inflate/tables.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "inflate/output.h"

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

// The steps of a build.

// Taking a table from the pool: a table of bits index bits is 2^bits
// entries behind one more, its header, all taken at poolNext when they end
// at or before the end of the state. The header's value becomes 0; its op
// and bits stay as the pool held them, and no reader looks at it. Null,
// with the pool as it was, when the table does not fit.
inline HuffEntry* takeTable(InflateState* state, uint32_t bits) {
    const uint32_t slots = (1u << bits) + 1;
    uint8_t* const stateEnd = reinterpret_cast<uint8_t*>(state) + STATE_SIZE;
    if (static_cast<size_t>(stateEnd - state->poolNext) < slots * sizeof(HuffEntry)) return nullptr;
    HuffEntry* const header = reinterpret_cast<HuffEntry*>(state->poolNext);
    state->poolNext += slots * sizeof(HuffEntry);
    header->value = 0;
    return header + 1;
}

// The root of a complete code, laid out by doubling. A code of length L
// ending in the root fills every entry whose low L bits are its own; so
// while the codes of lengths up to L are placed, only the root's first 2^L
// entries are laid out (laid = L), each code once, and doubling that block
// to 2^(L + 1) entries repeats every one of them where it belongs. Once
// laid out to the root's bits every entry is written, as entry-by-entry
// filling writes it. A complete code always fits in its tables; an
// incomplete one may run out of pool halfway and is filled entry by entry
// instead, leaving the pool's bytes where nothing was placed yet.
struct RootLayout {
    HuffEntry* root;
    uint32_t laid;
};

inline void layOutTo(RootLayout& layout, uint32_t bits) {
    for (; layout.laid < bits; ++layout.laid) {
        copyBytes(layout.root + (1u << layout.laid), layout.root,
                    sizeof(HuffEntry) << layout.laid);
    }
}

// Places the codes of length len, which end in a root being laid out, from
// code on (the current code, first bit lowest), each value v as the entry
// word entries[v]; gives the code after the last of them (0 past the last
// code of the length) and e, the entry made last.
inline uint32_t placeRootCodes(RootLayout& layout, const LengthGroups& groups,
                               const uint32_t* entries, uint32_t len, uint32_t code,
                               uint32_t& e) {
    layOutTo(layout, len);
    const uint16_t* const values = groups.values[len];
    const uint32_t listed = groups.count[len];
    const uint32_t lenBits = len << ENTRY_BITS_SHIFT;
    if (len <= REVERSE_BITS) {
        const uint32_t step = 1u << (REVERSE_BITS - len);
        uint32_t canonical = REVERSED.of[code];  // shifted to REVERSE_BITS bits
        for (uint32_t k = 0; k < listed; ++k) {
            e = entries[values[k]] | lenBits;
            putEntry(layout.root + code, e);
            canonical += step;
            code = REVERSED.of[canonical];
        }
        return code;
    }
    for (uint32_t k = 0; k < listed; ++k) {
        e = entries[values[k]] | lenBits;
        putEntry(layout.root + code, e);
        code = nextReversed(code, len);
    }
    return code;
}

// Where the walk over the codes stands: the tables open from the root
// (level 0) to the current one (level), the index bits of each and the
// code prefix below which it lies, and depth, the index bits of the tables
// above the current one. Level -1, before the root, has no index bits.
// The level and the depth are locals of their own, kept in registers.
struct TableWalk {
    uint32_t levelBitsStore[MAX_CODE_BITS + 1];  // levelBits(level) at level + 1
    HuffEntry* table[MAX_CODE_BITS];
    uint32_t prefix[MAX_CODE_BITS];

    uint32_t& levelBits(int32_t at) { return levelBitsStore[at + 1]; }
};

// The index bits of a table opened at depth for a code of length len,
// with left more codes of that length behind it: the smallest table in
// which every remaining code under its prefix ends, grown a bit at a time
// only while it stays within limit bits and the codes of the next length
// more than fill its free patterns; and cut at endLength, so that no table
// reaches past the depth at which the end-of-block code ends.
inline uint32_t tableBitsFor(const uint32_t* count, uint32_t len, uint32_t depth, uint32_t left,
                             uint32_t limit, uint32_t endLength) {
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
    return size;
}

// Opening a table one level deeper, for the current code: sized by
// tableBitsFor, taken from the pool, and reached from the table above by a
// link entry (op 16 + its index bits, bits those of the table above, value
// its slot number counted from linkBase) at the index that the code's bits
// of that level give; the root is no table's link but the build's result.
// False when the table does not fit.
inline bool openTable(InflateState* state, TableWalk& walk, int32_t& level, uint32_t& depth,
                      const uint32_t* count, uint32_t len, uint32_t left, uint32_t code,
                      uint32_t rootBits, uint32_t longest, uint32_t endLength, uint32_t& e) {
    depth += walk.levelBits(level);
    ++level;
    uint32_t limit = longest - depth;
    if (limit > rootBits) limit = rootBits;
    const uint32_t size = tableBitsFor(count, len, depth, left, limit, endLength);
    HuffEntry* const opened = takeTable(state, size);
    if (opened == nullptr) return false;
    walk.levelBits(level) = size;
    walk.table[level] = opened;
    if (level == 0) return true;
    walk.prefix[level] = code;
    const uint8_t* const linkOrigin = reinterpret_cast<const uint8_t*>(&state->linkBase);
    const uint32_t link =
        static_cast<uint32_t>((reinterpret_cast<const uint8_t*>(opened) - linkOrigin) / 4);
    const uint32_t above = walk.levelBits(level - 1);
    e = entryWord(16 + size, above, link);
    const uint32_t index = (code & ((1u << depth) - 1)) >> (depth - above);
    putEntry(walk.table[level - 1] + index, e);
    return true;
}

// What the lengths of a code are like: the shortest and the longest
// (shortest past MAX_CODE_BITS when there is none), whether they are
// over-subscribed (more codes than bit patterns), and else spare, the bit
// patterns of the longest length that no code takes.
struct CodeShape {
    uint32_t shortest;
    uint32_t longest;
    bool overSubscribed;
    int32_t spare;
};

inline CodeShape shapeOf(const LengthGroups& groups) {
    CodeShape shape{1, MAX_CODE_BITS, false, 0};
    while (shape.shortest <= MAX_CODE_BITS && groups.count[shape.shortest] == 0) ++shape.shortest;
    if (shape.shortest > MAX_CODE_BITS) return shape;
    while (groups.count[shape.longest] == 0) --shape.longest;
    int32_t spare = 1 << shape.shortest;
    for (uint32_t len = shape.shortest; len < shape.longest; ++len) {
        spare -= static_cast<int32_t>(groups.count[len]);
        if (spare < 0) break;
        spare *= 2;
    }
    if (spare >= 0) spare -= static_cast<int32_t>(groups.count[shape.longest]);
    shape.overSubscribed = spare < 0;
    shape.spare = spare;
    return shape;
}

// The tables of a complete code of shortest to longest bits (longest at
// most REVERSE_BITS) whose codes all end in a root of longest bits: that
// root alone, laid out by doubling. Every entry is written, as buildGroups
// writes it.
BuildResult buildRootOnly(InflateState* state, const LengthGroups& groups, const uint32_t* entries,
                          uint32_t shortest, uint32_t longest, HuffEntry** table, uint32_t* bits) {
    HuffEntry* const root = takeTable(state, longest);
    if (root == nullptr) return BUILD_NO_ROOM;
    RootLayout layout{root, shortest};
    uint32_t code = 0;
    uint32_t e = 0;
    for (uint32_t len = shortest; len <= longest; ++len) {
        code = placeRootCodes(layout, groups, entries, len, code, e);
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
    const CodeShape shape = shapeOf(groups);
    if (shape.shortest > MAX_CODE_BITS) {
        *table = nullptr;
        *bits = 0;
        return BUILD_COMPLETE;
    }
    const uint32_t shortest = shape.shortest;
    const uint32_t longest = shape.longest;
    // The root's bits: the request, raised to the shortest length and
    // lowered to the longest.
    uint32_t rootBits = *bits;
    if (rootBits < shortest) rootBits = shortest;
    if (rootBits > longest) rootBits = longest;
    *bits = rootBits;
    // Over-subscribed lengths are refused before anything is taken.
    if (shape.overSubscribed) return BUILD_OVER_SUBSCRIBED;
    const int32_t spare = shape.spare;
    // The usual case: a complete code whose root takes every code. The root
    // is then as long as the longest code, unless the end-of-block code is
    // shorter and cuts it.
    if (spare == 0 && rootBits == longest && longest <= REVERSE_BITS &&
        (endLength == 0 || endLength >= longest)) {
        return buildRootOnly(state, groups, entries, shortest, longest, table, bits);
    }
    // The free patterns of the longest length are walked like codes without
    // a value behind the listed ones, so every table is filled completely.
    uint32_t count[MAX_CODE_BITS + 1] = {};
    for (uint32_t len = shortest; len <= longest; ++len) count[len] = groups.count[len];
    count[longest] += static_cast<uint32_t>(spare);

    // Only the index bits above the root (none) and the root's prefix are
    // read before they are written.
    TableWalk walk;
    walk.levelBits(-1) = 0;
    walk.prefix[0] = 0;
    int32_t level = -1;
    uint32_t depth = 0;
    uint32_t code = 0;  // the current code, first bit lowest
    uint32_t e = 0;     // the entry made last
    const bool byDoubling = spare == 0;
    RootLayout layout{nullptr, 0};

    for (uint32_t len = shortest; len <= longest; ++len) {
        if (byDoubling && level == 0 && len <= walk.levelBits(0)) {
            // Codes that end in the root: no table to open or leave, and
            // every code has a value.
            code = placeRootCodes(layout, groups, entries, len, code, e);
            continue;
        }
        const uint16_t* const values = groups.values[len];
        const uint32_t listed = groups.count[len];
        uint32_t taken = 0;
        for (uint32_t left = count[len]; left-- != 0;) {
            // Open tables until one reaches this code's length.
            while (len > depth + walk.levelBits(level)) {
                if (level == 0 && byDoubling) layOutTo(layout, walk.levelBits(0));
                if (!openTable(state, walk, level, depth, count, len, left, code, rootBits, longest,
                               endLength, e)) {
                    return BUILD_NO_ROOM;
                }
                if (level == 0) {
                    *table = walk.table[0];
                    const uint32_t laid = len < walk.levelBits(0) ? len : walk.levelBits(0);
                    layout = RootLayout{walk.table[0], laid};
                }
            }

            // A pattern without a value keeps the value of the entry made
            // before.
            const uint32_t made = taken == listed ? OP_INVALID | (e & ENTRY_VALUE_MASK)
                                                  : entries[values[taken++]];
            e = made | (len - depth) << ENTRY_BITS_SHIFT;

            // The code's entry at every index of its table whose low bits
            // are the code's bits of that level.
            HuffEntry* const current = walk.table[level];
            if (level == 0 && byDoubling) {
                layOutTo(layout, len);
                putEntry(current + code, e);
            } else {
                const uint32_t tableSize = 1u << walk.levelBits(level);
                const uint32_t step = 1u << (len - depth);
                for (uint32_t i = code >> depth; i < tableSize; i += step) {
                    putEntry(current + i, e);
                }
            }

            // Next code of this length; past the last one it wraps to 0.
            code = nextReversed(code, len);

            // Leave the tables that are complete.
            while ((code & ((1u << depth) - 1)) != walk.prefix[level]) {
                --level;
                depth -= walk.levelBits(level);
            }
        }
    }

    if (byDoubling) layOutTo(layout, walk.levelBits(0));
    *bits = walk.levelBits(0);
    return spare != 0 && longest != 1 ? BUILD_INCOMPLETE : BUILD_COMPLETE;
}

}  // namespace

// The lengths grouped by length, in the order of the values within each
// (the canonical order), then the walk of buildGroups.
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
    // The two roots through the library's copy, the small sub-tables by
    // the compiler's own moves.
    if (count > 4) {
        copyBytes(pool + h + 1, image.slots + h + 1, count * sizeof(HuffEntry));
    } else {
        std::memcpy(pool + h + 1, image.slots + h + 1, count * sizeof(HuffEntry));
    }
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
    // The builder reads every count, and the values of the lengths 1 to
    // LONGEST only.
    LengthGroups groups;
    for (uint32_t& count : groups.count) count = 0;
    groups.endLength = 0;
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
