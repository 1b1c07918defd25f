#include "arena/arena.h"

#include <cstring>

#include "arena/arena_view.h"

namespace {

alignas(8) uint8_t arena[ARENA_SIZE];  // zero-filled at start: one end marker

uint8_t* const ARENA_END = arena + ARENA_SIZE;

BlockHeader* headerOf(const uint8_t* payload) {
    return reinterpret_cast<BlockHeader*>(const_cast<uint8_t*>(payload) - sizeof(BlockHeader));
}

bool inUse(const BlockHeader* h) { return (h->flags & 1u) != 0; }

BlockHeader* nextHeader(BlockHeader* h) {
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<uint8_t*>(h) + ARENA_UNIT +
                                          ARENA_UNIT * uint32_t(h->sizeUnits));
}

void writeHeader(uint8_t* at, uint16_t flags, uint16_t sizeUnits) {
    BlockHeader h{flags, sizeUnits};
    std::memcpy(at, &h, sizeof h);
}

}  // namespace

uint8_t* arenaBase() { return arena; }

void arenaResetForTest() { std::memset(arena, 0, sizeof arena); }

uint16_t freeRunUnits(const uint8_t* p) {
    BlockHeader* h = headerOf(p);
    if (inUse(h) && h->sizeUnits != 0) return 0;
    // Walk the free blocks; the chain always ends at an end marker, at the
    // latest in the arena's last 4 bytes, which stay zero.
    while (!inUse(h) && h->sizeUnits != 0) h = nextHeader(h);
    const uint8_t* stop = reinterpret_cast<const uint8_t*>(h);
    if (h->sizeUnits != 0) return uint16_t((stop - p) / ARENA_UNIT);
    return uint16_t((ARENA_END - ARENA_UNIT - p) / ARENA_UNIT);
}

uint8_t* arenaAlloc(uint32_t n) {
    const uint64_t units = (uint64_t(n) + 3) / ARENA_UNIT;
    if (units > ARENA_MAX_UNITS) return nullptr;

    BlockHeader* h = reinterpret_cast<BlockHeader*>(arena);
    for (;;) {
        uint8_t* payload = reinterpret_cast<uint8_t*>(h) + ARENA_UNIT;
        if (payload >= ARENA_END) return nullptr;

        if (h->sizeUnits == 0) {
            // End marker: the free stretch behind it serves the request.
            if (uint64_t(payload - arena) + ARENA_UNIT * units + ARENA_UNIT > ARENA_SIZE)
                return nullptr;
            writeHeader(reinterpret_cast<uint8_t*>(h), 1, uint16_t(units));
            writeHeader(payload + ARENA_UNIT * units, 0, 0);
            return payload;
        }

        if (!inUse(h)) {
            // Inside the chain a block of 0 units would read as an end marker
            // and cut the chain, so an empty request takes one unit here.
            const uint32_t want = units == 0 ? 1 : uint32_t(units);
            const uint32_t run = freeRunUnits(payload);
            if (run > want + 1) {
                h->flags = 1;
                if (h->sizeUnits != want) {
                    h->sizeUnits = uint16_t(want);
                    writeHeader(payload + ARENA_UNIT * want, 0, uint16_t(run - want - 1));
                }
                return payload;
            }
        }
        h = nextHeader(h);
    }
}

void arenaFree(void* p) {
    if (p == nullptr) return;
    headerOf(static_cast<uint8_t*>(p))->flags = 0;
}
