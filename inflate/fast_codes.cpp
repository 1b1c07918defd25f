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
//     FAST_NEAR_ROOM bytes of room at out.cur;
//   - c holds at most 32 bits, those above c.count being zero;
//   - the tables are roots made by buildHuffTable with their root bits,
//     the literal/length one of at most MAX_ROOT_LITERAL_BITS; the
//     distance table is read only after a length code.
//
// A step starts with at least REFILL_BITS held in a 64-bit bit buffer and
// the next code looked up. It takes up to ROOT_LITERALS_PER_STEP literals
// from root entries, each looking the next code up, a literal behind a link
// being the last of them, and refills if it took any or followed a link (a
// step that took none still holds the bits it started with). A step that
// took ROOT_LITERALS_PER_STEP of them ends there, whatever code follows:
// the next step starts with it. Then, unless its literals ended it, it
// takes a back-reference (a length code with its
// distance, which the bits held cover) or the end of the block; after a
// back-reference it looks the next code up and refills, the lookup first
// when the distance lies within the window. Each of these spends from the
// step's budgets below, and each place that spends asserts that the budget
// holds it: bytes written without a test of the room, FAST_INPUT_MARGIN
// bytes read from the step's start, REFILL_BITS bits between refills. A
// step runs only while its budgets lie ahead: FAST_INPUT_MARGIN bytes at
// the read position, and at the write position the room of one of two
// kinds of step:
//   - a near step (NEAR_OUTPUT_MARGIN) writes its literals blind and tests
//     the room of a back-reference and that it lies within the destination;
//   - a far step (FAR_OUTPUT_MARGIN, and at least FAR_OUTPUT_BEHIND bytes
//     of the destination behind it) writes its back-reference blind too:
//     the room covers the longest one with its overrun, and every distance
//     within the window lies within the destination.
// A back-reference within the window goes by 8-byte stores, which write up
// to COPY_OVERRUN_AFTER bytes past its end (a near step's only with that
// room); one farther than the window, or a near one without the room or
// reaching in front of the destination, goes through putCopy, exactly. Near
// steps run until far ones may, and again once the room is below
// FAR_OUTPUT_MARGIN.
//
// On return
//   - c is at the bit right after the last code decoded: whole bytes that
//     the loop read ahead are given back to the input (c.cur moves back
//     over them), so c.count is below 8 unless c held whole bytes on entry
//     that the loop did not consume, and at most what it was on entry;
//   - out.cur is right after the last byte decoded, never past out.end;
//     bytes behind it may have been written, within the room;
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
// A distance within the window has at most 8 extra bits (codes up to 19;
// code 20 starts beyond 1,024). Such a back-reference leaves bits enough to
// look the next code up before the refill, which then waits for no lookup.
constexpr uint32_t MAX_WINDOW_DISTANCE_EXTRA = 8;
static_assert(DISTANCE_BASE[19] + BIT_MASK[DISTANCE_EXTRA[19]] == WINDOW_SIZE &&
              DISTANCE_EXTRA[19] == MAX_WINDOW_DISTANCE_EXTRA && DISTANCE_BASE[20] > WINDOW_SIZE);
constexpr uint32_t WINDOW_MATCH_BITS =
    MAX_CODE_LENGTH + MAX_LENGTH_EXTRA + MAX_CODE_LENGTH + MAX_WINDOW_DISTANCE_EXTRA;
static_assert(WINDOW_MATCH_BITS + MAX_ROOT_LITERAL_BITS <= REFILL_BITS);

// Input. A refill reads the 8 bytes at the read position and advances it
// by at most 7, by fewer the more bits it still holds. A step refills once
// or twice: after its literals (the last refill of a step that ends with a
// literal behind a link), and after a back-reference. Before a first refill
// that another follows, a step has consumed at most its root literals, or
// fewer and the root level of a link, so that refill advances at most
// FIRST_REFILL_ADVANCE; the step reads fewer than FAST_INPUT_MARGIN bytes
// from its start.
constexpr uint32_t REFILLS_PER_STEP = 2;
constexpr uint32_t BEFORE_FIRST_REFILL_BITS = ROOT_LITERALS_PER_STEP * MAX_ROOT_LITERAL_BITS;
constexpr uint32_t FIRST_REFILL_ADVANCE =
    MAX_REFILL_ADVANCE - (REFILL_BITS - BEFORE_FIRST_REFILL_BITS) / 8;
constexpr uint32_t FAST_INPUT_MARGIN = FIRST_REFILL_ADVANCE + WORD_BYTES;
static_assert(FIRST_REFILL_ADVANCE == 6 && FAST_INPUT_MARGIN == 14);
// At the hand-back up to 7 whole bytes go back to the input. Entering only
// with this many more keeps a loop that left for want of input from being
// entered again at once; the refill before the first step reads a word.
constexpr uint32_t MAX_BYTES_GIVEN_BACK = 7;
static_assert(FAST_ENTRY_INPUT == FAST_INPUT_MARGIN + MAX_BYTES_GIVEN_BACK + 1 &&
              FAST_ENTRY_INPUT >= WORD_BYTES);

// Output. A copy by 8-byte stores writes whole words: one from 8 or more
// bytes back starts with N of them whatever its length, then one per 8
// bytes; one from fewer bytes back one word per run of whole periods
// (PERIOD_STRIDE), each store reading nothing that it writes.
constexpr uint8_t PERIOD_STRIDE[8] = {0, 8, 8, 6, 8, 5, 6, 7};

// Where the last store of a copy of length bytes ends, counted from the
// copy's start, by N words first or by periods of back bytes.
constexpr uint32_t wordCopyEnd(uint32_t n, uint32_t length) {
    uint32_t end = n * WORD_BYTES;
    while (end < length) end += WORD_BYTES;
    return end;
}
constexpr uint32_t periodCopyEnd(uint32_t back, uint32_t length) {
    uint32_t end = 0;
    for (uint32_t done = 0; done < length; done += PERIOD_STRIDE[back]) end = done + WORD_BYTES;
    return end;
}

// A copy that starts with N words writes at most COPY_OVERRUN_AFTER<N>
// bytes past its end and COPY_EXTENT_AFTER<N> bytes from its start, over
// every length and every period.
template <uint32_t N>
constexpr uint32_t copyReach(bool fromStart) {
    uint32_t most = 0;
    for (uint32_t length = MIN_MATCH_LENGTH; length <= MAX_MATCH_LENGTH; ++length) {
        uint32_t end = wordCopyEnd(N, length);
        for (uint32_t back = 1; back < WORD_BYTES; ++back) {
            const uint32_t periods = periodCopyEnd(back, length);
            if (periods > end) end = periods;
        }
        const uint32_t reach = fromStart ? end : end - length;
        if (reach > most) most = reach;
    }
    return most;
}
template <uint32_t N>
constexpr uint32_t COPY_OVERRUN_AFTER = copyReach<N>(false);
template <uint32_t N>
constexpr uint32_t COPY_EXTENT_AFTER = copyReach<N>(true);
// A near step starts a copy with two words, and tests that room; a far
// step with five, which take most copies whole without a branch on the
// length.
constexpr uint32_t NEAR_COPY_WORDS = 2;
constexpr uint32_t FAR_COPY_WORDS = 5;
constexpr uint32_t COPY_OVERRUN = COPY_OVERRUN_AFTER<NEAR_COPY_WORDS>;
static_assert(COPY_OVERRUN == 13 && COPY_EXTENT_AFTER<FAR_COPY_WORDS> == 264);
// A near step writes its literals (a literal behind a link the last of
// them) without testing the room; a back-reference tests its own.
constexpr uint32_t NEAR_OUTPUT_MARGIN = ROOT_LITERALS_PER_STEP;
// A far step writes its literals, then the longest back-reference with its
// overrun, without a test.
constexpr uint32_t FAR_OUTPUT_MARGIN = ROOT_LITERALS_PER_STEP + COPY_EXTENT_AFTER<FAR_COPY_WORDS>;
static_assert(FAR_OUTPUT_MARGIN == FAST_FAR_ROOM && NEAR_OUTPUT_MARGIN == FAST_NEAR_ROOM &&
              FAR_OUTPUT_MARGIN >= NEAR_OUTPUT_MARGIN);
// ... and reads a back-reference within the window without a test: this
// many bytes of the destination lie behind it.
constexpr uint32_t FAR_OUTPUT_BEHIND = WINDOW_SIZE;
static_assert(FAR_OUTPUT_BEHIND == FAST_FAR_BEHIND);

// What the step runner gives besides an outcome: a back-reference went
// into the window or the next chunk (putCopy flushed), so the pointers into
// the destination are stale; the caller goes on one code at a time.
constexpr int32_t FAST_LEFT_DESTINATION = -2;
static_assert(FAST_LEFT_DESTINATION != FAST_NEAR_END && FAST_LEFT_DESTINATION < INFLATE_OK);

UNZEL_INLINE void consume(WideBits& b, uint32_t n) {
    b.word >>= n;
    b.held -= n;
}

// The low n bits of the buffer, n below 32: for an index, which the next
// load waits for, a mask made of n (one instruction with BMI2).
UNZEL_INLINE uint32_t lowBits(const WideBits& b, uint32_t n) {
    return static_cast<uint32_t>(b.word) & ((1u << n) - 1);
}

// The same for the extra bits of a length or distance (at most 16), whose
// value no load waits for, the mask from BIT_MASK, a load beside the
// operations that wait.
UNZEL_INLINE uint32_t extraBits(const WideBits& b, uint32_t n) {
    return static_cast<uint32_t>(b.word) & BIT_MASK[n];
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

// The room a step of either kind writes in without a test.
template <bool FAR>
constexpr uint32_t STEP_OUTPUT_MARGIN = FAR ? FAR_OUTPUT_MARGIN : NEAR_OUTPUT_MARGIN;

// The Nth byte that a step writes without testing the room (for a run of
// bytes, the last of them).
template <uint32_t N, bool FAR>
UNZEL_INLINE void putLiteralAt(const Looked& looked, WideBits& b, uint8_t*& out) {
    static_assert(N < STEP_OUTPUT_MARGIN<FAR>, "a step writes more than its output margin");
    putLiteral(looked, b, out);
}

// The Nth refill of a step, with CONSUMED bits taken since the step's start
// for a first refill (or, for its last, a refill that no other follows).
template <uint32_t N, uint32_t CONSUMED = 0>
UNZEL_INLINE void refillAt(WideBits& b) {
    static_assert(N < REFILLS_PER_STEP, "a step reads more than FAST_INPUT_MARGIN bytes");
    static_assert(N != 0 || CONSUMED <= BEFORE_FIRST_REFILL_BITS,
                  "a first refill advances more than FIRST_REFILL_ADVANCE");
    static_assert(N * FIRST_REFILL_ADVANCE + WORD_BYTES <= FAST_INPUT_MARGIN);
    refill(b);
}

// The refill of a step that ends with it.
UNZEL_INLINE void lastRefill(WideBits& b) {
    static_assert(WORD_BYTES <= FAST_INPUT_MARGIN);
    refill(b);
}

// Drops a length or distance code's bits and its op extra bits, and gives
// its base plus the extra bits.
UNZEL_INLINE uint32_t takeValue(const Looked& looked, WideBits& b) {
    // Two shifts: the first waits for the code's bits only, as a literal's
    // does, and the extra bits for the op beside it.
    consume(b, looked.bits);
    const uint32_t op = entryOp(looked.entry);
    const uint32_t extra = extraBits(b, op);
    consume(b, op);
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
// before (PERIOD_STRIDE), write it without reading anything they write.

// Copies length bytes (3 to 258) from back bytes behind to (1 to 1,024, all
// within the destination), as a front-to-back byte copy gives them, the
// first N words whatever the length; writes up to COPY_OVERRUN_AFTER<N>
// bytes past to + length, and COPY_EXTENT_AFTER<N> from to at most. With
// back of 8 or more, every 8-byte store reads bytes at least 8 behind it,
// final already.
template <uint32_t N>
UNZEL_INLINE void copyBack(uint8_t* to, uint32_t length, uint32_t back) {
    static_assert(N * WORD_BYTES >= MIN_MATCH_LENGTH);
    const uint8_t* from = to - back;
    if (UNZEL_LIKELY(back >= 8)) {
        for (uint32_t w = 0; w < N; ++w) copy8(to + w * WORD_BYTES, from + w * WORD_BYTES);
        for (uint32_t done = N * WORD_BYTES; done < length; done += WORD_BYTES)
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
    const uint32_t stride = PERIOD_STRIDE[back];
    for (uint32_t done = 0; done < length; done += stride) storeWord(to + done, pattern);
}

// A copy that reaches in front of the destination, into the window or
// beyond it, or that lies too close to the destination's end for 8-byte
// stores: exact, from at, where a cursor up to end stands; *after receives
// the cursor where the copy leaves it. Everything it takes comes by value,
// so that the steps keep nothing in memory for it.
UNZEL_COLD bool copyExactly(InflateState* state, uint8_t* at, uint8_t* end, uint32_t length,
                            uint32_t distance, OutputCursor* after) {
    *after = OutputCursor{at, end};
    return putCopy(state, *after, length, distance);
}

// What the steps work on, in locals of the loop.
struct FastRun {
    WideBits b;
    uint8_t* o;       // the write position
    Looked looked;    // the next code, looked up
};

// What the steps read and never change.
struct FastTables {
    const HuffEntry* literal;
    const HuffEntry* distance;
    uint32_t literalBits;
    uint32_t distanceBits;
};

// A copy through putCopy, from the write position. FAST_NEAR_END to go on;
// when the sink can take no more, or the copy crossed into the window or the
// next chunk, the pointers held here are stale and out is where the copy
// left it.
UNZEL_INLINE int32_t copyExactlyFrom(InflateState* state, FastRun& r, OutputCursor& out,
                                     uint32_t length, uint32_t distance) {
    OutputCursor cursor;
    const uint32_t flushes = state->sink->flushes;
    const bool written = copyExactly(state, r.o, out.end, length, distance, &cursor);
    if (UNZEL_UNLIKELY(!written || state->sink->flushes != flushes)) {
        out = cursor;
        return written ? FAST_LEFT_DESTINATION : sinkOutcome(state->sink);
    }
    r.o = cursor.cur;
    return FAST_NEAR_END;
}

// A back-reference whose length code is looked up: its distance, the next
// code's lookup and the refill, and the copy. FAST_NEAR_END to go on.
template <bool FAR>
UNZEL_INLINE int32_t takeCopy(InflateState* state, FastRun& r, const FastTables& t,
                              OutputCursor& out, const uint8_t* start) {
    // The bits held cover the whole back-reference.
    static_assert(MAX_MATCH_BITS <= REFILL_BITS);
    const uint32_t length = takeValue(r.looked, r.b);
    r.looked = lookUp(t.distance, r.b, t.distanceBits);
    // One test passes over the usual case, a distance within the window at
    // the root: a link or an invalid pattern has an op above any extra bits.
    static_assert(MAX_WINDOW_DISTANCE_EXTRA < OP_LITERAL);
    if (UNZEL_UNLIKELY(entryOp(r.looked.entry) > MAX_WINDOW_DISTANCE_EXTRA)) {
        if (entryOp(r.looked.entry) > OP_LITERAL && !followLinks(state, r.looked, r.b))
            return INFLATE_BAD_CODE;
        if (entryOp(r.looked.entry) > MAX_WINDOW_DISTANCE_EXTRA) {
            // Farther than the window: exactly, which records it.
            const uint32_t distance = takeValue(r.looked, r.b);
            refillAt<1>(r.b);
            r.looked = lookUp(t.literal, r.b, t.literalBits);
            return copyExactlyFrom(state, r, out, length, distance);
        }
    }
    // Within the window: the next code is looked up first.
    static_assert(WINDOW_MATCH_BITS + MAX_ROOT_LITERAL_BITS <= REFILL_BITS);
    const uint32_t distance = takeValue(r.looked, r.b);
    r.looked = lookUp(t.literal, r.b, t.literalBits);
    refillAt<1>(r.b);
    // By words where a near step has room for the stores and the distance
    // lies within the destination, and always in a far step.
    static_assert(MAX_MATCH_LENGTH + COPY_OVERRUN < UINT32_MAX);
    if constexpr (FAR) {
        static_assert(ROOT_LITERALS_PER_STEP + COPY_EXTENT_AFTER<FAR_COPY_WORDS> <= FAR_OUTPUT_MARGIN,
                      "a far step writes more than FAR_OUTPUT_MARGIN bytes");
        static_assert(WINDOW_SIZE <= FAR_OUTPUT_BEHIND);
        copyBack<FAR_COPY_WORDS>(r.o, length, distance);
        r.o += length;
        return FAST_NEAR_END;
    } else {
        if (UNZEL_LIKELY(length + COPY_OVERRUN <= static_cast<size_t>(out.end - r.o) &&
                         distance <= static_cast<size_t>(r.o - start))) {
            static_assert(COPY_OVERRUN_AFTER<NEAR_COPY_WORDS> <= COPY_OVERRUN);
            copyBack<NEAR_COPY_WORDS>(r.o, length, distance);
            r.o += length;
            return FAST_NEAR_END;
        }
        return copyExactlyFrom(state, r, out, length, distance);
    }
}

// How a step's literals ended: RUN_ON when the step is over (refilled, the
// next code looked up), RUN_STOPPED at a length code or the end of the
// block, looked up and reached through its links, with the bits of a
// back-reference held; RUN_BAD at an invalid pattern.
enum RunEnd : int32_t { RUN_ON, RUN_STOPPED, RUN_BAD };

// The literals of a step from its Kth byte on: root literals, each looking
// the next code up, until ROOT_LITERALS_PER_STEP of them or a code that is
// none. A literal behind a link is the run's last, and the last of
// ROOT_LITERALS_PER_STEP ends the step before the code it looked up is
// tested, so that a run that goes on is tested once for it, at the next
// step's start. A step that takes no literal holds the bits it started with
// and refills nothing.
template <uint32_t K, bool FAR>
UNZEL_INLINE RunEnd literalsFrom(InflateState* state, FastRun& r, const FastTables& t) {
    if constexpr (K == ROOT_LITERALS_PER_STEP) {
        // Refilling adds bits above the ones looked up only; the refill
        // leaves the REFILL_BITS that a step starts with.
        static_assert(ROOT_RUN_BITS <= REFILL_BITS);
        lastRefill(r.b);
        return RUN_ON;
    } else {
        const uint32_t op = entryOp(r.looked.entry);
        if (op < OP_LITERAL) {
            // A length code or the end of the block.
            if constexpr (K != 0) refillAt<0, K * MAX_ROOT_LITERAL_BITS>(r.b);
            return RUN_STOPPED;
        }
        if (UNZEL_UNLIKELY(op > OP_LITERAL)) {
            // A link or an invalid pattern: K root literals and this code,
            // then the next code's lookup, before or after the refill as the
            // bits held allow.
            static_assert(K * MAX_ROOT_LITERAL_BITS + LINKED_CODE_BITS <= REFILL_BITS);
            Looked linked = r.looked;
            WideBits b = r.b;
            if (!followLinks(state, linked, b)) return RUN_BAD;
            if (entryOp(linked.entry) != OP_LITERAL) {
                // A length code or the end of the block behind the link: now
                // if the step starts with it, whose bits cover it. Else the
                // step ends in front of it, and the next one follows the
                // link again from its root entry.
                if constexpr (K == 0) {
                    r.looked = linked;
                    r.b = b;
                    return RUN_STOPPED;
                } else {
                    refillAt<0, K * MAX_ROOT_LITERAL_BITS>(r.b);
                    return RUN_ON;
                }
            }
            r.looked = linked;
            r.b = b;
            putLiteralAt<K, FAR>(r.looked, r.b, r.o);
            if constexpr (K * MAX_ROOT_LITERAL_BITS + LINKED_CODE_BITS + MAX_ROOT_LITERAL_BITS <=
                          REFILL_BITS) {
                r.looked = lookUp(t.literal, r.b, t.literalBits);
                lastRefill(r.b);
            } else {
                lastRefill(r.b);
                r.looked = lookUp(t.literal, r.b, t.literalBits);
            }
            return RUN_ON;
        }
        static_assert((K + 2) * MAX_ROOT_LITERAL_BITS <= ROOT_RUN_BITS);
        putLiteralAt<K, FAR>(r.looked, r.b, r.o);
        r.looked = lookUp(t.literal, r.b, t.literalBits);
        return literalsFrom<K + 1, FAR>(state, r, t);
    }
}

// Steps of one kind while the input and the write position are at or
// before their last places: FAST_NEAR_END once they are not, else how the
// block ended, or FAST_LEFT_DESTINATION.
template <bool FAR>
UNZEL_INLINE int32_t runSteps(InflateState* state, FastRun& r, const FastTables& t,
                              OutputCursor& out, const uint8_t* inLast, const uint8_t* oLast,
                              const uint8_t* start) {
    while (UNZEL_LIKELY(r.b.in <= inLast && r.o <= oLast)) {
        const RunEnd run = literalsFrom<0, FAR>(state, r, t);
        if (run == RUN_ON) continue;
        if (UNZEL_UNLIKELY(run == RUN_BAD)) return INFLATE_BAD_CODE;
        if (UNZEL_LIKELY(entryOp(r.looked.entry) != OP_END_OF_BLOCK)) {
            const int32_t taken = takeCopy<FAR>(state, r, t, out, start);
            if (UNZEL_UNLIKELY(taken != FAST_NEAR_END)) return taken;
            continue;
        }
        consume(r.b, r.looked.bits);
        return INFLATE_OK;
    }
    return FAST_NEAR_END;
}

UNZEL_INLINE int32_t decodeFastLoop(InflateState* state, BitCursor& c, OutputCursor& out,
                                    const HuffEntry* literalTable, const HuffEntry* distanceTable,
                                    uint32_t literalBits, uint32_t distanceBits) {
    const FastTables t{literalTable, distanceTable, literalBits, distanceBits};
    FastRun r{wideBitsOf(c), out.cur, {}};
    // The last read position and write positions at which a step may start.
    const uint8_t* const inLast = c.end - FAST_INPUT_MARGIN;
    const uint8_t* const nearLast = out.end - NEAR_OUTPUT_MARGIN;
    const uint8_t* const start = state->sink->start;
    const uint32_t flushes = state->sink->flushes;
    static_assert(FAST_NEAR_END != INFLATE_OK && FAST_NEAR_END != INFLATE_BAD_CODE);

    refill(r.b);
    r.looked = lookUp(t.literal, r.b, t.literalBits);
    int32_t outcome = FAST_NEAR_END;
    for (;;) {
        // Far steps from FAR_OUTPUT_BEHIND bytes past the destination's start
        // to FAR_OUTPUT_MARGIN bytes before its end; near steps up to the
        // first and from the last of them.
        const size_t behind = static_cast<size_t>(r.o - start);
        const size_t room = static_cast<size_t>(out.end - r.o);
        if (behind >= FAR_OUTPUT_BEHIND && room >= FAR_OUTPUT_MARGIN) {
            outcome = runSteps<true>(state, r, t, out, inLast, out.end - FAR_OUTPUT_MARGIN, start);
        } else {
            const bool farAhead = behind < FAR_OUTPUT_BEHIND &&
                                  room >= FAR_OUTPUT_BEHIND - behind + FAR_OUTPUT_MARGIN;
            const uint8_t* const last = farAhead ? start + FAR_OUTPUT_BEHIND - 1 : nearLast;
            outcome = runSteps<false>(state, r, t, out, inLast, last, start);
        }
        if (outcome != FAST_NEAR_END || r.b.in > inLast || r.o > nearLast) break;
    }

    handBack(c, r.b);
    // After a flush, out is where putCopy left it.
    if (state->sink->flushes == flushes) out.cur = r.o;
    return outcome == FAST_LEFT_DESTINATION ? FAST_NEAR_END : outcome;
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
