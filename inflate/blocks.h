// The three kinds of block: stored, fixed Huffman and dynamic Huffman.
// inflateBlock (frame.cpp) has taken the block's 3 header bits; each call
// decodes one block and ends the stream with anything but INFLATE_OK.
#pragma once

#include "inflate/inflate.h"
#include "inflate/state.h"

// A stored block: to the byte boundary, LEN and NLEN, then LEN bytes.
InflateOutcome inflateStored(InflateState* state);
// A block coded with the fixed codes; the tables are built at the first
// fixed block of a stream and kept until a dynamic block builds over them.
InflateOutcome inflateFixed(InflateState* state);
// A block that carries its own codes.
InflateOutcome inflateDynamic(InflateState* state);
