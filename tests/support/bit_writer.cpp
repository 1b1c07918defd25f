/*
 * Turns stream fields into bytes by appending each one at the writer's current bit, so the order
 * of calls is the layout of the stream. Every field ends in writeBits, which collects bits in
 * pending and moves them to bytes eight at a time. A compressed block needs a BlockCode built from
 * code lengths first; its header, symbols and copies must then use that same code. entryPayload
 * comes last and picks up a partial final byte. Arguments are not validated, so malformed streams
 * can be made, but table indexes must stay in range.
 */
#include "tests/support/bit_writer.h"

#include <zlib.h>

#include "tests/support/zel_writer.h"

namespace {

// Entry i belongs to length symbol 257 + i. Length 258 has its own symbol, 285, without extra
// bits, although 227 plus five extra bits could reach it.
const uint32_t LENGTH_BASES[29] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint32_t LENGTH_EXTRAS[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint32_t DISTANCE_BASES[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                     33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint32_t DISTANCE_EXTRAS[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The j-th code-length length in a dynamic header belongs to symbol HEADER_ORDER[j].
const uint32_t HEADER_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

}  // namespace

// The writer must start with pending and pendingCount at zero, since new bits are ORed in above
// those already held.
void writeBits(BitWriter& writer, uint32_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        writer.pending |= ((value >> i) & 1u) << writer.pendingCount;
        if (++writer.pendingCount == 8) {
            writer.bytes.push_back(static_cast<uint8_t>(writer.pending));
            writer.pending = 0;
            writer.pendingCount = 0;
        }
    }
}

void writeCode(BitWriter& writer, uint32_t code, uint32_t length) {
    // One bit per call reverses writeBits' order: code 110 of length 3 goes out as 1, 1, 0. A
    // length of 0 writes nothing, so a symbol without a code vanishes silently.
    for (uint32_t i = length; i-- != 0;) writeBits(writer, (code >> i) & 1u, 1);
}

void alignToByte(BitWriter& writer) {
    // Without the test, an aligned writer would gain a whole zero byte.
    if (writer.pendingCount != 0) writeBits(writer, 0, 8 - writer.pendingCount);
}

void writeBlockHeader(BitWriter& writer, bool last, uint32_t type) {
    writeBits(writer, last ? 1 : 0, 1);
    writeBits(writer, type, 2);
}

void writeStoredBlock(BitWriter& writer, bool last, const std::vector<uint8_t>& data,
                      uint32_t nlen) {
    writeBlockHeader(writer, last, 0);
    alignToByte(writer);
    // The field keeps only the low 16 bits, so LEN matches the data up to 65,535 bytes.
    writeBits(writer, static_cast<uint32_t>(data.size()), 16);
    writeBits(writer, nlen, 16);
    for (uint8_t byte : data) writeBits(writer, byte, 8);
}

void writeStoredBlock(BitWriter& writer, bool last, const std::vector<uint8_t>& data) {
    // NLEN is the 16-bit complement of LEN: 5 bytes give 0xFFFA.
    writeStoredBlock(writer, last, data, ~static_cast<uint32_t>(data.size()) & 0xFFFF);
}

void writeZlibHeader(BitWriter& writer) {
    writeBits(writer, 0x28, 8);  // deflate, 1,024-byte window
    writeBits(writer, 0x15, 8);  // no dictionary; 0x2815 is a multiple of 31
}

void writeZlibTrailer(BitWriter& writer, const std::vector<uint8_t>& data) {
    alignToByte(writer);
    uLong adler = adler32(0L, Z_NULL, 0);
    adler = adler32(adler, data.data(), static_cast<uInt>(data.size()));
    // writeBits sends low bits first, so big-endian order needs four separate bytes, the highest
    // first.
    for (int shift = 24; shift >= 0; shift -= 8) writeBits(writer, (adler >> shift) & 0xFF, 8);
}

std::vector<uint8_t> entryPayload(const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> payload(PREFIX_SIZE);
    for (uint32_t i = 0; i < PREFIX_SIZE; ++i) payload[i] = static_cast<uint8_t>(0xA5 ^ (i * 7));
    payload.insert(payload.end(), stream.begin(), stream.end());
    return payload;
}

std::vector<uint8_t> entryPayload(const BitWriter& writer) {
    std::vector<uint8_t> stream = writer.bytes;
    // Bits above pendingCount are already zero, which pads the last byte. The writer itself stays
    // unchanged.
    if (writer.pendingCount != 0) stream.push_back(static_cast<uint8_t>(writer.pending));
    return entryPayload(stream);
}

void canonicalCodes(const uint32_t* lengths, uint32_t n, uint32_t* codes) {
    uint32_t count[17] = {};
    for (uint32_t v = 0; v < n; ++v) ++count[lengths[v]];
    // Unused symbols must not push the first code upwards. Lengths 2, 1, 3, 3 give first codes 0,
    // 2 and 6 for lengths 1 to 3, hence codes 10, 0, 110, 111. Lengths may be at most 16, the last
    // index of both arrays.
    count[0] = 0;
    uint32_t next[17] = {};
    uint32_t code = 0;
    for (uint32_t len = 1; len <= 16; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    for (uint32_t v = 0; v < n; ++v) codes[v] = lengths[v] != 0 ? next[lengths[v]]++ : 0;
}

BlockCode makeBlockCode(const std::vector<uint32_t>& literalLengths,
                        const std::vector<uint32_t>& distanceLengths) {
    BlockCode code = {};
    for (size_t v = 0; v < literalLengths.size() && v < 288; ++v) {
        code.literalLengths[v] = literalLengths[v];
    }
    for (size_t v = 0; v < distanceLengths.size() && v < 32; ++v) {
        code.distanceLengths[v] = distanceLengths[v];
    }
    canonicalCodes(code.literalLengths, 288, code.literalCodes);
    canonicalCodes(code.distanceLengths, 32, code.distanceCodes);
    return code;
}

BlockCode widestCode() {
    std::vector<uint32_t> literal(288, 9);
    // 256 codes of 9 bits fill half the code space and 32 of 6 bits the other half.
    for (uint32_t v = 256; v < 288; ++v) literal[v] = 6;
    return makeBlockCode(literal, std::vector<uint32_t>(32, 5));
}

BlockCode fixedBlockCode() {
    std::vector<uint32_t> literal(288);
    for (uint32_t v = 0; v < 288; ++v) literal[v] = v < 144 ? 8 : v < 256 ? 9 : v < 280 ? 7 : 8;
    return makeBlockCode(literal, std::vector<uint32_t>(32, 5));
}

void writeSymbol(BitWriter& writer, const BlockCode& code, uint32_t symbol) {
    writeCode(writer, code.literalCodes[symbol], code.literalLengths[symbol]);
}

void writeDistanceSymbol(BitWriter& writer, const BlockCode& code, uint32_t symbol) {
    writeCode(writer, code.distanceCodes[symbol], code.distanceLengths[symbol]);
}

void writeCopy(BitWriter& writer, const BlockCode& code, uint32_t length, uint32_t distance) {
    // The search takes the largest base not above the value; a length below 3 or a distance of 0
    // would run off the table. Length 20 gives symbol 269 with extra value 1 in 2 bits; distance
    // 1,000 gives symbol 19 with 231 in 8 bits.
    uint32_t l = 28;
    while (LENGTH_BASES[l] > length) --l;
    writeSymbol(writer, code, 257 + l);
    writeBits(writer, length - LENGTH_BASES[l], LENGTH_EXTRAS[l]);
    uint32_t d = 29;
    while (DISTANCE_BASES[d] > distance) --d;
    writeDistanceSymbol(writer, code, d);
    writeBits(writer, distance - DISTANCE_BASES[d], DISTANCE_EXTRAS[d]);
}

void writeDynamicCounts(BitWriter& writer, bool last, uint32_t literalCount,
                        uint32_t distanceCount, const uint32_t* codeLengthLengths,
                        uint32_t codeLengthCount) {
    writeBlockHeader(writer, last, 2);
    // The counts are sent less their minimum, so they must lie in 257..288, 1..32 and 4..19.
    writeBits(writer, literalCount - 257, 5);
    writeBits(writer, distanceCount - 1, 5);
    writeBits(writer, codeLengthCount - 4, 4);
    for (uint32_t j = 0; j < codeLengthCount; ++j) writeBits(writer, codeLengthLengths[j], 3);
}

void writeDynamicHeader(BitWriter& writer, bool last, const BlockCode& code, uint32_t literalCount,
                        uint32_t distanceCount) {
    // Symbols 0..15 all of length 4; 16, 17, 18 unused.
    uint32_t symbolLengths[19] = {};
    for (uint32_t v = 0; v < 16; ++v) symbolLengths[v] = 4;
    uint32_t listed[19];
    // Symbol 15 is last in the header order and has a code, so all 19 lengths must be listed.
    for (uint32_t j = 0; j < 19; ++j) listed[j] = symbolLengths[HEADER_ORDER[j]];
    writeDynamicCounts(writer, last, literalCount, distanceCount, listed, 19);
    uint32_t symbolCodes[19];
    canonicalCodes(symbolLengths, 19, symbolCodes);
    // Each length must be 0 to 15, as only those symbols have codes. No repeat symbols are used,
    // so every length costs exactly 4 bits.
    for (uint32_t v = 0; v < literalCount; ++v) {
        writeCode(writer, symbolCodes[code.literalLengths[v]], 4);
    }
    for (uint32_t v = 0; v < distanceCount; ++v) {
        writeCode(writer, symbolCodes[code.distanceLengths[v]], 4);
    }
}
