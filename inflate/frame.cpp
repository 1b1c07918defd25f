// Stream frame: the zlib framing, block dispatch, stored blocks, the window
// flush and the entry decode into a caller's buffer.
//
// inflateEntry decodes through a direct sink: the bytes go straight into the
// destination, and the window is filled from it when the stream ends, so
// that the next stream finds the window as a staged decode would leave it.
// Only a stream that produces more than the destination holds goes on,
// from that point, through the window and the staging buffer; its count,
// result and window then come out exactly as for a staged decode.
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

// Puts the last bytes of produced ones (the whole window's worth, or all of
// them when fewer) into the window, each at the position a staged decode
// would have written it: byte j at j mod 1,024.
void windowFromDestination(InflateState* state, const uint8_t* start, uint32_t produced) {
    uint8_t* window = state->window;
    if (produced < WINDOW_SIZE) {
        std::memcpy(window, start, produced);
        return;
    }
    const uint32_t pos = produced % WINDOW_SIZE;
    const uint8_t* last = start + produced - WINDOW_SIZE;
    std::memcpy(window + pos, last, WINDOW_SIZE - pos);
    std::memcpy(window, last + (WINDOW_SIZE - pos), pos);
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
//
// Called for the direct sink, the destination is full and the stream goes
// on. A staged decode that has produced as many bytes holds the last whole
// window of them in its staging buffer and has delivered the ones before;
// the sink is set up the same way, so that it fills up, and the stream ends,
// at the same byte.
void entryFlush(OutputSink* sink) {
    if (sink->direct != 0) {
        const uint32_t whole = static_cast<uint32_t>(sink->cur - sink->start) & ~(WINDOW_SIZE - 1);
        const uint32_t waiting = whole != 0 ? WINDOW_SIZE : 0;
        entryProduced = whole - waiting;
        std::memcpy(stagingBuffer, entryDestination + entryProduced, waiting);
        sink->start = stagingBuffer;
        sink->cur = stagingBuffer + waiting;
        sink->end = stagingBuffer + WINDOW_SIZE;
        sink->direct = 0;
        return;
    }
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
    sink.start = destination;
    sink.cur = destination;
    sink.end = destination + destinationSize;
    sink.flush = entryFlush;
    sink.full = 0;
    sink.direct = 1;

    int32_t result = inflateStream(&source, &sink, &inflateState);
    if (streamResult != nullptr) *streamResult = result;
    if (sink.direct != 0) entryProduced = static_cast<uint32_t>(sink.cur - sink.start);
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
    if (sink->direct != 0) {
        // Everything is in the destination already; a damaged stream
        // delivers its whole windows only, as a staged one does.
        const uint32_t produced = static_cast<uint32_t>(sink->cur - sink->start);
        windowFromDestination(state, sink->start, produced);
        if (result != RESULT_OK) sink->cur = sink->start + (produced & ~(WINDOW_SIZE - 1));
        return result;
    }
    sink->flush(sink);
    if (result == RESULT_OK && sink->full != 0) result = RESULT_BAD_DATA;
    return result;
}

void leaveDestination(InflateState* state, OutputCursor& out) {
    OutputSink* sink = state->sink;
    const uint32_t produced = static_cast<uint32_t>(out.cur - sink->start);
    windowFromDestination(state, sink->start, produced);
    sink->cur = out.cur;
    sink->flush(sink);
    state->windowPos = produced % WINDOW_SIZE;
    out = OutputCursor{state->window + state->windowPos, state->window + WINDOW_SIZE};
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
        if (result != RESULT_OK) return result;
    } while (last != 1);
    // The filler bytes are the last ones fetched, so they are consumed
    // unless all of them are still held unused in the bit buffer. Filler
    // fetched ahead only, or standing in for a missing trailer, is harmless.
    if (uint64_t{state->source->fillerBytes} * 8 > state->bitCount) return RESULT_BAD_DATA;
    skipBytes(state->source, ZLIB_TRAILER_SIZE);
    if (state->sink->direct == 0) flushWindow(state, state->windowPos);
    return RESULT_OK;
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
    return RESULT_BAD_BLOCK_TYPE;
}

int32_t inflateStored(InflateState* state) {
    BitCursor c = loadBits(state);
    OutputCursor out = loadOutput(state);
    int32_t result = RESULT_OK;
    dropBits(c, c.count % 8);
    needBits(c, 16);
    uint32_t length = c.buffer & 0xFFFF;
    dropBits(c, 16);
    needBits(c, 16);
    if (length != (~c.buffer & 0xFFFF)) {
        length = 0;
        result = RESULT_BAD_DATA;
    } else {
        dropBits(c, 16);
    }
    while (length != 0) {
        const uint32_t room = static_cast<uint32_t>(out.end - out.cur);
        if (c.count == 0 && c.cur < c.end && room != 0) {
            // Nothing fetched ahead: the bit buffer would pass the source's
            // bytes through one by one, so take them straight.
            uint32_t run = room < length ? room : length;
            if (run > static_cast<uint32_t>(c.end - c.cur)) run = static_cast<uint32_t>(c.end - c.cur);
            std::memcpy(out.cur, c.cur, run);
            c.cur += run;
            out.cur += run;
            length -= run;
            if (!outputWritten(state, out)) result = RESULT_BAD_DATA;
        } else {
            needBits(c, 8);
            if (!putByte(state, out, static_cast<uint8_t>(c.buffer))) result = RESULT_BAD_DATA;
            dropBits(c, 8);
            --length;
        }
        if (result != RESULT_OK) break;
    }
    storeBits(state, c);
    storeOutput(state, out);
    return result;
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
