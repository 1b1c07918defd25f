#include <gtest/gtest.h>

#include <cstring>

#include "arena/arena.h"
#include "arena/arena_view.h"

namespace {

BlockHeader headerAt(uint32_t offset) {
    BlockHeader h;
    std::memcpy(&h, arenaBase() + offset, sizeof h);
    return h;
}

uint32_t offsetOf(const uint8_t* p) { return uint32_t(p - arenaBase()); }

class ArenaTest : public ::testing::Test {
protected:
    void SetUp() override { arenaResetForTest(); }
};

TEST_F(ArenaTest, FirstSmallRequestTakesOneUnitAtTheStart) {
    for (uint32_t n : {1u, 2u, 3u, 4u}) {
        arenaResetForTest();
        uint8_t* p = arenaAlloc(n);
        ASSERT_EQ(offsetOf(p), 4u) << n;
        EXPECT_EQ(headerAt(0).flags, 1);
        EXPECT_EQ(headerAt(0).sizeUnits, 1);
        EXPECT_EQ(headerAt(8).sizeUnits, 0) << "end marker behind the block";
    }
    arenaResetForTest();
    arenaAlloc(5);
    EXPECT_EQ(headerAt(0).sizeUnits, 2);
}

TEST_F(ArenaTest, CapacityIsExactly99992Bytes) {
    uint8_t copy[ARENA_SIZE];
    std::memcpy(copy, arenaBase(), ARENA_SIZE);
    EXPECT_EQ(arenaAlloc(99993), nullptr);
    EXPECT_EQ(std::memcmp(copy, arenaBase(), ARENA_SIZE), 0) << "a failed request writes nothing";

    // Sizes whose unit count overflows 32 bits are refused too.
    EXPECT_EQ(arenaAlloc(UINT32_MAX), nullptr);
    EXPECT_EQ(arenaAlloc(UINT32_MAX - 2), nullptr);

    uint8_t* big = arenaAlloc(99992);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(headerAt(0).sizeUnits, 24998);
    EXPECT_EQ(headerAt(ARENA_SIZE - 4).sizeUnits, 0);
    EXPECT_EQ(headerAt(ARENA_SIZE - 4).flags, 0);
    EXPECT_EQ(arenaAlloc(1), nullptr);
    EXPECT_EQ(arenaAlloc(0), nullptr);
    arenaFree(big);
    // Freed, the block is a run of 24,998 units: a split must leave at least
    // one unit behind, so the largest request it serves is now 24,996 units.
    EXPECT_EQ(arenaAlloc(99992), nullptr);
    EXPECT_EQ(arenaAlloc(99988), nullptr);
    EXPECT_EQ(arenaAlloc(99984), big);
}

TEST_F(ArenaTest, IsolatedFreeBlockNeedsTwoSpareUnits) {
    uint8_t* five = arenaAlloc(20);  // 5 units
    uint8_t* guard = arenaAlloc(4);
    arenaFree(five);
    EXPECT_EQ(freeRunUnits(five), 5);

    // 4 or 5 units would fit but leave no remainder of at least one unit.
    for (uint32_t n : {13u, 16u, 17u, 20u}) {
        uint8_t* p = arenaAlloc(n);
        EXPECT_GT(p, guard) << n;
        arenaFree(p);
    }
    uint8_t* three = arenaAlloc(12);
    EXPECT_EQ(three, five);
    EXPECT_EQ(headerAt(0).sizeUnits, 3);
    EXPECT_EQ(headerAt(16).flags, 0);
    EXPECT_EQ(headerAt(16).sizeUnits, 1);
}

TEST_F(ArenaTest, AdjacentFreeBlocksMergeOnlyWhenARequestSplitsThem) {
    struct Case {
        uint32_t units;
        bool takesRun;
        uint16_t firstSize;
        uint16_t remainder;  // size of the free header behind the first block
    };
    const Case cases[] = {
        {5, true, 5, 3},  // exact size: the 3-unit block stays separate
        {7, true, 7, 1},  // split across both, remainder 1
        {8, false, 0, 0}, // the run of 9 is passed over
    };
    for (const Case& c : cases) {
        arenaResetForTest();
        uint8_t* a = arenaAlloc(20);  // 5 units at offset 4
        uint8_t* b = arenaAlloc(12);  // 3 units at offset 28
        uint8_t* guard = arenaAlloc(4);
        arenaFree(a);
        arenaFree(b);
        ASSERT_EQ(freeRunUnits(a), 9);
        uint8_t* p = arenaAlloc(c.units * 4);
        if (!c.takesRun) {
            EXPECT_GT(p, guard) << c.units;
            continue;
        }
        EXPECT_EQ(p, a) << c.units;
        EXPECT_EQ(headerAt(0).sizeUnits, c.firstSize);
        const uint32_t behind = 4 + 4 * c.firstSize;
        EXPECT_EQ(headerAt(behind).flags, 0);
        EXPECT_EQ(headerAt(behind).sizeUnits, c.remainder);
        EXPECT_EQ(offsetOf(guard), 4 + 4 * 9 + 4) << "the block behind the run is untouched";
    }
}

TEST_F(ArenaTest, FreeBlockBeforeTheEndMarkerGrowsIntoFreeSpace) {
    uint8_t* a = arenaAlloc(8);
    arenaFree(a);
    EXPECT_EQ(freeRunUnits(a), 24998);
    uint8_t* p = arenaAlloc(400);
    EXPECT_EQ(p, a);
    EXPECT_EQ(headerAt(0).sizeUnits, 100);
    const BlockHeader rest = headerAt(4 + 400);
    EXPECT_EQ(rest.flags, 0);
    EXPECT_EQ(rest.sizeUnits, 24998 - 100 - 1);
    EXPECT_EQ(headerAt(ARENA_SIZE - 4).sizeUnits, 0);
    EXPECT_EQ(headerAt(ARENA_SIZE - 4).flags, 0);
    // The remainder reaches the last 4 bytes and can be taken whole.
    EXPECT_NE(arenaAlloc(4 * (24998 - 100 - 1) - 8), nullptr);
}

TEST_F(ArenaTest, EmptyRequests) {
    // At the end marker an empty request yields a block that the next
    // request takes over.
    uint8_t* empty = arenaAlloc(0);
    EXPECT_EQ(offsetOf(empty), 4u);
    EXPECT_EQ(arenaAlloc(8), empty);

    // Inside the chain it takes one unit, so the chain is not cut there.
    arenaResetForTest();
    uint8_t* a = arenaAlloc(40);
    uint8_t* b = arenaAlloc(4);
    arenaFree(a);
    uint8_t* e = arenaAlloc(0);
    EXPECT_EQ(e, a);
    EXPECT_EQ(headerAt(0).sizeUnits, 1);
    uint8_t* c = arenaAlloc(4);
    EXPECT_NE(c, e);
    EXPECT_NE(c, b);
    EXPECT_EQ(headerAt(uint32_t(b - arenaBase()) - 4).flags, 1) << "b still in use";
}

TEST_F(ArenaTest, FreeIsIdempotentAndIgnoresNull) {
    arenaFree(nullptr);
    uint8_t* a = arenaAlloc(16);
    arenaAlloc(4);
    arenaFree(a);
    uint8_t copy[64];
    std::memcpy(copy, arenaBase(), sizeof copy);
    arenaFree(a);
    EXPECT_EQ(std::memcmp(copy, arenaBase(), sizeof copy), 0);
}

TEST_F(ArenaTest, LiveBlocksNeverOverlap) {
    // A churn of requests and frees; every live block keeps its own bytes.
    struct Live {
        uint8_t* p;
        uint32_t n;
        uint8_t tag;
    };
    std::vector<Live> live;
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int step = 0; step < 4000; ++step) {
        if (!live.empty() && next() % 3 == 0) {
            const size_t i = next() % live.size();
            for (uint32_t k = 0; k < live[i].n; ++k) ASSERT_EQ(live[i].p[k], live[i].tag);
            arenaFree(live[i].p);
            live.erase(live.begin() + long(i));
            continue;
        }
        const uint32_t n = next() % 3000;
        uint8_t* p = arenaAlloc(n);
        if (p == nullptr) continue;
        ASSERT_EQ(uintptr_t(p) % 4, 0u);
        ASSERT_LE(p + n, arenaBase() + ARENA_SIZE - 4);
        const uint8_t tag = uint8_t(step);
        std::memset(p, tag, n);
        if (n == 0) {
            arenaFree(p);
            continue;
        }
        live.push_back({p, n, tag});
    }
    for (const Live& l : live)
        for (uint32_t k = 0; k < l.n; ++k) ASSERT_EQ(l.p[k], l.tag);
    EXPECT_EQ(headerAt(ARENA_SIZE - 4).sizeUnits, 0);
}

}  // namespace
