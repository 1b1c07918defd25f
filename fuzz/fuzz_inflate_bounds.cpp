// Fuzzes the decoder at the ends of its buffers, against the oracle
// (tests/support/inflate_oracle.cpp) and zlib. The input's first 4 bytes
// (little-endian) choose the destination size; the rest is the packed entry
// (36-byte prefix, then the zlib stream):
//   top bit clear: the low 31 bits modulo the stream's whole output +
//     RELATIVE_SLACK, so that the destination's end falls inside the output
//     or past it by up to the fast loop's widest margin, where its margins
//     are spent;
//   top bit set: the low 31 bits modulo 99,993, any size an entry can have.
// The packed bytes end against an inaccessible page, and the destination
// lies against one at its end and then at its start. Both builds of the
// fast loop must give the oracle's result, count, bytes, zeros behind them
// and window, and the same report. Where zlib takes the stream (its zlib
// framing, a 32 KB window) and the decoder reports no back-reference in
// front of the first byte or farther than 1,024 bytes, the bytes are zlib's.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "inflate/inflate.h"
#include "inflate/codes.h"
#include "tests/support/oracle.h"
#include "tests/support/decoder_inputs.h"
#include "tests/support/guard_buffer.h"

namespace {

constexpr uint32_t DESTINATION_SIZE_LIMIT = 99993;
constexpr uint32_t RELATIVE_SLACK = FAST_FAR_ROOM + 1;
static_assert(FAST_FAR_ROOM >= FAST_NEAR_ROOM);
constexpr uint32_t ABSOLUTE_SIZE = 0x80000000u;
// Bytes on the open side of a destination that must keep their fill.
constexpr uint32_t BESIDE = 64;
constexpr uint32_t AREA_SIZE = DESTINATION_SIZE_LIMIT + BESIDE;
constexpr uint8_t FILL = 0xCD;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_inflate_bounds: %s\n", what);
    std::abort();
}

uint8_t windowSink[WINDOW_SIZE];

// Every decode under test, the oracle's or the product's, starts from the
// same known window.
void resetWindow(bool useOracle) {
    const std::vector<uint8_t>& fill = windowFill();
    int32_t ignored;
    if (useOracle) {
        oracle::inflateEntry(fill.data(), static_cast<uint32_t>(fill.size()), windowSink, WINDOW_SIZE,
                             &ignored);
    } else {
        inflateEntry(fill.data(), static_cast<uint32_t>(fill.size()), windowSink, WINDOW_SIZE);
    }
}

// What the window holds after a decode, read back by the probe stream.
void probeWindow(bool useOracle, uint8_t* window) {
    const std::vector<uint8_t>& probe = windowProbe();
    int32_t ignored;
    if (useOracle) {
        oracle::inflateEntry(probe.data(), static_cast<uint32_t>(probe.size()), window, WINDOW_SIZE,
                             &ignored);
    } else {
        inflateEntry(probe.data(), static_cast<uint32_t>(probe.size()), window, WINDOW_SIZE);
    }
}

struct Buffers {
    GuardBuffer input;
    GuardBuffer atEnd;
    GuardBuffer atStart;
    uint8_t* oracleBytes;
    uint8_t* zlibBytes;
};

Buffers& buffers() {
    static Buffers b = [] {
        Buffers made{};
        made.atEnd = allocGuardBuffer(AREA_SIZE, GUARD_AT_END);
        made.atStart = allocGuardBuffer(AREA_SIZE, GUARD_AT_START);
        made.oracleBytes = static_cast<uint8_t*>(std::malloc(DESTINATION_SIZE_LIMIT));
        made.zlibBytes = static_cast<uint8_t*>(std::malloc(DESTINATION_SIZE_LIMIT + 1));
        if (made.atEnd.data == nullptr || made.atStart.data == nullptr ||
            made.oracleBytes == nullptr || made.zlibBytes == nullptr) {
            fail("out of memory");
        }
        return made;
    }();
    return b;
}

// The packed bytes, copied so that their last one touches a guard page.
const uint8_t* guardedInput(const uint8_t* data, uint32_t size) {
    GuardBuffer& input = buffers().input;
    if (input.data == nullptr || input.size < size) {
        freeGuardBuffer(input);
        input = allocGuardBuffer(size < 4096 ? 4096 : size, GUARD_AT_END);
        if (input.data == nullptr) fail("out of memory");
    }
    uint8_t* at = input.data + input.size - size;
    if (size != 0) std::memcpy(at, data, size);
    return at;
}

struct Oracle {
    uint32_t count;
    int32_t result;
    uint8_t window[WINDOW_SIZE];
};

bool sameReport(const InflateReport& a, const InflateReport& b) {
    return a.result == b.result && a.outcome == b.outcome && a.produced == b.produced && a.streamEnd == b.streamEnd &&
           a.reachBeforeStart == b.reachBeforeStart &&
           a.distanceBeyondWindow == b.distanceBeyondWindow && a.cutShort == b.cutShort;
}

// One decode into destination, which lies in [area, areaEnd), checked
// against the oracle's.
InflateReport decodeAndCheck(const Oracle& theirs, const uint8_t* packed, uint32_t packedSize,
                             uint8_t* destination, uint32_t size, uint8_t* area, uint8_t* areaEnd) {
    resetWindow(false);
    std::memset(area, FILL, static_cast<size_t>(areaEnd - area));
    int32_t result = -7;
    InflateReport report;
    const uint32_t count = inflateEntry(packed, packedSize, destination, size, &result, &report);
    if (count > size) fail("more bytes delivered than the destination holds");
    if (result != theirs.result) fail("the result differs from the oracle's");
    if (count != theirs.count) fail("the count differs from the oracle's");
    if (report.result != result || report.produced != count) fail("the report disagrees with the call");
    if (count != 0 && std::memcmp(destination, buffers().oracleBytes, count) != 0)
        fail("the delivered bytes differ from the oracle's");
    for (uint32_t i = count; i < size; ++i) {
        if (destination[i] != 0) fail("a byte behind the delivered ones is not zero");
    }
    for (const uint8_t* p = area; p < destination; ++p) {
        if (*p != FILL) fail("written in front of the destination");
    }
    for (const uint8_t* p = destination + size; p < areaEnd; ++p) {
        if (*p != FILL) fail("written behind the destination");
    }
    uint8_t window[WINDOW_SIZE];
    probeWindow(false, window);
    if (std::memcmp(window, theirs.window, WINDOW_SIZE) != 0)
        fail("the window left for the next entry differs from the oracle's");
    return report;
}

// zlib's decode of the stream behind the prefix, with its own framing and
// checks: the bytes it gives, or -1 when it refuses the stream or it would
// give more than any destination holds.
long zlibDecode(const uint8_t* packed, uint32_t packedSize, uLong* streamBytes) {
    if (packedSize <= PAYLOAD_PREFIX_SIZE) return -1;
    z_stream z{};
    if (inflateInit2(&z, 15) != Z_OK) fail("inflateInit2");
    z.next_in = const_cast<Bytef*>(packed + PAYLOAD_PREFIX_SIZE);
    z.avail_in = packedSize - PAYLOAD_PREFIX_SIZE;
    z.next_out = buffers().zlibBytes;
    z.avail_out = DESTINATION_SIZE_LIMIT + 1;
    const int status = inflate(&z, Z_FINISH);
    const long produced = status == Z_STREAM_END && z.total_out <= DESTINATION_SIZE_LIMIT
                              ? static_cast<long>(z.total_out)
                              : -1;
    *streamBytes = z.total_in;
    inflateEnd(&z);
    return produced;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX / 2) return 0;
    uint32_t chosen = 0;
    for (size_t i = 0; i < 4 && i < size; ++i) chosen |= uint32_t{data[i]} << (8 * i);
    const uint32_t packedSize = static_cast<uint32_t>(size < 4 ? 0 : size - 4);
    const uint8_t* packed = guardedInput(data + (size < 4 ? size : 4), packedSize);
    Buffers& b = buffers();

    uint32_t destinationSize;
    if ((chosen & ABSOLUTE_SIZE) != 0) {
        destinationSize = (chosen & ~ABSOLUTE_SIZE) % DESTINATION_SIZE_LIMIT;
    } else {
        int32_t ignored;
        resetWindow(true);
        const uint32_t whole = oracle::inflateEntry(packed, packedSize, b.oracleBytes,
                                                    DESTINATION_SIZE_LIMIT, &ignored);
        destinationSize = chosen % (whole + RELATIVE_SLACK);
        if (destinationSize > DESTINATION_SIZE_LIMIT) destinationSize = DESTINATION_SIZE_LIMIT;
    }

    Oracle theirs;
    resetWindow(true);
    theirs.result = -7;
    theirs.count = oracle::inflateEntry(packed, packedSize, b.oracleBytes, destinationSize,
                                        &theirs.result);
    probeWindow(true, theirs.window);

    const FastLoopChoice builds[] = {FAST_LOOP_AUTO, FAST_LOOP_PLAIN};
    InflateReport first{};
    bool haveFirst = false;
    for (FastLoopChoice build : builds) {
        fastLoopChoice = build;
        uint8_t* end = b.atEnd.data + AREA_SIZE;
        const InflateReport atEnd = decodeAndCheck(theirs, packed, packedSize, end - destinationSize,
                                                   destinationSize, end - destinationSize - BESIDE, end);
        const InflateReport atStart =
            decodeAndCheck(theirs, packed, packedSize, b.atStart.data, destinationSize,
                           b.atStart.data, b.atStart.data + destinationSize + BESIDE);
        if (!sameReport(atEnd, atStart)) fail("the report depends on where the destination lies");
        if (haveFirst && !sameReport(first, atEnd)) fail("the fast-loop builds report differently");
        first = atEnd;
        haveFirst = true;
    }
    fastLoopChoice = FAST_LOOP_AUTO;

    uLong streamBytes = 0;
    const long plain = zlibDecode(packed, packedSize, &streamBytes);
    if (plain < 0 || first.reachBeforeStart != 0 || first.distanceBeyondWindow) return 0;
    // A stream zlib takes whole, whose back-references all lie within the
    // window: its bytes are the true ones, as far as they were delivered.
    const uint32_t count = theirs.count;
    if (count > static_cast<uint32_t>(plain)) fail("more bytes than zlib gives");
    if (count != 0 && std::memcmp(b.oracleBytes, b.zlibBytes, count) != 0)
        fail("the bytes differ from zlib's");
    if (destinationSize >= static_cast<uint32_t>(plain)) {
        if (first.result != 0 || count != static_cast<uint32_t>(plain))
            fail("a stream that zlib takes whole failed");
        if (first.cutShort) fail("a stream that zlib takes whole was reported cut short");
        if (first.streamEnd + ZLIB_TRAILER_SIZE != PAYLOAD_PREFIX_SIZE + streamBytes)
            fail("the stream's end differs from zlib's");
    } else if (first.result == 0) {
        fail("a stream longer than its destination ended properly");
    }
    return 0;
}
