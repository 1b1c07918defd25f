#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/arena_budget.h"
#include "arena/arena.h"
#include "arena/arena_view.h"
#include "tests/support/bit_writer.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_writer.h"
#include "platform/folders.h"
#include "unzel/archive.h"
#include "unzel/same_file.h"

namespace {

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        arenaResetForTest();
        archiveHeader = ArchiveHeader{};
        directory = nullptr;
        dir = enterScratchDir();
    }
    void TearDown() override { leaveScratchDir(dir); }

    // Opens bytes written as a.zel.
    int open(const Bytes& bytes) {
        writeFileBytes("a.zel", bytes);
        return openArchive("a.zel");
    }

    std::string entry(const char* name, bool* damaged = nullptr) {
        uint32_t length = 0xDEADBEEF;
        uint8_t* block = readEntry(name, &length, damaged);
        if (block == nullptr) return "<none>";
        std::string s(reinterpret_cast<char*>(block), length);
        arenaFree(block);
        return s;
    }

    ScratchDir dir;
};

TEST_F(ArchiveTest, SignatureDecidesWhetherTheArchiveOpens) {
    const Bytes good = buildZel({storedItem("x", bytesOf("abc"))});
    for (size_t i = 0; i < 4; ++i) {
        Bytes bad = good;
        bad[i] ^= 0x20;
        archiveHeader.entryCount = 5;
        EXPECT_EQ(open(bad), 0) << i;
        EXPECT_EQ(archiveHeader.entryCount, 0u);
    }
    EXPECT_EQ(open({}), 0);
    EXPECT_EQ(open(bytesOf("KZR")), 0);
    EXPECT_EQ(openArchive("missing.zel"), 0);
    EXPECT_EQ(open(good), 1);
    EXPECT_EQ(entry("x"), "abc");
}

TEST_F(ArchiveTest, HeaderAndDirectoryMustLieInsideTheFile) {
    const Bytes two = buildZel({storedItem("a", bytesOf("1")), storedItem("b", bytesOf("2"))});
    const Bytes header = {'K', 'Z', 'R', 'A', 2, 0, 0, 0};
    Bytes oneRecordShort = two;
    oneRecordShort.resize(ARCHIVE_HEADER_SIZE + RECORD_SIZE);
    Bytes oneByteShort = two;
    oneByteShort.resize(ARCHIVE_HEADER_SIZE + 2 * RECORD_SIZE - 1);
    Bytes directoryOnly = two;
    directoryOnly.resize(ARCHIVE_HEADER_SIZE + 2 * RECORD_SIZE);
    struct Case {
        const char* what;
        Bytes bytes;
        int opens;
        int32_t count;
    } cases[] = {
        {"signature only", bytesOf("KZRA"), 0, 0},
        {"one count byte", bytesOf("KZRA\3"), 0, 0},
        {"header without records", header, 0, 0},
        {"one record of two", oneRecordShort, 0, 0},
        {"directory cut by a byte", oneByteShort, 0, 0},
        {"directory without payloads", directoryOnly, 1, 2},
        {"negative count, no directory", bytesOf("KZRA\xff\xff\xff\xff"), 1, 0},
        {"zero count", Bytes{'K', 'Z', 'R', 'A', 0, 0, 0, 0}, 1, 0},
    };
    for (const Case& c : cases) {
        arenaResetForTest();
        EXPECT_EQ(open(c.bytes), c.opens) << c.what;
        EXPECT_EQ(directoryCount(), c.count) << c.what;
    }
}

TEST_F(ArchiveTest, DirectoryThatDoesNotFitTheArenaFailsTheOpen) {
    // The directory is read through a range block (with a page for its
    // unaligned start) and then copied: 1,712 records fit, 1,713 do not,
    // as the arena budget says.
    for (const auto& [count, opens] : {std::pair{1712u, 1}, std::pair{1713u, 0}}) {
        arenaResetForTest();
        std::vector<ZelItem> items(count, storedItem("r", {}));
        EXPECT_EQ(open(buildZel(items)), opens) << count;
        EXPECT_EQ(unzelOpens(count), opens == 1);
    }
    arenaResetForTest();
    // A count of 2^31 or more walks as no records at all.
    EXPECT_EQ(open(buildZel({}, 0x80000000u)), 1);
    EXPECT_EQ(directoryCount(), 0);
    EXPECT_EQ(open(buildZel({}, 0xFFFFFFFFu)), 1);
    EXPECT_EQ(directoryCount(), 0);
}

// The arena budget that zel's warnings rely on is the reader's own: around
// the largest entry that fits, readEntry gives a block exactly when the
// budget says it can, for stored and compressed entries, aligned or not,
// in archives of one and of 1,000 records.
TEST_F(ArchiveTest, ArenaBudgetMatchesTheReader) {
    struct Case {
        uint32_t records;
        bool compressed;
        uint32_t offset;  // of the entry's payload; page-aligned or not
        uint32_t near;    // a size near the largest that fits
    } CASES[] = {{1, false, 4096, 99936}, {1, false, 40, 95836}, {1000, true, 28100, 17860}};
    for (const Case& c : CASES) {
        for (uint32_t size = c.near - 12; size <= c.near + 12; ++size) {
            SCOPED_TRACE(testing::Message() << c.records << " records, size " << size);
            arenaResetForTest();
            std::vector<ZelItem> items(c.records - 1, storedItem("r", {}));
            ZelItem item = storedItem("e", Bytes(size, 'e'));
            const uint32_t unpacked = c.compressed ? 50000 : 0;
            item.unpackedSize = unpacked;
            item.offset = c.offset;
            items.push_back(item);
            Bytes archive = buildZel(items);
            archive.resize(std::max<size_t>(archive.size(), c.offset + size));
            ASSERT_EQ(open(archive), 1);
            uint32_t length = 0;
            uint8_t* block = readEntry("e", &length);
            EXPECT_EQ(block != nullptr,
                      unzelExtracts(c.records, unpacked, size, c.offset, archive.size()));
            arenaFree(block);
        }
    }
}

// The piece that an existing file is compared through is the one the
// budget gives beside the entry's block: every size within 8 bytes of each
// step of the ladder, read at aligned offsets (the tightest case: no page
// given back), for stored entries of a one-record archive and compressed
// ones (a 100-byte payload that unzel's decoder fails: its destination is
// kept, zeros behind what it decoded) of a 1,000-record archive. The file
// is found the same exactly when a piece fits, and one that differs in its
// last byte never is; under the sanitizers the arena's poisoning catches a
// read past the piece.
TEST_F(ArchiveTest, ComparePieceMatchesTheBudget) {
    struct Case {
        uint32_t records;
        bool compressed;
        uint32_t offset;
        uint32_t from, to;  // sizes scanned for the ladder's steps: stored, or unpacked
    } CASES[] = {{1, false, 4096, 95000, 99936}, {1000, true, 32768, 60000, 71860}};
    constexpr uint32_t PAYLOAD = 100;
    for (const Case& c : CASES) {
        const auto pieceFor = [&](uint32_t size) {
            return c.compressed ? unzelComparePiece(c.records, size, PAYLOAD)
                                : unzelComparePiece(c.records, 0, size);
        };
        std::vector<uint32_t> sizes;
        for (uint32_t size = c.from; size < c.to; ++size)
            if (pieceFor(size) != pieceFor(size + 1))
                for (uint32_t s = size - 8; s <= size + 8; ++s) sizes.push_back(s);
        EXPECT_EQ(sizes.size(), (c.compressed ? 3u : 4u) * 17) << "every step of the ladder";
        sizes.push_back(c.to);
        for (uint32_t size : sizes) {
            SCOPED_TRACE(testing::Message() << c.records << " records, size " << size);
            arenaResetForTest();
            std::vector<ZelItem> items(c.records - 1, storedItem("r", {}));
            Bytes bytes(c.compressed ? PAYLOAD : size);
            for (uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
            ZelItem item = storedItem("e", bytes);
            item.unpackedSize = c.compressed ? size : 0;
            item.offset = c.offset;
            items.push_back(item);
            Bytes archive = buildZel(items);
            archive.resize(std::max<size_t>(archive.size(), c.offset + bytes.size()));
            ASSERT_EQ(open(archive), 1);
            uint32_t length = 0;
            uint8_t* block = readEntry("e", &length);
            ASSERT_NE(block, nullptr);
            const uint32_t expected = pieceFor(size);
            uint32_t piece = 0xFFFF;
            uint8_t* taken = takeComparePiece(&piece);
            EXPECT_EQ(piece, expected);
            EXPECT_EQ(taken != nullptr, expected != 0);
            arenaFree(taken);

            FolderHandle* here = openFolder(".");
            ASSERT_NE(here, nullptr);
            writeFileBytes("same", Bytes(block, block + length));
            Bytes last(block, block + length);
            last.back() ^= 1;
            writeFileBytes("last", last);
            EXPECT_EQ(fileHoldsBytes(here, "same", block, length), expected != 0);
            EXPECT_FALSE(fileHoldsBytes(here, "last", block, length));
            closeFolder(here);
            arenaFree(block);
        }
    }
}

TEST_F(ArchiveTest, ArchivePathMustFitItsBuffer) {
    const Bytes good = buildZel({storedItem("x", bytesOf("abc"))});
    writeFileBytes("a.zel", good);
    std::string path = "./";
    while (path.size() < 259 - 5) path += "/";
    path += "a.zel";
    ASSERT_EQ(path.size(), 259u);
    EXPECT_EQ(openArchive(path.c_str()), 1);
    EXPECT_STREQ(archivePath, path.c_str());
    EXPECT_EQ(openArchive(("/" + path).c_str()), 0);
}

TEST_F(ArchiveTest, LookupIsByExactNameAndTakesTheFirstRecord) {
    const Bytes sixteen = bytesOf("16-byte-payload!");
    ASSERT_EQ(open(buildZel({storedItem("Name", bytesOf("upper")),
                             storedItem("name", bytesOf("lower")),
                             storedItem("name", bytesOf("second")),
                             storedItem("empty", {}),
                             storedItem("exactly16bytes!!", sixteen)})),
              1);
    EXPECT_EQ(entry("Name"), "upper");
    EXPECT_EQ(entry("name"), "lower");
    EXPECT_EQ(entry("NAME"), "<none>");
    EXPECT_EQ(entry("nam"), "<none>");
    EXPECT_EQ(entry("empty"), "");
    // A name that fills all 16 bytes ends with the field, not in the size.
    EXPECT_EQ(entry("exactly16bytes!!"), "16-byte-payload!");
    EXPECT_EQ(entry("exactly16bytes!!x"), "<none>");
    char name[NAME_SIZE + 1];
    recordName(&directory[4], name);
    EXPECT_STREQ(name, "exactly16bytes!!");
}

TEST_F(ArchiveTest, LooseFileTakesPrecedenceEvenWhenEmpty) {
    ASSERT_EQ(open(buildZel({storedItem("a.txt", bytesOf("archived")),
                             storedItem("b.txt", bytesOf("archived"))})),
              1);
    writeFileBytes("a.txt", bytesOf("loose"));
    writeFileBytes("b.txt", {});
    writeFileBytes("only-loose", bytesOf("here"));
    EXPECT_EQ(entry("a.txt"), "loose");
    EXPECT_EQ(entry("b.txt"), "");
    EXPECT_EQ(entry("only-loose"), "here");

    // A loose file too large for the arena is not replaced by the archive's
    // bytes: the entry cannot be produced.
    writeFileBytes("a.txt", Bytes(ARENA_SIZE));
    EXPECT_EQ(entry("a.txt"), "<none>");
}

TEST_F(ArchiveTest, StoredRangesAndTheirFaults) {
    ZelItem empty = storedItem("zero", bytesOf("ignored"));
    empty.storedSize = 0;
    ZelItem beyond = storedItem("beyond", bytesOf("tail"));
    beyond.storedSize = 10;
    ZelItem huge = storedItem("huge", bytesOf("x"));
    huge.storedSize = ARENA_SIZE;
    ASSERT_EQ(open(buildZel({storedItem("ok", bytesOf("fine")), empty, huge, beyond})), 1);

    bool damaged = true;
    EXPECT_EQ(entry("ok", &damaged), "fine");
    EXPECT_FALSE(damaged);
    EXPECT_EQ(entry("zero", &damaged), "") << "storedSize 0 is an empty entry";
    EXPECT_FALSE(damaged);
    EXPECT_EQ(entry("huge", &damaged), "<none>");
    // The last payload is 4 bytes but its record claims 10: the rest is zero
    // and the entry is marked damaged.
    EXPECT_EQ(entry("beyond", &damaged), std::string("tail\0\0\0\0\0\0", 10));
    EXPECT_TRUE(damaged);

    // The archive is read through the handle opened with it: gone from its
    // folder, or replaced by another file, it still gives its own bytes.
    std::remove("a.zel");
    writeFileBytes("a.zel", buildZel({storedItem("ok", bytesOf("FAKE"))}));
    EXPECT_EQ(entry("ok", &damaged), "fine");
    EXPECT_EQ(entry("zero", &damaged), "");

    // An empty entry reads nothing, also in an archive larger than the arena.
    arenaResetForTest();
    ASSERT_EQ(open(buildZel({storedItem("big", Bytes(2 * ARENA_SIZE, 'b')), empty})), 1);
    EXPECT_EQ(entry("zero", &damaged), "");
    EXPECT_FALSE(damaged);
}

// Compressed entries whose streams are sound but reach further back than
// the decoder's window: one before the entry's first byte (within 1,024
// bytes: the window of the entry before serves it, as it always has) and one
// past the window (its bytes are read modulo the window, so they are kept
// but the entry is damaged).
TEST_F(ArchiveTest, BackReferencesBeyondTheWindowMarkTheEntryDamaged) {
    const BlockCode fixed = fixedBlockCode();
    auto copyStream = [&](uint32_t literalCount, uint32_t distance) {
        BitWriter writer = {};
        writeZlibHeader(writer);
        writeBlockHeader(writer, true, 1);
        for (uint32_t i = 0; i < literalCount; ++i) writeSymbol(writer, fixed, 'a' + i % 26);
        writeCopy(writer, fixed, 10, distance);
        writeSymbol(writer, fixed, 256);
        writeZlibTrailer(writer, {});
        return entryPayload(writer);
    };
    struct Case {
        const char* name;
        uint32_t literals;
        uint32_t distance;
        bool damaged;
    } CASES[] = {
        {"near", 1024, 1024, false},  // within the entry's own bytes
        {"before", 4, 1000, false},   // in front of the first byte, inside the window
        {"far", 2000, 1025, true},    // farther than the window holds
    };
    std::vector<ZelItem> items;
    for (const Case& c : CASES) {
        ZelItem item{c.name, copyStream(c.literals, c.distance), c.literals + 10, {}, {}};
        items.push_back(item);
    }
    ASSERT_EQ(open(buildZel(items)), 1);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        bool damaged = true;
        const std::string bytes = entry(c.name, &damaged);
        EXPECT_EQ(bytes.size(), c.literals + 10);
        EXPECT_EQ(damaged, c.damaged);
    }
}

TEST_F(ArchiveTest, OnlyTheDirectoryStaysInTheArena) {
    ASSERT_EQ(open(buildZel({storedItem("a", Bytes(5000, 'a')), storedItem("b", Bytes(10, 'b'))})),
              1);
    uint32_t length = 0;
    uint8_t* a = readEntry("a", &length);
    ASSERT_NE(a, nullptr);
    arenaFree(a);
    // The directory block (2 records) is first, and what lies behind it is
    // one free run up to the arena's end.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(directory), arenaBase() + 4);
    uint8_t* probe = arenaAlloc(99992 - 4 - 56 - 8);
    EXPECT_NE(probe, nullptr);
}

}  // namespace
