// A fixed pool of slots that any thread may take and give back without a
// lock: the file handles, folder handles and guards of both systems'
// services live in such pools, sized by platform/capacity.h.
#pragma once

#include <atomic>
#include <cstdint>

template <typename Slot, uint32_t COUNT>
struct SlotPool {
    Slot slots[COUNT];
    // A slot is in use while its flag is set; threads take one by setting it.
    std::atomic<bool> taken[COUNT];
};

// A free slot, now taken by the calling thread, or null when every slot is
// in use.
template <typename Slot, uint32_t COUNT>
Slot* takeSlot(SlotPool<Slot, COUNT>* pool) {
    for (uint32_t i = 0; i < COUNT; ++i)
        if (!pool->taken[i].load(std::memory_order_relaxed) && !pool->taken[i].exchange(true))
            return &pool->slots[i];
    return nullptr;
}

// The slot's index in its pool.
template <typename Slot, uint32_t COUNT>
uint32_t slotIndex(const SlotPool<Slot, COUNT>& pool, const Slot* slot) {
    return uint32_t(slot - pool.slots);
}

// Gives a taken slot back; its contents stay as they are until it is taken
// again.
template <typename Slot, uint32_t COUNT>
void giveBackSlot(SlotPool<Slot, COUNT>* pool, const Slot* slot) {
    pool->taken[slotIndex(*pool, slot)].store(false);
}
