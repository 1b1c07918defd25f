// Runs inflateEntry into a destination of a given size for decoder tests,
// and checks that nothing is written behind it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "inflate/inflate.h"

// The decoder as it stood before it wrote straight into the destination
// (tests/inflate_oracle.cpp), for comparisons: the same call as inflateEntry.
namespace oracle {
uint32_t inflateEntry(const uint8_t* packed, uint32_t packedSize, uint8_t* destination,
                      uint32_t destinationSize, int32_t* streamResult);
// The table pool of the state that inflateEntry uses (7,048 bytes).
uint8_t* entryPool();
}  // namespace oracle

struct Decoded {
    std::vector<uint8_t> bytes;  // the destination after the call
    uint32_t count;
    int32_t result;
};

inline Decoded decodeEntry(const std::vector<uint8_t>& payload, uint32_t destinationSize,
                           InflateReport* report = nullptr) {
    constexpr uint32_t GUARD = 64;
    std::vector<uint8_t> destination(destinationSize + GUARD, 0xCD);
    Decoded decoded;
    decoded.result = -7;
    decoded.count = inflateEntry(payload.data(), static_cast<uint32_t>(payload.size()),
                                 destination.data(), destinationSize, &decoded.result, report);
    for (uint32_t i = destinationSize; i < destinationSize + GUARD; ++i) {
        EXPECT_EQ(destination[i], 0xCD) << "written past the destination at " << i;
    }
    destination.resize(destinationSize);
    decoded.bytes = destination;
    return decoded;
}
