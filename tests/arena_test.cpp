#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "arena/arena.h"
#include "arena/arena_view.h"

#if ARENA_POISONING
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The arena's first length bytes, poisoned or not.
std::vector<uint8_t> arenaBytes(uint32_t length) {
    std::vector<uint8_t> bytes(length);
    arenaRead(0, bytes.data(), length);
    return bytes;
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
        EXPECT_EQ(arenaHeaderAt(0).flags, 1);
        EXPECT_EQ(arenaHeaderAt(0).sizeUnits, 1);
        EXPECT_EQ(arenaHeaderAt(8).sizeUnits, 0) << "end marker behind the block";
    }
    arenaResetForTest();
    arenaAlloc(5);
    EXPECT_EQ(arenaHeaderAt(0).sizeUnits, 2);
}

TEST_F(ArenaTest, CapacityIsExactly99992Bytes) {
    const std::vector<uint8_t> copy = arenaBytes(ARENA_SIZE);
    EXPECT_EQ(arenaAlloc(99993), nullptr);
    EXPECT_TRUE(arenaBytes(ARENA_SIZE) == copy) << "a failed request writes nothing";

    // Sizes whose unit count overflows 32 bits are refused too.
    EXPECT_EQ(arenaAlloc(UINT32_MAX), nullptr);
    EXPECT_EQ(arenaAlloc(UINT32_MAX - 2), nullptr);

    uint8_t* big = arenaAlloc(99992);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(arenaHeaderAt(0).sizeUnits, 24998);
    EXPECT_EQ(arenaHeaderAt(ARENA_SIZE - 4).sizeUnits, 0);
    EXPECT_EQ(arenaHeaderAt(ARENA_SIZE - 4).flags, 0);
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
    EXPECT_EQ(arenaHeaderAt(0).sizeUnits, 3);
    EXPECT_EQ(arenaHeaderAt(16).flags, 0);
    EXPECT_EQ(arenaHeaderAt(16).sizeUnits, 1);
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
        EXPECT_EQ(arenaHeaderAt(0).sizeUnits, c.firstSize);
        const uint32_t behind = 4 + 4 * c.firstSize;
        EXPECT_EQ(arenaHeaderAt(behind).flags, 0);
        EXPECT_EQ(arenaHeaderAt(behind).sizeUnits, c.remainder);
        EXPECT_EQ(offsetOf(guard), 4 + 4 * 9 + 4) << "the block behind the run is untouched";
    }
}

TEST_F(ArenaTest, FreeBlockBeforeTheEndMarkerGrowsIntoFreeSpace) {
    uint8_t* a = arenaAlloc(8);
    arenaFree(a);
    EXPECT_EQ(freeRunUnits(a), 24998);
    uint8_t* p = arenaAlloc(400);
    EXPECT_EQ(p, a);
    EXPECT_EQ(arenaHeaderAt(0).sizeUnits, 100);
    const BlockHeader rest = arenaHeaderAt(4 + 400);
    EXPECT_EQ(rest.flags, 0);
    EXPECT_EQ(rest.sizeUnits, 24998 - 100 - 1);
    EXPECT_EQ(arenaHeaderAt(ARENA_SIZE - 4).sizeUnits, 0);
    EXPECT_EQ(arenaHeaderAt(ARENA_SIZE - 4).flags, 0);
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
    EXPECT_EQ(arenaHeaderAt(0).sizeUnits, 1);
    uint8_t* c = arenaAlloc(4);
    EXPECT_NE(c, e);
    EXPECT_NE(c, b);
    EXPECT_EQ(arenaHeaderAt(uint32_t(b - arenaBase()) - 4).flags, 1) << "b still in use";
}

TEST_F(ArenaTest, FreeIsIdempotentAndIgnoresNull) {
    arenaFree(nullptr);
    uint8_t* a = arenaAlloc(16);
    arenaAlloc(4);
    arenaFree(a);
    const std::vector<uint8_t> copy = arenaBytes(64);
    arenaFree(a);
    EXPECT_TRUE(arenaBytes(64) == copy);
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
    EXPECT_EQ(arenaHeaderAt(ARENA_SIZE - 4).sizeUnits, 0);
}


#if ARENA_POISONING
// Under AddressSanitizer exactly the bytes lent out are addressable, plus
// the header of a lent block whose payload starts mid-granule (ASan can only
// open a granule from its start), through requests, splits and merges.
TEST_F(ArenaTest, OnlyLentBytesAreAddressable) {
    struct Lent {
        uint8_t* p;
        uint32_t n;
    };
    std::vector<Lent> lent;
    std::mt19937 random(7);
    auto addressableNow = [&] {
        std::vector<bool> open(ARENA_SIZE, false);
        for (const Lent& l : lent) {
            const uint32_t at = offsetOf(l.p);
            for (uint32_t k = 0; k < l.n; ++k) open[at + k] = true;
            if (at % 8 == 4)
                for (uint32_t k = 1; k <= 4; ++k) open[at - k] = true;
        }
        return open;
    };
    for (int step = 0; step < 3000; ++step) {
        if (!lent.empty() && random() % 5 < 2) {
            const size_t i = random() % lent.size();
            arenaFree(lent[i].p);
            lent.erase(lent.begin() + long(i));
        } else {
            // Small sizes of every remainder, now and then a large one.
            const uint32_t n = 1 + random() % (random() % 8 == 0 ? 4000 : 40);
            uint8_t* p = arenaAlloc(n);
            if (p != nullptr) lent.push_back({p, n});
        }
        if (step % 50 != 0) continue;
        const std::vector<bool> open = addressableNow();
        for (uint32_t at = 0; at < ARENA_SIZE; ++at)
            ASSERT_EQ(__asan_address_is_poisoned(arenaBase() + at), !open[at])
                << "byte " << at << " at step " << step;
    }
}

// What a caller does wrong, and the byte it touches.
struct Misuse {
    const char* label;
    uint8_t* (*target)();
};

const Misuse MISUSES[] = {
    {"one byte past a 5-byte block, in its last unit",
     [] { return arenaAlloc(5) + 5; }},
    {"one byte past a block ending mid-granule, on the header of a lent block",
     [] {
         uint8_t* a = arenaAlloc(8);
         arenaAlloc(8);
         return a + 8;
     }},
    {"one byte past a block ending on a granule, on the header of a free block",
     [] {
         uint8_t* a = arenaAlloc(4);
         uint8_t* b = arenaAlloc(4);
         arenaAlloc(4);
         arenaFree(b);
         return a + 4;
     }},
    {"one byte past the last block, on the end marker",
     [] { return arenaAlloc(12) + 12; }},
    {"one byte in front of a block that starts on a granule",
     [] {
         arenaAlloc(8);
         return arenaAlloc(8) - 1;
     }},
    {"the first byte of a freed block",
     [] {
         uint8_t* a = arenaAlloc(40);
         arenaAlloc(4);
         arenaFree(a);
         return a;
     }},
    {"the last byte of a freed block",
     [] {
         uint8_t* a = arenaAlloc(40);
         arenaFree(a);
         return a + 39;
     }},
    {"the freed tail of a block that a smaller request took again",
     [] {
         uint8_t* a = arenaAlloc(40);
         arenaAlloc(4);
         arenaFree(a);
         arenaAlloc(8);
         return a + 20;
     }},
};

// ASan names a byte in a partly addressable granule an unknown crash when
// the granule behind it is addressable.
constexpr const char* CAUGHT = "AddressSanitizer: (use-after-poison|unknown-crash)";

TEST(ArenaDeathTest, WritesAndReadsOutsideLentBytesAreCaught) {
    for (const Misuse& m : MISUSES) {
        SCOPED_TRACE(m.label);
        EXPECT_DEATH(
            {
                arenaResetForTest();
                *static_cast<volatile uint8_t*>(m.target()) = 1;
            },
            CAUGHT);
        EXPECT_DEATH(
            {
                arenaResetForTest();
                static_cast<void>(*static_cast<volatile uint8_t*>(m.target()));
            },
            CAUGHT);
    }
}
#endif

}  // namespace
