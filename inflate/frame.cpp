// Stream frame: the zlib framing, block dispatch, stored blocks, the window
// flush, the entry decode into a caller's buffer and the streamed decode.
//
// inflateEntry decodes through a direct sink: the bytes go straight into the
// destination, and the window is filled from it when the stream ends, so
// that the next stream finds the window as a staged decode would leave it.
// Only a stream that produces more than the destination holds goes on,
// from that point, through the window and the staging buffer; its count,
// result and window then come out exactly as for a staged decode.
//
// inflateStreamed decodes through a chunked sink: a direct sink over the
// caller's chunk, handed over whenever it is full, with the window carrying
// the last 1,024 bytes across; its input comes in pieces through refill.
#include <cstring>
#include <new>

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
    const uint32_t room = entryDestinationSize > entryProduced ? entryDestinationSize - entryProduced : 0;
    if (count > room) {
        count = room;
        sink->full = 1;
    }
    if (count != 0) std::memcpy(entryDestination + entryProduced, sink->start, count);
    entryProduced += count;
    sink->cur = sink->start;
}

uint32_t inflateEntry(const uint8_t* packed, uint32_t packedSize, uint8_t* destination,
                      uint32_t destinationSize, int32_t* streamResult, InflateReport* report) {
    entryDestination = destination;
    entryDestinationSize = destinationSize;
    entryProduced = 0;

    ByteSource source;
    source.end = packed + packedSize;
    source.cur = packedSize > PAYLOAD_PREFIX_SIZE ? packed + PAYLOAD_PREFIX_SIZE : source.end;
    source.pieceStart = packed;
    source.refill = entryRefill;

    OutputSink sink;
    sink.start = destination;
    sink.cur = destination;
    sink.end = destination + destinationSize;
    sink.flush = entryFlush;
    sink.full = 0;
    sink.direct = 1;

    const int32_t result = inflateStream(&source, &sink, &inflateState);
    if (sink.direct != 0) {
        const size_t written = static_cast<size_t>(sink.cur - sink.start);
        entryProduced = written < destinationSize ? static_cast<uint32_t>(written) : destinationSize;
    }
    if (entryProduced > destinationSize) entryProduced = destinationSize;
    // What a damaged stream did not deliver reads as zeros.
    std::memset(destination + entryProduced, 0, destinationSize - entryProduced);
    if (streamResult != nullptr) *streamResult = result;
    if (report != nullptr) {
        *report = InflateReport{};
        report->result = result;
        report->produced = entryProduced;
        report->streamEnd = result == RESULT_OK ? source.endOffset : 0;
        report->reachBeforeStart = sink.reachBeforeStart;
        report->distanceBeyondWindow = sink.distanceBeyondWindow != 0;
        report->cutShort = source.cutShort != 0;
    }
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
        const uint32_t produced = static_cast<uint32_t>(sink->cur - sink->start);
        windowFromDestination(state, sink->start, produced);
        // A chunked sink hands its last part over. Everything else is in the
        // destination already; a damaged stream delivers its whole windows
        // only, as a staged one does.
        if (sink->chunked != 0) {
            sink->flush(sink);
            if (result == RESULT_OK && sink->full != 0) result = RESULT_BAD_DATA;
        } else if (result != RESULT_OK) {
            sink->cur = sink->start + (produced & ~(WINDOW_SIZE - 1));
        }
        return result;
    }
    sink->flush(sink);
    if (result == RESULT_OK && sink->full != 0) result = RESULT_BAD_DATA;
    return result;
}

bool leaveDestination(InflateState* state, OutputCursor& out) {
    OutputSink* sink = state->sink;
    const uint32_t produced = static_cast<uint32_t>(out.cur - sink->start);
    windowFromDestination(state, sink->start, produced);
    sink->cur = out.cur;
    sink->flush(sink);
    ++sink->flushes;
    if (sink->direct != 0) {
        out = OutputCursor{sink->cur, sink->end};
        return sink->full == 0 && sink->cur < sink->end;
    }
    state->windowPos = produced % WINDOW_SIZE;
    out = OutputCursor{state->window + state->windowPos, state->window + WINDOW_SIZE};
    return true;
}

int32_t runStream(InflateState* state) {
    ByteSource* const source = state->source;
    state->windowPos = 0;
    state->bitCount = 0;
    state->bitBuffer = 0;
    skipBytes(source, ZLIB_HEADER_SIZE);
    uint32_t last = 0;
    do {
        state->poolMark = state->poolNext;
        int32_t result = inflateBlock(state, &last);
        state->poolNext = state->poolMark;
        if (result != RESULT_OK) return result;
        // The filler bytes are the last ones fetched, so they are consumed
        // unless all of them are still held unused in the bit buffer. Filler
        // fetched ahead only, or standing in for a missing trailer, is
        // harmless; a block that ended in filler is cut short.
        if (uint64_t{source->fillerBytes} * 8 > state->bitCount) {
            source->cutShort = 1;
            return RESULT_BAD_DATA;
        }
    } while (last != 1);
    // The trailer starts behind the whole bytes that the final block took.
    const uint32_t realBitsHeld = state->bitCount - 8 * source->fillerBytes;
    source->endOffset = source->base + static_cast<uint64_t>(source->cur - source->pieceStart) -
                        realBitsHeld / 8;
    skipBytes(source, ZLIB_TRAILER_SIZE);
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
        const uint32_t room = out.cur < out.end ? static_cast<uint32_t>(out.end - out.cur) : 0;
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
            const uint8_t byte = static_cast<uint8_t>(c.buffer);
            dropBits(c, 8);
            if (fillerConsumed(c) || !putByte(state, out, byte)) result = RESULT_BAD_DATA;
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
    const uint32_t room = sink->cur < sink->end ? static_cast<uint32_t>(sink->end - sink->cur) : 0;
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

namespace {

// A streamed decode's input and output, beside its state.
struct StreamContext {
    const InflateStreamIo* io;
    bool inputDone;
};

static_assert(sizeof(InflateState) == sizeof(InflateWorkspace));
static_assert(alignof(InflateState) <= alignof(InflateWorkspace));

// The next piece of input; past the last one, filler (counted, as for an
// entry).
int32_t streamRefill(ByteSource* source) {
    StreamContext* context = static_cast<StreamContext*>(source->context);
    while (!context->inputDone) {
        uint32_t length = 0;
        const uint8_t* piece = context->io->pull(context->io->context, &length);
        if (piece == nullptr || length == 0) {
            context->inputDone = true;
            break;
        }
        source->base += static_cast<uint64_t>(source->cur - source->pieceStart);
        source->pieceStart = piece;
        source->cur = piece + 1;
        source->end = piece + length;
        return piece[0];
    }
    ++source->fillerBytes;
    return 255;
}

// Hands the chunk over and opens the next one, no larger than what the limit
// still allows: once the limit is reached it has no room, and a byte that is
// still due ends the stream. full when the consumer stops.
void chunkFlush(OutputSink* sink) {
    const StreamContext* context = static_cast<const StreamContext*>(sink->context);
    const InflateStreamIo* io = context->io;
    const uint32_t count = static_cast<uint32_t>(sink->cur - sink->start);
    if (count != 0 && !io->deliver(io->context, sink->start, count)) sink->full = 1;
    sink->base += count;
    sink->cur = sink->start;
    const uint64_t left = io->limit > sink->base ? io->limit - sink->base : 0;
    sink->end = sink->start + (left < io->chunkSize ? left : io->chunkSize);
}

}  // namespace

InflateReport inflateStreamed(InflateWorkspace* workspace, const InflateStreamIo* io) {
    InflateReport report{};
    if (io->chunk == nullptr || io->chunkSize < WINDOW_SIZE || io->chunkSize % WINDOW_SIZE != 0) {
        report.result = RESULT_BAD_CALL;
        return report;
    }
    InflateState* state = new (workspace->bytes) InflateState;
    std::memset(state->windowBytes, 0, sizeof state->windowBytes);
    StreamContext context{io, false};

    ByteSource source;
    source.cur = nullptr;
    source.end = nullptr;
    source.refill = streamRefill;
    source.context = &context;

    OutputSink sink;
    sink.start = io->chunk;
    sink.cur = io->chunk;
    sink.end = io->chunk + (io->limit < io->chunkSize ? io->limit : io->chunkSize);
    sink.flush = chunkFlush;
    sink.full = 0;
    sink.direct = 1;
    sink.chunked = 1;
    sink.context = &context;

    report.result = inflateStream(&source, &sink, state);
    report.produced = sink.base;
    report.streamEnd = report.result == RESULT_OK ? source.endOffset : 0;
    report.reachBeforeStart = sink.reachBeforeStart;
    report.distanceBeyondWindow = sink.distanceBeyondWindow != 0;
    report.cutShort = source.cutShort != 0;
    return report;
}
