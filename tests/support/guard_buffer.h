// Buffers that lie against an inaccessible page, so that the first read or
// write past their end, or in front of their start, faults at once instead
// of landing unseen in memory beside them. Decoder tests and fuzz targets
// put destinations and inputs into them to prove a fast path's margins.
#pragma once

#include <cstddef>
#include <cstdint>

// Which end of the buffer touches the inaccessible page.
enum GuardSide : int32_t { GUARD_AT_END, GUARD_AT_START };

// size usable bytes at data. Inaccessible pages lie on both sides of the
// whole pages that hold them; the guarded end touches its page, the other
// end lies less than a page from its own. So every tail of a buffer guarded
// at its end is such a buffer itself, and every head of one guarded at its
// start. data is null when the pages could not be had.
struct GuardBuffer {
    uint8_t* data;
    uint32_t size;
    uint8_t* mapping;  // the pages, guards included
    size_t mappingSize;
};

// Any size, 0 included (data then points at the guard page itself).
GuardBuffer allocGuardBuffer(uint32_t size, GuardSide side);
// Gives the pages back; the record is left empty. An empty record is fine.
void freeGuardBuffer(GuardBuffer& buffer);
