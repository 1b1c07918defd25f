// The code loop while input and output are far from their ends.
//
// Contract of decodeFast (state, c, out, tables, root bits):
//
// On entry
//   - the sink is direct: out.cur..out.end is the destination (or the
//     current chunk), and the bytes before out.cur, down to the sink's start
//     and then on in the window, are the output so far (fastLoopFits checks
//     what follows);
//   - at least FAST_ENTRY_INPUT bytes lie readable at c.cur and at least
//     FAST_OUTPUT_MARGIN bytes of room at out.cur;
//   - c holds at most 32 bits, those above c.count being zero;
//   - the tables are roots made by buildHuffTable with their root bits,
//     the literal/length one of at most MAX_ROOT_LITERAL_BITS; the
//     distance table is read only after a length code.
//
// A step starts with at least REFILL_BITS held in a 64-bit bit buffer and
// the next code looked up. It takes up to ROOT_LITERALS_PER_STEP literals
// from root entries, refills, and then takes a literal behind a link, the
// end of the block, or a back-reference (a length code with its distance,
// which one refill covers); after a linked literal or a back-reference it
// refills and looks the next code up. Each of these spends from the step's
// budgets below, and each place that spends asserts that the budget holds
// it: FAST_OUTPUT_MARGIN bytes written without a test of the room,
// FAST_INPUT_MARGIN bytes read from the step's start, REFILL_BITS bits
// between refills. A step runs only while FAST_INPUT_MARGIN bytes lie at the
// read position and FAST_OUTPUT_MARGIN bytes of room at the write position.
// A back-reference tests its own room: it goes by 8-byte stores when
// COPY_OVERRUN bytes of room remain behind it and it lies within the
// destination; else putCopy makes it exactly.
//
// On return
//   - c is at the bit right after the last code decoded: whole bytes that
//     the loop read ahead are given back to the input (c.cur moves back
//     over them), so c.count is below 8 unless c held whole bytes on entry
//     that the loop did not consume, and at most what it was on entry;
//   - out.cur is right after the last byte decoded, never past out.end;
//     bytes up to COPY_OVERRUN past it may have been written, within the
//     room;
//   - if a back-reference ran past the destination's end, putCopy called
//     the sink's flush: out is then in the window (the sink is no longer
//     direct) or in the next chunk;
//   - the result is INFLATE_OK after an end-of-block code (dropped),
//     INFLATE_BAD_CODE at an invalid code (c is then where the code's bits
//     begin or inside them), the sink's outcome when it can take no more
//     (the stream ends), or FAST_NEAR_END: the caller goes on one code at a
//     time.
//   A back-reference farther than the window goes through putCopy, which
//   records it in the sink.
//   Nothing else of the state changes, and but for the flush above the
//   window is not written: a direct sink fills it when the stream ends.
//
// Every byte comes out as the byte-wise loop of codes.cpp writes it,
// including copies that read their own bytes, distances beyond 1,024
// (windowDistance) and copies that reach in front of the destination.
#include <bit>
#include <cstring>

#include "inflate/codes.h"
#include "inflate/wide_bits.h"

namespace {

static_assert(std::endian::native == std::endian::little,
              "input words and table entries are read as little-endian words");

#if defined(__GNUC__)
#define UNZEL_LIKELY(x) __builtin_expect(!!(x), 1)
#define UNZEL_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define UNZEL_COLD __attribute__((noinline, cold))
#else
#define UNZEL_LIKELY(x) (x)
#define UNZEL_UNLIKELY(x) (x)
#define UNZEL_COLD
#endif

// The extra bits of a length and of a distance, and the shortest
// back-reference.
constexpr uint32_t MAX_LENGTH_EXTRA = 5;
constexpr uint32_t MAX_DISTANCE_EXTRA = 13;
constexpr uint32_t MIN_MATCH_LENGTH = 3;
constexpr uint32_t MAX_MATCH_LENGTH = 258;

// The root bits of a literal/length table that the loop takes: the most
// that any literal/length table asks for. A root entry takes at most its
// table's bits.
constexpr uint32_t MAX_ROOT_LITERAL_BITS = MAX_LITERAL_ROOT_BITS;
static_assert(MAX_ROOT_LITERAL_BITS == 9);

// Bits. A refill leaves at least REFILL_BITS held (wide_bits.h); what a
// step consumes between two refills must fit in them.
// The root literals of a step and the lookup behind the last of them.
constexpr uint32_t ROOT_LITERALS_PER_STEP = 5;
constexpr uint32_t ROOT_RUN_BITS = (ROOT_LITERALS_PER_STEP + 1) * MAX_ROOT_LITERAL_BITS;
static_assert(ROOT_RUN_BITS <= REFILL_BITS);
// A code behind a link: its root and sub-table bits together.
constexpr uint32_t LINKED_CODE_BITS = MAX_CODE_LENGTH;
static_assert(LINKED_CODE_BITS <= REFILL_BITS);
// A back-reference: its length code with extra bits, then its distance code
// with extra bits.
constexpr uint32_t MAX_MATCH_BITS =
    MAX_CODE_LENGTH + MAX_LENGTH_EXTRA + MAX_CODE_LENGTH + MAX_DISTANCE_EXTRA;
static_assert(MAX_MATCH_BITS == 48 && MAX_MATCH_BITS <= REFILL_BITS);

// Input. A refill reads the 8 bytes at the read position and advances it
// by at most 7. A step refills after its root literals and once more after
// a linked literal or a back-reference, so it reads fewer than
// FAST_INPUT_MARGIN bytes from its start.
constexpr uint32_t REFILLS_PER_STEP = 2;
constexpr uint32_t FAST_INPUT_MARGIN = (REFILLS_PER_STEP - 1) * MAX_REFILL_ADVANCE + WORD_BYTES;
static_assert(FAST_INPUT_MARGIN == 15);
// At the hand-back up to 7 whole bytes go back to the input. Entering only
// with this many more keeps a loop that left for want of input from being
// entered again at once; the refill before the first step reads a word.
constexpr uint32_t MAX_BYTES_GIVEN_BACK = 7;
constexpr uint32_t FAST_ENTRY_INPUT = FAST_INPUT_MARGIN + MAX_BYTES_GIVEN_BACK + 1;
static_assert(FAST_ENTRY_INPUT >= WORD_BYTES);

// Output. A step writes its root literals and a literal behind a link
// without testing the room; a back-reference tests its own.
constexpr uint32_t LINKED_LITERALS_PER_STEP = 1;
constexpr uint32_t FAST_OUTPUT_MARGIN = ROOT_LITERALS_PER_STEP + LINKED_LITERALS_PER_STEP;
// A copy by 8-byte stores writes whole words: a far one starts with two,
// then one per 8 bytes; a near one (back below 8) one word per period run.
// The last word ends at most this far past the copy's end.
constexpr uint32_t FIRST_COPY_BYTES = 2 * WORD_BYTES;
constexpr uint32_t COPY_OVERRUN =
    FIRST_COPY_BYTES - MIN_MATCH_LENGTH > WORD_BYTES - 1 ? FIRST_COPY_BYTES - MIN_MATCH_LENGTH
                                                         : WORD_BYTES - 1;
static_assert(COPY_OVERRUN == 13);

UNZEL_INLINE void consume(WideBits& b, uint32_t n) {
    b.word >>= n;
    b.held -= n;
}

UNZEL_INLINE uint32_t lowBits(const WideBits& b, uint32_t n) {
    return static_cast<uint32_t>(b.word) & ((1u << n) - 1);
}

// A table entry read as one word: op in bits 0 to 7, bits in 8 to 15 and
// value in 16 to 31.
UNZEL_INLINE uint32_t loadEntry(const HuffEntry* entry) {
    uint32_t word;
    std::memcpy(&word, entry, sizeof word);
    return word;
}
UNZEL_INLINE uint32_t entryOp(uint32_t entry) { return entry & 0xFF; }
UNZEL_INLINE uint32_t entryValue(uint32_t entry) { return entry >> 16; }

// Looks the next code up in a root table. Its bits are read as a byte of
// their own besides the whole entry: the shift that drops them then waits
// for one load only, not for a load and an extraction.
struct Looked {
    uint32_t entry;
    uint32_t bits;
};

UNZEL_INLINE Looked lookAt(const HuffEntry* at) { return Looked{loadEntry(at), at->bits}; }

UNZEL_INLINE Looked lookUp(const HuffEntry* table, const WideBits& b, uint32_t rootBits) {
    return lookAt(&table[lowBits(b, rootBits)]);
}

// Follows the links from an entry, dropping each level's bits, to the
// code's entry. False for an invalid pattern. The code's own bits stay.
UNZEL_INLINE bool followLinks(const InflateState* state, Looked& looked, WideBits& b) {
    while (entryOp(looked.entry) > OP_LITERAL) {
        if (entryOp(looked.entry) == OP_INVALID) return false;
        consume(b, looked.bits);
        const uint32_t index = lowBits(b, entryOp(looked.entry) - 16u);
        looked = lookAt(linkedEntry(state, entryValue(looked.entry) + index));
    }
    return true;
}

// Drops a literal's bits and stores it.
UNZEL_INLINE void putLiteral(const Looked& looked, WideBits& b, uint8_t*& out) {
    consume(b, looked.bits);
    *out++ = static_cast<uint8_t>(entryValue(looked.entry));
}

// The places in a step that spend its budgets. Each names how much of the
// budget was spent before it, so that a step that spends more than its
// budget allows does not compile: update the margin with the step.

// The Nth byte that a step writes without testing the room (for a run of
// bytes, the last of them).
template <uint32_t N>
UNZEL_INLINE void putLiteralAt(const Looked& looked, WideBits& b, uint8_t*& out) {
    static_assert(N < FAST_OUTPUT_MARGIN, "a step writes more than FAST_OUTPUT_MARGIN bytes");
    putLiteral(looked, b, out);
}

// The Nth refill of a step.
template <uint32_t N>
UNZEL_INLINE void refillAt(WideBits& b) {
    static_assert(N < REFILLS_PER_STEP, "a step reads more than FAST_INPUT_MARGIN bytes");
    refill(b);
}

// Drops a length or distance code's bits and its op extra bits, and gives
// its base plus the extra bits.
UNZEL_INLINE uint32_t takeValue(const Looked& looked, WideBits& b) {
    const uint32_t op = entryOp(looked.entry);
    const uint32_t extra = static_cast<uint32_t>(b.word >> looked.bits) & BIT_MASK[op];
    consume(b, looked.bits + op);
    return entryValue(looked.entry) + extra;
}

UNZEL_INLINE void copy8(uint8_t* to, const uint8_t* from) {
    uint64_t chunk;
    std::memcpy(&chunk, from, 8);
    std::memcpy(to, &chunk, 8);
}

UNZEL_INLINE void storeWord(uint8_t* p, uint64_t word) { std::memcpy(p, &word, sizeof word); }

// For a distance below 8 the copy repeats its first back bytes: 8-byte
// stores of that pattern, each a whole number of periods after the one
// before, write it without reading anything they write.
constexpr uint8_t PERIOD_STRIDE[8] = {0, 8, 8, 6, 8, 5, 6, 7};

// Copies length bytes (3 to 258) from back bytes behind to (1 to 1,024, all
// within the destination), as a front-to-back byte copy gives them; may
// write up to COPY_OVERRUN bytes past to + length. With back of 8 or more,
// every 8-byte store reads bytes at least 8 behind it, final already.
UNZEL_INLINE void copyBack(uint8_t* to, uint32_t length, uint32_t back) {
    const uint8_t* from = to - back;
    if (UNZEL_LIKELY(back >= 8)) {
        // The first FIRST_COPY_BYTES cover a copy of MIN_MATCH_LENGTH.
        static_assert(FIRST_COPY_BYTES - MIN_MATCH_LENGTH <= COPY_OVERRUN);
        copy8(to, from);
        copy8(to + 8, from + 8);
        static_assert(WORD_BYTES - 1 <= COPY_OVERRUN);
        for (uint32_t done = FIRST_COPY_BYTES; done < length; done += WORD_BYTES)
            copy8(to + done, from + done);
        return;
    }
    uint64_t pattern;
    if (back == 1) {
        pattern = *from * 0x0101010101010101u;
    } else {
        pattern = loadWord(from);
        for (uint32_t have = back; have < 8; have *= 2) {
            pattern = (pattern & ((uint64_t{1} << (8 * have)) - 1)) | (pattern << (8 * have));
        }
    }
    // Each store starts before the copy's end and writes one word.
    static_assert(WORD_BYTES - 1 <= COPY_OVERRUN);
    const uint32_t stride = PERIOD_STRIDE[back];
    for (uint32_t done = 0; done < length; done += stride) storeWord(to + done, pattern);
}

// A copy that reaches in front of the destination, into the window, or
// that lies too close to the destination's end for 8-byte stores: exact.
UNZEL_COLD bool copyExactly(InflateState* state, OutputCursor& cursor, uint32_t length,
                            uint32_t distance) {
    return putCopy(state, cursor, length, distance);
}

}  // namespace

bool fastLoopFits(const InflateState* state, const BitCursor& c, const OutputCursor& out,
                  uint32_t literalBits) {
    return state->sink->direct && literalBits <= MAX_ROOT_LITERAL_BITS &&
           c.cur < c.end && c.end - c.cur >= FAST_ENTRY_INPUT && out.cur < out.end &&
           out.end - out.cur >= FAST_OUTPUT_MARGIN;
}

namespace {

UNZEL_INLINE int32_t decodeFastLoop(InflateState* state, BitCursor& c, OutputCursor& out,
                                    const HuffEntry* literalTable, const HuffEntry* distanceTable,
                                    uint32_t literalBits, uint32_t distanceBits) {
    WideBits b = wideBitsOf(c);
    // The last read positions and write positions at which a step may start.
    const uint8_t* const inLast = c.end - FAST_INPUT_MARGIN;
    uint8_t* o = out.cur;
    uint8_t* const outLast = out.end - FAST_OUTPUT_MARGIN;
    const uint8_t* const start = state->sink->start;
    const uint32_t flushes = state->sink->flushes;
    int32_t outcome = FAST_NEAR_END;
    static_assert(FAST_NEAR_END != INFLATE_OK && FAST_NEAR_END != INFLATE_BAD_CODE);

    refill(b);
    Looked looked = lookUp(literalTable, b, literalBits);
    while (UNZEL_LIKELY(b.in <= inLast && o <= outLast)) {
        // Up to ROOT_LITERALS_PER_STEP literals from root entries, each
        // looking the next code up: bytes 0 to ROOT_LITERALS_PER_STEP - 1 of
        // the step, and ROOT_RUN_BITS bits at most.
        static_assert(ROOT_RUN_BITS <= REFILL_BITS);
        for (uint32_t k = 0; k < ROOT_LITERALS_PER_STEP && entryOp(looked.entry) == OP_LITERAL; ++k) {
            putLiteralAt<ROOT_LITERALS_PER_STEP - 1>(looked, b, o);
            looked = lookUp(literalTable, b, literalBits);
        }
        // Refilling adds bits above the ones looked up only. Done whether
        // needed or not: a branch here is hard to foresee.
        refillAt<0>(b);
        if (entryOp(looked.entry) == OP_LITERAL) continue;
        if (UNZEL_UNLIKELY(entryOp(looked.entry) > OP_LITERAL)) {
            if (!followLinks(state, looked, b)) {
                outcome = INFLATE_BAD_CODE;
                break;
            }
            if (entryOp(looked.entry) == OP_LITERAL) {
                putLiteralAt<ROOT_LITERALS_PER_STEP>(looked, b, o);
                refillAt<1>(b);
                looked = lookUp(literalTable, b, literalBits);
                continue;
            }
        }
        if (UNZEL_UNLIKELY(entryOp(looked.entry) == OP_END_OF_BLOCK)) {
            consume(b, looked.bits);
            outcome = INFLATE_OK;
            break;
        }
        // A back-reference: one refill holds all of its bits.
        static_assert(MAX_MATCH_BITS <= REFILL_BITS);
        const uint32_t length = takeValue(looked, b);
        looked = lookUp(distanceTable, b, distanceBits);
        if (UNZEL_UNLIKELY(entryOp(looked.entry) > OP_LITERAL) && !followLinks(state, looked, b)) {
            outcome = INFLATE_BAD_CODE;
            break;
        }
        const uint32_t distance = takeValue(looked, b);
        refillAt<1>(b);
        looked = lookUp(literalTable, b, literalBits);
        // Within the window and the destination, and with room for the
        // stores: by words. Else exactly, which also records a distance
        // beyond the window.
        static_assert(MAX_MATCH_LENGTH + COPY_OVERRUN < UINT32_MAX);
        if (UNZEL_LIKELY(length + COPY_OVERRUN <= static_cast<size_t>(out.end - o) &&
                         distance <= static_cast<size_t>(o - start) && distance <= WINDOW_SIZE)) {
            copyBack(o, length, distance);
            o += length;
            continue;
        }
        OutputCursor cursor{o, out.end};
        const bool written = copyExactly(state, cursor, length, distance);
        if (UNZEL_UNLIKELY(!written || state->sink->flushes != flushes)) {
            // The sink can take no more, or the copy crossed into the
            // window or the next chunk: the pointers held here are stale.
            outcome = written ? FAST_NEAR_END : sinkOutcome(state->sink);
            out = cursor;
            break;
        }
        o = cursor.cur;
    }

    handBack(c, b);
    if (state->sink->flushes == flushes) out.cur = o;
    return outcome;
}

// The same loop built for processors with BMI2, whose shifts by a variable
// count and bit extraction take fewer instructions; chosen at run time.
#if defined(__GNUC__) && defined(__x86_64__)
#define UNZEL_BMI2_LOOP 1
__attribute__((target("bmi2"))) int32_t decodeFastBmi2(
    InflateState* state, BitCursor& c, OutputCursor& out, const HuffEntry* literalTable,
    const HuffEntry* distanceTable, uint32_t literalBits, uint32_t distanceBits) {
    return decodeFastLoop(state, c, out, literalTable, distanceTable, literalBits, distanceBits);
}
#endif

}  // namespace

FastLoopChoice fastLoopChoice = FAST_LOOP_AUTO;

int32_t decodeFast(InflateState* state, BitCursor& c, OutputCursor& out,
                   const HuffEntry* literalTable, const HuffEntry* distanceTable,
                   uint32_t literalBits, uint32_t distanceBits) {
#ifdef UNZEL_BMI2_LOOP
    static const bool bmi2 = __builtin_cpu_supports("bmi2");
    if (bmi2 && fastLoopChoice == FAST_LOOP_AUTO) {
        return decodeFastBmi2(state, c, out, literalTable, distanceTable, literalBits,
                              distanceBits);
    }
#endif
    return decodeFastLoop(state, c, out, literalTable, distanceTable, literalBits, distanceBits);
}
