// The table builder: root bits, pool use, link and invalid entries, and its
// results, observed on the tables it lays out in a state's pool.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "inflate/tables.h"
#include "tests/support/bit_writer.h"
#include "tests/support/decoder_inputs.h"

namespace {

InflateState testState;

InflateState* freshState() {
    InflateState* state = &testState;
    state->poolNext = reinterpret_cast<uint8_t*>(state->pool);
    return state;
}

uint32_t slotsUsed(const InflateState* state) {
    return static_cast<uint32_t>(
        (state->poolNext - reinterpret_cast<const uint8_t*>(state->pool)) / sizeof(HuffEntry));
}

struct Built {
    int32_t result;
    HuffEntry* table;
    uint32_t bits;
    uint32_t slots;
};

Built build(const std::vector<uint32_t>& lengths, uint32_t s, const uint16_t* base,
            const uint16_t* extra, uint32_t request) {
    InflateState* state = freshState();
    Built built;
    built.table = reinterpret_cast<HuffEntry*>(0x10);  // must be written or left alone
    built.bits = request;
    built.result = buildHuffTable(state, lengths.data(), static_cast<uint32_t>(lengths.size()), s,
                                  base, extra, &built.table, &built.bits);
    built.slots = slotsUsed(state);
    return built;
}

Built buildLiteral(const std::vector<uint32_t>& lengths, uint32_t request) {
    return build(lengths, 257, LENGTH_BASE, LENGTH_EXTRA, request);
}

Built buildDistance(const std::vector<uint32_t>& lengths, uint32_t request) {
    return build(lengths, 0, DISTANCE_BASE, DISTANCE_EXTRA, request);
}

std::vector<uint32_t> fixedLiteralLengths() {
    std::vector<uint32_t> lengths(288);
    for (uint32_t v = 0; v < 288; ++v) lengths[v] = v < 144 ? 8 : v < 256 ? 9 : v < 280 ? 7 : 8;
    return lengths;
}

void expectEntry(const HuffEntry& entry, uint32_t op, uint32_t bits, uint32_t value) {
    EXPECT_EQ(entry.op, op);
    EXPECT_EQ(entry.bits, bits);
    EXPECT_EQ(entry.value, value);
}

// Decodes one code given most significant bit first, walking links the way
// the decoding loop does; returns the final entry and the bits it took.
HuffEntry lookUp(const HuffEntry* table, uint32_t rootBits, uint32_t code, uint32_t length,
                 uint32_t* used, uint32_t* depth = nullptr) {
    uint32_t stream = 0;  // the code's bits in stream order, first bit lowest
    for (uint32_t i = 0; i < length; ++i) stream |= ((code >> (length - 1 - i)) & 1u) << i;
    uint32_t consumed = 0;
    HuffEntry entry = table[stream & ((1u << rootBits) - 1)];
    while (entry.op > OP_LITERAL && entry.op != OP_INVALID) {
        consumed += entry.bits;
        uint32_t n = entry.op - 16u;
        entry = *linkedEntry(&testState, entry.value + ((stream >> consumed) & ((1u << n) - 1)));
    }
    *used = consumed + entry.bits;
    if (depth != nullptr) *depth = consumed;
    return entry;
}

// Checks that every code of lengths decodes to its own value through the
// tables, taking exactly its own length in bits.
void expectEveryCodeDecodes(const std::vector<uint32_t>& lengths, const Built& built,
                            uint32_t s, const uint16_t* base, const uint16_t* extra) {
    std::vector<uint32_t> codes(lengths.size());
    canonicalCodes(lengths.data(), static_cast<uint32_t>(lengths.size()), codes.data());
    for (uint32_t v = 0; v < lengths.size(); ++v) {
        if (lengths[v] == 0) continue;
        uint32_t used = 0;
        HuffEntry entry = lookUp(built.table, built.bits, codes[v], lengths[v], &used);
        SCOPED_TRACE(testing::Message() << "value " << v << " length " << lengths[v]);
        EXPECT_EQ(used, lengths[v]);
        if (v < s) {
            EXPECT_EQ(entry.op, v < 256 ? OP_LITERAL : OP_END_OF_BLOCK);
            EXPECT_EQ(entry.value, v);
        } else {
            EXPECT_EQ(entry.op, extra[v - s] & 0xFF);
            EXPECT_EQ(entry.value, base[v - s]);
        }
    }
}

}  // namespace

TEST(InflateTable, AllLengthsZeroBuildsNothing) {
    Built built = buildDistance(std::vector<uint32_t>(30, 0), 6);
    EXPECT_EQ(built.result, BUILD_COMPLETE);
    EXPECT_EQ(built.table, nullptr);
    EXPECT_EQ(built.bits, 0u);
    EXPECT_EQ(built.slots, 0u);
}

TEST(InflateTable, SingleCodeOfLengthOneIsCompleteAndFillsBothPatterns) {
    std::vector<uint32_t> lengths(19, 0);
    lengths[12] = 1;
    Built built = build(lengths, 19, nullptr, nullptr, 7);
    EXPECT_EQ(built.result, BUILD_COMPLETE);
    EXPECT_EQ(built.bits, 1u);
    EXPECT_EQ(built.slots, 3u);
    expectEntry(built.table[0], OP_LITERAL, 1, 12);
    expectEntry(built.table[1], OP_INVALID, 1, 12);
    EXPECT_EQ(built.table[-1].value, 0);  // header slot
}

TEST(InflateTable, SingleDistanceCodeOfLengthThreeIsIncomplete) {
    std::vector<uint32_t> lengths(30, 0);
    lengths[9] = 3;
    Built built = buildDistance(lengths, 6);
    EXPECT_EQ(built.result, BUILD_INCOMPLETE);
    EXPECT_EQ(built.bits, 3u);
    EXPECT_EQ(built.slots, 9u);
    expectEntry(built.table[0], DISTANCE_EXTRA[9], 3, DISTANCE_BASE[9]);
    for (uint32_t i = 1; i < 8; ++i) EXPECT_EQ(built.table[i].op, OP_INVALID) << i;
}

TEST(InflateTable, OverSubscribedLengthsTakeNothing) {
    struct Case {
        std::vector<uint32_t> lengths;
        uint32_t request;
        uint32_t bits;
    };
    const Case CASES[] = {{{1, 1, 1}, 7, 1}, {{1, 2, 2, 2}, 7, 2}, {{3, 3, 3, 3, 3, 3, 3, 3, 3}, 1, 3}};
    for (const Case& c : CASES) {
        Built built = buildDistance(c.lengths, c.request);
        EXPECT_EQ(built.result, BUILD_OVER_SUBSCRIBED);
        EXPECT_EQ(built.bits, c.bits);
        EXPECT_EQ(built.slots, 0u);
        EXPECT_EQ(built.table, reinterpret_cast<HuffEntry*>(0x10));
    }
}

// Calls that break the builder's preconditions get a result that no caller
// takes for a usable or incomplete code, and leave pool and table alone.
TEST(InflateTable, BrokenPreconditionsAreRefused) {
    std::vector<uint32_t> tooLong(30, 5);
    tooLong[3] = MAX_CODE_BITS + 1;
    const std::vector<uint32_t> CASES[] = {{}, std::vector<uint32_t>(MAX_CODES + 1, 9), tooLong};
    for (const std::vector<uint32_t>& lengths : CASES) {
        SCOPED_TRACE(lengths.size());
        Built built = buildDistance(lengths, 6);
        EXPECT_EQ(built.result, BUILD_BAD_CALL);
        EXPECT_NE(built.result, BUILD_COMPLETE);
        EXPECT_NE(built.result, BUILD_INCOMPLETE);
        EXPECT_EQ(built.slots, 0u);
        EXPECT_EQ(built.table, reinterpret_cast<HuffEntry*>(0x10));
    }
}

TEST(InflateTable, RootBitsFollowTheShortestAndLongestCodes) {
    for (uint32_t request : {0u, 1u, 2u, 9u}) {
        Built built = buildDistance({2, 2, 2, 2}, request);
        EXPECT_EQ(built.result, BUILD_COMPLETE);
        EXPECT_EQ(built.bits, 2u);
        EXPECT_EQ(built.slots, 5u);
        // Codes 00, 01, 10, 11 are read first bit lowest.
        EXPECT_EQ(built.table[0].value, DISTANCE_BASE[0]);
        EXPECT_EQ(built.table[2].value, DISTANCE_BASE[1]);
        EXPECT_EQ(built.table[1].value, DISTANCE_BASE[2]);
        EXPECT_EQ(built.table[3].value, DISTANCE_BASE[3]);
    }
}

TEST(InflateTable, RootNeverGrowsPastTheRequestWhenTheShortestCodeEqualsIt) {
    // The shortest code has as many bits as asked for and longer codes
    // follow: the root keeps the bits asked for, the longer codes go one
    // level deeper.
    Built built = buildDistance({1, 2, 2}, 1);
    EXPECT_EQ(built.result, BUILD_COMPLETE);
    EXPECT_EQ(built.bits, 1u);
    EXPECT_EQ(built.slots, 3u + 3u);
    expectEntry(built.table[0], DISTANCE_EXTRA[0], 1, DISTANCE_BASE[0]);
    EXPECT_EQ(built.table[1].op, 17);
    EXPECT_EQ(built.table[1].bits, 1);

    std::vector<uint32_t> lengths(30, 0);
    for (uint32_t v = 0; v < 30; ++v) lengths[v] = v < 4 ? 6 : 7;  // incomplete
    built = buildDistance(lengths, 6);
    EXPECT_EQ(built.result, BUILD_INCOMPLETE);
    EXPECT_EQ(built.bits, 6u);
}

TEST(InflateTable, FixedLiteralTableLayout) {
    for (uint32_t request : {7u, 9u}) {
        Built built = buildLiteral(fixedLiteralLengths(), request);
        EXPECT_EQ(built.result, BUILD_COMPLETE);
        EXPECT_EQ(built.bits, 7u);
        EXPECT_EQ(built.slots, 497u);
        EXPECT_EQ(built.table, testState.pool + 1);
        expectEntry(built.table[0], OP_END_OF_BLOCK, 7, 256);
        expectEntry(built.table[4], 2, 7, 31);  // length code 272
        const HuffEntry link = built.table[1];
        EXPECT_EQ(link.op, 17);
        EXPECT_EQ(link.bits, 7);
        // Links count 4-byte slots from linkBase.
        const HuffEntry* sub = linkedEntry(&testState, link.value);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(sub) -
                      reinterpret_cast<const uint8_t*>(&testState.linkBase),
                  4 * static_cast<ptrdiff_t>(link.value));
        EXPECT_GT(sub, built.table + 127);
        EXPECT_LT(sub, testState.pool + 497);
        expectEveryCodeDecodes(fixedLiteralLengths(), built, 257, LENGTH_BASE, LENGTH_EXTRA);
    }
}

TEST(InflateTable, FixedDistanceTableLayout) {
    Built built = buildDistance(std::vector<uint32_t>(30, 5), 5);
    EXPECT_EQ(built.result, BUILD_INCOMPLETE);
    EXPECT_EQ(built.bits, 5u);
    EXPECT_EQ(built.slots, 33u);
    // Patterns 11110 and 11111 (codes 30 and 31) are free.
    expectEntry(built.table[15], OP_INVALID, 5, 24577);
    expectEntry(built.table[31], OP_INVALID, 5, 24577);
    expectEveryCodeDecodes(std::vector<uint32_t>(30, 5), built, 0, DISTANCE_BASE, DISTANCE_EXTRA);
}

// The constant tables that fixed blocks decode with hold, at every pattern
// of their bits, the code that the builder's fixed tables give for it
// through their links: the same op, value and length in bits.
TEST(InflateTable, ConstantFixedTablesHoldTheBuiltCodes) {
    struct Case {
        const char* name;
        std::vector<uint32_t> lengths;
        uint32_t s;
        const uint16_t* base;
        const uint16_t* extra;
        uint32_t request;
        const HuffEntry* constant;
        uint32_t constantBits;
    };
    const Case CASES[] = {
        {"literal/length", fixedLiteralLengths(), 257, LENGTH_BASE, LENGTH_EXTRA, 7,
         FIXED_LITERAL_LOOKUP.entries, FIXED_LITERAL_LOOKUP_BITS},
        {"distance", std::vector<uint32_t>(30, 5), 0, DISTANCE_BASE, DISTANCE_EXTRA, 5,
         FIXED_DISTANCE_LOOKUP.entries, FIXED_DISTANCE_LOOKUP_BITS},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const Built built = build(c.lengths, c.s, c.base, c.extra, c.request);
        ASSERT_EQ(built.bits, c.request);
        for (uint32_t pattern = 0; pattern < (1u << c.constantBits); ++pattern) {
            // The pattern as lookUp takes a code: first bit highest.
            uint32_t code = 0;
            for (uint32_t i = 0; i < c.constantBits; ++i) {
                code |= ((pattern >> i) & 1u) << (c.constantBits - 1 - i);
            }
            uint32_t used = 0;
            const HuffEntry entry = lookUp(built.table, built.bits, code, c.constantBits, &used);
            const HuffEntry& constant = c.constant[pattern];
            SCOPED_TRACE(testing::Message() << "pattern " << pattern);
            EXPECT_EQ(constant.op, entry.op);
            if (entry.op == OP_INVALID) continue;  // codes 30 and 31: nothing else is read
            EXPECT_EQ(constant.bits, used);
            EXPECT_EQ(constant.value, entry.value);
        }
    }
}

TEST(InflateTable, CodesThatMustNotOccurBecomeInvalid) {
    std::vector<uint32_t> literal = fixedLiteralLengths();
    Built built = buildLiteral(literal, 9);
    std::vector<uint32_t> codes(288);
    canonicalCodes(literal.data(), 288, codes.data());
    for (uint32_t v : {286u, 287u}) {
        uint32_t used = 0;
        HuffEntry entry = lookUp(built.table, built.bits, codes[v], 8, &used);
        EXPECT_EQ(entry.op, OP_INVALID);
        EXPECT_EQ(entry.value, 0);
    }
    built = buildDistance(std::vector<uint32_t>(32, 5), 5);
    EXPECT_EQ(built.result, BUILD_COMPLETE);
    expectEntry(built.table[15], OP_INVALID, 5, 0);  // code 30
    expectEntry(built.table[31], OP_INVALID, 5, 0);  // code 31
}

// The end-of-block code's length bounds the root and cuts the sub-tables.
TEST(InflateTable, EndOfBlockLengthCutsTables) {
    // End of block at length 5: root of 5 bits although 9 are asked.
    std::vector<uint32_t> lengths(257, 0);
    lengths[256] = 5;
    for (uint32_t v = 0; v < 30; ++v) lengths[v] = 5;
    lengths[30] = 6;
    lengths[31] = 6;
    Built built = buildLiteral(lengths, 9);
    EXPECT_EQ(built.result, BUILD_COMPLETE);
    EXPECT_EQ(built.bits, 5u);
    expectEveryCodeDecodes(lengths, built, 257, LENGTH_BASE, LENGTH_EXTRA);

    // End of block at length 10, codes up to 12 (a complete code): 9-bit
    // root, 1-bit second-level tables, 11- and 12-bit codes in third-level
    // tables at depth 10.
    lengths.assign(286, 0);
    for (uint32_t v = 0; v < 100; ++v) lengths[v] = 7;
    for (uint32_t v = 100; v < 200; ++v) lengths[v] = 9;
    for (uint32_t v = 200; v < 216; ++v) lengths[v] = 10;
    lengths[256] = 10;
    for (uint32_t v = 216; v < 224; ++v) lengths[v] = 11;
    for (uint32_t v = 257; v < 269; ++v) lengths[v] = 12;
    built = buildLiteral(lengths, 9);
    EXPECT_EQ(built.result, BUILD_COMPLETE);
    EXPECT_EQ(built.bits, 9u);
    for (uint32_t i = 0; i < 512; ++i) {
        const HuffEntry& entry = built.table[i];
        if (entry.op > 16) {
            EXPECT_EQ(entry.op, 17) << "second level of 1 bit";
        }
    }
    std::vector<uint32_t> codes(286);
    canonicalCodes(lengths.data(), 286, codes.data());
    for (uint32_t v : {216u, 223u, 257u, 268u}) {
        uint32_t used = 0;
        uint32_t depth = 0;
        lookUp(built.table, built.bits, codes[v], lengths[v], &used, &depth);
        EXPECT_EQ(depth, 10u) << v;
    }
    expectEveryCodeDecodes(lengths, built, 257, LENGTH_BASE, LENGTH_EXTRA);
}

// A distance code of one 15-bit code needs a 15-bit root, which never fits.
TEST(InflateTable, TableTooLargeForThePoolIsNotTaken) {
    std::vector<uint32_t> lengths(30, 0);
    lengths[3] = 15;
    Built built = buildDistance(lengths, 6);
    EXPECT_EQ(built.result, BUILD_NO_ROOM);
    EXPECT_EQ(built.bits, 15u);
    EXPECT_EQ(built.slots, 0u);

    // With most of the pool taken, the next table stops at the state's end.
    InflateState* state = freshState();
    state->poolNext = reinterpret_cast<uint8_t*>(state->pool + POOL_SLOTS - 100);
    uint8_t* before = state->poolNext;
    std::vector<uint32_t> fixed = fixedLiteralLengths();
    HuffEntry* table = nullptr;
    uint32_t bits = 7;
    EXPECT_EQ(buildHuffTable(state, fixed.data(), 288, 257, LENGTH_BASE, LENGTH_EXTRA, &table,
                             &bits),
              3);
    EXPECT_EQ(state->poolNext, before);

    // A table that ends exactly at the state's end fits.
    state->poolNext = reinterpret_cast<uint8_t*>(state->pool + POOL_SLOTS - 33);
    std::vector<uint32_t> distance(30, 5);
    EXPECT_EQ(buildHuffTable(state, distance.data(), 30, 0, DISTANCE_BASE, DISTANCE_EXTRA, &table,
                             &bits),
              1);
    EXPECT_EQ(state->poolNext, reinterpret_cast<uint8_t*>(state) + STATE_SIZE);
}

// Complete codes whose root holds every code, of each kind of table: the
// root fits when it ends exactly at the state's end, and one slot short it
// is not taken and nothing is written.
TEST(InflateTable, RootOfEveryCodeStopsAtTheStateEnd) {
    std::vector<uint32_t> literal(257, 8);
    literal[255] = literal[256] = 9;  // end of block as long as the longest code
    std::vector<uint32_t> distance(32, 5);
    std::vector<uint32_t> codeLength(19, 4);
    for (uint32_t v = 13; v < 19; ++v) codeLength[v] = 5;
    struct Case {
        const char* name;
        const std::vector<uint32_t>& lengths;
        uint32_t s;
        const uint16_t* base;
        const uint16_t* extra;
        uint32_t request;
        uint32_t bits;
    };
    const Case CASES[] = {
        {"literal/length", literal, 257, LENGTH_BASE, LENGTH_EXTRA, LITERAL_ROOT_BITS, 9},
        {"distance", distance, 0, DISTANCE_BASE, DISTANCE_EXTRA, DISTANCE_ROOT_BITS, 5},
        {"code length", codeLength, 19, nullptr, nullptr, CODE_LENGTH_ROOT_BITS, 5},
    };
    uint8_t* const stateEnd = reinterpret_cast<uint8_t*>(&testState) + STATE_SIZE;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const uint32_t slots = (1u << c.bits) + 1;
        for (uint32_t room : {slots, slots - 1}) {
            std::memset(testState.pool, 0xA5, sizeof testState.pool);
            testState.poolNext = stateEnd - room * sizeof(HuffEntry);
            HuffEntry* table = reinterpret_cast<HuffEntry*>(0x10);
            uint32_t bits = c.request;
            const uint32_t n = static_cast<uint32_t>(c.lengths.size());
            const int32_t result = buildHuffTable(&testState, c.lengths.data(), n, c.s, c.base,
                                                  c.extra, &table, &bits);
            EXPECT_EQ(bits, c.bits);
            if (room == slots) {
                ASSERT_EQ(result, BUILD_COMPLETE);
                EXPECT_EQ(testState.poolNext, stateEnd);
                EXPECT_EQ(table + slots - 1, reinterpret_cast<HuffEntry*>(stateEnd));
                Built built = {result, table, bits, slots};
                expectEveryCodeDecodes(c.lengths, built, c.s, c.base, c.extra);
            } else {
                EXPECT_EQ(result, BUILD_NO_ROOM);
                EXPECT_EQ(testState.poolNext, stateEnd - room * sizeof(HuffEntry));
                EXPECT_EQ(table, reinterpret_cast<HuffEntry*>(0x10));
                for (const uint8_t* p = testState.poolNext; p < stateEnd; ++p) ASSERT_EQ(*p, 0xA5);
            }
        }
    }
}

// Random complete and incomplete codes decode every value through their
// tables, whatever the mix of lengths.
TEST(InflateTable, RandomCodesDecodeEveryValue) {
    uint32_t seed = 2463534242u;
    for (uint32_t round = 0; round < 300; ++round) {
        uint32_t n = round % 2 == 0 ? 288 : 30;
        uint32_t maxLength = 1 + nextRandom(seed) % 15;
        std::vector<uint32_t> lengths(n, 0);
        // Hand out lengths while Kraft's sum stays at most 1.
        uint32_t space = 1u << 15;
        for (uint32_t v = 0; v < n; ++v) {
            uint32_t len = 1 + nextRandom(seed) % maxLength;
            if (nextRandom(seed) % 4 == 0) continue;
            if ((1u << (15 - len)) <= space) {
                lengths[v] = len;
                space -= 1u << (15 - len);
            }
        }
        bool literal = n == 288;
        Built built = literal ? buildLiteral(lengths, 9) : buildDistance(lengths, 6);
        SCOPED_TRACE(testing::Message() << "round " << round);
        if (built.result == BUILD_NO_ROOM) continue;  // an incomplete code too large for the pool
        ASSERT_LE(built.result, BUILD_INCOMPLETE);
        if (built.table == nullptr) continue;
        expectEveryCodeDecodes(lengths, built, literal ? 257 : 0,
                               literal ? LENGTH_BASE : DISTANCE_BASE,
                               literal ? LENGTH_EXTRA : DISTANCE_EXTRA);
    }
}
