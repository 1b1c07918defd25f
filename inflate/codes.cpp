// The code-decoding loop shared by both Huffman block types, and fixed
// blocks with their table cache.
#include <bit>
#include <cstddef>
#include <cstring>

#include "inflate/state.h"

namespace {

static_assert(std::endian::native == std::endian::little,
              "the look-ahead word and table entries are read as little-endian words");

#if defined(__GNUC__)
#define UNZEL_LIKELY(x) __builtin_expect(!!(x), 1)
#define UNZEL_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define UNZEL_INLINE inline __attribute__((always_inline))
#define UNZEL_LAMBDA_INLINE __attribute__((always_inline))
#define UNZEL_NOINLINE __attribute__((noinline, cold))
#else
#define UNZEL_LIKELY(x) (x)
#define UNZEL_UNLIKELY(x) (x)
#define UNZEL_INLINE inline
#define UNZEL_LAMBDA_INLINE
#define UNZEL_NOINLINE
#endif

// A table entry read as one word: op in bits 0 to 7, bits in 8 to 15 and
// value in 16 to 31.
UNZEL_INLINE uint32_t loadEntry(const HuffEntry* entry) {
    uint32_t word;
    std::memcpy(&word, entry, sizeof word);
    return word;
}
UNZEL_INLINE uint32_t entryOp(uint32_t entry) { return entry & 0xFF; }
UNZEL_INLINE uint32_t entryBits(uint32_t entry) { return (entry >> 8) & 0xFF; }
UNZEL_INLINE uint32_t entryValue(uint32_t entry) { return entry >> 16; }

// Follows link entries until a code entry; false for an invalid pattern.
inline bool resolveEntry(const InflateState* state, HuffEntry& entry, BitCursor& c) {
    while (entry.op > OP_LITERAL) {
        if (entry.op == OP_INVALID) return false;
        dropBits(c, entry.bits);
        uint32_t n = entry.op - 16u;
        needBits(c, n);
        entry = *linkedEntry(state, entry.value + (c.buffer & BIT_MASK[n]));
    }
    return true;
}

UNZEL_INLINE void copy8(uint8_t* to, const uint8_t* from) {
    uint64_t chunk;
    std::memcpy(&chunk, from, 8);
    std::memcpy(to, &chunk, 8);
}

UNZEL_INLINE void copy4(uint8_t* to, const uint8_t* from) {
    uint32_t chunk;
    std::memcpy(&chunk, from, 4);
    std::memcpy(to, &chunk, 4);
}

UNZEL_INLINE void copy2(uint8_t* to, const uint8_t* from) {
    uint16_t chunk;
    std::memcpy(&chunk, from, 2);
    std::memcpy(to, &chunk, 2);
}

// Copies run bytes (1 or more) in chunks that may overlap one another: a
// last chunk ends exactly at the run's end, so nothing past to + run is
// written. Gives the bytes of a front-to-back byte copy whenever every byte
// a chunk reads is final before that chunk is written: the source lies at
// least min(run, 8) bytes behind the destination, or wholly ahead of it.
UNZEL_INLINE void copyApart(uint8_t* to, const uint8_t* from, uint32_t run) {
    if (run >= 8) {
        uint32_t done = 0;
        while (done + 8 < run) {
            copy8(to + done, from + done);
            done += 8;
        }
        copy8(to + run - 8, from + run - 8);
    } else if (run >= 4) {
        copy4(to, from);
        copy4(to + run - 4, from + run - 4);
    } else if (run >= 2) {
        copy2(to, from);
        copy2(to + run - 2, from + run - 2);
    } else {
        *to = *from;
    }
}

// Front to back in 8-byte chunks, then byte by byte. Right whenever every
// byte that a chunk reads is final before the chunk is written: the source
// lies ahead of the destination, or at least 8 bytes behind it.
inline void copyForward(uint8_t* to, const uint8_t* from, uint32_t run) {
    while (run >= 8) {
        copy8(to, from);
        to += 8;
        from += 8;
        run -= 8;
    }
    while (run != 0) {
        *to++ = *from++;
        --run;
    }
}

// One run of a copy inside the window (neither side crosses its end),
// giving exactly the bytes of a front-to-back byte copy.
UNZEL_INLINE void copyRun(uint8_t* window, uint32_t w, uint32_t s, uint32_t run) {
    uint8_t* to = window + w;
    const uint8_t* from = window + s;
    if (s < w) {
        uint32_t gap = w - s;
        if (UNZEL_LIKELY(gap >= run || gap >= 8)) {
            copyApart(to, from, run);  // reads only final bytes
        } else {
            for (uint32_t i = 0; i < run; ++i) to[i] = from[i];  // reads its own bytes
        }
    } else if (s >= w + run) {
        copyApart(to, from, run);  // source wholly ahead
    } else if (s != w) {
        copyForward(to, from, run);  // source ahead, overlapping
    }
    // s == w: every byte is copied onto itself, which leaves it as it is.
}

// Copies length bytes from distance back, front to back, in runs that stop
// at the window end on either side. A run that reads bytes it writes itself
// goes byte by byte. Gives the new window position, or COPY_FAILED when a
// window flush finds the sink full.
constexpr uint32_t COPY_FAILED = 0xFFFFFFFF;

UNZEL_NOINLINE uint32_t copyMatch(InflateState* state, uint8_t* window, uint32_t w,
                                  uint32_t length, uint32_t distance) {
    uint32_t s = (w - distance) & (WINDOW_SIZE - 1);
    while (length != 0) {
        s &= WINDOW_SIZE - 1;
        uint32_t run = WINDOW_SIZE - (s > w ? s : w);
        if (run > length) run = length;
        length -= run;
        copyRun(window, w, s, run);
        w += run;
        s += run;
        if (w == WINDOW_SIZE) {
            flushWindow(state, WINDOW_SIZE);
            w = 0;
            if (state->sink->full != 0) return COPY_FAILED;
        }
    }
    return w;
}

// Hands a full window to the sink; false when the sink can take no more.
UNZEL_NOINLINE bool flushFullWindow(InflateState* state) {
    flushWindow(state, WINDOW_SIZE);
    return state->sink->full == 0;
}

}  // namespace

// Bytes that must lie directly readable behind the fetch position for the
// look-ahead loop below to take its next code.
constexpr ptrdiff_t LOOK_AHEAD_BYTES = 8;

// Outcome of one stretch of the look-ahead loop.
constexpr int32_t CODES_END_OF_BLOCK = 0;
constexpr int32_t CODES_FAILED = 1;
constexpr int32_t CODES_NEAR_END = 2;

// The code loop while the source holds its bytes in memory. It reads the
// stream through a 64-bit look-ahead word straight from the source's bytes.
// On leaving it hands back exactly the bit buffer, bit count and read
// position that fetching whole bytes only when short of bits gives: the
// byte-wise input has fetched every byte up to the furthest bit that any
// needBits so far has asked for. That furthest bit is kept as spare, the
// number of look-ahead bits beyond it (whole bytes of which the byte-wise
// input would not have fetched yet). needBits (n) at a point where held bits
// are in the look-ahead leaves at most held - n of them spare. The literal
// path asks for literalBits at each lookup; as lookups only move forward, it
// is enough to remember the last one (lookupHeld) and take it into account
// whenever spare is read or another request comes. The look-ahead never
// passes the source's end, so refill is never called here.
inline int32_t decodeInMemory(InflateState* state, BitCursor& c, uint32_t& windowPos,
                              const HuffEntry* literalTable, const HuffEntry* distanceTable,
                              uint32_t literalBits, uint32_t distanceBits) {
    const uint8_t* next = c.cur;  // first byte not yet in the look-ahead
    // The look-ahead is topped up only while 8 bytes lie readable at next.
    const uint8_t* const last = c.end - LOOK_AHEAD_BYTES;
    uint64_t look = c.buffer;  // the stream from the current bit on
    uint32_t held = c.count;   // valid bits in look
    uint64_t spare = 0;        // look-ahead bits beyond the furthest bit asked for
    uint64_t lookupHeld = uint64_t{held} + literalBits;  // held at the last literal lookup
    uint32_t w = windowPos;
    uint8_t* const window = state->window;
    const uint32_t literalMask = BIT_MASK[literalBits];
    const uint32_t distanceMask = BIT_MASK[distanceBits];
    int32_t outcome;

    auto need = [&](uint32_t n) UNZEL_LAMBDA_INLINE {
        uint64_t left = held - n;
        spare = left < spare ? left : spare;
    };
    auto needLookup = [&]() UNZEL_LAMBDA_INLINE {
        uint64_t left = lookupHeld - literalBits;
        spare = left < spare ? left : spare;
    };
    auto drop = [&](uint32_t n) UNZEL_LAMBDA_INLINE {
        look >>= n;
        held -= n;
    };
    // Tops the look-ahead up to 56 bits or more. Bits above held are
    // already the stream's, so or-ing the same bytes again keeps them.
    auto refill = [&]() UNZEL_LAMBDA_INLINE {
        uint64_t word;
        std::memcpy(&word, next, 8);
        look |= word << held;
        uint32_t bytes = (63 - held) >> 3;
        next += bytes;
        held += bytes << 3;
        spare += bytes << 3;
        lookupHeld += bytes << 3;
    };
    // Stores a literal; false when the window flush finds the sink full.
    auto putLiteral = [&](uint32_t entry) UNZEL_LAMBDA_INLINE {
        drop(entryBits(entry));
        window[w++] = static_cast<uint8_t>(entryValue(entry));
        if (UNZEL_UNLIKELY(w == WINDOW_SIZE)) {
            w = 0;
            return flushFullWindow(state);
        }
        return true;
    };
    // Follows links from entry; the bits of each level are dropped as it is
    // left. False for an invalid pattern.
    auto resolve = [&](uint32_t& entry) UNZEL_LAMBDA_INLINE {
        while (entryOp(entry) > OP_LITERAL) {
            if (entryOp(entry) == OP_INVALID) return false;
            drop(entryBits(entry));
            uint32_t n = entryOp(entry) - 16u;
            need(n);
            entry = loadEntry(linkedEntry(
                state, entryValue(entry) + (static_cast<uint32_t>(look) & BIT_MASK[n])));
        }
        return true;
    };

    for (;;) {
        // A literal/length code and its extra bits take at most 20 bits, and
        // the byte-wise input may hold up to 7 bits more than asked for.
        if (held < 32) {
            if (UNZEL_UNLIKELY(next > last)) {
                outcome = CODES_NEAR_END;
                break;
            }
            refill();
        }
        lookupHeld = held;
        uint32_t entry = loadEntry(&literalTable[look & literalMask]);
        if (UNZEL_LIKELY(entryOp(entry) == OP_LITERAL)) {
            if (!putLiteral(entry)) {
                outcome = CODES_FAILED;
                break;
            }
            // A root literal takes at most 15 bits, so 17 or more are left:
            // enough for the next lookup.
            lookupHeld = held;
            entry = loadEntry(&literalTable[look & literalMask]);
            if (UNZEL_LIKELY(entryOp(entry) == OP_LITERAL)) {
                if (!putLiteral(entry)) {
                    outcome = CODES_FAILED;
                    break;
                }
                continue;
            }
            // Topping up adds bits above the ones looked up only.
            if (held < 32) {
                if (UNZEL_UNLIKELY(next > last)) {
                    outcome = CODES_NEAR_END;
                    break;
                }
                refill();
            }
        }
        if (UNZEL_UNLIKELY(entryOp(entry) > OP_LITERAL)) {
            needLookup();
            if (!resolve(entry)) {
                outcome = CODES_FAILED;
                break;
            }
            if (entryOp(entry) == OP_LITERAL) {
                if (!putLiteral(entry)) {
                    outcome = CODES_FAILED;
                    break;
                }
                continue;
            }
        }
        drop(entryBits(entry));
        uint32_t op = entryOp(entry);
        if (UNZEL_UNLIKELY(op == OP_END_OF_BLOCK)) {
            outcome = CODES_END_OF_BLOCK;
            break;
        }
        needLookup();
        // The request for the length's extra bits lies within the one for
        // the distance code that follows them, so only the hand-over below
        // takes it into account.
        uint32_t length = entryValue(entry) + (static_cast<uint32_t>(look) & BIT_MASK[op]);
        drop(op);

        // A distance code and its extra bits take at most 28 bits.
        if (held < 36) {
            if (UNZEL_UNLIKELY(next > last)) {
                // Finish this copy with the byte-wise input.
                spare = held < spare ? held : spare;  // the length's extra bits
                c.count = held - static_cast<uint32_t>(spare & ~uint64_t{7});
                c.buffer = static_cast<uint32_t>(look & ((uint64_t{1} << c.count) - 1));
                c.cur = next - (spare >> 3);
                needBits(c, distanceBits);
                HuffEntry distanceEntry = distanceTable[c.buffer & distanceMask];
                if (!resolveEntry(state, distanceEntry, c)) {
                    windowPos = w;
                    return CODES_FAILED;
                }
                dropBits(c, distanceEntry.bits);
                op = distanceEntry.op;
                needBits(c, op);
                uint32_t distance = distanceEntry.value + (c.buffer & BIT_MASK[op]);
                dropBits(c, op);
                w = copyMatch(state, window, w, length, distance);
                windowPos = w;
                return w != COPY_FAILED ? CODES_NEAR_END : CODES_FAILED;
            }
            refill();
        }
        need(distanceBits);
        entry = loadEntry(&distanceTable[look & distanceMask]);
        if (UNZEL_UNLIKELY(entryOp(entry) > OP_LITERAL) && !resolve(entry)) {
            outcome = CODES_FAILED;
            break;
        }
        drop(entryBits(entry));
        op = entryOp(entry);
        need(op);
        uint32_t distance = entryValue(entry) + (static_cast<uint32_t>(look) & BIT_MASK[op]);
        drop(op);

        uint32_t from = (w - distance) & (WINDOW_SIZE - 1);
        if (UNZEL_LIKELY(w + length < WINDOW_SIZE && from + length <= WINDOW_SIZE)) {
            copyRun(window, w, from, length);  // a single run, no flush
            w += length;
        } else {
            w = copyMatch(state, window, w, length, distance);
            if (UNZEL_UNLIKELY(w == COPY_FAILED)) {
                outcome = CODES_FAILED;
                break;
            }
        }
    }
    needLookup();
    c.count = held - static_cast<uint32_t>(spare & ~uint64_t{7});
    c.buffer = static_cast<uint32_t>(look & ((uint64_t{1} << c.count) - 1));
    c.cur = next - (spare >> 3);
    windowPos = w;
    return outcome;
}

int32_t inflateCodes(InflateState* state, const HuffEntry* literalTable,
                     const HuffEntry* distanceTable, uint32_t literalBits, uint32_t distanceBits) {
    BitCursor c = loadBits(state);
    uint32_t w = state->windowPos;
    uint8_t* const window = state->window;
    const uint32_t literalMask = BIT_MASK[literalBits];
    const uint32_t distanceMask = BIT_MASK[distanceBits];

    for (;;) {
        if (c.end - c.cur >= LOOK_AHEAD_BYTES) {
            int32_t outcome = decodeInMemory(state, c, w, literalTable, distanceTable, literalBits,
                                             distanceBits);
            if (outcome == CODES_END_OF_BLOCK) {
                storeBits(state, c);
                state->windowPos = w;
                return 0;
            }
            if (outcome == CODES_FAILED) break;
            continue;
        }
        // Close to the end of the source's bytes: one code at a time with
        // the byte-wise input, which calls refill when it runs out.
        needBits(c, literalBits);
        HuffEntry entry = literalTable[c.buffer & literalMask];
        if (!resolveEntry(state, entry, c)) break;
        dropBits(c, entry.bits);
        uint32_t op = entry.op;
        if (op == OP_LITERAL) {
            window[w++] = static_cast<uint8_t>(entry.value);
            if (w == WINDOW_SIZE) {
                flushWindow(state, WINDOW_SIZE);
                w = 0;
                if (state->sink->full != 0) break;
            }
            continue;
        }
        if (op == OP_END_OF_BLOCK) {
            storeBits(state, c);
            state->windowPos = w;
            return 0;
        }
        needBits(c, op);
        uint32_t length = entry.value + (c.buffer & BIT_MASK[op]);
        dropBits(c, op);

        needBits(c, distanceBits);
        entry = distanceTable[c.buffer & distanceMask];
        if (!resolveEntry(state, entry, c)) break;
        dropBits(c, entry.bits);
        op = entry.op;
        needBits(c, op);
        uint32_t distance = entry.value + (c.buffer & BIT_MASK[op]);
        dropBits(c, op);

        w = copyMatch(state, window, w, length, distance);
        if (w == COPY_FAILED) break;
    }
    // Invalid code or a full sink: the block fails; only the read position
    // of the source moves on.
    c.source->cur = c.cur;
    return 1;
}

int32_t inflateFixed(InflateState* state) {
    if (state->fixedLiteralTable == nullptr) {
        uint32_t lengths[MAX_CODES];
        uint32_t v = 0;
        for (; v < 144; ++v) lengths[v] = 8;
        for (; v < 256; ++v) lengths[v] = 9;
        for (; v < 280; ++v) lengths[v] = 7;
        for (; v < 288; ++v) lengths[v] = 8;
        state->fixedLiteralBits = 7;
        int32_t result = buildHuffTable(state, lengths, 288, 257, LENGTH_BASE, LENGTH_EXTRA,
                                        &state->fixedLiteralTable, &state->fixedLiteralBits);
        if (result != 0) {
            state->fixedLiteralTable = nullptr;
            return result;
        }
        for (v = 0; v < 30; ++v) lengths[v] = 5;
        state->fixedDistanceBits = 5;
        result = buildHuffTable(state, lengths, 30, 0, DISTANCE_BASE, DISTANCE_EXTRA,
                                &state->fixedDistanceTable, &state->fixedDistanceBits);
        if (result > 1) {
            state->fixedLiteralTable = nullptr;
            return result;
        }
    }
    return inflateCodes(state, state->fixedLiteralTable, state->fixedDistanceTable,
                        state->fixedLiteralBits, state->fixedDistanceBits) != 0
               ? 1
               : 0;
}
