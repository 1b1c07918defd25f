// Hand-made streams through the whole decoder: stored, fixed and dynamic
// blocks, the window and its flushes, the fixed-table cache, damaged block
// descriptions and endless input.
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

namespace {

Decoded decodeStream(const BitWriter& writer, uint32_t destinationSize) {
    return decodeEntry(entryPayload(writer), destinationSize);
}

BitWriter startStream() {
    BitWriter writer = {};
    writeZlibHeader(writer);
    return writer;
}

// zlib's reading of a hand-made stream's DEFLATE data, when it takes the
// stream as sound (it refuses copies from before the stream's start).
bool zlibDecodes(const BitWriter& writer, std::vector<uint8_t>& out) {
    std::vector<uint8_t> stream = entryPayload(writer);
    stream.erase(stream.begin(), stream.begin() + PAYLOAD_PREFIX_SIZE + ZLIB_HEADER_SIZE);
    z_stream z = {};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    out.assign(200000, 0);
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int status = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

// Decodes to the expected bytes, and so does zlib wherever it accepts the
// stream.
void expectDecodes(const BitWriter& writer, const std::vector<uint8_t>& expected) {
    Decoded decoded = decodeStream(writer, static_cast<uint32_t>(expected.size()) + 100);
    EXPECT_EQ(decoded.result, 0);
    ASSERT_EQ(decoded.count, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), decoded.bytes.begin()))
        << "decoded bytes differ";
    std::vector<uint8_t> byZlib;
    if (zlibDecodes(writer, byZlib)) {
        EXPECT_TRUE(byZlib == expected) << "zlib reads the stream otherwise";
    }
}

void expectFails(const BitWriter& writer, int32_t result) {
    Decoded decoded = decodeStream(writer, 5000);
    EXPECT_EQ(decoded.result, result);
    EXPECT_EQ(decoded.count % WINDOW_SIZE, 0u);
}

std::vector<uint8_t> pattern(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + seed) ^ (i >> 7));
    return bytes;
}

// Literals and copies, written with a code and applied to the expected
// output the way LZ77 defines them.
void literals(BitWriter& writer, const BlockCode& code, const std::vector<uint8_t>& bytes,
              std::vector<uint8_t>& expected) {
    for (uint8_t byte : bytes) {
        writeSymbol(writer, code, byte);
        expected.push_back(byte);
    }
}

void copy(BitWriter& writer, const BlockCode& code, uint32_t length, uint32_t distance,
          std::vector<uint8_t>& expected) {
    writeCopy(writer, code, length, distance);
    for (uint32_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
}

void endBlock(BitWriter& writer, const BlockCode& code) { writeSymbol(writer, code, 256); }

// A complete dynamic code over 286 literal/length and 30 distance codes.
BlockCode dynamicCode() {
    std::vector<uint32_t> literal(286, 9);
    literal[256] = 5;
    literal[257] = 5;
    for (uint32_t v = 258; v < 286; ++v) literal[v] = 6;
    std::vector<uint32_t> distance(30, 5);
    distance[0] = 4;
    distance[1] = 4;
    return makeBlockCode(literal, distance);
}

// Writes a dynamic block header whose code lengths are sent as the given
// code-length symbols (symbol, extra-bit value) through a code-length code
// with the given lengths per symbol.
struct LengthSymbol {
    uint32_t symbol;
    uint32_t extra;
};

void writeCodeLengths(BitWriter& writer, bool last, uint32_t literalCount, uint32_t distanceCount,
                      const uint32_t (&symbolLengths)[19], const std::vector<LengthSymbol>& symbols) {
    uint32_t listed[19];
    uint32_t count = 4;
    for (uint32_t j = 0; j < 19; ++j) {
        listed[j] = symbolLengths[CODE_LENGTH_ORDER[j]];
        if (listed[j] != 0 && j + 1 > count) count = j + 1;
    }
    writeDynamicCounts(writer, last, literalCount, distanceCount, listed, count);
    uint32_t codes[19];
    canonicalCodes(symbolLengths, 19, codes);
    for (const LengthSymbol& s : symbols) {
        writeCode(writer, codes[s.symbol], symbolLengths[s.symbol]);
        uint32_t extraBits = s.symbol == 16 ? 2 : s.symbol == 17 ? 3 : s.symbol == 18 ? 7 : 0;
        writeBits(writer, s.extra, extraBits);
    }
}

// A sink that keeps everything it is given and records each flush.
struct Recorder {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> flushes;
};
Recorder recorder;
uint8_t recorderStaging[WINDOW_SIZE];

void recordFlush(OutputSink* sink) {
    uint32_t count = static_cast<uint32_t>(sink->cur - sink->start);
    recorder.bytes.insert(recorder.bytes.end(), sink->start, sink->cur);
    recorder.flushes.push_back(count);
    sink->cur = sink->start;
}

OutputSink recorderSink() {
    recorder = Recorder();
    return OutputSink{recorderStaging, recorderStaging + WINDOW_SIZE, recorderStaging, recordFlush,
                      0};
}

InflateState ownState;

}  // namespace

TEST(InflateStored, BlocksDeliverTheirBytes) {
    struct Case {
        std::vector<uint32_t> blockSizes;
        std::vector<uint32_t> flushes;  // staging flushes seen by the sink
    };
    const Case CASES[] = {
        {{0}, {0}},
        {{1024}, {1024}},
        {{2500}, {1024, 1024, 452}},
        {{700, 700}, {1024, 376}},
        {{0, 65535, 3}, {}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << c.blockSizes.size() << " blocks, first "
                                        << c.blockSizes[0]);
        BitWriter writer = startStream();
        std::vector<uint8_t> expected;
        for (size_t i = 0; i < c.blockSizes.size(); ++i) {
            std::vector<uint8_t> data = pattern(c.blockSizes[i], static_cast<uint32_t>(i));
            writeStoredBlock(writer, i + 1 == c.blockSizes.size(), data);
            expected.insert(expected.end(), data.begin(), data.end());
        }
        writeZlibTrailer(writer, expected);
        expectDecodes(writer, expected);

        std::vector<uint8_t> payload = entryPayload(writer);
        ByteSource source = {payload.data() + 36, payload.data() + payload.size(), entryRefill};
        OutputSink sink = recorderSink();
        EXPECT_EQ(inflateStream(&source, &sink, &ownState), 0);
        EXPECT_TRUE(recorder.bytes == expected);
        if (!c.flushes.empty()) {
            EXPECT_EQ(recorder.flushes, c.flushes);
        }
    }
}

// Stored data is read through the bit buffer, so a stored block may follow
// a fixed block that ended in the middle of a byte.
TEST(InflateStored, FollowsABlockThatEndsMidByte) {
    BitWriter writer = startStream();
    BlockCode fixed = fixedBlockCode();
    std::vector<uint8_t> expected;
    writeBlockHeader(writer, false, 1);
    literals(writer, fixed, {'x', 'y'}, expected);
    endBlock(writer, fixed);
    std::vector<uint8_t> data = pattern(300, 5);
    writeStoredBlock(writer, false, data);
    expected.insert(expected.end(), data.begin(), data.end());
    writeBlockHeader(writer, true, 1);
    copy(writer, fixed, 10, 300, expected);
    endBlock(writer, fixed);
    expectDecodes(writer, expected);
}

TEST(InflateStored, NlenMismatchEndsTheStreamAfterWholeWindowsOnly) {
    BitWriter writer = startStream();
    std::vector<uint8_t> first = pattern(3000, 1);
    writeStoredBlock(writer, false, first);
    writeStoredBlock(writer, true, pattern(10, 2), 0x1234);
    Decoded decoded = decodeStream(writer, 5000);
    EXPECT_EQ(decoded.result, 1);
    ASSERT_EQ(decoded.count, 2048u);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 2048, decoded.bytes.begin()));
    EXPECT_TRUE(std::all_of(decoded.bytes.begin() + 2048, decoded.bytes.end(),
                            [](uint8_t byte) { return byte == 0; }))
        << "the rest of the destination is zeros";
}

TEST(InflateFrame, BlockTypeThreeAndMissingInputEndTheStreamWithTwo) {
    BitWriter writer = startStream();
    writeStoredBlock(writer, false, pattern(900, 3));  // stays in the window
    writeBlockHeader(writer, false, 3);
    Decoded decoded = decodeStream(writer, 5000);
    EXPECT_EQ(decoded.result, 2);
    EXPECT_EQ(decoded.count, 0u);

    // Every byte past the packed ones reads 0xFF: last block, type 3.
    for (uint32_t size : {0u, 1u, 36u}) {
        std::vector<uint8_t> payload(size, 0x00);
        decoded = decodeEntry(payload, 100);
        EXPECT_EQ(decoded.result, 2) << size;
        EXPECT_EQ(decoded.count, 0u) << size;
    }
}

TEST(InflateFrame, FlushWindowSplitsAtTheStagingEnd) {
    InflateState* state = &ownState;
    OutputSink sink = recorderSink();
    state->sink = &sink;
    state->window = state->windowBytes;
    for (uint32_t i = 0; i < WINDOW_SIZE; ++i) state->windowBytes[i] = static_cast<uint8_t>(i);

    flushWindow(state, 0);
    flushWindow(state, 1000);
    EXPECT_TRUE(recorder.flushes.empty());
    flushWindow(state, 24);  // fills the staging buffer exactly: no flush yet
    EXPECT_TRUE(recorder.flushes.empty());
    EXPECT_EQ(sink.cur, sink.end);
    flushWindow(state, 10);
    ASSERT_EQ(recorder.flushes, std::vector<uint32_t>{1024});
    flushWindow(state, 1024);  // 1,014 bytes fit, 10 go after a flush
    ASSERT_EQ(recorder.flushes, (std::vector<uint32_t>{1024, 1024}));
    EXPECT_EQ(sink.cur - sink.start, 10);
    EXPECT_EQ(recorder.bytes[1024], 0);
    EXPECT_EQ(recorder.bytes[1033], 9);
    EXPECT_EQ(recorder.bytes[1034], 0);  // second window run starts again at 0
    EXPECT_EQ(recorder.bytes[2047], static_cast<uint8_t>(1013));
    EXPECT_EQ(sink.start[0], static_cast<uint8_t>(1014));
}

TEST(InflateFixed, LiteralsAndCopiesThroughTheWindow) {
    BlockCode fixed = fixedBlockCode();
    struct Case {
        const char* name;
        void (*write)(BitWriter& writer, const BlockCode& code, std::vector<uint8_t>& expected);
    };
    const Case CASES[] = {
        {"end of block only",
         [](BitWriter&, const BlockCode&, std::vector<uint8_t>&) {}},
        {"distance 1 length 258",
         [](BitWriter& w, const BlockCode& c, std::vector<uint8_t>& e) {
             literals(w, c, {'q'}, e);
             copy(w, c, 258, 1, e);
         }},
        {"distance 1,024 reads the byte about to be overwritten",
         [](BitWriter& w, const BlockCode& c, std::vector<uint8_t>& e) {
             literals(w, c, pattern(1500, 9), e);
             copy(w, c, 258, 1024, e);
             copy(w, c, 100, 1024, e);
         }},
        {"literal fills the window exactly",
         [](BitWriter& w, const BlockCode& c, std::vector<uint8_t>& e) {
             literals(w, c, pattern(1024, 4), e);
         }},
        {"destination reaches the window end, then the source",
         [](BitWriter& w, const BlockCode& c, std::vector<uint8_t>& e) {
             literals(w, c, pattern(1924, 8), e);  // window position 900
             copy(w, c, 250, 100, e);              // runs of 124, 100 and 26
         }},
        {"source reaches the window end, then the destination",
         [](BitWriter& w, const BlockCode& c, std::vector<uint8_t>& e) {
             literals(w, c, pattern(1924, 8), e);  // window position 900, source 950
             copy(w, c, 258, 974, e);              // runs of 74, 50 and 134
         }},
        {"a run that reads its own bytes across the window end",
         [](BitWriter& w, const BlockCode& c, std::vector<uint8_t>& e) {
             literals(w, c, pattern(1020, 2), e);
             copy(w, c, 258, 3, e);  // runs of 4, 3 and 251
         }},
        {"overlapping run repeats the last bytes",
         [](BitWriter& w, const BlockCode& c, std::vector<uint8_t>& e) {
             literals(w, c, {'a', 'b', 'c', 'd', 'e'}, e);
             for (uint32_t i = 0; i < 20; ++i) copy(w, c, 3 + i * 13, 1 + i % 5, e);
         }},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        BitWriter writer = startStream();
        std::vector<uint8_t> expected;
        writeBlockHeader(writer, true, 1);
        c.write(writer, fixed, expected);
        endBlock(writer, fixed);
        writeZlibTrailer(writer, expected);
        expectDecodes(writer, expected);
    }
}

// Every short length against every small gap, and gaps that reach into the
// previous window cycle, at window positions that keep moving: the copies
// that overlap themselves, that only just do not, and whose source lies
// ahead in the window all give the bytes of a front-to-back byte copy, and
// none writes past its own end (a later distance-1,024 copy reads there).
TEST(InflateFixed, ShortCopiesAtEveryGapMatchAByteCopy) {
    BlockCode fixed = fixedBlockCode();
    for (uint32_t start : {1100u, 1500u, 2040u}) {
        SCOPED_TRACE(testing::Message() << "start " << start);
        BitWriter writer = startStream();
        std::vector<uint8_t> expected;
        writeBlockHeader(writer, true, 1);
        literals(writer, fixed, pattern(start, 5), expected);
        const uint32_t FAR_GAPS[] = {100, 1000, 1017, 1020, 1023, 1024};
        for (uint32_t length = 3; length <= 40; ++length) {
            for (uint32_t distance = 1; distance <= 20; ++distance) {
                copy(writer, fixed, length, distance, expected);
                literals(writer, fixed, {static_cast<uint8_t>(length * 7 + distance)}, expected);
            }
            for (uint32_t distance : FAR_GAPS) {
                copy(writer, fixed, length, distance, expected);
                copy(writer, fixed, 3, 1024, expected);
            }
        }
        for (uint32_t length : {64u, 100u, 257u, 258u}) {
            for (uint32_t distance : {1u, 2u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 255u, 258u, 1024u}) {
                copy(writer, fixed, length, distance, expected);
                literals(writer, fixed, {static_cast<uint8_t>(length + distance)}, expected);
            }
        }
        endBlock(writer, fixed);
        writeZlibTrailer(writer, expected);
        expectDecodes(writer, expected);
    }
}

TEST(InflateFixed, EndOfBlockCodeTakesSevenBits) {
    BitWriter writer = startStream();
    writeBlockHeader(writer, false, 1);
    writeBits(writer, 0, 7);
    ASSERT_EQ(writer.pendingCount, 2u);
    BlockCode fixed = fixedBlockCode();
    std::vector<uint8_t> expected;
    writeBlockHeader(writer, true, 1);
    literals(writer, fixed, {'k'}, expected);
    endBlock(writer, fixed);
    expectDecodes(writer, expected);
}

// Farther than the stream has produced, a copy reads what the window still
// holds from the stream before.
TEST(InflateFixed, DistanceBeyondTheOutputReadsTheOldWindow) {
    BlockCode fixed = fixedBlockCode();
    BitWriter first = startStream();
    std::vector<uint8_t> firstBytes;
    writeBlockHeader(first, true, 1);
    literals(first, fixed, pattern(1030, 11), firstBytes);  // window 0..5 rewritten
    endBlock(first, fixed);
    expectDecodes(first, firstBytes);

    BitWriter second = startStream();
    std::vector<uint8_t> expected;
    writeBlockHeader(second, true, 1);
    literals(second, fixed, {'z'}, expected);
    writeCopy(second, fixed, 4, 1049);  // (1 - 1,049) mod 1,024 = 1,000
    for (uint32_t i = 0; i < 4; ++i) expected.push_back(firstBytes[1000 + i]);
    endBlock(second, fixed);
    expectDecodes(second, expected);
}

TEST(InflateFixed, CodesThatMustNotOccurFail) {
    BlockCode fixed = fixedBlockCode();
    for (uint32_t symbol : {286u, 287u}) {
        BitWriter writer = startStream();
        writeBlockHeader(writer, true, 1);
        writeSymbol(writer, fixed, symbol);
        writeBits(writer, 0, 16);
        expectFails(writer, 1);
    }
    for (uint32_t distanceSymbol : {30u, 31u}) {
        BitWriter writer = startStream();
        writeBlockHeader(writer, true, 1);
        writeSymbol(writer, fixed, 'a');
        writeSymbol(writer, fixed, 257);
        writeDistanceSymbol(writer, fixed, distanceSymbol);
        writeBits(writer, 0, 16);
        expectFails(writer, 1);
    }
}

// Fixed, dynamic, fixed: the dynamic block builds over the cached fixed
// tables, so the second fixed block must build them again.
TEST(InflateFixed, TablesAreBuiltAgainAfterADynamicBlock) {
    BlockCode fixed = fixedBlockCode();
    BlockCode dynamic = dynamicCode();
    BitWriter writer = startStream();
    std::vector<uint8_t> expected;
    writeBlockHeader(writer, false, 1);
    literals(writer, fixed, pattern(300, 1), expected);
    copy(writer, fixed, 40, 299, expected);
    endBlock(writer, fixed);
    writeDynamicHeader(writer, false, dynamic, 286, 30);
    literals(writer, dynamic, pattern(200, 2), expected);
    copy(writer, dynamic, 258, 500, expected);
    endBlock(writer, dynamic);
    writeBlockHeader(writer, true, 1);
    literals(writer, fixed, pattern(300, 3), expected);
    copy(writer, fixed, 200, 777, expected);
    endBlock(writer, fixed);
    expectDecodes(writer, expected);
}

namespace {

// Second part of a stream, handed out by the source's refill once the first
// is used up; the refill also marks literal 'A' in the cached fixed tables
// with a value that no table holds, so that a build of them afterwards
// shows: it writes 'A' again.
std::vector<uint8_t> secondPart;
constexpr uint16_t MARK = 0xABCD;

// Marked entries among the 530 slots of the fixed tables.
uint32_t markedEntries(const InflateState& state) {
    constexpr uint32_t FIXED_TABLE_SLOTS = 530;
    uint32_t marked = 0;
    for (uint32_t i = 0; i < FIXED_TABLE_SLOTS; ++i) marked += state.pool[i].value == MARK;
    return marked;
}

int32_t poisonAndContinue(ByteSource* source) {
    for (uint32_t i = 0; i < POOL_SLOTS; ++i) {
        HuffEntry& entry = ownState.pool[i];
        if (entry.op == OP_LITERAL && entry.value == 'A') entry.value = MARK;
    }
    source->cur = secondPart.data() + 1;
    source->end = secondPart.data() + secondPart.size();
    source->refill = entryRefill;
    return secondPart[0];
}

}  // namespace

// Fixed, stored, fixed: the second fixed block takes the tables of the
// first, without building them again; the next stream builds afresh. The
// blocks decode through the constant fixed tables, which hold the same
// codes, so the marks change none of their bytes.
TEST(InflateFixed, StoredBlockKeepsTheCachedTables) {
    BlockCode fixed = fixedBlockCode();
    BitWriter writer = startStream();
    writeBlockHeader(writer, false, 1);
    std::vector<uint8_t> ignored;
    literals(writer, fixed, {'A', 'B'}, ignored);
    endBlock(writer, fixed);
    writeStoredBlock(writer, false, {'s', 't'});
    std::vector<uint8_t> firstPart = writer.bytes;  // ends on a byte boundary

    BitWriter rest = {};
    writeBlockHeader(rest, true, 1);
    literals(rest, fixed, {'A', 'B', 'A'}, ignored);
    endBlock(rest, fixed);
    alignToByte(rest);
    writeBits(rest, 0, 32);
    secondPart = rest.bytes;

    ByteSource source = {firstPart.data(), firstPart.data() + firstPart.size(), poisonAndContinue};
    OutputSink sink = recorderSink();
    EXPECT_EQ(inflateStream(&source, &sink, &ownState), 0);
    EXPECT_EQ(std::string(recorder.bytes.begin(), recorder.bytes.end()), "ABstABA");
    EXPECT_GT(markedEntries(ownState), 0u) << "the second fixed block built the tables again";
    EXPECT_EQ(ownState.fixedLiteralBits, 7u);
    EXPECT_EQ(ownState.fixedDistanceBits, 5u);
    EXPECT_EQ(ownState.fixedLiteralTable, ownState.pool + 1);
    EXPECT_EQ(ownState.fixedDistanceTable, ownState.pool + 497 + 1);
    EXPECT_EQ(ownState.poolNext, reinterpret_cast<uint8_t*>(ownState.pool));

    // A new stream starts with an empty cache.
    std::vector<uint8_t> whole = firstPart;
    whole.insert(whole.end(), secondPart.begin(), secondPart.end());
    source = {whole.data(), whole.data() + whole.size(), entryRefill};
    sink = recorderSink();
    EXPECT_EQ(inflateStream(&source, &sink, &ownState), 0);
    EXPECT_EQ(std::string(recorder.bytes.begin(), recorder.bytes.end()), "ABstABA");
    EXPECT_EQ(markedEntries(ownState), 0u);
}

TEST(InflateDynamic, BlocksDecode) {
    struct Case {
        const char* name;
        BlockCode code;
        uint32_t literalCount;
        uint32_t distanceCount;
    };
    const Case CASES[] = {
        {"286 and 30 codes", dynamicCode(), 286, 30},
        {"288 and 32 codes, the extra ones unused", widestCode(), 288, 32},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        BitWriter writer = startStream();
        std::vector<uint8_t> expected;
        writeDynamicHeader(writer, false, c.code, c.literalCount, c.distanceCount);
        literals(writer, c.code, pattern(2000, 4), expected);
        copy(writer, c.code, 258, 1, expected);
        copy(writer, c.code, 3, 1024, expected);
        copy(writer, c.code, 100, 513, expected);
        copy(writer, c.code, 17, 2, expected);
        endBlock(writer, c.code);
        // A second dynamic block starts right behind the end-of-block code.
        writeDynamicHeader(writer, true, c.code, c.literalCount, c.distanceCount);
        literals(writer, c.code, pattern(50, 5), expected);
        copy(writer, c.code, 40, 1000, expected);
        endBlock(writer, c.code);
        writeZlibTrailer(writer, expected);
        expectDecodes(writer, expected);
    }
}

TEST(InflateDynamic, CodesThatMustNotOccurFailOnlyWhenUsed) {
    BlockCode code = widestCode();
    for (uint32_t symbol : {286u, 287u}) {
        BitWriter writer = startStream();
        writeDynamicHeader(writer, true, code, 288, 32);
        writeSymbol(writer, code, 'a');
        writeSymbol(writer, code, symbol);
        writeBits(writer, 0, 20);
        expectFails(writer, 1);
    }
    for (uint32_t distanceSymbol : {30u, 31u}) {
        BitWriter writer = startStream();
        writeDynamicHeader(writer, true, code, 288, 32);
        writeSymbol(writer, code, 'a');
        writeSymbol(writer, code, 257);
        writeDistanceSymbol(writer, code, distanceSymbol);
        writeBits(writer, 0, 20);
        expectFails(writer, 1);
    }
}

// Lengths sent with repeats: code-length symbols 1, 2, 16 and 18 of lengths
// 3, 1, 2, 3. Literal 'A', 'B', end of block and length code 257 have length
// 2; the distance lengths follow.
TEST(InflateDynamic, RepeatsRunAcrossIntoTheDistanceLengths) {
    uint32_t SYMBOL_LENGTHS[19] = {};
    SYMBOL_LENGTHS[1] = 3;
    SYMBOL_LENGTHS[2] = 1;
    SYMBOL_LENGTHS[16] = 2;
    SYMBOL_LENGTHS[18] = 3;
    struct Case {
        const char* name;
        std::vector<LengthSymbol> tail;  // after the length of code 256
        std::vector<uint32_t> distanceLengths;
        int32_t result;
    };
    const Case CASES[] = {
        {"16 from 257 into the distances, then a 1", {{16, 0}, {1, 0}}, {2, 2, 1}, 0},
        {"16 ending exactly on the last length", {{16, 1}}, {2, 2, 2}, 0},
        {"16 one past the last length", {{16, 2}}, {}, 1},
        {"18 past the last length", {{18, 0}}, {}, 1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<LengthSymbol> symbols = {{18, 65 - 11}, {2, 0}, {2, 0}, {18, 127}, {18, 40}, {2, 0}};
        symbols.insert(symbols.end(), c.tail.begin(), c.tail.end());
        BitWriter writer = startStream();
        writeCodeLengths(writer, true, 258, 3, SYMBOL_LENGTHS, symbols);
        if (c.result != 0) {
            writeBits(writer, 0, 30);
            expectFails(writer, c.result);
            continue;
        }
        std::vector<uint32_t> literal(258, 0);
        literal['A'] = literal['B'] = literal[256] = literal[257] = 2;
        BlockCode code = makeBlockCode(literal, c.distanceLengths);
        std::vector<uint8_t> expected;
        literals(writer, code, {'A', 'B'}, expected);
        copy(writer, code, 3, 2, expected);
        endBlock(writer, code);
        expectDecodes(writer, expected);
        EXPECT_EQ(std::string(expected.begin(), expected.end()), "ABABA");
    }
}

// A 16 with no length before it repeats 0, and so does a 16 after an 18.
TEST(InflateDynamic, RepeatOfNothingIsZero) {
    // Code-length code: 0, 1, 16 and 18 of length 2.
    uint32_t symbolLengths[19] = {};
    symbolLengths[0] = symbolLengths[1] = symbolLengths[16] = symbolLengths[18] = 2;
    // Lengths 0..146 zero, 147 one, 148..255 zero, 256 one; no distances.
    std::vector<LengthSymbol> symbols = {{16, 3}, {18, 127}, {16, 0}, {1, 0},
                                         {18, 97}, {1, 0}, {0, 0}};
    BitWriter writer = startStream();
    writeCodeLengths(writer, true, 257, 1, symbolLengths, symbols);
    std::vector<uint32_t> literal(257, 0);
    literal[147] = literal[256] = 1;
    BlockCode code = makeBlockCode(literal, {0});
    std::vector<uint8_t> expected;
    literals(writer, code, {147, 147}, expected);
    endBlock(writer, code);
    expectDecodes(writer, expected);
}

TEST(InflateDynamic, DamagedDescriptionsFail) {
    struct Case {
        const char* name;
        std::vector<uint32_t> literal;
        std::vector<uint32_t> distance;
        uint32_t literalCount;
        uint32_t distanceCount;
        int32_t result;
    };
    std::vector<uint32_t> good(286, 9);
    good[256] = 5;
    good[257] = 5;
    for (uint32_t v = 258; v < 286; ++v) good[v] = 6;
    std::vector<uint32_t> overSubscribed = good;
    overSubscribed[0] = 1;
    std::vector<uint32_t> incomplete = good;
    incomplete[5] = 0;
    std::vector<uint32_t> distance(30, 5);
    distance[0] = distance[1] = 4;
    std::vector<uint32_t> longDistance(30, 0);
    longDistance[7] = 15;
    const Case CASES[] = {
        {"literal lengths over-subscribed", overSubscribed, distance, 286, 30, 2},
        {"literal code incomplete", incomplete, distance, 286, 30, 1},
        {"no literal/length length", std::vector<uint32_t>(286, 0), distance, 286, 30, 1},
        {"distance lengths over-subscribed", good, std::vector<uint32_t>(30, 4), 286, 30, 2},
        {"no distance length with length codes", good, std::vector<uint32_t>(30, 0), 286, 30, 1},
        {"single 15-bit distance code does not fit the pool", good, longDistance, 286, 30, 3},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        BitWriter writer = startStream();
        writeDynamicHeader(writer, true, makeBlockCode(c.literal, c.distance), c.literalCount,
                           c.distanceCount);
        writeBits(writer, 0, 30);
        expectFails(writer, c.result);
    }
}

TEST(InflateDynamic, DamagedCodeLengthCodesFail) {
    struct Case {
        const char* name;
        uint32_t symbolLengths[19];
        int32_t result;
    };
    const Case CASES[] = {
        {"all code-length lengths 0", {}, 1},
        {"incomplete code-length code", {3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"over-subscribed code-length code",
         {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         2},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        uint32_t listed[19];
        for (uint32_t j = 0; j < 19; ++j) listed[j] = c.symbolLengths[CODE_LENGTH_ORDER[j]];
        BitWriter writer = startStream();
        writeDynamicCounts(writer, true, 257, 1, listed, 19);
        writeBits(writer, 0, 30);
        expectFails(writer, c.result);
    }
}

// A single code-length code of length 1 is complete, and both of its bit
// patterns decode as its symbol: every length becomes 8, and 259 codes of
// 8 bits are over-subscribed (2) rather than a bad description (1).
TEST(InflateDynamic, SingleCodeLengthCodeReadsBothPatterns) {
    uint32_t symbolLengths[19] = {};
    symbolLengths[8] = 1;
    uint32_t listed[19];
    for (uint32_t j = 0; j < 19; ++j) listed[j] = symbolLengths[CODE_LENGTH_ORDER[j]];
    BitWriter writer = startStream();
    writeDynamicCounts(writer, true, 257, 2, listed, 5);  // listed: 16, 17, 18, 0, 8
    for (uint32_t i = 0; i < 259; ++i) writeBits(writer, i % 2, 1);
    writeBits(writer, 0, 30);
    expectFails(writer, 2);
}

TEST(InflateDynamic, LiteralsOnlyBlockNeedsNoDistanceCode) {
    std::vector<uint32_t> literal(257, 9);
    literal[256] = 1;
    // 256 codes of 9 bits fill half the space, end of block the other half.
    BlockCode code = makeBlockCode(literal, {0});
    BitWriter writer = startStream();
    writeDynamicHeader(writer, true, code, 257, 1);
    std::vector<uint8_t> expected;
    literals(writer, code, pattern(3000, 3), expected);
    endBlock(writer, code);
    expectDecodes(writer, expected);

    // The same with one length code: a distance code is needed.
    literal.push_back(0);
    BitWriter withLengthCode = startStream();
    writeDynamicHeader(withLengthCode, true, makeBlockCode(literal, {0}), 258, 1);
    writeBits(withLengthCode, 0, 30);
    expectFails(withLengthCode, 1);
}

// A distance code of a single code of length 1, and an incomplete one, are
// accepted; their free pattern, used in the data, makes the block fail.
TEST(InflateDynamic, DistanceCodeWithFreePatterns) {
    std::vector<uint32_t> literal = std::vector<uint32_t>(286, 0);
    for (uint32_t v = 0; v < 256; ++v) literal[v] = 9;
    literal[256] = 2;
    literal[257] = 2;  // length 3
    struct Case {
        const char* name;
        std::vector<uint32_t> distanceLengths;  // distance code 3 (distance 4) among them
        uint32_t freeCode;
        uint32_t freeLength;
    };
    const Case CASES[] = {
        {"single code of length 1", {0, 0, 0, 1}, 1, 1},
        {"three codes of length 2", {0, 0, 0, 2, 2, 2}, 3, 2},
    };
    for (const Case& c : CASES) {
        BlockCode code = makeBlockCode(literal, c.distanceLengths);
        uint32_t distanceCount = static_cast<uint32_t>(c.distanceLengths.size());
        for (bool useFreePattern : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (useFreePattern ? ", free pattern" : ""));
            BitWriter writer = startStream();
            writeDynamicHeader(writer, true, code, 286, distanceCount);
            std::vector<uint8_t> expected;
            literals(writer, code, {'w', 'x', 'y', 'z'}, expected);
            if (useFreePattern) {
                writeSymbol(writer, code, 257);
                writeCode(writer, c.freeCode, c.freeLength);
                writeBits(writer, 0, 30);
                expectFails(writer, 1);
                continue;
            }
            copy(writer, code, 3, 4, expected);
            endBlock(writer, code);
            expectDecodes(writer, expected);
        }
    }
}

// Past its packed bytes a stream reads 0xFF without end; inside a Huffman
// block that is a literal 0xFF again and again. The destination is filled
// to exactly its size and the stream reports failure.
// A block that never ends would go on decoding the one bits that stand in
// for missing input. Nothing decoded from them is delivered: the stream
// fails at its first filler bit with the whole windows of true bytes before
// it (2,048 of the 3,000), or fewer when the destination holds fewer.
TEST(InflateBounds, MissingInputIsNeverDecoded) {
    const uint32_t SIZES[] = {0, 1, 1023, 1024, 1025, 2999, 3000, 5000, 99000};
    constexpr uint32_t TRUE_BYTES = 3000;
    BlockCode dynamic = widestCode();
    for (int blockType : {1, 2}) {
        BitWriter writer = startStream();
        std::vector<uint8_t> expected;
        if (blockType == 1) {
            writeBlockHeader(writer, false, 1);
            literals(writer, fixedBlockCode(), pattern(TRUE_BYTES, 8), expected);
        } else {
            writeDynamicHeader(writer, false, dynamic, 288, 32);
            literals(writer, dynamic, pattern(TRUE_BYTES, 8), expected);
        }
        // No end-of-block code: the rest of the stream is one bits.
        std::vector<uint8_t> payload = entryPayload(writer);
        if (writer.pendingCount != 0) payload.back() |= static_cast<uint8_t>(0xFF << writer.pendingCount);
        for (uint32_t size : SIZES) {
            SCOPED_TRACE(testing::Message() << "block type " << blockType << " size " << size);
            InflateReport report{};
            Decoded decoded = decodeEntry(payload, size, &report);
            EXPECT_NE(decoded.result, 0);
            const uint32_t want = std::min(size, TRUE_BYTES / 1024 * 1024);
            ASSERT_EQ(decoded.count, want);
            if (size >= TRUE_BYTES) {
                EXPECT_TRUE(report.cutShort);
            }
            EXPECT_TRUE(std::equal(decoded.bytes.begin(), decoded.bytes.begin() + want, expected.begin()));
            EXPECT_TRUE(std::all_of(decoded.bytes.begin() + want, decoded.bytes.end(),
                                    [](uint8_t b) { return b == 0; }));
        }
    }
}

TEST(InflateBounds, StoredBlockLongerThanTheDestination) {
    BitWriter writer = startStream();
    std::vector<uint8_t> data = pattern(4000, 12);
    writeStoredBlock(writer, true, data);
    writeZlibTrailer(writer, data);
    for (uint32_t size : {0u, 100u, 2048u, 3999u}) {
        SCOPED_TRACE(size);
        Decoded decoded = decodeStream(writer, size);
        EXPECT_NE(decoded.result, 0);
        ASSERT_EQ(decoded.count, size);
        EXPECT_TRUE(std::equal(decoded.bytes.begin(), decoded.bytes.end(), data.begin()));
    }
    Decoded decoded = decodeStream(writer, 4000);
    EXPECT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.count, 4000u);
}

namespace {

// A complete dynamic code whose end-of-block code is its last code of the
// longest length, ten one bits: filler past a cut completes it.
BlockCode onesEndCode() {
    std::vector<uint32_t> literal(261, 8);
    for (uint32_t v : {252u, 253u, 254u, 257u, 258u, 259u, 260u}) literal[v] = 9;
    literal[255] = literal[256] = 10;
    return makeBlockCode(literal, {1, 1});
}

}  // namespace

// A stream cut short reads 0xFF filler past its end. Once it consumes a bit
// of that filler it is damaged, even when the filler happens to complete its
// last block; filler only fetched ahead, or standing in for a missing
// trailer, is harmless. Each case gives the point where its stream is cut.
TEST(InflateBounds, StreamsThatConsumeFillerAreDamaged) {
    struct Case {
        const char* name;
        size_t (*write)(BitWriter& writer, std::vector<uint8_t>& expected);  // gives the cut
        bool damaged;
    };
    const Case CASES[] = {
        {"inside a stored block's bytes",
         [](BitWriter& w, std::vector<uint8_t>& e) {
             e = pattern(3000, 1);
             writeStoredBlock(w, true, e);
             size_t cut = w.bytes.size() - 1500;
             writeZlibTrailer(w, e);
             return cut;
         },
         true},
        {"inside a stored block's LEN and NLEN",
         [](BitWriter& w, std::vector<uint8_t>& e) {
             e = pattern(3000, 1);
             writeStoredBlock(w, true, e);
             size_t cut = w.bytes.size() - 3000 - 2;
             writeZlibTrailer(w, e);
             return cut;
         },
         true},
        {"inside a fixed block",
         [](BitWriter& w, std::vector<uint8_t>& e) {
             BlockCode fixed = fixedBlockCode();
             writeBlockHeader(w, true, 1);
             literals(w, fixed, pattern(2000, 2), e);
             copy(w, fixed, 200, 700, e);
             size_t cut = w.bytes.size() - 100;
             endBlock(w, fixed);
             writeZlibTrailer(w, e);
             return cut;
         },
         true},
        {"inside a dynamic block's header",
         [](BitWriter& w, std::vector<uint8_t>& e) {
             BlockCode code = dynamicCode();
             writeDynamicHeader(w, true, code, 286, 30);
             size_t cut = w.bytes.size() - 60;
             literals(w, code, pattern(500, 3), e);
             endBlock(w, code);
             writeZlibTrailer(w, e);
             return cut;
         },
         true},
        {"before the last byte of a dynamic block, whose end code filler completes",
         [](BitWriter& w, std::vector<uint8_t>& e) {
             BlockCode code = onesEndCode();
             writeDynamicHeader(w, true, code, 261, 2);
             literals(w, code, pattern(2500, 4), e);
             copy(w, code, 10, 2, e);
             endBlock(w, code);
             alignToByte(w);
             size_t cut = w.bytes.size() - 1;
             writeZlibTrailer(w, e);
             return cut;
         },
         true},
        {"the whole trailer missing",
         [](BitWriter& w, std::vector<uint8_t>& e) {
             BlockCode code = onesEndCode();
             writeDynamicHeader(w, true, code, 261, 2);
             literals(w, code, pattern(2500, 4), e);
             endBlock(w, code);
             writeZlibTrailer(w, e);
             return w.bytes.size() - 4;
         },
         false},
        {"three trailer bytes missing after a fixed block",
         [](BitWriter& w, std::vector<uint8_t>& e) {
             BlockCode fixed = fixedBlockCode();
             writeBlockHeader(w, true, 1);
             literals(w, fixed, pattern(1500, 5), e);
             endBlock(w, fixed);
             writeZlibTrailer(w, e);
             return w.bytes.size() - 3;
         },
         false},
        {"one trailer byte missing after a stored block",
         [](BitWriter& w, std::vector<uint8_t>& e) {
             e = pattern(1100, 6);
             writeStoredBlock(w, true, e);
             writeZlibTrailer(w, e);
             return w.bytes.size() - 1;
         },
         false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        BitWriter writer = startStream();
        std::vector<uint8_t> expected;
        size_t cut = c.write(writer, expected);
        ASSERT_EQ(writer.pendingCount, 0u);
        writer.bytes.resize(cut);
        const uint32_t size = static_cast<uint32_t>(expected.size());
        Decoded decoded = decodeStream(writer, size);
        if (!c.damaged) {
            EXPECT_EQ(decoded.result, 0);
            EXPECT_EQ(decoded.count, size);
            EXPECT_TRUE(decoded.bytes == expected);
            continue;
        }
        EXPECT_NE(decoded.result, 0);
        EXPECT_TRUE(decoded.count % WINDOW_SIZE == 0 || decoded.count == size) << decoded.count;
    }
}

