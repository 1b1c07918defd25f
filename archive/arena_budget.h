// What unzel can hold within its 100,000-byte arena, derived from how
// openArchive and readEntry (unzel/archive.cpp) take their blocks, and the
// piece that an existing file is compared through (unzel/same_file.cpp): unzel's
// tests check it against the real reader, and zel warns about every entry,
// and about a record count, that unzel could not handle. A change to the
// blocks that unzel/archive.cpp takes must be made here too. The sizes of
// the reads that take them are kept here, where both programs see them.
#pragma once

#include <cstdint>

#include "archive/format.h"
#include "arena/arena.h"

// unzel reads files in pages of this many bytes.
constexpr uint32_t PAGE_SIZE = 4096;
// Bytes behind every range block that nothing writes.
constexpr uint32_t RANGE_SLACK = 16;

// Every block costs a one-unit header; the chain ends with a one-unit end
// marker. Sizes round up to whole 4-byte units.
constexpr uint64_t arenaUnitsFor(uint64_t bytes) { return (bytes + ARENA_UNIT - 1) / ARENA_UNIT; }
constexpr uint64_t ARENA_TOTAL_UNITS = ARENA_SIZE / ARENA_UNIT;
constexpr uint64_t PAGE_UNITS = PAGE_SIZE / ARENA_UNIT;

// Opening takes, one after the other from the end marker: the directory
// block, the range block that reads the directory (with RANGE_SLACK) and,
// since offset 8 is not page-aligned, a scratch page; the end marker follows.
constexpr bool unzelOpens(uint64_t count) {
    const uint64_t directory = arenaUnitsFor(RECORD_SIZE * count);
    const uint64_t range = arenaUnitsFor(RECORD_SIZE * count + RANGE_SLACK);
    return 1 + directory + 1 + range + 1 + PAGE_UNITS + 1 <= ARENA_TOTAL_UNITS;
}

constexpr uint32_t UNZEL_RECORD_LIMIT = 1712;
static_assert(unzelOpens(UNZEL_RECORD_LIMIT) && !unzelOpens(UNZEL_RECORD_LIMIT + 1));

// Once the directory is loaded, every entry's blocks are cut first-fit from
// the one free run behind it, which reaches to the arena's last unit (the end
// marker): all units but the directory's header and block, the run's own
// header and the end marker.
constexpr uint64_t unzelEntryRunUnits(uint64_t count) {
    return ARENA_TOTAL_UNITS - 1 - arenaUnitsFor(RECORD_SIZE * count) - 1 - 1;
}

// Units that one entry's blocks need from that run. A block of n units is
// cut only from a run of at least n + 2 (arenaAlloc wants a run longer than
// n + 1), so every block costs its units and its header, and the rest left
// behind the last block needs one more header. The blocks, in the order
// readEntry takes them: for a compressed entry the destination of
// unpackedSize bytes; the range of storedSize + RANGE_SLACK bytes; and a
// scratch page when the payload's offset is not page-aligned. An empty
// stored entry reads nothing and takes only a slack block. A compressed
// entry with a stored size of 0 reads a range as long as the whole archive.
constexpr uint64_t unzelEntryUnits(uint32_t unpackedSize, uint32_t storedSize, uint32_t offset,
                                   uint64_t archiveSize) {
    if (unpackedSize == 0 && storedSize == 0) return arenaUnitsFor(RANGE_SLACK) + 1 + 1;
    const uint64_t range = storedSize != 0 ? storedSize
                           : archiveSize > UINT32_MAX ? UINT32_MAX
                                                      : archiveSize;
    uint64_t units = arenaUnitsFor(range + RANGE_SLACK) + 1;
    if (unpackedSize != 0) units += arenaUnitsFor(unpackedSize) + 1;
    if (offset % PAGE_SIZE != 0) units += PAGE_UNITS + 1;
    return units + 1;
}

constexpr bool unzelExtracts(uint64_t count, uint32_t unpackedSize, uint32_t storedSize,
                             uint32_t offset, uint64_t archiveSize) {
    return unzelOpens(count) && unzelEntryUnits(unpackedSize, storedSize, offset, archiveSize) <=
                                    unzelEntryRunUnits(count);
}

// In figures: one stored, page-aligned entry in an archive of one record may
// take up to 99,936 bytes; in an archive of 1,000 records, a compressed entry
// at an unaligned offset may have at most 100,000 - 28 x 1,000 - 4,140 =
// 67,860 bytes of unpacked plus stored size.
// An empty entry fits even in an archive of 1,712 records.
static_assert(unzelExtracts(1, 0, 99936, 0, 1 << 20) && !unzelExtracts(1, 0, 99937, 0, 1 << 20));
static_assert(unzelExtracts(1000, 50000, 17860, 8, 1 << 20) &&
              !unzelExtracts(1000, 50000, 17861, 8, 1 << 20));
static_assert(unzelExtracts(1712, 0, 0, 47944, 47944));

// Extracting over an existing file, unzel compares it with the entry's
// bytes through one block taken once readEntry has returned, when the arena
// holds only the directory and the entry's block: a page where it fits,
// else a quarter of that and so on down to COMPARE_PIECE_MIN bytes; with
// room for none the file is replaced without a comparison. The read has
// given back its range and its page by then, so comparing never changes
// what fits.
constexpr uint32_t COMPARE_PIECE_MAX = PAGE_SIZE;
constexpr uint32_t COMPARE_PIECE_MIN = 64;
constexpr uint32_t COMPARE_PIECE_STEP = 4;
static_assert(COMPARE_PIECE_MAX == COMPARE_PIECE_MIN * COMPARE_PIECE_STEP * COMPARE_PIECE_STEP *
                                       COMPARE_PIECE_STEP,
              "the ladder of pieces ends on its smallest step");

// Units of the block that readEntry returns: a compressed entry's
// destination, a stored entry's (or a loose file's) range with its slack,
// an empty entry's slack block.
constexpr uint64_t unzelEntryBlockUnits(uint32_t unpackedSize, uint32_t storedSize) {
    if (unpackedSize != 0) return arenaUnitsFor(unpackedSize);
    return arenaUnitsFor(uint64_t(storedSize) + RANGE_SLACK);
}

// The piece that a file is compared through beside that block in an archive
// of count records, 0 when none fits: the block and its header, the piece
// and its header, and the header of the rest behind them within the run.
constexpr uint32_t unzelComparePiece(uint64_t count, uint32_t unpackedSize, uint32_t storedSize) {
    const uint64_t held = unzelEntryBlockUnits(unpackedSize, storedSize) + 1;
    for (uint32_t piece = COMPARE_PIECE_MAX; piece >= COMPARE_PIECE_MIN; piece /= COMPARE_PIECE_STEP)
        if (held + arenaUnitsFor(piece) + 1 + 1 <= unzelEntryRunUnits(count)) return piece;
    return 0;
}

// In figures: an entry read through an unaligned range gives back a page
// and more, so it is compared through a whole page (the largest compressed
// entry of a 1,000-record archive, the largest unaligned stored entry of a
// one-record archive); the largest stored entries of a one-record archive,
// read at aligned offsets, step down the ladder to no piece at all.
static_assert(unzelComparePiece(1000, 50000, 17860) == COMPARE_PIECE_MAX);
static_assert(unzelComparePiece(1, 0, 95836) == COMPARE_PIECE_MAX &&
              unzelComparePiece(1, 0, 95837) == COMPARE_PIECE_MAX / COMPARE_PIECE_STEP);
static_assert(unzelComparePiece(1, 0, 99868) == COMPARE_PIECE_MIN &&
              unzelComparePiece(1, 0, 99869) == 0 && unzelComparePiece(1, 0, 99936) == 0);
static_assert(unzelComparePiece(1712, 0, 0) == COMPARE_PIECE_MAX);
