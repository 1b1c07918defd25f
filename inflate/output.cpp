// The sinks, the window and the output steps. Everything a block decoder
// writes passes through here or through the fast loop, which keeps to the
// same rules: nothing is written at or past a destination's end, and a
// sink that can take no more ends the stream.
#include "inflate/output.h"

#include <cstring>

namespace {

// The staging buffer and the destination of inflateEntry's sink, once the
// stream has produced more than the destination holds.
uint8_t stagingBuffer[WINDOW_SIZE];
uint8_t* entryDestination;
uint32_t entryDestinationSize;
uint32_t entryProduced;

// A full window goes to the sink; false when the sink can take no more.
bool flushFullWindow(InflateState* state, OutputCursor& out) {
    flushWindow(state, WINDOW_SIZE);
    out.cur = state->window;
    return !state->sink->full;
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
    if (sink->direct) {
        const uint32_t whole = static_cast<uint32_t>(sink->cur - sink->start) & ~(WINDOW_SIZE - 1);
        const uint32_t waiting = whole != 0 ? WINDOW_SIZE : 0;
        entryProduced = whole - waiting;
        copyBytes(stagingBuffer, entryDestination + entryProduced, waiting);
        sink->start = stagingBuffer;
        sink->cur = stagingBuffer + waiting;
        sink->end = stagingBuffer + WINDOW_SIZE;
        sink->direct = false;
        return;
    }
    uint32_t count = static_cast<uint32_t>(sink->cur - sink->start);
    const uint32_t room = entryDestinationSize > entryProduced ? entryDestinationSize - entryProduced : 0;
    if (count > room) {
        count = room;
        sink->full = true;
    }
    if (count != 0) copyBytes(entryDestination + entryProduced, sink->start, count);
    entryProduced += count;
    sink->cur = sink->start;
}

// Hands the chunk over and opens the next one, no larger than what the limit
// still allows: once the limit is reached it has no room, and a byte that is
// still due ends the stream. Full when the consumer refuses.
void chunkFlush(OutputSink* sink) {
    const InflateStreamIo* io = static_cast<const InflateStreamIo*>(sink->context);
    const uint32_t count = static_cast<uint32_t>(sink->cur - sink->start);
    if (count != 0 && !io->deliver(io->context, sink->start, count)) sink->full = true;
    sink->base += count;
    sink->cur = sink->start;
    const uint64_t left = io->limit > sink->base ? io->limit - sink->base : 0;
    sink->end = sink->start + (left < io->chunkSize ? left : io->chunkSize);
}

}  // namespace

void flushWindow(InflateState* state, uint32_t count) {
    OutputSink* sink = state->sink;
    const uint8_t* window = state->window;
    const uint32_t room = sink->cur < sink->end ? static_cast<uint32_t>(sink->end - sink->cur) : 0;
    if (room < count) {
        copyBytes(sink->cur, window, room);
        sink->cur += room;
        sink->flush(sink);
        copyBytes(sink->cur, window + room, count - room);
        sink->cur += count - room;
    } else if (count != 0) {
        copyBytes(sink->cur, window, count);
        sink->cur += count;
    }
}

void windowFromDestination(InflateState* state, const uint8_t* start, uint32_t produced) {
    uint8_t* window = state->window;
    if (produced < WINDOW_SIZE) {
        copyBytes(window, start, produced);
        return;
    }
    const uint32_t pos = produced % WINDOW_SIZE;
    const uint8_t* last = start + produced - WINDOW_SIZE;
    copyBytes(window + pos, last, WINDOW_SIZE - pos);
    copyBytes(window, last + (WINDOW_SIZE - pos), pos);
}

bool leaveDestination(InflateState* state, OutputCursor& out) {
    OutputSink* sink = state->sink;
    const uint32_t produced = static_cast<uint32_t>(out.cur - sink->start);
    windowFromDestination(state, sink->start, produced);
    sink->cur = out.cur;
    sink->flush(sink);
    ++sink->flushes;
    if (sink->direct) {
        out = OutputCursor{sink->cur, sink->end};
        return !sink->full && sink->cur < sink->end;
    }
    state->windowPos = produced % WINDOW_SIZE;
    out = OutputCursor{state->window + state->windowPos, state->window + WINDOW_SIZE};
    return true;
}

bool outputWritten(InflateState* state, OutputCursor& out) {
    if (out.cur < out.end || state->sink->direct) return true;
    return flushFullWindow(state, out);
}

bool putByte(InflateState* state, OutputCursor& out, uint8_t byte) {
    // Only a direct sink waits here with no room: a staging one flushes as
    // soon as its window is full.
    if (out.cur >= out.end && !leaveDestination(state, out)) return false;
    *out.cur++ = byte;
    return outputWritten(state, out);
}

void copyInDestination(InflateState* state, uint8_t* to, uint32_t length, uint32_t distance) {
    OutputSink* sink = state->sink;
    const uint32_t back = windowDistance(distance);
    const uint32_t produced = static_cast<uint32_t>(to - sink->start);
    if (back > produced) {
        // In front of the destination: the window as the previous stream
        // (or chunk) left it, byte j < 0 at position j + 1,024.
        if (sink->base + produced < back) {
            const uint32_t reach = static_cast<uint32_t>(back - (sink->base + produced));
            if (reach > sink->reachBeforeStart) sink->reachBeforeStart = reach;
        }
        uint32_t head = back - produced;
        if (head > length) head = length;
        copyBytes(to, state->window + WINDOW_SIZE - (back - produced), head);
        to += head;
        length -= head;
    }
    const uint8_t* from = to - back;
    for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
}

bool putCopy(InflateState* state, OutputCursor& out, uint32_t length, uint32_t distance) {
    OutputSink* const sink = state->sink;
    if (distance > WINDOW_SIZE) sink->distanceBeyondWindow = true;
    while (sink->direct) {
        const uint32_t room = roomAt(out);
        const uint32_t part = room < length ? room : length;
        copyInDestination(state, out.cur, part, distance);
        out.cur += part;
        length -= part;
        if (length == 0) return true;
        if (!leaveDestination(state, out)) return false;
    }
    // In the window, byte by byte, so that a copy may read what it writes.
    uint8_t* const window = state->window;
    uint32_t s = (static_cast<uint32_t>(out.cur - window) - distance) & (WINDOW_SIZE - 1);
    while (length-- != 0) {
        *out.cur++ = window[s];
        s = (s + 1) & (WINDOW_SIZE - 1);
        if (!outputWritten(state, out)) return false;
    }
    return true;
}

void openEntrySink(OutputSink* sink, uint8_t* destination, uint32_t destinationSize) {
    entryDestination = destination;
    entryDestinationSize = destinationSize;
    entryProduced = 0;
    *sink = OutputSink{};
    sink->start = destination;
    sink->cur = destination;
    sink->end = destination + destinationSize;
    sink->flush = entryFlush;
    sink->full = false;
    sink->direct = true;
}

uint32_t entrySinkDelivered(const OutputSink* sink) {
    uint32_t delivered = entryProduced;
    if (sink->direct) {
        const size_t written = static_cast<size_t>(sink->cur - sink->start);
        delivered = written < entryDestinationSize ? static_cast<uint32_t>(written) : entryDestinationSize;
    }
    return delivered < entryDestinationSize ? delivered : entryDestinationSize;
}

void openChunkSink(OutputSink* sink, const InflateStreamIo* io) {
    *sink = OutputSink{};
    sink->start = io->chunk;
    sink->cur = io->chunk;
    sink->end = io->chunk + (io->limit < io->chunkSize ? io->limit : io->chunkSize);
    sink->flush = chunkFlush;
    sink->full = false;
    sink->direct = true;
    sink->chunked = true;
    sink->context = io;
}
