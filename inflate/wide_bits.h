// The 64-bit bit buffer of the loops that run while the input is far from
// its end (the code loop and the code-length reader): one 8-byte load tops
// it up before a run of codes, and whole bytes read ahead go back to the
// input when the loop hands over to the byte-wise reading.
#pragma once

#include <cstdint>
#include <cstring>

#include "inflate/bits.h"

#if defined(__GNUC__)
#define UNZEL_INLINE inline __attribute__((always_inline))
#else
#define UNZEL_INLINE inline
#endif

// A refill reads the WORD_BYTES bytes at the read position and adds the
// whole bytes of them that fit below bit 63: from any count held before,
// at least REFILL_BITS are held after it, and the read position advances
// by at most MAX_REFILL_ADVANCE.
constexpr uint32_t WORD_BYTES = 8;
constexpr uint32_t REFILL_BITS = 63 - 7;
static_assert(REFILL_BITS == 56 && REFILL_BITS % 8 == 0, "held |= REFILL_BITS sets the count");
constexpr uint32_t MAX_REFILL_ADVANCE = 63 >> 3;

// The stream from the current bit on, with held valid bits; bits above
// held are zero or the stream's own next bits.
struct WideBits {
    uint64_t word;
    uint32_t held;
    const uint8_t* in;  // first byte not yet in word
};

UNZEL_INLINE WideBits wideBitsOf(const BitCursor& c) { return WideBits{c.buffer, c.count, c.cur}; }

UNZEL_INLINE uint64_t loadWord(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Tops the buffer up to REFILL_BITS or more; needs WORD_BYTES readable at
// b.in. The bytes or-ed in above held are the ones already there, so doing
// it again changes nothing.
UNZEL_INLINE void refill(WideBits& b) {
    b.word |= loadWord(b.in) << b.held;
    // (63 - held) >> 3 for the held count below 64, as a shift of the count
    // itself: the count is kept as it goes, not worked out again from the
    // bits of every code since the last refill.
    b.in += MAX_REFILL_ADVANCE - (b.held >> 3);
    b.held |= REFILL_BITS;
}

// Puts the cursor at the bit behind the last one consumed: whole bytes held
// go back to the input as far as the loop read them itself (bytes that c
// held when the loop began may have come from the source's refill and stay
// held).
UNZEL_INLINE void handBack(BitCursor& c, const WideBits& b) {
    uint32_t givenBack = b.held >> 3;
    const uint32_t read = static_cast<uint32_t>(b.in - c.cur);
    if (givenBack > read) givenBack = read;
    c.cur = b.in - givenBack;
    c.count = b.held - 8 * givenBack;
    c.buffer = static_cast<uint32_t>(b.word & ((uint64_t{1} << c.count) - 1));
}
