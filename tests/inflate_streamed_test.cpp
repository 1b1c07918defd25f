// The streamed decode: input in pieces of any size, output in chunks with
// the window carried across them, a limit on the output, and the report of
// what the stream did. Its bytes and report must be those of inflateEntry
// for the same stream, whatever the piece and chunk sizes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "inflate/inflate.h"
#include "inflate/codes.h"
#include "tests/support/bit_writer.h"
#include "tests/support/zel_writer.h"

namespace {

// Text with repeats near and far, so that copies cross chunk ends.
Bytes sampleData(uint32_t size, uint32_t seed) {
    Bytes data;
    data.reserve(size);
    while (data.size() < size) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t pick = seed >> 16;
        if (data.size() > 1100 && pick % 3 == 0) {
            const uint32_t distance = 1 + pick % 1024;
            for (uint32_t i = 0; i < 3 + pick % 200 && data.size() < size; ++i)
                data.push_back(data[data.size() - distance]);
        } else {
            data.push_back(static_cast<uint8_t>('a' + pick % 7));
        }
    }
    return data;
}

struct Streamed {
    Bytes bytes;
    InflateReport report;
    uint32_t chunks;
};

struct Feed {
    const Bytes* stream;
    size_t at;
    uint32_t piece;
    Streamed* out;
    uint64_t stopAfter;  // deliver refuses once this many bytes are out
};

const uint8_t* pullPiece(void* context, uint32_t* length) {
    Feed* feed = static_cast<Feed*>(context);
    const size_t left = feed->stream->size() - feed->at;
    *length = static_cast<uint32_t>(std::min<size_t>(left, feed->piece));
    const uint8_t* piece = feed->stream->data() + feed->at;
    feed->at += *length;
    return piece;
}

bool takeChunk(void* context, const uint8_t* bytes, uint32_t length) {
    Feed* feed = static_cast<Feed*>(context);
    feed->out->bytes.insert(feed->out->bytes.end(), bytes, bytes + length);
    ++feed->out->chunks;
    return feed->out->bytes.size() < feed->stopAfter;
}

Streamed decodeStreamed(const Bytes& stream, uint32_t piece, uint32_t chunkSize, uint64_t limit,
                        uint64_t stopAfter = UINT64_MAX) {
    static InflateWorkspace workspace;
    Streamed out{{}, {}, 0};
    Feed feed{&stream, 0, piece, &out, stopAfter};
    std::vector<uint8_t> chunk(chunkSize);
    InflateStreamIo io{pullPiece, chunk.data(), chunkSize, takeChunk, limit, &feed};
    out.report = inflateStreamed(&workspace, &io);
    return out;
}

// A stream made with the bit writer: literals, then one copy, then the end.
Bytes copyStream(uint32_t literals, uint32_t length, uint32_t distance) {
    const BlockCode fixed = fixedBlockCode();
    BitWriter writer = {};
    writeZlibHeader(writer);
    writeBlockHeader(writer, true, 1);
    for (uint32_t i = 0; i < literals; ++i) writeSymbol(writer, fixed, 'a' + i % 26);
    writeCopy(writer, fixed, length, distance);
    writeSymbol(writer, fixed, 256);
    writeZlibTrailer(writer, {});
    return writer.bytes;
}

class InflateStreamed : public ::testing::TestWithParam<FastLoopChoice> {
protected:
    void SetUp() override { fastLoopChoice = GetParam(); }
    void TearDown() override { fastLoopChoice = FAST_LOOP_AUTO; }
};

INSTANTIATE_TEST_SUITE_P(FastLoopBuilds, InflateStreamed,
                         ::testing::Values(FAST_LOOP_AUTO, FAST_LOOP_PLAIN),
                         [](const ::testing::TestParamInfo<FastLoopChoice>& info) {
                             return info.param == FAST_LOOP_AUTO ? "Auto" : "Plain";
                         });

TEST_P(InflateStreamed, PiecesAndChunksOfAnySizeGiveTheEntryDecode) {
    const Bytes data = sampleData(70000, 7);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_HUFFMAN_ONLY, Z_FIXED, Z_RLE}) {
        for (int level : {0, 1, 9}) {
            const Bytes stream = zlibCompress(data, level, 10, strategy);
            Bytes payload(PAYLOAD_PREFIX_SIZE, 0);
            payload.insert(payload.end(), stream.begin(), stream.end());
            Bytes whole(data.size());
            InflateReport entry{};
            inflateEntry(payload.data(), static_cast<uint32_t>(payload.size()), whole.data(),
                         static_cast<uint32_t>(whole.size()), nullptr, &entry);
            ASSERT_EQ(entry.result, 0);
            ASSERT_TRUE(whole == data);
            EXPECT_EQ(entry.streamEnd, payload.size() - 4) << "the trailer's offset";
            for (uint32_t piece : {1u, 23u, 4096u, 1u << 20}) {
                for (uint32_t chunkSize : {1024u, 3072u, 65536u}) {
                    SCOPED_TRACE(testing::Message() << "strategy " << strategy << " level " << level
                                                    << " piece " << piece << " chunk " << chunkSize);
                    const Streamed s = decodeStreamed(stream, piece, chunkSize, data.size());
                    EXPECT_EQ(s.report.result, 0);
                    EXPECT_EQ(s.report.produced, data.size());
                    EXPECT_TRUE(s.bytes == data);
                    EXPECT_EQ(s.report.streamEnd, stream.size() - 4);
                    EXPECT_EQ(s.report.reachBeforeStart, 0u);
                    EXPECT_FALSE(s.report.distanceBeyondWindow);
                    EXPECT_FALSE(s.report.cutShort);
                    EXPECT_LE(s.chunks, data.size() / chunkSize + 1);
                }
            }
        }
    }
}

TEST_P(InflateStreamed, LimitStopAndCutEndTheStream) {
    const Bytes data = sampleData(10000, 3);
    const Bytes stream = zlibCompress(data, 6, 10, Z_DEFAULT_STRATEGY);
    // More output than the limit: everything up to the limit comes out,
    // then the stream fails.
    for (uint64_t limit : {0ull, 1ull, 1023ull, 1024ull, 4097ull, 9999ull}) {
        SCOPED_TRACE(limit);
        const Streamed s = decodeStreamed(stream, 512, 2048, limit);
        EXPECT_NE(s.report.result, 0);
        EXPECT_EQ(s.report.produced, limit);
        EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.end(), data.begin()));
        EXPECT_EQ(s.bytes.size(), limit);
    }
    // A limit above the stream's size is no fault.
    EXPECT_EQ(decodeStreamed(stream, 512, 2048, 1ull << 40).report.result, 0);
    // A consumer that stops: no more chunks.
    const Streamed stopped = decodeStreamed(stream, 512, 2048, data.size(), 2048);
    EXPECT_NE(stopped.report.result, 0);
    EXPECT_EQ(stopped.chunks, 1u);
    // Input cut short: what came before the cut is delivered, nothing made
    // up from past it, and the report says so.
    for (size_t cut : {stream.size() / 2, stream.size() - 5}) {
        SCOPED_TRACE(cut);
        const Bytes head(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        const Streamed s = decodeStreamed(head, 100, 1024, data.size());
        EXPECT_NE(s.report.result, 0);
        EXPECT_TRUE(s.report.cutShort);
        EXPECT_LE(s.bytes.size(), data.size());
        EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.end(), data.begin()));
    }
}

TEST_P(InflateStreamed, ReportsReachesBeforeTheStartAndBeyondTheWindow) {
    struct Case {
        uint32_t literals, length, distance;
        uint32_t reach;
        bool beyond;
    } CASES[] = {
        {100, 10, 100, 0, false},   // within the output
        {5, 10, 8, 3, false},       // 3 bytes in front of the first byte: zeros
        {0, 258, 1024, 1024, false},
        {2000, 10, 1500, 0, true},  // farther than the window
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.distance);
        const Bytes stream = copyStream(c.literals, c.length, c.distance);
        const Streamed s = decodeStreamed(stream, 7, 1024, c.literals + c.length);
        EXPECT_EQ(s.report.result, 0);
        EXPECT_EQ(s.report.reachBeforeStart, c.reach);
        EXPECT_EQ(s.report.distanceBeyondWindow, c.beyond);
        ASSERT_EQ(s.bytes.size(), c.literals + c.length);
        if (c.reach != 0) {
            // What lies in front of the first byte reads as zeros.
            const uint32_t zeros = std::min(c.reach, c.length);
            EXPECT_TRUE(std::all_of(s.bytes.begin() + c.literals,
                                    s.bytes.begin() + c.literals + zeros,
                                    [](uint8_t b) { return b == 0; }));
        }
    }
}

TEST(InflateStreamedCall, ChunksThatAreNoWholeWindowsAreRefused) {
    InflateWorkspace workspace;
    uint8_t chunk[1500];
    InflateStreamIo io{pullPiece, chunk, 1500, takeChunk, 100, nullptr};
    EXPECT_NE(inflateStreamed(&workspace, &io).result, 0);
    io.chunkSize = 512;
    EXPECT_NE(inflateStreamed(&workspace, &io).result, 0);
}

}  // namespace
