// The stream frame: the zlib framing, the block loop, and the two ways to
// decode a stream.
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
#include "inflate/frame.h"

#include <cstring>
#include <new>

#include "inflate/blocks.h"
#include "inflate/inflate.h"

namespace {

InflateState inflateState;

// A streamed decode's input beside its state.
struct StreamInput {
    const InflateStreamIo* io;
    bool done;
};

static_assert(sizeof(InflateState) == sizeof(InflateWorkspace));
static_assert(alignof(InflateState) <= alignof(InflateWorkspace));
static_assert(WINDOW_SIZE == INFLATE_WINDOW_SIZE);

// The next piece of input; past the last one, filler (counted, as for an
// entry).
int32_t streamRefill(ByteSource* source) {
    StreamInput* input = static_cast<StreamInput*>(source->context);
    while (!input->done) {
        uint32_t length = 0;
        const uint8_t* piece = input->io->pull(input->io->context, &length);
        if (piece == nullptr || length == 0) {
            input->done = true;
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

InflateReport reportOf(InflateOutcome outcome, uint64_t produced, const ByteSource& source,
                       const OutputSink& sink) {
    InflateReport report{};
    report.outcome = outcome;
    report.result = inflateResultNumber(outcome);
    report.produced = produced;
    report.streamEnd = outcome == INFLATE_OK ? source.endOffset : 0;
    report.reachBeforeStart = sink.reachBeforeStart;
    report.distanceBeyondWindow = sink.distanceBeyondWindow;
    report.cutShort = source.cutShort;
    return report;
}

}  // namespace

int32_t inflateResultNumber(InflateOutcome outcome) {
    switch (outcome) {
    case INFLATE_OK: return 0;
    case INFLATE_BAD_BLOCK_TYPE:
    case INFLATE_OVER_SUBSCRIBED: return 2;
    case INFLATE_NO_ROOM: return 3;
    case INFLATE_BAD_CODE:
    case INFLATE_BAD_DESCRIPTION:
    case INFLATE_BAD_STORED_LENGTH:
    case INFLATE_OUTPUT_FULL:
    case INFLATE_CUT_SHORT:
    case INFLATE_STOPPED:
    case INFLATE_BAD_CALL: break;
    }
    return 1;
}

int32_t entryRefill(ByteSource* source) {
    ++source->fillerBytes;
    return 255;
}

uint32_t inflateEntry(const uint8_t* packed, uint32_t packedSize, uint8_t* destination,
                      uint32_t destinationSize, int32_t* streamResult, InflateReport* report) {
    ByteSource source;
    source.end = packed + packedSize;
    source.cur = packedSize > PAYLOAD_PREFIX_SIZE ? packed + PAYLOAD_PREFIX_SIZE : source.end;
    source.pieceStart = packed;
    source.refill = entryRefill;

    OutputSink sink;
    openEntrySink(&sink, destination, destinationSize);
    const InflateOutcome outcome = inflateStream(&source, &sink, &inflateState);
    const uint32_t delivered = entrySinkDelivered(&sink);
    // What a damaged stream did not deliver reads as zeros.
    if (delivered < destinationSize) std::memset(destination + delivered, 0, destinationSize - delivered);
    if (streamResult != nullptr) *streamResult = inflateResultNumber(outcome);
    if (report != nullptr) *report = reportOf(outcome, delivered, source, sink);
    return delivered;
}

InflateReport inflateStreamed(InflateWorkspace* workspace, const InflateStreamIo* io) {
    if (io->chunk == nullptr || io->chunkSize < WINDOW_SIZE || io->chunkSize % WINDOW_SIZE != 0) {
        InflateReport report{};
        report.outcome = INFLATE_BAD_CALL;
        report.result = inflateResultNumber(INFLATE_BAD_CALL);
        return report;
    }
    InflateState* state = new (workspace->bytes) InflateState;
    std::memset(state->windowBytes, 0, sizeof state->windowBytes);
    StreamInput input{io, false};

    ByteSource source;
    source.cur = nullptr;
    source.end = nullptr;
    source.refill = streamRefill;
    source.context = &input;

    OutputSink sink;
    openChunkSink(&sink, io);
    const InflateOutcome outcome = inflateStream(&source, &sink, state);
    return reportOf(outcome, sink.base, source, sink);
}

namespace {

// One block: its 3 header bits, then the block itself; *last receives the
// last-block flag.
InflateOutcome inflateBlock(InflateState* state, uint32_t* last) {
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
    return INFLATE_BAD_BLOCK_TYPE;
}

// The header bytes, the blocks up to the final one, the trailer bytes.
InflateOutcome runStream(InflateState* state) {
    ByteSource* const source = state->source;
    state->windowPos = 0;
    state->bitCount = 0;
    state->bitBuffer = 0;
    skipBytes(source, ZLIB_HEADER_SIZE);
    uint32_t last = 0;
    do {
        state->poolMark = state->poolNext;
        const InflateOutcome outcome = inflateBlock(state, &last);
        state->poolNext = state->poolMark;
        if (outcome != INFLATE_OK) return outcome;
        // The filler bytes are the last ones fetched, so they are consumed
        // unless all of them are still held unused in the bit buffer. Filler
        // fetched ahead only, or standing in for a missing trailer, is
        // harmless; a block that ended in filler is cut short.
        if (uint64_t{source->fillerBytes} * 8 > state->bitCount) {
            source->cutShort = true;
            return INFLATE_CUT_SHORT;
        }
    } while (last != 1);
    // The trailer starts behind the whole bytes that the final block took.
    const uint32_t realBitsHeld = state->bitCount - 8 * source->fillerBytes;
    source->endOffset = source->base + static_cast<uint64_t>(source->cur - source->pieceStart) -
                        realBitsHeld / 8;
    skipBytes(source, ZLIB_TRAILER_SIZE);
    if (!state->sink->direct) flushWindow(state, state->windowPos);
    return INFLATE_OK;
}

}  // namespace

InflateOutcome inflateStream(ByteSource* source, OutputSink* sink, InflateState* state) {
    std::memset(state, 0, HEADER_FIELDS_SIZE);
    state->source = source;
    state->sink = sink;
    state->poolNext = reinterpret_cast<uint8_t*>(state->pool);
    state->window = state->windowBytes;
    InflateOutcome outcome = runStream(state);
    if (sink->direct) {
        const uint32_t produced = static_cast<uint32_t>(sink->cur - sink->start);
        windowFromDestination(state, sink->start, produced);
        // A chunked sink hands its last part over. Everything else is in the
        // destination already; a damaged stream delivers its whole windows
        // only, as a staged one does.
        if (sink->chunked) {
            sink->flush(sink);
            if (outcome == INFLATE_OK && sink->full) outcome = sinkOutcome(sink);
        } else if (outcome != INFLATE_OK) {
            sink->cur = sink->start + (produced & ~(WINDOW_SIZE - 1));
        }
        return outcome;
    }
    sink->flush(sink);
    if (outcome == INFLATE_OK && sink->full) outcome = sinkOutcome(sink);
    return outcome;
}

