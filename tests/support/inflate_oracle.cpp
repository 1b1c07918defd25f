// The decoder as it stood before it wrote straight into the destination,
// kept as the oracle that the decoder's tests compare against: same state
// layout, same table builder, same window and staging flushes, with the
// byte-wise code loop only. Nothing here is part of the product.
//
// It is frozen: it changes only where the decoder's intended behaviour
// changes, never to follow the product. The one such change since: no
// byte is decoded from filler (a stream that has consumed any bit past its
// input ends there, damaged).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/support/oracle.h"

namespace oracle {

constexpr uint32_t PAYLOAD_PREFIX_SIZE = 36;

constexpr uint32_t STATE_SIZE = 8192;
constexpr uint32_t HEADER_SIZE = 120;
constexpr uint32_t WINDOW_SIZE = 1024;
constexpr uint32_t POOL_SIZE = STATE_SIZE - HEADER_SIZE - WINDOW_SIZE;
constexpr uint32_t POOL_SLOTS = POOL_SIZE / 4;
constexpr uint32_t ZLIB_HEADER_SIZE = 2;
constexpr uint32_t ZLIB_TRAILER_SIZE = 4;

constexpr uint32_t MAX_CODE_BITS = 16;
constexpr uint32_t MAX_CODES = 288;

// Table entry kinds (the `op` field).
constexpr uint8_t OP_END_OF_BLOCK = 15;
constexpr uint8_t OP_LITERAL = 16;
constexpr uint8_t OP_INVALID = 99;

static_assert(POOL_SIZE == 7048);
static_assert(POOL_SLOTS == 1762);

// Compressed bytes come from here; refill yields the next byte (0 to 255)
// whenever cur has reached end. A refill that makes bytes up past the end of
// the input (filler) counts them in fillerBytes: a stream whose decoding
// consumes any of their bits has run past its end and is damaged.
struct ByteSource {
    const uint8_t* cur;
    const uint8_t* end;
    int32_t (*refill)(ByteSource* source);
    uint32_t fillerBytes = 0;
};

// Decoded bytes go through this staging buffer; flush delivers start..cur
// and sets cur back to start. flush sets full nonzero when the consumer could
// not take every byte; the decoder then ends the stream.
struct OutputSink {
    uint8_t* cur;
    uint8_t* end;
    uint8_t* start;
    void (*flush)(OutputSink* sink);
    int32_t full;
};

// One decoding-table entry: op says what it is (0..13 a base with that many
// extra bits, 15 end of block, 16 a value standing for itself, 17..31 a link
// to a sub-table of op - 16 index bits, 99 invalid); bits is how many input
// bits this table level consumes; value is the literal, base or link.
struct HuffEntry {
    uint8_t op;
    uint8_t bits;
    uint16_t value;
};
static_assert(sizeof(HuffEntry) == 4);
static_assert(offsetof(HuffEntry, op) == 0);
static_assert(offsetof(HuffEntry, bits) == 1);
static_assert(offsetof(HuffEntry, value) == 2);

// Bytes taken by the thirteen header fields; the rest of the header up to
// HEADER_SIZE is reserved and never touched.
constexpr size_t HEADER_FIELDS_SIZE = 7 * sizeof(void*) + 6 * sizeof(uint32_t);

struct InflateState {
    uint8_t* window;
    ByteSource* source;
    OutputSink* sink;
    HuffEntry* fixedLiteralTable;
    HuffEntry* fixedDistanceTable;
    uint32_t fixedLiteralBits;
    uint32_t fixedDistanceBits;
    uint32_t windowPos;
    uint32_t bitBuffer;
    uint32_t bitCount;
    uint32_t linkBase;  // links count 4-byte slots from here; never read
    uint8_t* poolNext;
    uint8_t* poolMark;
    uint8_t reserved[HEADER_SIZE - HEADER_FIELDS_SIZE];
    uint8_t windowBytes[WINDOW_SIZE];
    HuffEntry pool[POOL_SLOTS];
};

static_assert(sizeof(InflateState) == STATE_SIZE);
static_assert(offsetof(InflateState, reserved) == HEADER_FIELDS_SIZE);
static_assert(offsetof(InflateState, windowBytes) == HEADER_SIZE);
static_assert(offsetof(InflateState, pool) == HEADER_SIZE + WINDOW_SIZE);
static_assert(offsetof(InflateState, pool) == 1144);
static_assert(sizeof(void*) != 8 || offsetof(InflateState, poolMark) + sizeof(void*) == 80);
static_assert(sizeof(void*) != 8 || offsetof(InflateState, linkBase) == 60);
static_assert((offsetof(InflateState, pool) - offsetof(InflateState, linkBase)) % 4 == 0);
// Every link (slot number counted from linkBase) fits in 16 bits.
static_assert((STATE_SIZE - offsetof(InflateState, linkBase)) / 4 < 65536);

// Slot number of the pool's first entry, counted from linkBase.
constexpr uint32_t LINK_POOL_START =
    static_cast<uint32_t>((offsetof(InflateState, pool) - offsetof(InflateState, linkBase)) / 4);

// Entry number `link` under the link rule: slot link of linkBase.
inline const HuffEntry* linkedEntry(const InflateState* state, uint32_t link) {
    return &state->pool[link - LINK_POOL_START];
}

extern const uint16_t LENGTH_BASE[31];
extern const uint16_t LENGTH_EXTRA[31];
extern const uint16_t DISTANCE_BASE[32];
extern const uint16_t DISTANCE_EXTRA[32];
extern const uint32_t CODE_LENGTH_ORDER[19];
extern const uint16_t BIT_MASK[17];

// Bit input: the block decoders keep the bit buffer, its count and the
// source's read position in one of these locals and write them back at the
// end of the block.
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

// True once some of the filler bytes (the last ones fetched) are used up.
inline bool fillerConsumed(const BitCursor& c) {
    return uint64_t{c.source->fillerBytes} * 8 > c.count;
}

// Frame (frame.cpp).
int32_t inflateStream(ByteSource* source, OutputSink* sink, InflateState* state);
int32_t runStream(InflateState* state);
int32_t inflateBlock(InflateState* state, uint32_t* last);
int32_t inflateStored(InflateState* state);
void flushWindow(InflateState* state, uint32_t count);
int32_t entryRefill(ByteSource* source);
void entryFlush(OutputSink* sink);

// Table builder (huff_table.cpp).
int32_t buildHuffTable(InflateState* state, const uint32_t* lengths, uint32_t n, uint32_t s,
                       const uint16_t* base, const uint16_t* extra, HuffEntry** table,
                       uint32_t* bits);

// Huffman blocks (codes.cpp, dynamic.cpp).
int32_t inflateCodes(InflateState* state, const HuffEntry* literalTable,
                     const HuffEntry* distanceTable, uint32_t literalBits, uint32_t distanceBits);
int32_t inflateFixed(InflateState* state);
int32_t inflateDynamic(InflateState* state);

namespace {

InflateState inflateState;
uint8_t stagingBuffer[WINDOW_SIZE];
uint8_t* entryDestination;
uint32_t entryDestinationSize;
uint32_t entryProduced;

// Passes over count bytes of the source without looking at them.
void skipBytes(ByteSource* source, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (source->cur < source->end) {
            ++source->cur;
        } else {
            source->refill(source);
        }
    }
}

}  // namespace

// Past the packed bytes the stream reads as one bits; each such byte is
// counted, so that a stream which consumes any of them counts as cut short.
int32_t entryRefill(ByteSource* source) {
    ++source->fillerBytes;
    return 255;
}

// Copies what still fits into the destination; bytes beyond its size are
// dropped and mark the sink full.
void entryFlush(OutputSink* sink) {
    uint32_t count = static_cast<uint32_t>(sink->cur - sink->start);
    uint32_t room = entryDestinationSize - entryProduced;
    if (count > room) {
        count = room;
        sink->full = 1;
    }
    if (count != 0) std::memcpy(entryDestination + entryProduced, sink->start, count);
    entryProduced += count;
    sink->cur = sink->start;
}

uint32_t inflateEntry(const uint8_t* packed, uint32_t packedSize, uint8_t* destination,
                      uint32_t destinationSize, int32_t* streamResult) {
    entryDestination = destination;
    entryDestinationSize = destinationSize;
    entryProduced = 0;

    ByteSource source;
    source.end = packed + packedSize;
    source.cur = packedSize > PAYLOAD_PREFIX_SIZE ? packed + PAYLOAD_PREFIX_SIZE : source.end;
    source.refill = entryRefill;

    OutputSink sink;
    sink.start = stagingBuffer;
    sink.cur = stagingBuffer;
    sink.end = stagingBuffer + WINDOW_SIZE;
    sink.flush = entryFlush;
    sink.full = 0;

    int32_t result = inflateStream(&source, &sink, &inflateState);
    if (streamResult != nullptr) *streamResult = result;
    return entryProduced;
}

int32_t inflateStream(ByteSource* source, OutputSink* sink, InflateState* state) {
    std::memset(state, 0, HEADER_FIELDS_SIZE);
    state->source = source;
    state->sink = sink;
    state->poolNext = reinterpret_cast<uint8_t*>(state->pool);
    state->window = state->windowBytes;
    int32_t result = runStream(state);
    sink->flush(sink);
    if (result == 0 && sink->full != 0) result = 1;
    return result;
}

int32_t runStream(InflateState* state) {
    state->windowPos = 0;
    state->bitCount = 0;
    state->bitBuffer = 0;
    skipBytes(state->source, ZLIB_HEADER_SIZE);
    uint32_t last = 0;
    do {
        state->poolMark = state->poolNext;
        int32_t result = inflateBlock(state, &last);
        state->poolNext = state->poolMark;
        if (result != 0) return result;
        // The filler bytes are the last ones fetched, so they are consumed
        // unless all of them are still held unused in the bit buffer. Filler
        // fetched ahead only, or standing in for a missing trailer, is
        // harmless.
        if (uint64_t{state->source->fillerBytes} * 8 > state->bitCount) return 1;
    } while (last != 1);
    skipBytes(state->source, ZLIB_TRAILER_SIZE);
    flushWindow(state, state->windowPos);
    return 0;
}

int32_t inflateBlock(InflateState* state, uint32_t* last) {
    BitCursor c = loadBits(state);
    needBits(c, 1);
    *last = c.buffer & 1;
    dropBits(c, 1);
    needBits(c, 2);
    uint32_t type = c.buffer & 3;
    dropBits(c, 2);
    storeBits(state, c);
    if (type == 2) return inflateDynamic(state);
    if (type == 0) return inflateStored(state);
    if (type == 1) return inflateFixed(state);
    return 2;
}

int32_t inflateStored(InflateState* state) {
    BitCursor c = loadBits(state);
    uint32_t w = state->windowPos;
    uint8_t* window = state->window;
    dropBits(c, c.count % 8);
    needBits(c, 16);
    uint32_t length = c.buffer & 0xFFFF;
    dropBits(c, 16);
    needBits(c, 16);
    if (length != (~c.buffer & 0xFFFF)) {
        c.source->cur = c.cur;
        return 1;
    }
    dropBits(c, 16);
    while (length != 0) {
        uint32_t run = 1;
        if (c.count == 0 && c.cur < c.end) {
            // Nothing fetched ahead: the bit buffer would pass the source's
            // bytes through one by one, so take them straight.
            run = WINDOW_SIZE - w;
            if (run > length) run = length;
            if (run > static_cast<uint32_t>(c.end - c.cur)) run = static_cast<uint32_t>(c.end - c.cur);
            std::memcpy(window + w, c.cur, run);
            c.cur += run;
            w += run;
        } else {
            needBits(c, 8);
            const uint8_t byte = static_cast<uint8_t>(c.buffer);
            dropBits(c, 8);
            if (fillerConsumed(c)) {
                c.source->cur = c.cur;
                return 1;
            }
            window[w++] = byte;
        }
        length -= run;
        if (w == WINDOW_SIZE) {
            flushWindow(state, WINDOW_SIZE);
            w = 0;
            if (state->sink->full != 0) {
                c.source->cur = c.cur;
                return 1;
            }
        }
    }
    storeBits(state, c);
    state->windowPos = w;
    return 0;
}

void flushWindow(InflateState* state, uint32_t count) {
    OutputSink* sink = state->sink;
    const uint8_t* window = state->window;
    uint32_t room = static_cast<uint32_t>(sink->end - sink->cur);
    if (room < count) {
        std::memcpy(sink->cur, window, room);
        sink->cur += room;
        sink->flush(sink);
        std::memcpy(sink->cur, window + room, count - room);
        sink->cur += count - room;
    } else if (count != 0) {
        std::memcpy(sink->cur, window, count);
        sink->cur += count;
    }
}


// Length codes 257..287; 286 and 287 must not occur (extra bits 99).
const uint16_t LENGTH_BASE[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,
                                  17, 19, 23, 27, 31, 35, 43, 51, 59,  67,  83,
                                  99, 115, 131, 163, 195, 227, 258, 0, 0};
const uint16_t LENGTH_EXTRA[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2,  2, 2, 2,
                                   3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
// Distance codes 0..31; 30 and 31 must not occur.
const uint16_t DISTANCE_BASE[32] = {1,    2,    3,    4,    5,    7,     9,     13,
                                    17,   25,   33,   49,   65,   97,    129,   193,
                                    257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                    4097, 6145, 8193, 12289, 16385, 24577, 0,    0};
const uint16_t DISTANCE_EXTRA[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                     7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 99, 99};
const uint32_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                        11, 4,  12, 3, 13, 2, 14, 1, 15};
const uint16_t BIT_MASK[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                               0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                               0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// Builds the tables of one canonical code (lengths[0..n-1], each 0..16):
// a root table of up to *bits index bits and sub-tables behind link entries.
// Values below s stand for themselves; the others take op and value from
// extra and base at value - s. Result 0 complete (or empty, or a single code
// of length 1), 1 incomplete (free patterns are invalid entries), 2
// over-subscribed, 3 no room in the pool.
int32_t buildHuffTable(InflateState* state, const uint32_t* lengths, uint32_t n, uint32_t s,
                       const uint16_t* base, const uint16_t* extra, HuffEntry** table,
                       uint32_t* bits) {
    if (n == 0 || n > MAX_CODES) return 1;
    uint32_t count[MAX_CODE_BITS + 1] = {};
    for (uint32_t v = 0; v < n; ++v) {
        if (lengths[v] > MAX_CODE_BITS) return 1;
        ++count[lengths[v]];
    }
    // Tables never reach past the depth where the end-of-block code ends.
    uint32_t endLength = n > 256 ? lengths[256] : MAX_CODE_BITS;

    if (count[0] == n) {
        *table = nullptr;
        *bits = 0;
        return 0;
    }

    uint32_t shortest = 1;
    while (count[shortest] == 0) ++shortest;
    uint32_t longest = MAX_CODE_BITS;
    while (count[longest] == 0) --longest;
    uint32_t rootBits = *bits;
    if (rootBits < shortest) rootBits = shortest;
    if (rootBits > longest) rootBits = longest;
    *bits = rootBits;

    int32_t spare = 1 << shortest;
    for (uint32_t len = shortest; len < longest; ++len) {
        spare -= static_cast<int32_t>(count[len]);
        if (spare < 0) return 2;
        spare *= 2;
    }
    spare -= static_cast<int32_t>(count[longest]);
    if (spare < 0) return 2;
    // The free patterns of the longest length are walked like codes without
    // a value, so every table is filled completely.
    count[longest] += static_cast<uint32_t>(spare);

    uint32_t offset[MAX_CODE_BITS + 1];
    offset[1] = 0;
    for (uint32_t len = 2; len <= longest; ++len) offset[len] = offset[len - 1] + count[len - 1];

    uint16_t sorted[MAX_CODES];
    for (uint32_t v = 0; v < n; ++v) {
        if (lengths[v] != 0) sorted[offset[lengths[v]]++] = static_cast<uint16_t>(v);
    }
    uint32_t valueCount = offset[longest];

    // levelBits[level + 1] holds the index bits of level; level -1 has none.
    uint32_t levelBitsStore[MAX_CODE_BITS + 1];
    uint32_t* levelBits = levelBitsStore + 1;
    HuffEntry* levelTable[MAX_CODE_BITS];
    uint32_t levelPrefix[MAX_CODE_BITS];
    levelBitsStore[0] = 0;
    levelPrefix[0] = 0;
    int32_t level = -1;
    uint32_t depth = 0;
    uint32_t code = 0;
    uint32_t next = 0;
    HuffEntry e = {0, 0, 0};
    uint8_t* const stateEnd = reinterpret_cast<uint8_t*>(state) + STATE_SIZE;
    const uint8_t* const linkOrigin = reinterpret_cast<const uint8_t*>(&state->linkBase);
    bool rootMade = false;

    for (uint32_t len = shortest; len <= longest; ++len) {
        for (uint32_t left = count[len]; left-- != 0;) {
            // Open tables until one reaches this code's length.
            while (len > depth + levelBits[level]) {
                depth += levelBits[level];
                ++level;
                uint32_t limit = longest - depth;
                if (limit > rootBits) limit = rootBits;
                // The smallest table in which the remaining codes under this
                // prefix end, grown only while it stays within limit bits.
                uint32_t size = len - depth;
                if ((1u << size) > left + 1 && size < limit) {
                    uint32_t free = (1u << size) - (left + 1);
                    for (;;) {
                        ++size;
                        if (size >= limit) break;
                        free *= 2;
                        if (free <= count[depth + size]) break;
                        free -= count[depth + size];
                    }
                }
                if (depth + size > endLength && depth < endLength) size = endLength - depth;

                uint32_t slots = (1u << size) + 1;
                if (static_cast<size_t>(stateEnd - state->poolNext) < slots * sizeof(HuffEntry)) {
                    return 3;
                }
                HuffEntry* header = reinterpret_cast<HuffEntry*>(state->poolNext);
                state->poolNext += slots * sizeof(HuffEntry);
                header->value = 0;
                HuffEntry* newTable = header + 1;
                if (!rootMade) {
                    *table = newTable;
                    rootMade = true;
                }
                levelBits[level] = size;
                levelTable[level] = newTable;
                if (level > 0) {
                    levelPrefix[level] = code;
                    e.op = static_cast<uint8_t>(16 + size);
                    e.bits = static_cast<uint8_t>(levelBits[level - 1]);
                    e.value = static_cast<uint16_t>(
                        (reinterpret_cast<const uint8_t*>(newTable) - linkOrigin) / 4);
                    uint32_t index = (code & ((1u << depth) - 1)) >> (depth - levelBits[level - 1]);
                    levelTable[level - 1][index] = e;
                }
            }

            e.bits = static_cast<uint8_t>(len - depth);
            if (next == valueCount) {
                e.op = OP_INVALID;  // value stays that of the entry made before
            } else {
                uint32_t v = sorted[next++];
                if (v < s) {
                    e.op = v < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
                    e.value = static_cast<uint16_t>(v);
                } else {
                    e.op = static_cast<uint8_t>(extra[v - s]);
                    e.value = base[v - s];
                }
            }

            HuffEntry* current = levelTable[level];
            uint32_t tableSize = 1u << levelBits[level];
            uint32_t step = 1u << (len - depth);
            for (uint32_t i = code >> depth; i < tableSize; i += step) current[i] = e;

            // Next code of this length, in reverse bit order.
            uint32_t bit = 1u << (len - 1);
            while ((code & bit) != 0) {
                code ^= bit;
                bit >>= 1;
            }
            code ^= bit;

            // Leave the tables that are complete.
            while ((code & ((1u << depth) - 1)) != levelPrefix[level]) {
                --level;
                depth -= levelBits[level];
            }
        }
    }

    *bits = levelBits[0];
    return spare != 0 && longest != 1 ? 1 : 0;
}


namespace {

// Follows link entries until a code entry; false for an invalid pattern.
bool resolveEntry(const InflateState* state, HuffEntry& entry, BitCursor& c) {
    while (entry.op > OP_LITERAL) {
        if (entry.op == OP_INVALID) return false;
        dropBits(c, entry.bits);
        uint32_t n = entry.op - 16u;
        needBits(c, n);
        entry = *linkedEntry(state, entry.value + (c.buffer & BIT_MASK[n]));
    }
    return true;
}

constexpr uint32_t COPY_FAILED = 0xFFFFFFFF;

// Copies length bytes from distance back, byte by byte, front to back,
// flushing each full window. Gives the new window position, or COPY_FAILED
// when a window flush finds the sink full.
uint32_t copyMatch(InflateState* state, uint8_t* window, uint32_t w, uint32_t length,
                   uint32_t distance) {
    uint32_t s = (w - distance) & (WINDOW_SIZE - 1);
    while (length-- != 0) {
        window[w++] = window[s];
        s = (s + 1) & (WINDOW_SIZE - 1);
        if (w == WINDOW_SIZE) {
            flushWindow(state, WINDOW_SIZE);
            w = 0;
            if (state->sink->full != 0) return COPY_FAILED;
        }
    }
    return w;
}

}  // namespace

int32_t inflateCodes(InflateState* state, const HuffEntry* literalTable,
                     const HuffEntry* distanceTable, uint32_t literalBits, uint32_t distanceBits) {
    BitCursor c = loadBits(state);
    uint32_t w = state->windowPos;
    uint8_t* const window = state->window;
    const uint32_t literalMask = BIT_MASK[literalBits];
    const uint32_t distanceMask = BIT_MASK[distanceBits];

    for (;;) {
        needBits(c, literalBits);
        HuffEntry entry = literalTable[c.buffer & literalMask];
        if (!resolveEntry(state, entry, c)) break;
        dropBits(c, entry.bits);
        uint32_t op = entry.op;
        if (op == OP_LITERAL) {
            if (fillerConsumed(c)) break;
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

        if (fillerConsumed(c)) break;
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


int32_t inflateDynamic(InflateState* state) {
    BitCursor c = loadBits(state);

    needBits(c, 5);
    uint32_t literalCount = 257 + (c.buffer & 0x1F);
    dropBits(c, 5);
    needBits(c, 5);
    uint32_t distanceCount = 1 + (c.buffer & 0x1F);
    dropBits(c, 5);
    needBits(c, 4);
    uint32_t codeLengthCount = 4 + (c.buffer & 0xF);
    dropBits(c, 4);

    // One array for the code-length code's lengths first, then for the
    // literal/length lengths followed at once by the distance lengths.
    uint32_t lengths[MAX_CODES + 32];
    uint32_t j = 0;
    for (; j < codeLengthCount; ++j) {
        needBits(c, 3);
        lengths[CODE_LENGTH_ORDER[j]] = c.buffer & 7;
        dropBits(c, 3);
    }
    for (; j < 19; ++j) lengths[CODE_LENGTH_ORDER[j]] = 0;

    // This block builds from the start of the pool, where cached fixed
    // tables lie.
    state->fixedLiteralTable = nullptr;
    HuffEntry* codeLengthTable = nullptr;
    uint32_t codeLengthBits = 7;
    int32_t result =
        buildHuffTable(state, lengths, 19, 19, nullptr, nullptr, &codeLengthTable, &codeLengthBits);
    if (codeLengthBits == 0) {
        c.source->cur = c.cur;
        return 1;
    }
    if (result != 0) {
        c.source->cur = c.cur;
        return result;
    }

    const uint32_t total = literalCount + distanceCount;
    const uint32_t mask = BIT_MASK[codeLengthBits];
    uint32_t i = 0;
    uint32_t previous = 0;
    while (i < total) {
        needBits(c, codeLengthBits);
        const HuffEntry entry = codeLengthTable[c.buffer & mask];
        dropBits(c, entry.bits);
        uint32_t symbol = entry.value;
        if (symbol < 16) {
            lengths[i++] = symbol;
            previous = symbol;
            continue;
        }
        uint32_t count;
        uint32_t repeated;
        if (symbol == 16) {
            needBits(c, 2);
            count = 3 + (c.buffer & 3);
            dropBits(c, 2);
            repeated = previous;
        } else if (symbol == 17) {
            needBits(c, 3);
            count = 3 + (c.buffer & 7);
            dropBits(c, 3);
            repeated = 0;
        } else {
            needBits(c, 7);
            count = 11 + (c.buffer & 0x7F);
            dropBits(c, 7);
            repeated = 0;
        }
        if (i + count > total) {
            c.source->cur = c.cur;
            return 1;
        }
        for (uint32_t r = 0; r < count; ++r) lengths[i++] = repeated;
        previous = repeated;
    }
    storeBits(state, c);

    HuffEntry* literalTable = nullptr;
    uint32_t literalBits = 9;
    result = buildHuffTable(state, lengths, literalCount, 257, LENGTH_BASE, LENGTH_EXTRA,
                            &literalTable, &literalBits);
    if (literalBits == 0) return 1;
    if (result != 0) return result;

    HuffEntry* distanceTable = nullptr;
    uint32_t distanceBits = 6;
    result = buildHuffTable(state, lengths + literalCount, distanceCount, 0, DISTANCE_BASE,
                            DISTANCE_EXTRA, &distanceTable, &distanceBits);
    if (distanceBits == 0 && literalCount > 257) return 1;
    if (result != 0 && result != 1) return result;

    return inflateCodes(state, literalTable, distanceTable, literalBits, distanceBits) != 0 ? 1 : 0;
}

uint8_t* entryPool() { return reinterpret_cast<uint8_t*>(inflateState.pool); }

}  // namespace oracle
