// Fuzzes inflateEntry. The input's first 4 bytes (little-endian, mod 99,993)
// choose the destination size; the rest is the packed entry (36-byte prefix,
// then the zlib stream). The destination is a heap block of exactly that
// size, so AddressSanitizer sees any write past it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "inflate/inflate.h"

namespace {

constexpr uint32_t DESTINATION_SIZE_LIMIT = 99993;
constexpr uint32_t WINDOW_BYTES = 1024;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_inflate: %s\n", what);
    std::abort();
}

// The decoder's window keeps the bytes of the previous stream, and a
// back-reference may reach in front of its stream's first byte. A stored
// block of 1,024 zeros overwrites the whole window, so every decode under
// test starts from the same window. The table pool is left as it is: the
// decoder must not depend on what an earlier stream left there.
void resetWindow() {
    static uint8_t packed[36 + 2 + 5 + WINDOW_BYTES + 4];
    static uint8_t sink[WINDOW_BYTES];
    static bool built = false;
    if (!built) {
        built = true;
        uint8_t* p = packed + 36;
        *p++ = 0x78;
        *p++ = 0x01;
        *p++ = 0x01;  // final stored block
        *p++ = uint8_t(WINDOW_BYTES);
        *p++ = uint8_t(WINDOW_BYTES >> 8);
        *p++ = uint8_t(~WINDOW_BYTES);
        *p++ = uint8_t(~WINDOW_BYTES >> 8);
    }
    inflateEntry(packed, sizeof packed, sink, sizeof sink);
}

struct Run {
    uint32_t count;
    int32_t result;
};

Run decode(const uint8_t* packed, uint32_t packedSize, uint8_t* destination,
           uint32_t destinationSize) {
    resetWindow();
    Run run{0, -1};
    run.count = inflateEntry(packed, packedSize, destination, destinationSize, &run.result);
    if (run.count > destinationSize) fail("more bytes delivered than the destination holds");
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t chosen = 0;
    for (size_t i = 0; i < 4 && i < size; ++i) chosen |= uint32_t(data[i]) << (8 * i);
    const uint32_t destinationSize = chosen % DESTINATION_SIZE_LIMIT;
    const uint8_t* packed = data + (size < 4 ? size : 4);
    const uint32_t packedSize = uint32_t(size < 4 ? 0 : size - 4);

    uint8_t* first = static_cast<uint8_t*>(std::malloc(destinationSize));
    uint8_t* second = static_cast<uint8_t*>(std::malloc(destinationSize));
    if (first == nullptr || second == nullptr) fail("out of memory");

    // The same input from the same window must give the same outcome.
    const Run a = decode(packed, packedSize, first, destinationSize);
    const Run b = decode(packed, packedSize, second, destinationSize);
    if (a.count != b.count || a.result != b.result)
        fail("two decodes of one input differ in count or result");
    if (a.count != 0 && std::memcmp(first, second, a.count) != 0)
        fail("two decodes of one input delivered different bytes");

    std::free(first);
    std::free(second);
    return 0;
}
