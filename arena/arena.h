// The buffer arena: one static, zero-filled region from which every data
// buffer of the tool is taken, first-fit, in 4-byte units. Nothing here ever
// touches the system heap.
#pragma once

#include <cstdint>

constexpr uint32_t ARENA_SIZE = 100000;
constexpr uint32_t ARENA_UNIT = 4;
// Payload units of the largest block: its header and the end marker behind
// it take one unit each.
constexpr uint32_t ARENA_MAX_UNITS = ARENA_SIZE / ARENA_UNIT - 2;

struct BlockHeader {
    uint16_t flags;      // bit 0: in use
    uint16_t sizeUnits;  // payload length in units; 0 marks the end of the chain
};
static_assert(sizeof(BlockHeader) == ARENA_UNIT, "a block header is one unit");
static_assert(ARENA_SIZE % ARENA_UNIT == 0);
static_assert(ARENA_MAX_UNITS == 24998);
static_assert(ARENA_MAX_UNITS <= UINT16_MAX, "16-bit size fields hold every block");

// A block of at least n bytes, 4-byte aligned and not cleared, or null when
// no block fits. A failed request leaves the arena unchanged.
uint8_t* arenaAlloc(uint32_t n);

// Marks the block free. Null is ignored; freeing twice changes nothing.
void arenaFree(void* p);
