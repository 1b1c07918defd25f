/*
 * Fills byte vectors from a seed and builds two small compressed streams with BitWriter. textBytes
 * and noiseBytes take the seed by value, so equal arguments give equal bytes. mixedData and
 * skewedText advance the caller's seed through nextRandom, so their output depends on earlier
 * draws; a seed of 0 stays 0 there and yields one repeated byte. The streams are built on first
 * use and kept in statics.
 */
#include "tests/support/decoder_inputs.h"

#include "tests/support/bit_writer.h"

std::vector<uint8_t> textBytes(size_t size, uint32_t seed) {
    static const char* const WORDS[] = {"zel ", "archive ", "entry ", "window ", "表示 ",
                                        "ソフト ", "stream ", "block ", "\n"};
    std::vector<uint8_t> out;
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        // The index comes from the high half because the low bits of this generator repeat after a
        // few steps.
        const char* w = WORDS[(x >> 16) % 9];
        while (*w != '\0' && out.size() < size) out.push_back(uint8_t(*w++));
    }
    return out;
}

std::vector<uint8_t> noiseBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    // Seed 0 starts from 7, since xorshift never leaves a state of 0.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 7;
    for (uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = uint8_t(x >> 24);
    }
    return out;
}

std::vector<uint8_t> mixedData(uint32_t size, uint32_t& seed) {
    std::vector<uint8_t> data;
    data.reserve(size);
    while (data.size() < size) {
        uint32_t pick = nextRandom(seed) % 8;
        uint32_t run = 1 + nextRandom(seed) % 40;
        // The first 64 bytes are letters whatever pick says, so a copy has something to reach back
        // to.
        if (pick < 3 || data.size() < 64) {
            for (uint32_t i = 0; i < run; ++i) data.push_back(static_cast<uint8_t>(nextRandom(seed) % (pick + 3) + 'a'));
        } else if (pick < 7) {
            uint32_t distance = 1 + nextRandom(seed) % (pick == 6 ? 8 : 1500);
            if (distance > data.size()) distance = static_cast<uint32_t>(data.size());
            // The source moves along with the growing end: distance 1 and run 40 repeat the last
            // byte 120 times.
            for (uint32_t i = 0; i < run * 3; ++i) data.push_back(data[data.size() - distance]);
        } else {
            for (uint32_t i = 0; i < run; ++i) data.push_back(static_cast<uint8_t>(nextRandom(seed)));
        }
    }
    data.resize(size);
    return data;
}

std::vector<uint8_t> skewedText(uint32_t size, uint32_t& seed) {
    std::vector<uint8_t> data(size);
    for (uint8_t& byte : data) {
        const uint32_t pick = nextRandom(seed);
        if (pick % 32 == 0) {
            byte = static_cast<uint8_t>(nextRandom(seed));
            continue;
        }
        // Letter k with probability 2^-(k+1): the count of trailing one bits.
        uint32_t letter = 0;
        // The low five bits are spent on the test above; remaining bits that end in 0111 give 3,
        // so 'h'.
        for (uint32_t bits = pick >> 5; (bits & 1) != 0 && letter < 7; bits >>= 1) ++letter;
        byte = static_cast<uint8_t>('e' + letter);
    }
    return data;
}

const std::vector<uint8_t>& windowProbe() {
    static const std::vector<uint8_t> PAYLOAD = [] {
        BitWriter writer = {};
        writeZlibHeader(writer);
        writeBlockHeader(writer, true, 1);
        BlockCode fixed = fixedBlockCode();
        // Nothing precedes these copies in the stream, so they read the 1,024 bytes decoded before
        // it, a quarter each.
        for (int i = 0; i < 4; ++i) writeCopy(writer, fixed, 256, 1024);
        writeSymbol(writer, fixed, 256);
        writeZlibTrailer(writer, {});
        return entryPayload(writer);
    }();
    return PAYLOAD;
}

const std::vector<uint8_t>& windowFill() {
    static const std::vector<uint8_t> PAYLOAD = [] {
        std::vector<uint8_t> bytes(1024);
        for (uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = windowFillByte(i);
        BitWriter writer = {};
        writeZlibHeader(writer);
        writeStoredBlock(writer, true, bytes);
        writeZlibTrailer(writer, bytes);
        return entryPayload(writer);
    }();
    return PAYLOAD;
}
