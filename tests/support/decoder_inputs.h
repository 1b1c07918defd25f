// Inputs that the tests and fuzz targets share: a small random generator,
// entry contents that compress somewhat or not at all, data that makes an
// encoder use every kind of match or long literal codes, and the two streams
// that set a decoder's window to known bytes and read it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline uint32_t nextRandom(uint32_t& seed) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
}

// Bytes that compress somewhat, from a seed: words from a small vocabulary,
// Japanese ones (UTF-8) among them.
std::vector<uint8_t> textBytes(size_t size, uint32_t seed);

// Bytes that do not compress, from a seed.
std::vector<uint8_t> noiseBytes(size_t size, uint32_t seed);

// Bytes with runs and repeats at every distance, so that the encoder uses
// short and long matches, near and far.
std::vector<uint8_t> mixedData(uint32_t size, uint32_t& seed);

// Eight letters, each half as frequent as the one before, and now and then
// a random byte: the letters get codes of 1 to 8 bits and the rare bytes
// codes longer than a 9-bit root table.
std::vector<uint8_t> skewedText(uint32_t size, uint32_t& seed);

// An entry payload (prefix and stream) of four copies of 256 bytes from
// distance 1,024: its output is the window that the entry before left, and
// it leaves that window as it found it. Made once.
const std::vector<uint8_t>& windowProbe();

// An entry payload of one stored block of 1,024 bytes, byte i being
// windowFillByte(i): decoded, it leaves the window holding exactly those.
// Made once.
const std::vector<uint8_t>& windowFill();
inline uint8_t windowFillByte(uint32_t i) { return static_cast<uint8_t>(i * 7 + 3); }
