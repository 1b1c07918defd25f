// Adler-32, the check of a zlib stream's trailer, from the fastest
// well-kept library that the system has: libdeflate's where it is built
// with it (Linux), zlib's elsewhere (Windows).
#pragma once

#include <cstddef>
#include <cstdint>

// The checksum of no bytes.
constexpr uint32_t ADLER32_START = 1;

// adler carried on over length more bytes.
uint32_t adler32Over(uint32_t adler, const uint8_t* bytes, size_t length);
