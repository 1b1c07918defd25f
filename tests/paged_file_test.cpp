/*
 * Tests reading a file by single pages through a handle and by byte ranges through calls that open
 * and close the file themselves. The fixture gives each test a fresh arena and a scratch folder
 * with a patterned file and an empty one. Range results are arena blocks that the caller frees.
 * Only one file can be open at a time, so the range tests end by reopening the file to show that
 * no earlier call left it open.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "arena/arena.h"
#include "arena/arena_view.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_writer.h"
#include "unzel/paged_file.h"

namespace {

class PagedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        arenaResetForTest();
        dir = enterScratchDir();
        // The low byte of i * 7 repeats every 256 bytes, so without i / 4096 each 4096-byte
        // stretch would be identical and reading the wrong one would go unnoticed. With it, offset
        // 0 holds 0 and offset 4096 holds 1.
        for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7 + i / 4096);
        writeFileBytes("data.bin", content);
        writeFileBytes("empty.bin", {});
    }
    void TearDown() override { leaveScratchDir(dir); }

    ScratchDir dir;
    // Three full pages plus 100 bytes, so page 3 is the short last page and page 4 does not exist.
    Bytes content = Bytes(3 * PAGE_SIZE + 100);
};

TEST_F(PagedFileTest, HandleLifecycle) {
    PagedFile a{}, b{};
    ASSERT_EQ(openPagedFile(&a, "data.bin"), 0);
    EXPECT_EQ(a.marker, FILE_MARKER);
    EXPECT_EQ(a.size, content.size());
    EXPECT_EQ(openPagedFile(&b, "empty.bin"), 1) << "one file at a time";
    EXPECT_EQ(b.marker, 0);

    // With a null destination the bytes are found in the handle's own pageBuffer, which the next
    // line checks. The count is what the file had left, not the PAGE_SIZE asked for.
    EXPECT_EQ(readPage(&a, nullptr, 3, PAGE_SIZE), 100u);
    EXPECT_EQ(a.pageBuffer[0], content[3 * PAGE_SIZE]);
    EXPECT_EQ(readPage(&a, nullptr, 4, PAGE_SIZE), 0u) << "past the last page";
    EXPECT_EQ(readPage(nullptr, nullptr, 0, 10), 0u);

    EXPECT_EQ(closePagedFile(&a), 0);
    EXPECT_EQ(a.marker, 0);
    EXPECT_EQ(closePagedFile(&a), 1);
    EXPECT_EQ(closePagedFile(nullptr), 1);
    EXPECT_EQ(readPage(&a, nullptr, 0, 10), 0u) << "no open file";

    // This open succeeds only because the handle in a was closed above.
    ASSERT_EQ(openPagedFile(&b, "empty.bin"), 0);
    EXPECT_EQ(readPage(&b, nullptr, 0, 10), 0u) << "an empty file has no page";
    EXPECT_EQ(closePagedFile(&b), 0);
    EXPECT_EQ(openPagedFile(&b, "missing.bin"), 1);
}

TEST_F(PagedFileTest, RangesMatchTheFileWhereverTheyStart) {
    // The pairs cover page-aligned and unaligned starts, ranges crossing a 4096-byte boundary
    // (4095 + 2) and the file's very last byte.
    const struct {
        uint32_t start, length;
    } cases[] = {{0, 10}, {0, 3 * PAGE_SIZE + 100}, {1, PAGE_SIZE}, {4095, 2},
                 {4096, 4096}, {5000, 7000}, {3 * PAGE_SIZE + 99, 1}};
    for (const auto& c : cases) {
        uint32_t length = 0;
        uint8_t* block = readRange("data.bin", c.length, c.start, &length);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(std::memcmp(block, content.data() + c.start, c.length), 0)
            << c.start << "+" << c.length;
        arenaFree(block);
    }
    PagedFile again{};
    EXPECT_EQ(openPagedFile(&again, "data.bin"), 0) << "every range closes its file";
    closePagedFile(&again);
}

TEST_F(PagedFileTest, RangePastTheEndReportsItsLengthAndReadsZeros) {
    // Ten bytes remain from here, so a request for 5000 gets 10 from the file and 4990 zeros.
    const uint32_t start = uint32_t(content.size()) - 10;
    uint32_t length = 0;
    RangeReport report{};
    uint8_t* block = readRangeReport("data.bin", 5000, start, &length, &report);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, 5000u);
    EXPECT_TRUE(report.opened);
    EXPECT_EQ(report.bytesRead, 10u);
    EXPECT_EQ(std::memcmp(block, content.data() + start, 10), 0);
    for (uint32_t i = 10; i < 5000; ++i) ASSERT_EQ(block[i], 0) << i;
    arenaFree(block);

    // Length 0 is the file's size, counted from the start offset.
    block = readRange("data.bin", 0, 100, &length);
    EXPECT_EQ(length, content.size());
    arenaFree(block);

    block = readRange("empty.bin", 0, 0, &length);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, 0u);
    arenaFree(block);
}

TEST_F(PagedFileTest, RangeThatCannotBeServedGivesNone) {
    // 77 is an arbitrary mark that shows whether the failed call touched the output.
    uint32_t length = 77;
    EXPECT_EQ(readRange("missing.bin", 10, 0, &length), nullptr);
    EXPECT_EQ(length, 77u) << "not written for a file that cannot be opened";

    EXPECT_EQ(readRange("data.bin", ARENA_SIZE, 0, nullptr), nullptr);
    // In 32 bits, UINT32_MAX - 8 + 16 wraps to 7, which would pass a plain size check.
    EXPECT_EQ(readRange("data.bin", UINT32_MAX - 8, 0, nullptr), nullptr) << "length + 16 overflows";
    // An unaligned start needs a scratch page behind the result block: in a
    // fresh arena the largest such range leaves exactly room for it.
    arenaResetForTest();
    EXPECT_EQ(readRange("data.bin", 95877, 1, nullptr), nullptr);
    // Both sides of the one-byte limit must start from an equally empty arena, or the exact
    // figures would not hold.
    arenaResetForTest();
    uint8_t* fits = readRange("data.bin", 95876, 1, nullptr);
    EXPECT_NE(fits, nullptr);
    arenaFree(fits);

    PagedFile again{};
    EXPECT_EQ(openPagedFile(&again, "data.bin"), 0) << "failed ranges close their file";
    closePagedFile(&again);
}

}  // namespace
