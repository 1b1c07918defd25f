// The decoder against the oracle (tests/support/inflate_oracle.cpp),
// entry after entry: the same count, stream result and delivered bytes,
// zeros behind them, and the same window left for the next entry. Streams
// are sound, damaged, cut short, too long for their destination, and reach
// in front of their first byte into the window of the entry before.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "inflate/inflate.h"
#include "inflate/codes.h"
#include "inflate/frame.h"
#include "tests/support/bit_writer.h"
#include "tests/support/decode_entry.h"
#include "tests/support/decoder_inputs.h"
#include "tests/support/zel_writer.h"

namespace {

constexpr uint32_t WINDOW_BYTES = 1024;

struct Outcome {
    std::vector<uint8_t> bytes;
    uint32_t count;
    int32_t result;
};

Outcome runOracle(const std::vector<uint8_t>& payload, uint32_t size) {
    Outcome o;
    o.bytes.assign(size, 0xCD);
    o.result = -7;
    o.count = oracle::inflateEntry(payload.data(), static_cast<uint32_t>(payload.size()),
                                   o.bytes.data(), size, &o.result);
    return o;
}

// Decodes one entry with both and compares everything the caller and the
// next entry can see. Gives our stream result.
int32_t expectSameAsOracle(const std::vector<uint8_t>& payload, uint32_t size) {
    static const std::vector<uint8_t> PROBE = windowProbe();
    Decoded ours = decodeEntry(payload, size);
    Outcome theirs = runOracle(payload, size);
    EXPECT_EQ(ours.result, theirs.result);
    EXPECT_EQ(ours.count, theirs.count);
    if (ours.count != theirs.count) return ours.result;
    EXPECT_TRUE(std::equal(theirs.bytes.begin(), theirs.bytes.begin() + theirs.count,
                           ours.bytes.begin()))
        << "delivered bytes differ";
    for (uint32_t i = ours.count; i < size; ++i) {
        if (ours.bytes[i] != 0) {
            ADD_FAILURE() << "byte " << i << " behind the delivered ones is not zero";
            break;
        }
    }
    Decoded ourWindow = decodeEntry(PROBE, WINDOW_BYTES);
    Outcome theirWindow = runOracle(PROBE, WINDOW_BYTES);
    EXPECT_EQ(ourWindow.result, 0);
    EXPECT_TRUE(ourWindow.bytes == theirWindow.bytes) << "the window left for the next entry differs";
    return ours.result;
}

// A destination of the stream's own size most of the time; else smaller
// (the stream runs past it) or larger.
uint32_t destinationSize(uint32_t plain, uint32_t& seed) {
    switch (nextRandom(seed) % 6) {
    case 0: return plain / 2;
    case 1: return plain > 700 ? plain - 1 - nextRandom(seed) % 700 : 0;
    case 2: return plain + 1 + nextRandom(seed) % 3000;
    default: return plain;
    }
}

// Every comparison runs with each build of the fast loop: the BMI2 one (where
// the processor has it) and the plain one.
class InflateCompare : public ::testing::TestWithParam<FastLoopChoice> {
protected:
    void SetUp() override { fastLoopChoice = GetParam(); }
    void TearDown() override { fastLoopChoice = FAST_LOOP_AUTO; }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(FastLoopBuilds, InflateCompare,
                         ::testing::Values(FAST_LOOP_AUTO, FAST_LOOP_PLAIN),
                         [](const ::testing::TestParamInfo<FastLoopChoice>& info) {
                             return info.param == FAST_LOOP_AUTO ? "Auto" : "Plain";
                         });

// zlib streams of every kind, windows of 512 to 32,768 bytes (distances
// beyond 1,024 read the window modulo its size), some with a byte changed
// or cut short, in one long sequence so that each starts from the window
// of the one before.
TEST_P(InflateCompare, ZlibStreamsSoundDamagedAndCutMatchTheOracle) {
    const int STRATEGIES[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    uint32_t seed = 2024;
    for (uint32_t run = 0; run < 300; ++run) {
        uint32_t size = nextRandom(seed) % 4 == 0 ? nextRandom(seed) % 1500
                                                   : 1000 + nextRandom(seed) % 40000;
        int windowBits = 9 + static_cast<int>(nextRandom(seed) % 7);
        int level = static_cast<int>(nextRandom(seed) % 10);
        int strategy = STRATEGIES[nextRandom(seed) % 5];
        std::vector<uint8_t> data = mixedData(size, seed);
        std::vector<uint8_t> stream = zlibCompress(data, level, windowBits, strategy);
        uint32_t damage = nextRandom(seed) % 5;
        if (damage == 1) {
            stream.resize(nextRandom(seed) % (stream.size() + 1));
        } else if (damage == 2 && stream.size() > 2) {
            size_t at = 2 + nextRandom(seed) % (stream.size() - 2);
            stream[at] = static_cast<uint8_t>(stream[at] ^ (1u << (nextRandom(seed) % 8)));
        }
        uint32_t destination = destinationSize(size, seed);
        SCOPED_TRACE(testing::Message() << "run " << run << " size " << size << " windowBits "
                                        << windowBits << " level " << level << " strategy "
                                        << strategy << " damage " << damage << " destination "
                                        << destination);
        expectSameAsOracle(entryPayload(stream), destination);
        if (testing::Test::HasFailure()) return;
    }
}

// Bytes that are no stream at all, and streams of hand-made blocks whose
// copies reach in front of the entry's first byte.
TEST_P(InflateCompare, RandomBytesAndCopiesBeforeTheFirstByteMatchTheOracle) {
    uint32_t seed = 77;
    BlockCode fixed = fixedBlockCode();
    for (uint32_t run = 0; run < 400; ++run) {
        std::vector<uint8_t> stream;
        if (run % 2 == 0) {
            stream.resize(nextRandom(seed) % 3000);
            for (uint8_t& byte : stream) byte = static_cast<uint8_t>(nextRandom(seed));
            if (!stream.empty()) stream[0] = 0x78;
        } else {
            BitWriter writer = {};
            writeZlibHeader(writer);
            writeBlockHeader(writer, true, 1);
            uint32_t codes = 1 + nextRandom(seed) % 600;
            for (uint32_t i = 0; i < codes; ++i) {
                if (nextRandom(seed) % 3 == 0) {
                    writeSymbol(writer, fixed, nextRandom(seed) % 256);
                } else {
                    uint32_t distance = 1 + nextRandom(seed) % (nextRandom(seed) % 4 == 0 ? 32768 : 1100);
                    writeCopy(writer, fixed, 3 + nextRandom(seed) % 256, distance);
                }
            }
            if (nextRandom(seed) % 4 != 0) writeSymbol(writer, fixed, 256);
            writeZlibTrailer(writer, {});
            stream = writer.bytes;
        }
        uint32_t destination = nextRandom(seed) % 70000;
        SCOPED_TRACE(testing::Message() << "run " << run << " destination " << destination);
        expectSameAsOracle(entryPayload(stream), destination);
        if (testing::Test::HasFailure()) return;
    }
}

namespace {

uint8_t poolStaging[WINDOW_BYTES];
void dropFlush(OutputSink* sink) { sink->cur = sink->start; }
InflateState poolState;

}  // namespace

// The tables a stream builds lie in the pool byte for byte as the oracle
// lays them out, table headers included (a build leaves their op and bits
// as the pool held them), and so does a fixed block that takes the kept
// fixed tables instead of building them.
TEST_P(InflateCompare, TablePoolMatchesTheOracle) {
    const int STRATEGIES[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE};
    uint32_t seed = 555;
    for (uint32_t run = 0; run < 60; ++run) {
        const uint8_t fill = static_cast<uint8_t>(nextRandom(seed));
        std::memset(poolState.pool, fill, sizeof poolState.pool);
        std::memset(oracle::entryPool(), fill, sizeof poolState.pool);
        // Two streams each, the second over the first's tables.
        for (int stream = 0; stream < 2; ++stream) {
            uint32_t size = 1 + nextRandom(seed) % (run % 3 == 0 ? 500 : 20000);
            std::vector<uint8_t> data = mixedData(size, seed);
            std::vector<uint8_t> compressed =
                zlibCompress(data, 1 + static_cast<int>(nextRandom(seed) % 9), 10,
                             STRATEGIES[nextRandom(seed) % 4]);
            if (run % 4 == 3) compressed[compressed.size() / 2] ^= 0x10;
            SCOPED_TRACE(testing::Message() << "run " << run << " stream " << stream);
            std::vector<uint8_t> payload = entryPayload(compressed);
            std::vector<uint8_t> out(size);
            int32_t result = 0;
            oracle::inflateEntry(payload.data(), static_cast<uint32_t>(payload.size()), out.data(),
                                 size, &result);
            ByteSource source = {compressed.data(), compressed.data() + compressed.size(),
                                 entryRefill};
            OutputSink sink = {poolStaging, poolStaging + WINDOW_BYTES, poolStaging, dropFlush, 0};
            inflateStream(&source, &sink, &poolState);
            ASSERT_EQ(std::memcmp(poolState.pool, oracle::entryPool(), sizeof poolState.pool), 0)
                << "the table pools differ";
        }
    }
}

namespace {

std::vector<uint8_t> patternBytes(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(nextRandom(seed) % 23 + 'A');
    return bytes;
}

// A complete literal/length code over 258 symbols and a distance code of
// one code each of lengths 1 to 9, one 9-bit pattern left free: with a
// 6-bit root, codes 6 to 8 and the free pattern lie behind links.
BlockCode deepDistanceCode() {
    std::vector<uint32_t> literal(258, 8);
    literal[256] = literal[257] = 9;
    literal[254] = literal[255] = 9;
    return makeBlockCode(literal, {1, 2, 3, 4, 5, 6, 7, 8, 9});
}

void writeLiterals(BitWriter& writer, const BlockCode& code, const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) writeSymbol(writer, code, byte);
}

}  // namespace

// Each stream meets its fault, or its end, with plenty of input and output
// left, so that the fast loop and not the byte-wise one meets it; the
// oracle must agree on everything, and the result is the one given.
TEST_P(InflateCompare, FastLoopFaultsMatchTheOracle) {
    struct Case {
        const char* name;
        void (*write)(BitWriter& writer);
        uint32_t destinationSize;
        bool padded;  // 64 zero bytes behind the stream
        int32_t result;
    };
    const Case CASES[] = {
        {"length code 286 behind a link of the fixed table",
         [](BitWriter& w) {
             BlockCode fixed = fixedBlockCode();
             writeBlockHeader(w, true, 1);
             writeLiterals(w, fixed, patternBytes(3000, 1));
             writeSymbol(w, fixed, 286);
         },
         10000, true, 1},
        {"distance code 30 at the root of the fixed table",
         [](BitWriter& w) {
             BlockCode fixed = fixedBlockCode();
             writeBlockHeader(w, true, 1);
             writeLiterals(w, fixed, patternBytes(3000, 2));
             writeSymbol(w, fixed, 257);
             writeDistanceSymbol(w, fixed, 30);
         },
         10000, true, 1},
        {"length code 287 at the root of a dynamic table",
         [](BitWriter& w) {
             BlockCode code = widestCode();
             writeDynamicHeader(w, true, code, 288, 32);
             writeLiterals(w, code, patternBytes(3000, 3));
             writeCopy(w, code, 30, 7);
             writeSymbol(w, code, 287);
         },
         10000, true, 1},
        {"free distance pattern behind a link",
         [](BitWriter& w) {
             BlockCode code = deepDistanceCode();
             writeDynamicHeader(w, true, code, 258, 9);
             writeLiterals(w, code, patternBytes(3000, 4));
             for (uint32_t d = 0; d < 9; ++d) {
                 writeSymbol(w, code, 257);
                 writeDistanceSymbol(w, code, d);
                 writeBits(w, 0, DISTANCE_EXTRA[d]);
             }
             writeSymbol(w, code, 257);
             writeCode(w, 0x1FF, 9);
         },
         10000, true, 1},
        {"a copy that runs past the destination's end",
         [](BitWriter& w) {
             BlockCode fixed = fixedBlockCode();
             writeBlockHeader(w, true, 1);
             writeLiterals(w, fixed, patternBytes(3000, 5));
             for (int i = 0; i < 40; ++i) writeCopy(w, fixed, 258, 100 + i);
             writeSymbol(w, fixed, 256);
             writeZlibTrailer(w, {});
         },
         4000, true, 1},
        {"copies in front of the first byte and farther than 1,024",
         [](BitWriter& w) {
             BlockCode fixed = fixedBlockCode();
             writeBlockHeader(w, true, 1);
             writeCopy(w, fixed, 100, 2000);
             writeCopy(w, fixed, 258, 1024);
             writeLiterals(w, fixed, patternBytes(500, 6));
             writeCopy(w, fixed, 258, 32768);
             writeCopy(w, fixed, 50, 1500);
             writeCopy(w, fixed, 9, 3);
             writeSymbol(w, fixed, 256);
             writeZlibTrailer(w, {});
         },
         10000, true, 0},
        {"cut where the fast loop runs",
         [](BitWriter& w) {
             BlockCode fixed = fixedBlockCode();
             writeBlockHeader(w, true, 1);
             writeLiterals(w, fixed, patternBytes(4000, 7));
             for (int i = 0; i < 20; ++i) writeCopy(w, fixed, 20 + i, 1 + i * 37);
             writeBits(w, 0xFF, (8 - w.pendingCount) % 8);  // one bits, as the filler
         },
         20000, false, 1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        BitWriter writer = {};
        writeZlibHeader(writer);
        c.write(writer);
        std::vector<uint8_t> payload = entryPayload(writer);
        if (c.padded) payload.resize(payload.size() + 64, 0);
        EXPECT_EQ(expectSameAsOracle(payload, c.destinationSize), c.result);
    }
}
