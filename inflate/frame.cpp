// Stream frame: the zlib framing, block dispatch, stored blocks, the window
// flush and the entry decode into a caller's buffer.
#include <cstring>

#include "inflate/inflate.h"
#include "inflate/state.h"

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

InflateState* entryState() { return &inflateState; }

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
    // What a damaged stream did not deliver reads as zeros.
    std::memset(destination + entryProduced, 0, destinationSize - entryProduced);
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
    } while (last != 1);
    // The filler bytes are the last ones fetched, so they are consumed
    // unless all of them are still held unused in the bit buffer. Filler
    // fetched ahead only, or standing in for a missing trailer, is harmless.
    if (uint64_t{state->source->fillerBytes} * 8 > state->bitCount) return 1;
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
            window[w++] = static_cast<uint8_t>(c.buffer);
            dropBits(c, 8);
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
