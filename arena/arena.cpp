// The arena's chain of blocks: first-fit requests in 4-byte units, free runs
// merged when a request splits them.
//
// Under AddressSanitizer the arena poisons every byte that it has not lent
// out: headers, free blocks and the space behind the end marker. arenaAlloc
// makes the n bytes asked for addressable and arenaFree poisons the block
// again, so an access past a block or into a freed one is reported (as a
// use-after-poison) instead of landing unseen on the next block. The arena
// reaches its own headers through copyArenaBytes, which lifts the poisoning
// of their granule for the copy and then puts it back.
//
// ASan records for each 8-byte granule how many of its leading bytes are
// addressable. The arena is 8-aligned and its headers 4 bytes long, so:
// - a header at the start of a granule shares it with its block's first 4
//   payload bytes: while that block is lent its header is addressable too,
//   and a write just in front of such a block is not seen;
// - a header in the second half of a granule follows the last unit of the
//   block before it, which ASan can express: it is always poisoned;
// - a payload is lent to the byte asked for, so its rounding bytes are
//   poisoned, and so is the header behind it when the payload ends
//   mid-granule.
// One byte past a lent block is therefore caught unless the block's size is
// a multiple of 4, its payload ends on a granule boundary and the block
// behind it is lent too. Every byte of a freed block stays poisoned until a
// request lends it again.
#include "arena/arena.h"

#include <cstring>

#include "arena/arena_view.h"

#if ARENA_POISONING
#include <sanitizer/asan_interface.h>
#endif

namespace {

// ASan's shadow granule; the arena starts on one, so each is two units.
constexpr uint32_t GRANULE = 8;
static_assert(GRANULE == 2 * ARENA_UNIT);
static_assert(ARENA_SIZE % GRANULE == 0, "the arena is whole granules");

alignas(GRANULE) uint8_t arena[ARENA_SIZE];  // zero-filled at start: one end marker

uint8_t* const ARENA_END = arena + ARENA_SIZE;

#if ARENA_POISONING
bool poisoned = false;  // the whole arena has been poisoned once

uint8_t* granuleStart(const uint8_t* p) { return arena + uint32_t(p - arena) / GRANULE * GRANULE; }

// The start of the granule after the one holding p's last byte before it,
// that is, p rounded up to a granule.
uint8_t* granuleEnd(const uint8_t* p) {
    return arena + (uint32_t(p - arena) + GRANULE - 1) / GRANULE * GRANULE;
}

// How many leading bytes of the granule at g are addressable (0 to 8).
uint32_t addressablePrefix(uint8_t* g) {
    const void* first = __asan_region_is_poisoned(g, GRANULE);
    return first == nullptr ? GRANULE : uint32_t(static_cast<const uint8_t*>(first) - g);
}

void setAddressablePrefix(uint8_t* g, uint32_t prefix) {
    ASAN_POISON_MEMORY_REGION(g, GRANULE);
    if (prefix != 0) ASAN_UNPOISON_MEMORY_REGION(g, prefix);
}

void poisonWholeArenaOnce() {
    if (poisoned) return;
    ASAN_POISON_MEMORY_REGION(arena, ARENA_SIZE);
    poisoned = true;
}
#endif

// Copies length bytes from `from` to `to`; the side that lies in the arena
// starts at inside. Arena bytes are reached whatever their poisoning, which
// stays as it was.
void copyArenaBytes(void* to, const void* from, uint32_t length, const uint8_t* inside) {
#if ARENA_POISONING
    uint8_t* out = static_cast<uint8_t*>(to);
    const uint8_t* in = static_cast<const uint8_t*>(from);
    while (length > 0) {
        uint8_t* g = granuleStart(inside);
        uint32_t piece = uint32_t(g + GRANULE - inside);
        if (piece > length) piece = length;
        const uint32_t prefix = addressablePrefix(g);
        ASAN_UNPOISON_MEMORY_REGION(g, GRANULE);
        std::memcpy(out, in, piece);
        setAddressablePrefix(g, prefix);
        out += piece;
        in += piece;
        inside += piece;
        length -= piece;
    }
#else
    (void)inside;
    std::memcpy(to, from, length);
#endif
}

BlockHeader loadHeader(const uint8_t* at) {
    BlockHeader h;
    copyArenaBytes(&h, at, sizeof h, at);
    return h;
}

void storeHeader(uint8_t* at, uint16_t flags, uint16_t sizeUnits) {
    const BlockHeader h{flags, sizeUnits};
    copyArenaBytes(at, &h, sizeof h, at);
}

uint8_t* headerOf(const uint8_t* payload) {
    return const_cast<uint8_t*>(payload) - sizeof(BlockHeader);
}

bool inUse(const BlockHeader& h) { return (h.flags & 1u) != 0; }

uint8_t* nextHeader(uint8_t* at, const BlockHeader& h) {
    return at + ARENA_UNIT + ARENA_UNIT * uint32_t(h.sizeUnits);
}

// The first n bytes of the payload at p become addressable; under ASan the
// bytes before them in p's granule (its header) come along.
void lend(uint8_t* p, uint32_t n) {
#if ARENA_POISONING
    if (n != 0) ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

// Poisons the payload at p of the given units and the granules it shares:
// they hold nothing but its own header and the header behind it.
void takeBack(uint8_t* p, uint32_t units) {
#if ARENA_POISONING
    if (units == 0) return;
    uint8_t* const from = granuleStart(p);
    ASAN_POISON_MEMORY_REGION(from, size_t(granuleEnd(p + ARENA_UNIT * units) - from));
#else
    (void)p;
    (void)units;
#endif
}

}  // namespace

uint8_t* arenaBase() { return arena; }

void arenaRead(uint32_t offset, void* out, uint32_t length) {
    copyArenaBytes(out, arena + offset, length, arena + offset);
}

BlockHeader arenaHeaderAt(uint32_t offset) { return loadHeader(arena + offset); }

void arenaResetForTest() {
#if ARENA_POISONING
    ASAN_UNPOISON_MEMORY_REGION(arena, ARENA_SIZE);
#endif
    std::memset(arena, 0, sizeof arena);
#if ARENA_POISONING
    poisoned = false;
    poisonWholeArenaOnce();
#endif
}

uint16_t freeRunUnits(const uint8_t* p) {
    uint8_t* at = headerOf(p);
    BlockHeader h = loadHeader(at);
    if (inUse(h) && h.sizeUnits != 0) return 0;
    // Walk the free blocks; the chain always ends at an end marker, at the
    // latest in the arena's last 4 bytes, which stay zero.
    while (!inUse(h) && h.sizeUnits != 0) {
        at = nextHeader(at, h);
        h = loadHeader(at);
    }
    if (h.sizeUnits != 0) return uint16_t((at - p) / ARENA_UNIT);
    return uint16_t((ARENA_END - ARENA_UNIT - p) / ARENA_UNIT);
}

uint8_t* arenaAlloc(uint32_t n) {
#if ARENA_POISONING
    poisonWholeArenaOnce();
#endif
    const uint64_t units = (uint64_t(n) + 3) / ARENA_UNIT;
    if (units > ARENA_MAX_UNITS) return nullptr;

    uint8_t* at = arena;
    for (;;) {
        uint8_t* payload = at + ARENA_UNIT;
        if (payload >= ARENA_END) return nullptr;
        const BlockHeader h = loadHeader(at);

        if (h.sizeUnits == 0) {
            // End marker: the free stretch behind it serves the request.
            if (uint64_t(payload - arena) + ARENA_UNIT * units + ARENA_UNIT > ARENA_SIZE)
                return nullptr;
            storeHeader(at, 1, uint16_t(units));
            storeHeader(payload + ARENA_UNIT * units, 0, 0);
            lend(payload, n);
            return payload;
        }

        if (!inUse(h)) {
            // Inside the chain a block of 0 units would read as an end marker
            // and cut the chain, so an empty request takes one unit here.
            const uint32_t want = units == 0 ? 1 : uint32_t(units);
            const uint32_t run = freeRunUnits(payload);
            if (run > want + 1) {
                storeHeader(at, 1, uint16_t(want));
                if (h.sizeUnits != want)
                    storeHeader(payload + ARENA_UNIT * want, 0, uint16_t(run - want - 1));
                lend(payload, n);
                return payload;
            }
        }
        at = nextHeader(at, h);
    }
}

void arenaFree(void* p) {
    if (p == nullptr) return;
    uint8_t* payload = static_cast<uint8_t*>(p);
    const BlockHeader h = loadHeader(headerOf(payload));
    storeHeader(headerOf(payload), 0, h.sizeUnits);
    takeBack(payload, h.sizeUnits);
}
