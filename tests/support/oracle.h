// The decoder as it stood before it wrote straight into the destination
// (tests/support/inflate_oracle.cpp), for comparisons: the same call as
// inflateEntry. Its own header, so that the fuzz targets take it without
// gtest.
#pragma once

#include <cstdint>

namespace oracle {
uint32_t inflateEntry(const uint8_t* packed, uint32_t packedSize, uint8_t* destination,
                      uint32_t destinationSize, int32_t* streamResult);
// The table pool of the state that inflateEntry uses (7,048 bytes).
uint8_t* entryPool();
}  // namespace oracle
