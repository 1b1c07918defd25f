// Read access to the arena's chain for tests and diagnostics. The product
// never calls these.
#pragma once

#include <cstdint>

#include "arena/arena.h"

// 1 in AddressSanitizer builds: the arena then keeps every byte poisoned that
// is not lent out (arena.cpp tells which bytes ASan can tell apart), so reads
// of headers and free space go through arenaRead.
#if defined(__SANITIZE_ADDRESS__)
#define ARENA_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARENA_POISONING 1
#endif
#endif
#ifndef ARENA_POISONING
#define ARENA_POISONING 0
#endif

// The arena's first byte.
uint8_t* arenaBase();

// Copies length bytes of the arena from offset on into out, whatever their
// poisoning; the poisoning stays as it was.
void arenaRead(uint32_t offset, void* out, uint32_t length);

// The header at offset, read with arenaRead.
BlockHeader arenaHeaderAt(uint32_t offset);

// The units that the block whose payload starts at p could have if it
// absorbed the run of free blocks beginning with it (0 for a block in use).
uint16_t freeRunUnits(const uint8_t* p);

// Puts the arena back into its start-up state (all zero, nothing lent), for
// tests that need a fresh one.
void arenaResetForTest();
