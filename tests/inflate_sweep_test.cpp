// The decoder meets the ends of its buffers exactly. Each stream of the
// table is decoded into every destination size from 0 to SWEEP_LIMIT and
// around its own size, the destination against an inaccessible page at its
// end and then at its start, and cut at every length with its last byte
// against one; each decode runs with both builds of the fast loop and must
// agree with the oracle (tests/support/inflate_oracle.cpp) on the result,
// the count, the delivered bytes, zeros behind them and the window it
// leaves.
// A fast path whose margin is short by a byte faults here at the size where
// it runs over. The streamed decode gets the same streams in pieces of
// every small size, each piece's last byte against a guard page, into
// chunks guarded at either end, and must give what one whole piece gives.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include "inflate/inflate.h"
#include "inflate/codes.h"
#include "tests/support/bit_writer.h"
#include "tests/support/decode_entry.h"
#include "tests/support/decoder_inputs.h"
#include "tests/support/guard_buffer.h"
#include "tests/support/zel_writer.h"

namespace {

constexpr uint32_t WINDOW_BYTES = 1024;
// Every destination size up to here, and every one within AROUND_PLAIN of
// the size of the data a stream was made from and up to PAST_PLAIN beyond
// it. Between them they cross every margin of the fast loop (codes.h): its
// far steps start a window past the destination's start and stop
// FAST_FAR_ROOM before its end, which may lie behind the stream's end.
constexpr uint32_t SWEEP_LIMIT = 4096;
constexpr uint32_t AROUND_PLAIN = 64;
constexpr uint32_t PAST_PLAIN = FAST_FAR_ROOM + FAST_NEAR_ROOM;
static_assert(SWEEP_LIMIT > FAST_FAR_BEHIND + 2 * FAST_FAR_ROOM);
// Bytes on the open side of a destination, inside its buffer, that must
// keep their fill.
constexpr uint32_t BESIDE = 64;
constexpr uint8_t FILL = 0xCD;

struct SweepStream {
    std::string name;
    std::vector<uint8_t> payload;  // prefix and stream
    uint32_t plainSize;            // bytes of the data it was made from
};

// Back-references up to the farthest that zlib makes with windowBits 10,
// their distances spread so that the far distance codes are rare and get
// codes longer than the 6-bit distance root.
std::vector<uint8_t> farData(uint32_t size, uint32_t& seed) {
    std::vector<uint8_t> data;
    while (data.size() < size) {
        const uint32_t pick = nextRandom(seed);
        if (pick % 4 == 0 || data.size() < 1024) {
            data.push_back(static_cast<uint8_t>(nextRandom(seed)));
            continue;
        }
        const uint32_t reach = 1u << (2 + (pick >> 8) % 9);
        const uint32_t distance = 1 + nextRandom(seed) % std::min<uint32_t>(reach, 760);
        const uint32_t length = 3 + nextRandom(seed) % 10;
        for (uint32_t i = 0; i < length; ++i) data.push_back(data[data.size() - distance]);
    }
    data.resize(size);
    return data;
}

// Rows of a gradient with flat runs: matches at distance 1 and at the row.
std::vector<uint8_t> runData(uint32_t size) {
    std::vector<uint8_t> data(size);
    for (uint32_t i = 0; i < size; ++i) {
        data[i] = i % 80 < 30 ? 0x80 : static_cast<uint8_t>((i % 80 * 3 + i / 80) & 0xF8);
    }
    return data;
}

// A dynamic block whose literals come in groups of five with 8-bit codes
// and one with a 10-bit code, behind a link of the 9-bit root: each step of
// a fast loop takes five literals from the root and a sixth through a link.
SweepStream linkedSixthLiterals(uint32_t groups) {
    std::vector<uint32_t> lengths(265, 8);
    for (uint32_t v = 252; v < 255; ++v) lengths[v] = 9;
    for (uint32_t v = 255; v < 265; ++v) lengths[v] = 10;
    const BlockCode code = makeBlockCode(lengths, {1});
    std::vector<uint8_t> plain;
    for (uint32_t g = 0; g < groups; ++g) {
        for (uint32_t i = 0; i < 5; ++i) plain.push_back(static_cast<uint8_t>('A' + (g + i) % 26));
        plain.push_back(255);
    }
    BitWriter writer = {};
    writeZlibHeader(writer);
    writeDynamicHeader(writer, true, code, 265, 1);
    for (uint8_t byte : plain) writeSymbol(writer, code, byte);
    writeSymbol(writer, code, 256);
    writeZlibTrailer(writer, plain);
    return {"five root literals and one behind a link", entryPayload(writer),
            static_cast<uint32_t>(plain.size())};
}

// A dynamic block whose code puts every kind of code at every place of a
// fast-loop step: runs of 0 to 5 root literals (codes of 5, 8 and 9 bits),
// each followed by a literal behind a link (10 and 11 bits), a length code
// from the root or behind a link, or another root literal; distances from
// the root and behind a link; the end of the block behind a link.
SweepStream everyCodeAtEveryPlace() {
    // A complete code, counted in 2^-11: 16 x 5 bits, 8 x 6, 60 x 8, 32 x 9,
    // 80 x 10, the end of the block and one literal at 11.
    std::vector<uint32_t> lengths(286, 0);
    const auto give = [&](uint32_t from, uint32_t to, uint32_t length) {
        for (uint32_t v = from; v <= to; ++v) lengths[v] = length;
    };
    give(0, 31, 9);
    give(32, 91, 8);
    give(92, 93, 10);
    lengths[94] = 11;
    give(97, 112, 5);
    give(200, 255, 10);
    lengths[256] = 11;
    give(257, 264, 6);
    give(265, 285, 10);
    // Distances: codes 8 to 15 behind links of the 6-bit distance root.
    std::vector<uint32_t> distances(20, 0);
    for (uint32_t d = 0; d < 4; ++d) distances[d] = 5;
    for (uint32_t d = 4; d < 8; ++d) distances[d] = 6;
    for (uint32_t d = 8; d < 16; ++d) distances[d] = 7;
    distances[16] = distances[17] = 3;
    distances[18] = distances[19] = 2;
    const BlockCode code = makeBlockCode(lengths, distances);
    constexpr uint8_t ROOT_LITERALS[] = {'a', 'p', 40, 91, 0, 31, 'h'};
    constexpr uint8_t LINKED_LITERALS[] = {200, 255, 92, 94, 231};
    BitWriter writer = {};
    writeZlibHeader(writer);
    writeDynamicHeader(writer, true, code, 286, 20);
    std::vector<uint8_t> plain;
    uint32_t seed = 21;
    for (uint32_t g = 0; plain.size() < 2600; ++g) {
        for (uint32_t k = 0; k < g % 6; ++k) {
            const uint8_t literal = ROOT_LITERALS[(g + k) % 7];
            writeSymbol(writer, code, literal);
            plain.push_back(literal);
        }
        const uint32_t kind = (g / 6) % 4;
        if (kind == 0 || plain.size() < 3) {
            const uint8_t literal = LINKED_LITERALS[g % 5];
            writeSymbol(writer, code, literal);
            plain.push_back(literal);
            continue;
        }
        if (kind == 3) {
            writeSymbol(writer, code, 'b');
            plain.push_back('b');
            continue;
        }
        // Kind 1 a length code from the root (3 to 10), kind 2 one behind a
        // link (11 to 258).
        const uint32_t length = kind == 1 ? 3 + nextRandom(seed) % 8 : 11 + nextRandom(seed) % 248;
        const uint32_t reach = std::min<uint32_t>(static_cast<uint32_t>(plain.size()), 1024);
        const uint32_t distance = 1 + nextRandom(seed) % reach;
        writeCopy(writer, code, length, distance);
        for (uint32_t i = 0; i < length; ++i) plain.push_back(plain[plain.size() - distance]);
    }
    writeSymbol(writer, code, 256);
    writeZlibTrailer(writer, plain);
    return {"every kind of code at every place of a step", entryPayload(writer),
            static_cast<uint32_t>(plain.size())};
}

// A fixed block that fills its first window with literals and then takes
// back-references of every length from every kind of distance, the far
// steps' ground: periods below 8, distances below the five words a far step
// copies first, up to the window, and beyond it; runs of up to five literals
// between, and now and then five of the 9-bit ones (144 to 255) in front of
// the longest copies, a step that spends its whole input and output margin.
SweepStream farStepCopies() {
    const BlockCode fixed = fixedBlockCode();
    BitWriter writer = {};
    writeZlibHeader(writer);
    writeBlockHeader(writer, true, 1);
    std::vector<uint8_t> plain;
    uint32_t seed = 22;
    while (plain.size() < 1100) {
        const uint8_t literal = static_cast<uint8_t>(nextRandom(seed));
        writeSymbol(writer, fixed, literal);
        plain.push_back(literal);
    }
    for (uint32_t n = 0; plain.size() < 3200; ++n) {
        const bool longest = n % 5 == 4;
        for (uint32_t k = 0; k < (longest ? 5 : n % 6); ++k) {
            const uint8_t literal = longest ? static_cast<uint8_t>(144 + nextRandom(seed) % 112)
                                            : static_cast<uint8_t>(nextRandom(seed));
            writeSymbol(writer, fixed, literal);
            plain.push_back(literal);
        }
        const uint32_t length = longest      ? 257 + n % 2
                                : n % 3 == 0 ? 3 + n % 38
                                             : 3 + nextRandom(seed) % 256;
        constexpr uint32_t REACHES[] = {7, 39, 1024};
        const uint32_t distance = n % 16 == 15 ? 1025 + nextRandom(seed) % 31000
                                               : 1 + nextRandom(seed) % REACHES[n % 3];
        writeCopy(writer, fixed, length, distance);
        // Beyond the window the decoder reads the window modulo its size.
        const uint32_t back = (distance - 1) % WINDOW_BYTES + 1;
        for (uint32_t i = 0; i < length; ++i) plain.push_back(plain[plain.size() - back]);
    }
    writeSymbol(writer, fixed, 256);
    writeZlibTrailer(writer, {});
    return {"far-step copies of every length and distance", entryPayload(writer),
            static_cast<uint32_t>(plain.size())};
}

// A fixed block whose steps of five literals end a whole window less 4
// bytes in, then a copy of 3 that ends the window's last step but one, and
// a copy from 1,024 back that starts the next step: it reads the byte in
// front of the destination, so that only a near step may take it, which
// far steps start a whole window (FAST_FAR_BEHIND) in; then the same at
// every distance up to the window.
SweepStream copyAWindowBack() {
    const BlockCode fixed = fixedBlockCode();
    BitWriter writer = {};
    writeZlibHeader(writer);
    writeBlockHeader(writer, true, 1);
    std::vector<uint8_t> plain;
    uint32_t seed = 23;
    while (plain.size() < FAST_FAR_BEHIND - 4) {
        const uint8_t literal = static_cast<uint8_t>(nextRandom(seed));
        writeSymbol(writer, fixed, literal);
        plain.push_back(literal);
    }
    writeCopy(writer, fixed, 3, 1);
    writeCopy(writer, fixed, 10, WINDOW_BYTES);
    for (uint32_t distance = WINDOW_BYTES; distance >= 8; distance -= 9) {
        writeCopy(writer, fixed, 12, distance);
    }
    writeSymbol(writer, fixed, 256);
    writeZlibTrailer(writer, {});
    const uint32_t copies = (WINDOW_BYTES - 8) / 9 + 1;
    return {"a copy a window back where far steps start", entryPayload(writer),
            FAST_FAR_BEHIND - 4 + 3 + 10 + 12 * copies};
}

// Copies that reach in front of the first byte, into the window, and
// farther than 1,024 bytes.
SweepStream copiesBeforeTheStart() {
    const BlockCode fixed = fixedBlockCode();
    BitWriter writer = {};
    writeZlibHeader(writer);
    writeBlockHeader(writer, true, 1);
    writeCopy(writer, fixed, 100, 2000);
    writeCopy(writer, fixed, 258, 1024);
    uint32_t seed = 6;
    for (uint32_t i = 0; i < 500; ++i) writeSymbol(writer, fixed, 'A' + nextRandom(seed) % 23);
    writeCopy(writer, fixed, 258, 32768);
    writeCopy(writer, fixed, 50, 1500);
    writeCopy(writer, fixed, 9, 3);
    for (uint32_t i = 0; i < 30; ++i) writeCopy(writer, fixed, 40, 700 + 11 * i);
    writeSymbol(writer, fixed, 256);
    writeZlibTrailer(writer, {});
    return {"copies in front of the first byte and beyond 1,024", entryPayload(writer),
            100 + 258 + 500 + 258 + 50 + 9 + 30 * 40};
}

std::vector<SweepStream> sweepStreams() {
    std::vector<SweepStream> streams;
    auto add = [&](std::string name, const std::vector<uint8_t>& data, int level, int strategy) {
        streams.push_back({std::move(name), entryPayload(zlibCompress(data, level, 10, strategy, 9)),
                           static_cast<uint32_t>(data.size())});
    };
    // Short ones, as small entries give them, with few rare bytes behind
    // links of the literal root.
    for (uint32_t size : {132u, 165u, 183u}) {
        uint32_t seed = 1000 + size;
        add("Huffman-only skewed text of " + std::to_string(size), skewedText(size, seed), 9,
            Z_HUFFMAN_ONLY);
    }
    uint32_t seed = 11;
    add("Huffman-only skewed text", skewedText(2500, seed), 9, Z_HUFFMAN_ONLY);
    seed = 12;
    add("far distances", farData(2500, seed), 9, Z_DEFAULT_STRATEGY);
    seed = 13;
    add("fixed", mixedData(2000, seed), 6, Z_FIXED);
    seed = 14;
    add("stored", skewedText(1500, seed), 0, Z_DEFAULT_STRATEGY);
    add("RLE", runData(2500), 6, Z_RLE);
    seed = 15;
    add("default strategy", mixedData(2500, seed), 6, Z_DEFAULT_STRATEGY);
    streams.push_back(linkedSixthLiterals(300));
    streams.push_back(copiesBeforeTheStart());
    streams.push_back(everyCodeAtEveryPlace());
    streams.push_back(farStepCopies());
    streams.push_back(copyAWindowBack());

    seed = 16;
    std::vector<uint8_t> noise(1500);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(nextRandom(seed));
    noise[0] = 0x78;
    noise[1] = 0x9C;
    streams.push_back({"random bytes", entryPayload(noise), 2000});

    // Damaged and cut copies of some of the above.
    auto derive = [&](const char* name, size_t from, auto change) {
        SweepStream stream = streams[from];
        stream.name = std::string(name) + " (" + stream.name + ")";
        change(stream.payload);
        streams.push_back(stream);
    };
    const size_t huffman = 3, fixedIndex = 5, mixed = 8;
    derive("a bit flipped in the middle", huffman,
           [](std::vector<uint8_t>& p) { p[p.size() / 2] ^= 0x40; });
    derive("a byte changed in the middle", mixed,
           [](std::vector<uint8_t>& p) { p[p.size() / 2] ^= 0xFF; });
    // Past its end the input reads as one bits, which a fixed block takes
    // for literal after literal: the decode runs until the destination is
    // full.
    derive("cut in the middle", fixedIndex, [](std::vector<uint8_t>& p) { p.resize(p.size() / 2); });
    return streams;
}

const std::vector<SweepStream>& streamTable() {
    static const std::vector<SweepStream> STREAMS = sweepStreams();
    return STREAMS;
}

// Every destination size up to SWEEP_LIMIT and around the plain size.
std::vector<uint32_t> destinationSizes(uint32_t plain) {
    std::vector<uint32_t> sizes;
    for (uint32_t size = 0; size <= SWEEP_LIMIT; ++size) sizes.push_back(size);
    for (uint32_t size = plain > AROUND_PLAIN ? plain - AROUND_PLAIN : 0;
         size <= plain + PAST_PLAIN; ++size) {
        if (size > SWEEP_LIMIT) sizes.push_back(size);
    }
    return sizes;
}

// Sizes at which the destination's start is put against a guard page too.
// What a decode reads in front of its destination depends on where the
// stream stands, which every size shows, not on where the destination
// ends; so every 16th size, both sides of each whole window (where the
// window is filled from the destination), and every size around the plain
// one.
bool alsoAtTheStart(uint32_t size, uint32_t plain) {
    const uint32_t inWindow = size % WINDOW_BYTES;
    return size % 16 == 0 || inWindow <= 1 || inWindow == WINDOW_BYTES - 1 ||
           (size + AROUND_PLAIN >= plain && size <= plain + AROUND_PLAIN);
}

// What the sweep is decoding, told when a guard page is hit: the fault ends
// the program before any expectation can say where it was.
struct Sweeping {
    const char* stream;
    const char* pass;
    FastLoopChoice build;
    const uint8_t* input;
    uint32_t inputSize;
    const uint8_t* destination;
    uint32_t size;
};
Sweeping sweeping;

const char* buildName(FastLoopChoice build) {
    return build == FAST_LOOP_AUTO ? "fast loop auto" : "fast loop plain";
}

std::string where() {
    return std::string(sweeping.pass) + ", " + buildName(sweeping.build) + ", input of " +
           std::to_string(sweeping.inputSize) + " bytes, destination of " +
           std::to_string(sweeping.size) + ": ";
}

#ifndef _WIN32
struct sigaction previousSegv;
struct sigaction previousBus;

void say(const char* text) {
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

void sayNumber(long long value, bool sign = false) {
    char digits[24];
    char* p = digits + sizeof digits;
    *--p = '\0';
    const bool negative = value < 0;
    unsigned long long rest = negative ? 0ull - static_cast<unsigned long long>(value) : value;
    do {
        *--p = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negative || sign) *--p = negative ? '-' : '+';
    say(p);
}

// Tells the case, then puts the handler back that was there before: the
// faulting access runs again under it.
void tellWhere(int signal, siginfo_t* info, void*) {
    const uint8_t* at = static_cast<const uint8_t*>(info->si_addr);
    say("\nguard page hit: stream \"");
    say(sweeping.stream != nullptr ? sweeping.stream : "?");
    say("\", ");
    say(sweeping.pass != nullptr ? sweeping.pass : "?");
    say(", ");
    say(buildName(sweeping.build));
    say(", input of ");
    sayNumber(sweeping.inputSize);
    say(" bytes, destination size ");
    sayNumber(sweeping.size);
    say("; the fault is at the destination's end ");
    sayNumber(at - (sweeping.destination + sweeping.size), true);
    say(", the input's end ");
    sayNumber(at - (sweeping.input + sweeping.inputSize), true);
    say("\n");
    sigaction(signal, signal == SIGSEGV ? &previousSegv : &previousBus, nullptr);
}

void watchGuardPages() {
    struct sigaction action = {};
    action.sa_sigaction = tellWhere;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previousSegv);
    sigaction(SIGBUS, &action, &previousBus);
}

void unwatchGuardPages() {
    sigaction(SIGSEGV, &previousSegv, nullptr);
    sigaction(SIGBUS, &previousBus, nullptr);
}
#else
void watchGuardPages() {}
void unwatchGuardPages() {}
#endif

struct Outcome {
    std::vector<uint8_t> bytes;
    uint32_t count;
    int32_t result;
    std::vector<uint8_t> window;  // what the window probe read back
};

// The oracle's decode from the known window, and the window it leaves.
Outcome runOracle(const uint8_t* packed, uint32_t packedSize, uint32_t size) {
    Outcome o;
    o.window.resize(WINDOW_BYTES);
    int32_t ignored;
    oracle::inflateEntry(windowFill().data(), static_cast<uint32_t>(windowFill().size()),
                         o.window.data(), WINDOW_BYTES, &ignored);
    o.bytes.assign(size, FILL);
    o.result = -7;
    o.count = oracle::inflateEntry(packed, packedSize, o.bytes.data(), size, &o.result);
    oracle::inflateEntry(windowProbe().data(), static_cast<uint32_t>(windowProbe().size()),
                         o.window.data(), WINDOW_BYTES, &ignored);
    return o;
}

// Decodes from the known window into destination, which lies inside
// [area, areaEnd) of a guard buffer, and compares with the oracle's
// outcome; the rest of the area must keep its fill. False at the first
// difference, which it reports.
bool sameAsOracle(const Outcome& theirs, const uint8_t* packed, uint32_t packedSize,
                  uint8_t* destination, uint32_t size, uint8_t* area, uint8_t* areaEnd) {
    static uint8_t window[WINDOW_BYTES];
    inflateEntry(windowFill().data(), static_cast<uint32_t>(windowFill().size()), window,
                 WINDOW_BYTES);
    std::memset(area, FILL, static_cast<size_t>(areaEnd - area));
    sweeping.input = packed;
    sweeping.inputSize = packedSize;
    sweeping.destination = destination;
    sweeping.size = size;
    int32_t result = -7;
    const uint32_t count = inflateEntry(packed, packedSize, destination, size, &result);
    if (result != theirs.result || count != theirs.count) {
        ADD_FAILURE() << where() << "result " << result << " count " << count << ", the oracle's result "
                      << theirs.result << " count " << theirs.count;
        return false;
    }
    if (count != 0 && std::memcmp(destination, theirs.bytes.data(), count) != 0) {
        ADD_FAILURE() << where() << "the delivered bytes differ";
        return false;
    }
    for (uint32_t i = count; i < size; ++i) {
        if (destination[i] != 0) {
            ADD_FAILURE() << where() << "byte " << i << " behind the delivered ones is not zero";
            return false;
        }
    }
    for (const uint8_t* p = area; p < areaEnd; ++p) {
        if (p == destination) p += size;
        if (p < areaEnd && *p != FILL) {
            ADD_FAILURE() << where() << "written beside the destination, at " << (p - destination);
            return false;
        }
    }
    inflateEntry(windowProbe().data(), static_cast<uint32_t>(windowProbe().size()), window,
                 WINDOW_BYTES);
    if (std::memcmp(window, theirs.window.data(), WINDOW_BYTES) != 0) {
        ADD_FAILURE() << where() << "the window left for the next entry differs";
        return false;
    }
    return true;
}

constexpr FastLoopChoice BUILDS[] = {FAST_LOOP_AUTO, FAST_LOOP_PLAIN};

uint32_t largestPlainSize() {
    uint32_t largest = 0;
    for (const SweepStream& stream : streamTable()) largest = std::max(largest, stream.plainSize);
    return largest;
}

}  // namespace

// Every destination size, its end against a guard page and then its start:
// a margin short by a byte, an end test that a step can jump over, or a
// back-reference read in front of the destination faults or differs here.
TEST(InflateSweep, EveryDestinationSizeAgainstAGuardPage) {
    const uint32_t capacity = std::max(SWEEP_LIMIT, largestPlainSize() + PAST_PLAIN) + BESIDE;
    GuardBuffer atEnd = allocGuardBuffer(capacity, GUARD_AT_END);
    GuardBuffer atStart = allocGuardBuffer(capacity, GUARD_AT_START);
    ASSERT_NE(atEnd.data, nullptr);
    ASSERT_NE(atStart.data, nullptr);
    watchGuardPages();
    for (const SweepStream& stream : streamTable()) {
        SCOPED_TRACE(stream.name);
        sweeping.stream = stream.name.c_str();
        const uint8_t* packed = stream.payload.data();
        const uint32_t packedSize = static_cast<uint32_t>(stream.payload.size());
        // A decode that ended before its destination filled up did not
        // depend on the destination's size: it holds for every larger one.
        Outcome settled;
        bool isSettled = false;
        bool failed = false;
        for (uint32_t size : destinationSizes(stream.plainSize)) {
            Outcome fresh;
            if (!isSettled) {
                fresh = runOracle(packed, packedSize, size);
                if (fresh.count < size) {
                    settled = fresh;
                    isSettled = true;
                }
            }
            const Outcome& theirs = isSettled ? settled : fresh;
            for (FastLoopChoice build : BUILDS) {
                fastLoopChoice = build;
                sweeping.build = build;
                sweeping.pass = "destination's end at the guard";
                uint8_t* end = atEnd.data + capacity;
                failed = !sameAsOracle(theirs, packed, packedSize, end - size, size,
                                       end - size - BESIDE, end);
                if (failed) break;
                if (!alsoAtTheStart(size, stream.plainSize)) continue;
                sweeping.pass = "destination's start at the guard";
                failed = !sameAsOracle(theirs, packed, packedSize, atStart.data, size, atStart.data,
                                       atStart.data + size + BESIDE);
                if (failed) break;
            }
            if (failed) break;  // one report per stream
        }
    }
    fastLoopChoice = FAST_LOOP_AUTO;
    unwatchGuardPages();
    freeGuardBuffer(atEnd);
    freeGuardBuffer(atStart);
}

// Every stream cut at every length, its last byte against a guard page: no
// read ahead of the fast loop and no bit fetch may pass the input's end, and
// a stream that needs the missing bytes ends as the oracle's does.
TEST(InflateSweep, EveryInputLengthAgainstAGuardPage) {
    uint32_t largestPayload = 0;
    for (const SweepStream& stream : streamTable()) {
        largestPayload = std::max(largestPayload, static_cast<uint32_t>(stream.payload.size()));
    }
    const uint32_t capacity = largestPlainSize() + BESIDE;
    GuardBuffer input = allocGuardBuffer(largestPayload, GUARD_AT_END);
    GuardBuffer output = allocGuardBuffer(capacity, GUARD_AT_END);
    ASSERT_NE(input.data, nullptr);
    ASSERT_NE(output.data, nullptr);
    watchGuardPages();
    sweeping.pass = "input's end at the guard";
    for (const SweepStream& stream : streamTable()) {
        SCOPED_TRACE(stream.name);
        sweeping.stream = stream.name.c_str();
        const uint32_t size = stream.plainSize;
        uint8_t* end = output.data + capacity;
        bool failed = false;
        for (uint32_t cut = 0; cut <= stream.payload.size() && !failed; ++cut) {
            uint8_t* packed = input.data + largestPayload - cut;
            std::memcpy(packed, stream.payload.data(), cut);
            const Outcome theirs = runOracle(packed, cut, size);
            for (FastLoopChoice build : BUILDS) {
                fastLoopChoice = build;
                sweeping.build = build;
                failed = !sameAsOracle(theirs, packed, cut, end - size, size, end - size - BESIDE, end);
                if (failed) break;
            }
        }
    }
    fastLoopChoice = FAST_LOOP_AUTO;
    unwatchGuardPages();
    freeGuardBuffer(input);
    freeGuardBuffer(output);
}

namespace {

// Hands the stream out in pieces of one size, each copied so that its last
// byte lies against the guard page: a read past a piece's end faults.
struct GuardedFeed {
    const uint8_t* stream;
    uint32_t size;
    uint32_t at;
    uint32_t piece;
    GuardBuffer* guard;
    std::vector<uint8_t>* out;
};

const uint8_t* pullGuarded(void* context, uint32_t* length) {
    GuardedFeed* feed = static_cast<GuardedFeed*>(context);
    *length = std::min(feed->size - feed->at, feed->piece);
    uint8_t* piece = feed->guard->data + feed->guard->size - *length;
    std::memcpy(piece, feed->stream + feed->at, *length);
    feed->at += *length;
    return piece;
}

bool keepChunk(void* context, const uint8_t* bytes, uint32_t length) {
    std::vector<uint8_t>* out = static_cast<GuardedFeed*>(context)->out;
    out->insert(out->end(), bytes, bytes + length);
    return true;
}

InflateReport decodeInPieces(const uint8_t* stream, uint32_t size, uint32_t piece,
                             GuardBuffer* pieces, uint8_t* chunk, uint32_t chunkSize,
                             std::vector<uint8_t>* out) {
    static InflateWorkspace workspace;
    GuardedFeed feed{stream, size, 0, piece, pieces, out};
    const InflateStreamIo io{pullGuarded, chunk, chunkSize, keepChunk, UINT64_MAX, &feed};
    return inflateStreamed(&workspace, &io);
}

// Piece sizes: every one up to past the fast loop's entry and the
// code-length reader's margin, then a few that end pieces mid-block.
constexpr uint32_t SMALL_PIECES = 64;
constexpr uint32_t LARGER_PIECES[] = {100, 255, 1000, 4096};
// Chunks are whole windows: the smallest two and one more.
constexpr uint32_t CHUNK_SIZES[] = {WINDOW_BYTES, 2 * WINDOW_BYTES, 3 * WINDOW_BYTES};

}  // namespace

// Every small piece size, each piece's end against a guard page, into every
// chunk size guarded at its end and at its start: the bytes and the report
// are those of one whole piece.
TEST(InflateSweep, EveryPieceSizeOfAStreamedDecodeAgainstAGuardPage) {
    uint32_t largestPayload = 0;
    for (const SweepStream& stream : streamTable())
        largestPayload = std::max(largestPayload, static_cast<uint32_t>(stream.payload.size()));
    GuardBuffer pieces = allocGuardBuffer(largestPayload, GUARD_AT_END);
    constexpr uint32_t LARGEST_CHUNK = *std::max_element(std::begin(CHUNK_SIZES), std::end(CHUNK_SIZES));
    GuardBuffer chunkAtEnd = allocGuardBuffer(LARGEST_CHUNK, GUARD_AT_END);
    GuardBuffer chunkAtStart = allocGuardBuffer(LARGEST_CHUNK, GUARD_AT_START);
    ASSERT_NE(pieces.data, nullptr);
    ASSERT_NE(chunkAtEnd.data, nullptr);
    ASSERT_NE(chunkAtStart.data, nullptr);
    std::vector<uint32_t> pieceSizes;
    for (uint32_t piece = 1; piece <= SMALL_PIECES; ++piece) pieceSizes.push_back(piece);
    pieceSizes.insert(pieceSizes.end(), std::begin(LARGER_PIECES), std::end(LARGER_PIECES));
    watchGuardPages();
    for (const SweepStream& stream : streamTable()) {
        SCOPED_TRACE(stream.name);
        sweeping.stream = stream.name.c_str();
        const uint8_t* zlibStream = stream.payload.data() + PAYLOAD_PREFIX_SIZE;
        const uint32_t size = static_cast<uint32_t>(stream.payload.size() - PAYLOAD_PREFIX_SIZE);
        std::vector<uint8_t> whole;
        std::vector<uint8_t> wholeChunk(LARGEST_CHUNK);
        const InflateReport expected =
            decodeInPieces(zlibStream, size, size, &pieces, wholeChunk.data(), LARGEST_CHUNK, &whole);
        bool failed = false;
        for (uint32_t chunkSize : CHUNK_SIZES) {
            uint8_t* const chunks[] = {chunkAtEnd.data + LARGEST_CHUNK - chunkSize, chunkAtStart.data};
            for (uint8_t* chunk : chunks) {
                sweeping.pass = chunk == chunkAtStart.data ? "streamed, pieces and chunk's start at the guard"
                                                           : "streamed, pieces and chunk's end at the guard";
                sweeping.destination = chunk;
                sweeping.size = chunkSize;
                for (uint32_t piece : pieceSizes) {
                    // Every piece ends at the guard page.
                    sweeping.input = pieces.data + pieces.size - piece;
                    sweeping.inputSize = piece;
                    SCOPED_TRACE("pieces of " + std::to_string(piece) + ", chunks of " +
                                 std::to_string(chunkSize) + (chunk == chunkAtStart.data ? " guarded at the start" : ""));
                    std::vector<uint8_t> bytes;
                    const InflateReport r = decodeInPieces(zlibStream, size, piece, &pieces, chunk, chunkSize, &bytes);
                    EXPECT_EQ(r.result, expected.result);
                    EXPECT_EQ(r.outcome, expected.outcome);
                    EXPECT_EQ(r.produced, expected.produced);
                    EXPECT_EQ(r.streamEnd, expected.streamEnd);
                    EXPECT_EQ(r.reachBeforeStart, expected.reachBeforeStart);
                    EXPECT_EQ(r.distanceBeyondWindow, expected.distanceBeyondWindow);
                    EXPECT_EQ(r.cutShort, expected.cutShort);
                    EXPECT_TRUE(bytes == whole);
                    failed = ::testing::Test::HasFailure();
                    if (failed) break;  // one report per stream
                }
                if (failed) break;
            }
            if (failed) break;
        }
    }
    unwatchGuardPages();
    freeGuardBuffer(pieces);
    freeGuardBuffer(chunkAtEnd);
    freeGuardBuffer(chunkAtStart);
}
