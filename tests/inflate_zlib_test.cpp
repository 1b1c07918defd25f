// zlib as the encoder: every level and strategy, with 512- and 1,024-byte
// windows, must decode back to the input byte for byte.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "inflate/inflate.h"
#include "inflate/codes.h"
#include "inflate/frame.h"
#include "tests/support/bit_writer.h"
#include "tests/support/decode_entry.h"
#include "tests/support/decoder_inputs.h"

namespace {

// The seed is a local copy, so the same size and seed give the same bytes again. The shift by 7
// keeps bits 7 to 14 of each draw.
std::vector<uint8_t> randomData(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> data(size);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(nextRandom(seed) >> 7);
    return data;
}

// Repeated words from a small table give the encoder plenty of back-references to find.
std::vector<uint8_t> textData(uint32_t size, uint32_t seed) {
    static const char* const WORDS[] = {
        "the",    "archive", "entry",  "window", "of",   "a",       "decoder", "and",
        "stream", "bytes",   "block",  "code",   "is",   "length",  "to",      "distance",
        "table",  "in",      "output", "with",   "huff", "literal", "pool",    "state"};
    std::vector<uint8_t> data;
    data.reserve(size);
    uint32_t column = 0;
    while (data.size() < size) {
        // The modulus must equal the number of entries in WORDS (three rows of 8), or words are
        // left out or read past the end.
        std::string word = WORDS[nextRandom(seed) % 24];
        // About one word in nine gets a capital. Subtracting 32 is right only while each word
        // starts with a lowercase ASCII letter.
        if (nextRandom(seed) % 9 == 0) word[0] = static_cast<char>(word[0] - 32);
        for (char ch : word) data.push_back(static_cast<uint8_t>(ch));
        // Counts the word and its separator. At column 66, "stream" gives 73, which is over 70, so
        // a newline follows and the count restarts.
        column += static_cast<uint32_t>(word.size()) + 1;
        uint32_t pick = nextRandom(seed) % 16;
        data.push_back(column > 70 ? '\n' : pick == 0 ? ',' : pick == 1 ? '.' : ' ');
        if (column > 70) column = 0;
    }
    // The loop stops after a whole word and separator, so it can overshoot; this trims to the
    // exact size, even for size 1.
    data.resize(size);
    return data;
}

// Rows of 3-byte pixels: smooth gradients with a little noise and flat runs.
std::vector<uint8_t> imageData(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> data(size);
    const uint32_t width = 200;
    for (uint32_t i = 0; i < size; ++i) {
        uint32_t pixel = i / 3;
        uint32_t x = pixel % width;
        uint32_t y = pixel / width;
        uint32_t channel = i % 3;
        // The value can pass 255 and then wraps in the cast below: x 199, y 159, channel 2 gives
        // (597 + 318) / 3 = 305, stored as 49.
        uint32_t value = (x * (channel + 1) + y * 2) / 3;
        // Rows 16 to 31, 64 to 79 and so on hold 0, 40, 80 in each pixel. Outside these bands
        // about a quarter of the samples gain 0 to 4.
        if ((y / 16) % 3 == 1) value = 40 * channel;  // flat band
        else if (nextRandom(seed) % 4 == 0) value += nextRandom(seed) % 5;
        data[i] = static_cast<uint8_t>(value);
    }
    return data;
}

// What zlibCompress does after each chunk; NONE compresses all the input in one finishing call.
enum class Flush { NONE, SYNC, FULL, PARTIAL, BLOCK };

// Returns a complete zlib stream, header and Adler-32 trailer included. A flush other than NONE
// needs a chunk above 0, since the loop advances by chunk and would otherwise never end.
std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data, int level, int windowBits,
                                  int strategy, Flush flush = Flush::NONE, uint32_t chunk = 0) {
    // Zeroed allocator fields make zlib use its own default allocator.
    z_stream z = {};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, strategy), Z_OK);
    // An upper limit on the flush calls. deflateBound allows for a single finishing call, so each
    // flush gets 16 more bytes; with enough room, no call stops early for lack of output space.
    size_t flushes = chunk != 0 ? data.size() / chunk + 1 : 0;
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 1024 +
                             flushes * 16);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    size_t pos = 0;
    int mode = flush == Flush::SYNC      ? Z_SYNC_FLUSH
               : flush == Flush::FULL    ? Z_FULL_FLUSH
               : flush == Flush::PARTIAL ? Z_PARTIAL_FLUSH
               : flush == Flush::BLOCK   ? Z_BLOCK
                                         : Z_NO_FLUSH;
    // With 20,000 bytes and chunk 700 this makes 28 full calls and one of 400 bytes. The finishing
    // call below then has no input left and just closes the stream.
    while (flush != Flush::NONE && pos < data.size()) {
        size_t take = data.size() - pos < chunk ? data.size() - pos : chunk;
        // next_in may be declared without const, but deflate only reads through it.
        z.next_in = const_cast<uint8_t*>(data.data() + pos);
        z.avail_in = static_cast<uInt>(take);
        EXPECT_EQ(deflate(&z, mode), Z_OK);
        pos += take;
    }
    z.next_in = const_cast<uint8_t*>(data.data() + pos);
    z.avail_in = static_cast<uInt>(data.size() - pos);
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // next_out is set once and zlib moves it on, so total_out covers the output of all calls.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A failed ASSERT leaves this helper only, so the caller's loops go on with the next case. The
// count is compared first, so a short result is reported by its size.
void expectRoundTrip(const std::vector<uint8_t>& data, const std::vector<uint8_t>& stream) {
    Decoded decoded = decodeEntry(entryPayload(stream), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(decoded.result, 0);
    ASSERT_EQ(decoded.count, data.size());
    EXPECT_TRUE(decoded.bytes == data) << "decoded bytes differ from the input";
}

// The generators share one signature, so tests can loop over kinds of data with different
// compressibility.
struct Corpus {
    const char* name;
    std::vector<uint8_t> (*make)(uint32_t size, uint32_t seed);
};

const Corpus CORPORA[] = {{"random", randomData}, {"text", textData}, {"image", imageData}};

const int STRATEGIES[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};

}  // namespace

TEST(InflateZlib, EveryLevelStrategyAndWindowRoundTrips) {
    // Includes sizes just around the 1,024-byte window and one above 65,536. Runs take them in
    // turn: the first three corpora get 99000, 1 and 1023. As 3 and 11 share no factor, each
    // corpus meets every size.
    const uint32_t SIZES[] = {99000, 1, 1023, 1024, 1025, 4097, 31000, 65536 + 333, 2, 777, 50000};
    uint32_t run = 0;
    for (int windowBits : {9, 10}) {
        for (int level = 0; level <= 9; ++level) {
            for (int strategy : STRATEGIES) {
                // Level 0 only stores, so the strategy makes no difference and one is enough.
                if (level == 0 && strategy != Z_DEFAULT_STRATEGY) continue;
                for (const Corpus& corpus : CORPORA) {
                    uint32_t size = SIZES[run % (sizeof SIZES / sizeof SIZES[0])];
                    ++run;
                    SCOPED_TRACE(testing::Message()
                                 << corpus.name << " size " << size << " level " << level
                                 << " strategy " << strategy << " windowBits " << windowBits);
                    // run has already been incremented here, so the first seed uses 1. Multiplying
                    // by an odd number modulo 2^32 gives each run a different seed.
                    std::vector<uint8_t> data = corpus.make(size, run * 2654435761u + 1);
                    expectRoundTrip(data, zlibCompress(data, level, windowBits, strategy));
                }
            }
        }
    }
}

TEST(InflateZlib, LargestEntriesRoundTripAtEveryLevel) {
    for (const Corpus& corpus : CORPORA) {
        std::vector<uint8_t> data = corpus.make(99000, 12345);
        // Levels 1, 5 and 9, all encoding the same data.
        for (int level = 1; level <= 9; level += 4) {
            SCOPED_TRACE(testing::Message() << corpus.name << " level " << level);
            expectRoundTrip(data, zlibCompress(data, level, 10, Z_DEFAULT_STRATEGY));
        }
    }
}

// Flushes give empty stored blocks (sync, full), empty fixed blocks
// (partial) and blocks that start in the middle of a byte (Z_BLOCK).
TEST(InflateZlib, FlushedStreamsRoundTrip) {
    const Flush FLUSHES[] = {Flush::SYNC, Flush::FULL, Flush::PARTIAL, Flush::BLOCK};
    const uint32_t CHUNKS[] = {1, 700, 1024, 5000};
    for (Flush flush : FLUSHES) {
        for (uint32_t chunk : CHUNKS) {
            for (int level : {0, 1, 6}) {
                SCOPED_TRACE(testing::Message() << "flush " << static_cast<int>(flush) << " chunk "
                                                << chunk << " level " << level);
                // Chunk 1 flushes after each byte, so shorter data keeps that case at 3,000
                // flushes.
                std::vector<uint8_t> data = textData(chunk == 1 ? 3000 : 20000, chunk + 7);
                expectRoundTrip(data, zlibCompress(data, level, 10, Z_DEFAULT_STRATEGY, flush,
                                                   chunk));
            }
        }
    }
}

// Every cut that takes away a byte of the DEFLATE data leaves a damaged
// stream; cuts into the trailer alone leave the whole output.
TEST(InflateZlib, EveryCutBeforeTheTrailerIsDamaged) {
    std::vector<uint8_t> text = textData(6000, 21);
    std::vector<uint8_t> image = imageData(3000, 22);
    // A reference, so text and image must outlive CASES.
    struct Case {
        const std::vector<uint8_t>& data;
        int level;
        int strategy;
    };
    const Case CASES[] = {{text, 6, Z_DEFAULT_STRATEGY}, {text, 1, Z_FIXED},
                          {image, 0, Z_DEFAULT_STRATEGY}, {image, 9, Z_HUFFMAN_ONLY}};
    for (const Case& c : CASES) {
        std::vector<uint8_t> stream = zlibCompress(c.data, c.level, 10, c.strategy);
        const uint32_t size = static_cast<uint32_t>(c.data.size());
        // Runs from an empty stream up to and including the complete one.
        for (size_t kept = 0; kept <= stream.size(); ++kept) {
            SCOPED_TRACE(testing::Message() << "level " << c.level << " strategy " << c.strategy
                                            << " kept " << kept << " of " << stream.size());
            std::vector<uint8_t> cut(stream.begin(), stream.begin() + kept);
            Decoded decoded = decodeEntry(entryPayload(cut), size);
            // True once all the DEFLATE data is kept. For a 2,000-byte stream with a 4-byte
            // trailer, 1,996 is the first length that must decode and 1,995 must still fail.
            if (kept + ZLIB_TRAILER_SIZE >= stream.size()) {
                EXPECT_EQ(decoded.result, 0);
                EXPECT_TRUE(decoded.bytes == c.data);
            } else {
                // ASSERT ends the test at the first cut that decodes, instead of reporting a
                // failure for each further length.
                ASSERT_NE(decoded.result, 0);
            }
        }
    }
}

TEST(InflateZlib, TrailerAndBytesBehindItAreIgnored) {
    std::vector<uint8_t> data = textData(5000, 3);
    std::vector<uint8_t> stream = zlibCompress(data, 6, 10, Z_DEFAULT_STRATEGY);
    // XOR with a nonzero value always changes the byte, so the checksum cannot match by chance.
    stream[stream.size() - 1] ^= 0x5A;  // wrong Adler-32
    stream.insert(stream.end(), {0x00, 0xFF, 0x13, 0x37});
    expectRoundTrip(data, stream);
}

// A destination smaller than the stream's output receives exactly its size
// of the right bytes and the stream reports failure; a larger one receives
// everything.
TEST(InflateZlib, DestinationSizeBoundsTheOutput) {
    std::vector<uint8_t> data = imageData(20000, 9);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        std::vector<uint8_t> payload = entryPayload(zlibCompress(data, 6, 10, strategy));
        // All are below 20,000, from no room at all to one byte short, with 1,024 matching the
        // window.
        for (uint32_t size : {0u, 1u, 1000u, 1024u, 3000u, 19000u, 19999u}) {
            SCOPED_TRACE(testing::Message() << "strategy " << strategy << " size " << size);
            Decoded decoded = decodeEntry(payload, size);
            EXPECT_NE(decoded.result, 0);
            ASSERT_EQ(decoded.count, size);
            EXPECT_TRUE(std::equal(decoded.bytes.begin(), decoded.bytes.end(), data.begin()));
        }
        // With 100 bytes to spare, the end of the stream must set the count, not the size of the
        // destination.
        Decoded decoded = decodeEntry(payload, 20100);
        EXPECT_EQ(decoded.result, 0);
        ASSERT_EQ(decoded.count, 20000u);
        // Compares over the input's length, so nothing behind the 20,000th byte matters.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), decoded.bytes.begin()));
    }
}

namespace {

// A source that holds no bytes directly: every byte comes from refill, so
// the decoder takes the stream one byte at a time.
const std::vector<uint8_t>* trickleBytes;
// Reset by runWith before a run and read afterwards as the number of real bytes handed out.
size_t trickleNext;

// Leaves the source's pointers alone, so it stays empty and the next byte is asked for here again.
// Past the end it returns 255 and counts it, which lets runWith include filler in the bit
// position.
int32_t trickleRefill(ByteSource* source) {
    if (trickleNext < trickleBytes->size()) return (*trickleBytes)[trickleNext++];
    ++source->fillerBytes;
    return 255;
}

// Output of the current run, whichever sink produced it; runWith clears it first.
std::vector<uint8_t> collected;
uint8_t collectStaging[1024];

// Takes up to 100,000 bytes, then reports itself full.
void collectFlush(OutputSink* sink) {
    collected.insert(collected.end(), sink->start, sink->cur);
    sink->cur = sink->start;
    // Checked after the append, so the total can pass the limit: with full 1,024-byte windows it
    // ends at 98 * 1,024 = 100,352.
    if (collected.size() > 100000) sink->full = 1;
}

// A direct sink of 100,000 bytes; once it is full, windows are dropped and
// the sink reports itself full.
uint8_t directBuffer[100000];

void directFlush(OutputSink* sink) {
    // Only the first call finds the sink direct. It saves the output and then swaps in a staging
    // sink that is already full and no longer direct, so later calls just drop their bytes.
    if (sink->direct != 0) {
        collected.assign(sink->start, sink->cur);
        *sink = OutputSink{collectStaging, collectStaging + 1024, collectStaging, directFlush, 1};
    }
    sink->cur = sink->start;
}

struct BitPosition {
    std::vector<uint8_t> output;
    uint64_t bit;  // bits consumed from the stream's first byte on
    // Bits fetched but not yet consumed; the two runs may hold different numbers of them.
    uint32_t bitBuffer;
    uint32_t bitCount;
    int32_t result;
};

InflateState positionState;

// The stream held in memory and decoded straight into a destination, or
// handed out one byte at a time by refill and decoded through the window.
BitPosition runWith(const std::vector<uint8_t>& stream, bool trickle) {
    collected.clear();
    OutputSink sink;
    ByteSource source;
    if (trickle) {
        trickleBytes = &stream;
        trickleNext = 0;
        // Start and end are equal, so no byte is available without refill.
        source = {stream.data(), stream.data(), trickleRefill};
        sink = {collectStaging, collectStaging + 1024, collectStaging, collectFlush, 0};
    } else {
        source = {stream.data(), stream.data() + stream.size(), entryRefill};
        sink = {directBuffer, directBuffer + sizeof directBuffer, directBuffer, directFlush, 0, 1};
    }
    BitPosition position;
    position.result = inflateStream(&source, &sink, &positionState);
    // Still direct means directFlush never ran and the output lies in directBuffer. Otherwise a
    // flush function has already filled collected, and assigning here would replace it.
    if (sink.direct != 0) collected.assign(sink.start, sink.cur);
    position.output = collected;
    size_t fetched = trickle ? trickleNext : static_cast<size_t>(source.cur - stream.data());
    // Bytes are fetched ahead of use, so the bits still held are taken off: 10 bytes fetched with
    // 13 bits held is position 67.
    position.bit = (fetched + source.fillerBytes) * 8 - positionState.bitCount;
    position.bitBuffer = positionState.bitBuffer;
    position.bitCount = positionState.bitCount;
    return position;
}

}  // namespace

// A stream decoded from memory straight into a destination (the fast loop)
// and one fed byte by byte through the window (the byte-wise loop) give the
// same bytes and result and stop at the same bit; a cut stream runs on
// into 0xFF bytes in both until the output is full.
TEST(InflateZlib, InMemoryAndByteWiseInputAgree) {
    std::vector<uint8_t> text = textData(30000, 77);
    std::vector<uint8_t> image = imageData(30000, 78);
    // Covers dynamic, fixed and stored blocks, with and without flushes between them.
    const std::vector<uint8_t> STREAMS[] = {
        zlibCompress(text, 6, 10, Z_DEFAULT_STRATEGY),
        zlibCompress(image, 9, 10, Z_FILTERED),
        zlibCompress(text, 1, 9, Z_FIXED),
        zlibCompress(image, 4, 10, Z_DEFAULT_STRATEGY, Flush::BLOCK, 3000),
        zlibCompress(text, 6, 10, Z_HUFFMAN_ONLY, Flush::PARTIAL, 2500),
        zlibCompress(image, 0, 10, Z_DEFAULT_STRATEGY),
        zlibCompress(text, 0, 10, Z_DEFAULT_STRATEGY, Flush::SYNC, 700),
    };
    for (const std::vector<uint8_t>& original : STREAMS) {
        for (size_t cut : {size_t{0}, original.size() / 2}) {
            SCOPED_TRACE(testing::Message() << original.size() << " bytes, cut " << cut);
            std::vector<uint8_t> stream(original.begin(), original.end() - cut);
            BitPosition inMemory = runWith(stream, false);
            BitPosition byteWise = runWith(stream, true);
            if (cut != 0) {
                EXPECT_NE(inMemory.result, 0);
                EXPECT_NE(byteWise.result, 0);
                size_t common = std::min(inMemory.output.size(), byteWise.output.size());
                // The direct sink stops at exactly 100,000 bytes and the windowed one a little
                // later, so sizes may differ only when both filled up. Below that they must agree.
                if (common < 100000) {
                    EXPECT_EQ(inMemory.output.size(), byteWise.output.size());
                }
                EXPECT_TRUE(std::equal(inMemory.output.begin(), inMemory.output.begin() + common,
                                       byteWise.output.begin()));
                // The sinks fill at different points, so the stop positions of cut streams are not
                // comparable.
                continue;
            }
            EXPECT_EQ(inMemory.result, 0);
            EXPECT_EQ(byteWise.result, 0);
            EXPECT_TRUE(inMemory.output == byteWise.output);
            EXPECT_EQ(inMemory.bit, byteWise.bit);
            // Both stop at the same bit but may have read ahead by different amounts, so only the
            // low bits that both hold are compared.
            uint32_t held = std::min(inMemory.bitCount, byteWise.bitCount);
            // Shifting a 32-bit value by 32 is undefined, hence the separate case. Holding 5 bits
            // gives mask 0x1F.
            uint32_t mask = held >= 32 ? 0xFFFFFFFFu : (1u << held) - 1;
            EXPECT_EQ(inMemory.bitBuffer & mask, byteWise.bitBuffer & mask);
        }
    }
}

namespace {

// A stream of fixed blocks only that decodes to size bytes: literals of
// every value (so codes of 7, 8 and 9 bits) and copies of every length,
// near and as far as the window reaches, over one to three blocks.
std::vector<uint8_t> fixedOnlyStream(uint32_t size, uint32_t seed, std::vector<uint8_t>& plain) {
    const BlockCode fixed = fixedBlockCode();
    BitWriter writer = {};
    writeZlibHeader(writer);
    plain.clear();
    const uint32_t blocks = 1 + nextRandom(seed) % 3;
    for (uint32_t block = 0; block < blocks; ++block) {
        writeBlockHeader(writer, block + 1 == blocks, 1);
        const uint32_t blockEnd = block + 1 == blocks ? size : size * (block + 1) / blocks;
        while (plain.size() < blockEnd) {
            const uint32_t left = blockEnd - static_cast<uint32_t>(plain.size());
            const uint32_t pick = nextRandom(seed);
            if (plain.empty() || left < 3 || pick % 3 != 0) {
                // Runs of literals, as compressed data gives them.
                const uint8_t literal = static_cast<uint8_t>(nextRandom(seed));
                writeSymbol(writer, fixed, literal);
                plain.push_back(literal);
                continue;
            }
            const uint32_t longest = std::min(left, 258u);
            const uint32_t length = pick % 8 == 1 ? longest : 3 + nextRandom(seed) % (longest - 2);
            const uint32_t reach = std::min<uint32_t>(static_cast<uint32_t>(plain.size()), 1024);
            const uint32_t distance = pick % 5 == 0 ? 1 + nextRandom(seed) % std::min(reach, 8u)
                                                    : 1 + nextRandom(seed) % reach;
            writeCopy(writer, fixed, length, distance);
            for (uint32_t i = 0; i < length; ++i) plain.push_back(plain[plain.size() - distance]);
        }
        writeSymbol(writer, fixed, 256);
    }
    writeZlibTrailer(writer, plain);
    return writer.bytes;
}

std::vector<uint8_t> zlibInflate(const std::vector<uint8_t>& stream, uint32_t size) {
    std::vector<uint8_t> out(size + 1);
    z_stream z = {};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = const_cast<uint8_t*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

}  // namespace

// Fixed blocks decode through the constant tables: streams of fixed blocks
// only, of every length up to 4,096, give zlib's bytes with both builds of
// the fast loop, into a destination of their size and into a larger one.
TEST(InflateZlib, FixedOnlyStreamsOfEveryLengthGiveZlibsBytes) {
    constexpr uint32_t LONGEST = 4096;
    constexpr uint32_t LARGER = 300;
    for (uint32_t size = 0; size <= LONGEST; ++size) {
        std::vector<uint8_t> plain;
        const std::vector<uint8_t> stream = fixedOnlyStream(size, 7 + size * 31, plain);
        const std::vector<uint8_t> theirs = zlibInflate(stream, size);
        ASSERT_TRUE(theirs == plain) << "size " << size;
        const std::vector<uint8_t> payload = entryPayload(stream);
        for (FastLoopChoice build : {FAST_LOOP_AUTO, FAST_LOOP_PLAIN}) {
            fastLoopChoice = build;
            for (uint32_t destination : {size, size + LARGER}) {
                const Decoded decoded = decodeEntry(payload, destination);
                const bool same = decoded.result == 0 && decoded.count == size &&
                                  std::equal(theirs.begin(), theirs.end(), decoded.bytes.begin());
                ASSERT_TRUE(same) << "size " << size << ", destination " << destination
                                  << (build == FAST_LOOP_AUTO ? ", fast loop auto" : ", fast loop plain")
                                  << ": result " << decoded.result << " count " << decoded.count;
            }
        }
    }
    fastLoopChoice = FAST_LOOP_AUTO;
}
