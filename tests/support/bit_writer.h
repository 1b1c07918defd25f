// Hand-made DEFLATE streams, field by field: bits go out least significant
// bit first, Huffman codes most significant bit first (RFC 1951).
#pragma once

#include <cstdint>
#include <vector>

struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t pending;       // bits not yet forming a whole byte
    uint32_t pendingCount;  // 0..7
};

// Writes the low count bits of value (count up to 24), lowest bit first.
void writeBits(BitWriter& writer, uint32_t value, uint32_t count);
// Writes a Huffman code of the given length, its first (highest) bit first.
void writeCode(BitWriter& writer, uint32_t code, uint32_t length);
// Pads with zero bits to the next byte boundary.
void alignToByte(BitWriter& writer);
// The 3-bit block header: last-block flag, then the 2-bit type.
void writeBlockHeader(BitWriter& writer, bool last, uint32_t type);
// A whole stored block: header, padding, LEN, NLEN (given, so it can be
// wrong), then the bytes.
void writeStoredBlock(BitWriter& writer, bool last, const std::vector<uint8_t>& data);
void writeStoredBlock(BitWriter& writer, bool last, const std::vector<uint8_t>& data,
                      uint32_t nlen);
// The RFC 1950 header (CMF, FLG) for a 1,024-byte window.
void writeZlibHeader(BitWriter& writer);
// Pads to a byte and writes the Adler-32 of data, big-endian.
void writeZlibTrailer(BitWriter& writer, const std::vector<uint8_t>& data);
// The finished entry payload: PREFIX_SIZE prefix bytes, then the stream bytes (with
// a partial last byte padded by zeros).
std::vector<uint8_t> entryPayload(const BitWriter& writer);
// Same, for a stream made elsewhere.
std::vector<uint8_t> entryPayload(const std::vector<uint8_t>& stream);

// One literal/length code and one distance code, as lengths and the
// canonical codes that they give.
struct BlockCode {
    uint32_t literalLengths[288];
    uint32_t literalCodes[288];
    uint32_t distanceLengths[32];
    uint32_t distanceCodes[32];
};

// Canonical codes of RFC 1951 section 3.2.2 for lengths[0..n-1].
void canonicalCodes(const uint32_t* lengths, uint32_t n, uint32_t* codes);
// The fixed codes of RFC 1951 section 3.2.6 (288 and 32 symbols).
BlockCode fixedBlockCode();
// A code from the given lengths (missing entries are 0).
BlockCode makeBlockCode(const std::vector<uint32_t>& literalLengths,
                        const std::vector<uint32_t>& distanceLengths);
// A complete code that gives lengths to all 288 literal/length and all 32
// distance symbols: 286, 287, 30 and 31 get codes although no stream may
// use them.
BlockCode widestCode();

void writeSymbol(BitWriter& writer, const BlockCode& code, uint32_t symbol);
void writeDistanceSymbol(BitWriter& writer, const BlockCode& code, uint32_t symbol);
// A back-reference: its length code and extra bits, then its distance code
// and extra bits. length 3..258, distance 1..32,768.
void writeCopy(BitWriter& writer, const BlockCode& code, uint32_t length, uint32_t distance);

// The header of a dynamic block whose code lengths are sent one symbol each
// through a code-length code of sixteen 4-bit codes (symbols 0 to 15).
void writeDynamicHeader(BitWriter& writer, bool last, const BlockCode& code, uint32_t literalCount,
                        uint32_t distanceCount);

// The counts of a dynamic block header and the lengths of the code-length
// code, in the order the header lists them (codeLengthCount of them).
void writeDynamicCounts(BitWriter& writer, bool last, uint32_t literalCount,
                        uint32_t distanceCount, const uint32_t* codeLengthLengths,
                        uint32_t codeLengthCount);
