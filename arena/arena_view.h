// Read access to the arena's chain for tests and diagnostics. The product
// never calls these.
#pragma once

#include <cstdint>

#include "arena/arena.h"

// The arena's first byte.
uint8_t* arenaBase();

// The units that the block whose payload starts at p could have if it
// absorbed the run of free blocks beginning with it (0 for a block in use).
uint16_t freeRunUnits(const uint8_t* p);

// Puts the arena back into its start-up state (all zero), for tests that
// need a fresh one.
void arenaResetForTest();
