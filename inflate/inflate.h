// Decoding of one compressed entry: a 36-byte prefix that is passed over,
// then a zlib stream whose back-references reach at most 1,024 bytes.
#pragma once

#include <cstdint>

// Bytes in front of the zlib stream of a compressed payload; they are not
// interpreted.
constexpr uint32_t PAYLOAD_PREFIX_SIZE = 36;

// Decodes packed (packedSize bytes, prefix included) into destination and
// returns the number of bytes delivered there, never more than
// destinationSize; the rest of the destination is set to zeros. When
// streamResult is given it receives 0 for a stream that ended properly, or a
// nonzero code for a damaged one (including a stream that would have
// produced more than destinationSize bytes).
uint32_t inflateEntry(const uint8_t* packed, uint32_t packedSize, uint8_t* destination,
                      uint32_t destinationSize, int32_t* streamResult = nullptr);
