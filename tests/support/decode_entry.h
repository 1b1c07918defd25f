// Runs inflateEntry into a destination of a given size for decoder tests,
// and checks that nothing is written behind it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "inflate/inflate.h"
#include "tests/support/oracle.h"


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
