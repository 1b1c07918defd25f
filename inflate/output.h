// Output: the sinks that decoded bytes go to, the 1,024-byte window, and
// the two output steps of the code loop (a byte, a back-reference).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "inflate/inflate.h"
#include "inflate/state.h"

// Copies count bytes between areas that do not overlap through the C
// library's copy, which takes the widest moves the processor has. A count
// whose bounds the compiler knows (up to a window) it would copy with a
// string instruction instead, several times slower on a kilobyte, so the
// count is made opaque to it.
inline void copyBytes(void* to, const void* from, size_t count) {
#if defined(__GNUC__)
    asm("" : "+r"(count));
#endif
    std::memcpy(to, from, count);
}

// Decoded bytes go through this staging buffer; flush delivers start..cur
// and sets cur back to start. flush sets full when the consumer could not
// take every byte (for a chunked sink: its consumer refused them); the
// decoder then ends the stream.
//
// A direct sink is the destination itself instead: start..end is where the
// block decoders write decoded bytes at cur, reading back-references from
// the bytes before cur and, in front of start, from the window. When a byte
// is due while cur is at end, the decoder fills the window from the
// destination and calls flush once. For an entry (inflateEntry), flush then
// makes the sink an ordinary staging sink (no longer direct) that stands where a
// staged stream would stand after the same bytes, and the stream goes on
// through the window. For a chunked sink (inflateStreamed), flush hands the
// chunk over and the sink stays direct with cur back at start, or sets full
// when the consumer stops; the window then holds the chunk's last 1,024
// bytes, at the positions that their offsets in the stream give, because
// every chunk but the last is a whole number of windows.
//
// base counts the bytes delivered before start (chunks handed over), so
// that base + (cur - start) is the stream's output so far while the sink is
// direct; flushes counts the calls of flush, so that a loop holding
// pointers into the destination sees that they changed.
struct OutputSink {
    uint8_t* cur;
    uint8_t* end;
    uint8_t* start;
    void (*flush)(OutputSink* sink);
    bool full;
    bool direct = false;
    bool chunked = false;
    uint32_t flushes = 0;
    uint64_t base = 0;
    // Found while decoding into a direct sink (see InflateReport).
    uint32_t reachBeforeStart = 0;
    bool distanceBeyondWindow = false;
    const void* context = nullptr;
};

// Where a block decoder writes: the window (end is the window's end, and
// each full window goes to the sink at once), or, with a direct sink, the
// destination (end is the destination's end). Kept in a local for a block
// and written back to windowPos, or the sink's cur, when it ends.
struct OutputCursor {
    uint8_t* cur;
    uint8_t* end;
};

inline OutputCursor loadOutput(InflateState* state) {
    if (state->sink->direct) return OutputCursor{state->sink->cur, state->sink->end};
    return OutputCursor{state->window + state->windowPos, state->window + WINDOW_SIZE};
}

inline void storeOutput(InflateState* state, const OutputCursor& out) {
    if (state->sink->direct) {
        state->sink->cur = out.cur;
    } else {
        state->windowPos = static_cast<uint32_t>(out.cur - state->window);
    }
}

// Bytes of room at the cursor; none once it has reached the end.
inline uint32_t roomAt(const OutputCursor& out) {
    return out.cur < out.end ? static_cast<uint32_t>(out.end - out.cur) : 0;
}

// The distance that a back-reference reads at: the window holds 1,024
// bytes, so a distance d reads the position (d - 1) mod 1,024 + 1 back.
inline uint32_t windowDistance(uint32_t distance) { return ((distance - 1) & (WINDOW_SIZE - 1)) + 1; }

// Why a sink took no more: its consumer stopped, or it is full.
inline InflateOutcome sinkOutcome(const OutputSink* sink) {
    // A chunked sink is full only when its consumer refused a chunk.
    return sink->chunked && sink->full ? INFLATE_STOPPED : INFLATE_OUTPUT_FULL;
}

// Moves the first count bytes (0 to 1,024) of the window into a staging
// sink, flushing it once when it fills up on the way.
void flushWindow(InflateState* state, uint32_t count);

// Puts the last bytes of the produced ones before start (the whole window's
// worth, or all of them when fewer) into the window, each at the position a
// staged decode would have written it: byte j at j mod 1,024.
void windowFromDestination(InflateState* state, const uint8_t* start, uint32_t produced);

// A direct sink is full and a byte is due: fills the window from the
// destination and calls the sink's flush; out then stands in the window
// (the sink became a staging one) or at the start of the next chunk. False
// when the sink can take no more: the stream ends.
bool leaveDestination(InflateState* state, OutputCursor& out);

// One byte or one back-reference, for either kind of sink. False when the
// sink can take no more: the stream ends.
bool putByte(InflateState* state, OutputCursor& out, uint8_t byte);
bool putCopy(InflateState* state, OutputCursor& out, uint32_t length, uint32_t distance);
// After bytes were written at out: a full window goes to the sink.
bool outputWritten(InflateState* state, OutputCursor& out);

// Copies length bytes from distance back into a direct sink's destination at
// to, front to back, exactly (nothing past to + length is written); what lies
// in front of the destination comes from the window. A reach in front of the
// stream's first byte is recorded in the sink.
void copyInDestination(InflateState* state, uint8_t* to, uint32_t length, uint32_t distance);

// The sink of inflateEntry: direct into destination, then, should the
// stream produce more, staged through the program's one staging buffer.
void openEntrySink(OutputSink* sink, uint8_t* destination, uint32_t destinationSize);
// The bytes delivered into the destination once the stream has ended,
// never more than its size.
uint32_t entrySinkDelivered(const OutputSink* sink);

// The sink of inflateStreamed: direct into io's chunk, handed to its
// consumer whenever full, never more than io's limit in all.
void openChunkSink(OutputSink* sink, const InflateStreamIo* io);
