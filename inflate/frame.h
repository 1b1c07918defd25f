// The stream frame: the zlib framing around the blocks, and the block loop.
// The two entry calls of inflate.h (frame.cpp) run a stream through these.
#pragma once

#include "inflate/bits.h"
#include "inflate/output.h"

// Runs one zlib stream from source into sink through state: zeroes the
// state's header fields, decodes every block, and delivers what is left.
InflateOutcome inflateStream(ByteSource* source, OutputSink* sink, InflateState* state);

// The refill of an entry's source: past the packed bytes the stream reads
// as one bits, each such byte counted as filler.
int32_t entryRefill(ByteSource* source);
