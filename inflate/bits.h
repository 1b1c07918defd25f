// Bit input: the byte source that feeds a stream, and the cursor through
// which the block decoders take bits from it, least significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inflate/state.h"

// Compressed bytes come from here; refill yields the next byte (0 to 255)
// whenever cur has reached end, and may move cur and end to a new piece of
// input (base then counts the bytes of the pieces before it, pieceStart is
// the new piece's first byte). A refill that makes bytes up past the end of
// the input (filler) counts them in fillerBytes: a stream whose decoding
// consumes any of their bits has run past its end and is damaged, and
// cutShort records that it did.
struct ByteSource {
    const uint8_t* cur;
    const uint8_t* end;
    int32_t (*refill)(ByteSource* source);
    uint32_t fillerBytes = 0;
    bool cutShort = false;
    const uint8_t* pieceStart = nullptr;
    uint64_t base = 0;
    void* context = nullptr;
    // Set when the final block ends: the input offset behind it.
    uint64_t endOffset = 0;
};

// The block decoders keep the bit buffer, its count and the source's read
// position in one of these locals and write them back at the end of the
// block.
struct BitCursor {
    uint32_t buffer;
    uint32_t count;
    const uint8_t* cur;
    const uint8_t* end;
    ByteSource* source;
};

inline BitCursor loadBits(InflateState* state) {
    ByteSource* source = state->source;
    return BitCursor{state->bitBuffer, state->bitCount, source->cur, source->end, source};
}

inline void storeBits(InflateState* state, const BitCursor& c) {
    state->bitBuffer = c.buffer;
    state->bitCount = c.count;
    c.source->cur = c.cur;
}

// The byte at cur, or what refill yields once cur has reached end. refill
// sees the source as it stands and may move cur and end.
inline uint32_t nextByte(BitCursor& c) {
    if (c.cur < c.end) return *c.cur++;
    ByteSource* source = c.source;
    source->cur = c.cur;
    uint32_t byte = static_cast<uint32_t>(source->refill(source));
    c.cur = source->cur;
    c.end = source->end;
    return byte;
}

// Makes the low n bits (n up to 16) of buffer the next n bits of the stream,
// fetching whole bytes, least significant bit first.
inline void needBits(BitCursor& c, uint32_t n) {
    while (c.count < n) {
        c.buffer |= nextByte(c) << c.count;
        c.count += 8;
    }
}

inline void dropBits(BitCursor& c, uint32_t n) {
    c.buffer >>= n;
    c.count -= n;
}

// True once the stream has consumed a bit of filler: the filler bytes are
// the last ones fetched, so some of them are used up as soon as fewer of
// their bits are still held than were fetched. Marks the source cut short
// then. Bytes decoded from such bits are made up, so no output step runs
// once this holds.
inline bool fillerConsumed(BitCursor& c) {
    if (c.source->fillerBytes == 0 || uint64_t{c.source->fillerBytes} * 8 <= c.count) return false;
    c.source->cutShort = true;
    return true;
}

// Passes over count bytes of the source without looking at them: at once
// where they lie before end, else one by one.
inline void skipBytes(ByteSource* source, uint32_t count) {
    if (source->cur < source->end && static_cast<size_t>(source->end - source->cur) >= count) {
        source->cur += count;
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (source->cur < source->end) {
            ++source->cur;
        } else {
            source->refill(source);
        }
    }
}
