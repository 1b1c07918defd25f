// The code-decoding loop shared by both Huffman block types, and fixed
// blocks with their table cache.
#include <bit>
#include <cstddef>
#include <cstring>

#include "inflate/state.h"

namespace {

static_assert(std::endian::native == std::endian::little,
              "the look-ahead word is read as little-endian bytes");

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

inline void copy8(uint8_t* to, const uint8_t* from) {
    uint64_t chunk;
    std::memcpy(&chunk, from, 8);
    std::memcpy(to, &chunk, 8);
}

inline void copy4(uint8_t* to, const uint8_t* from) {
    uint32_t chunk;
    std::memcpy(&chunk, from, 4);
    std::memcpy(to, &chunk, 4);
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
inline void copyRun(uint8_t* window, uint32_t w, uint32_t s, uint32_t run) {
    uint8_t* to = window + w;
    const uint8_t* from = window + s;
    if (w - s >= run) {
        // The run does not read what it writes: one block move.
        if (s < w || s >= w + run) {
            // Source and destination apart: chunks may overlap each other.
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
            } else {
                for (uint32_t i = 0; i < run; ++i) to[i] = from[i];
            }
        } else {
            copyForward(to, from, run);  // source ahead, overlapping
        }
    } else if (w - s >= 8) {
        copyForward(to, from, run);  // repeats a pattern of 8 bytes or more
    } else {
        for (uint32_t i = 0; i < run; ++i) to[i] = from[i];  // reads its own bytes
    }
}

// Copies length bytes from distance back, front to back, in runs that stop
// at the window end on either side. A run that reads bytes it writes itself
// goes byte by byte.
inline bool copyMatch(InflateState* state, uint8_t* window, uint32_t& w, uint32_t length,
                      uint32_t distance) {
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
            if (state->sink->full != 0) return false;
        }
    }
    return true;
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
// stream through a 64-bit look-ahead word straight from the source's bytes,
// and keeps the bit count of the byte-wise bit input alongside (count), so
// that on leaving it hands back exactly the bit buffer, bit count and read
// position that fetching whole bytes only when short of bits gives. The
// look-ahead never passes the source's end, so refill is never called here.
inline int32_t decodeInMemory(InflateState* state, BitCursor& c, uint32_t& windowPos,
                              const HuffEntry* literalTable, const HuffEntry* distanceTable,
                              uint32_t literalBits, uint32_t distanceBits) {
    const uint8_t* next = c.cur;  // first byte not yet in the look-ahead
    const uint8_t* const end = c.end;
    uint64_t look = c.buffer;     // the stream from the current bit on
    uint32_t held = c.count;      // valid bits in look
    uint32_t count = c.count;     // bits the byte-wise input would hold
    uint32_t w = windowPos;
    uint8_t* const window = state->window;
    const uint32_t literalMask = BIT_MASK[literalBits];
    const uint32_t distanceMask = BIT_MASK[distanceBits];
    int32_t outcome;

    // The byte-wise fetch rule for n bits, applied to the count only.
    auto need = [&count](uint32_t n) {
        uint32_t fetched = n + ((count - n) & 7);  // whole bytes up to n bits or more
        count = count > fetched ? count : fetched;
    };
    auto drop = [&](uint32_t n) {
        look >>= n;
        held -= n;
        count -= n;
    };
    // Tops the look-ahead up to 56 bits or more. Bits above held are
    // already the stream's, so or-ing the same bytes again keeps them.
    auto refill = [&]() {
        uint64_t word;
        std::memcpy(&word, next, 8);
        look |= word << held;
        uint32_t bytes = (63 - held) >> 3;
        next += bytes;
        held += bytes << 3;
    };
    auto resolve = [&](HuffEntry& entry) {
        while (entry.op > OP_LITERAL) {
            if (entry.op == OP_INVALID) return false;
            drop(entry.bits);
            uint32_t n = entry.op - 16u;
            need(n);
            entry = *linkedEntry(state, entry.value + (static_cast<uint32_t>(look) & BIT_MASK[n]));
        }
        return true;
    };

    for (;;) {
        // A literal/length code and its extra bits take at most 20 bits, and
        // the byte-wise input may hold up to 7 bits more than asked for.
        if (held < 32) {
            if (end - next < LOOK_AHEAD_BYTES) {
                outcome = CODES_NEAR_END;
                break;
            }
            refill();
        }
        need(literalBits);
        HuffEntry entry = literalTable[look & literalMask];
        if (!resolve(entry)) {
            outcome = CODES_FAILED;
            break;
        }
        drop(entry.bits);
        uint32_t op = entry.op;
        if (op == OP_LITERAL) {
            window[w++] = static_cast<uint8_t>(entry.value);
            if (w == WINDOW_SIZE) {
                flushWindow(state, WINDOW_SIZE);
                w = 0;
                if (state->sink->full != 0) {
                    outcome = CODES_FAILED;
                    break;
                }
            }
            continue;
        }
        if (op == OP_END_OF_BLOCK) {
            outcome = CODES_END_OF_BLOCK;
            break;
        }
        need(op);
        uint32_t length = entry.value + (static_cast<uint32_t>(look) & BIT_MASK[op]);
        drop(op);

        // A distance code and its extra bits take at most 28 bits.
        if (held < 36 && end - next < LOOK_AHEAD_BYTES) {
            // Finish this copy with the byte-wise input.
            c.buffer = static_cast<uint32_t>(look & ((uint64_t{1} << count) - 1));
            c.count = count;
            c.cur = next - ((held - count) >> 3);
            needBits(c, distanceBits);
            entry = distanceTable[c.buffer & distanceMask];
            if (!resolveEntry(state, entry, c)) {
                windowPos = w;
                return CODES_FAILED;
            }
            dropBits(c, entry.bits);
            op = entry.op;
            needBits(c, op);
            uint32_t distance = entry.value + (c.buffer & BIT_MASK[op]);
            dropBits(c, op);
            bool ok = copyMatch(state, window, w, length, distance);
            windowPos = w;
            return ok ? CODES_NEAR_END : CODES_FAILED;
        }
        if (held < 36) refill();
        need(distanceBits);
        entry = distanceTable[look & distanceMask];
        if (!resolve(entry)) {
            outcome = CODES_FAILED;
            break;
        }
        drop(entry.bits);
        op = entry.op;
        need(op);
        uint32_t distance = entry.value + (static_cast<uint32_t>(look) & BIT_MASK[op]);
        drop(op);

        uint32_t from = (w - distance) & (WINDOW_SIZE - 1);
        if (w + length < WINDOW_SIZE && from + length <= WINDOW_SIZE) {
            copyRun(window, w, from, length);  // a single run, no flush
            w += length;
        } else if (!copyMatch(state, window, w, length, distance)) {
            outcome = CODES_FAILED;
            break;
        }
    }
    c.buffer = static_cast<uint32_t>(look & ((uint64_t{1} << count) - 1));
    c.count = count;
    c.cur = next - ((held - count) >> 3);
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

        if (!copyMatch(state, window, w, length, distance)) break;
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
