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

// A free slot now holding value in its field, or null when every slot is
// in use: value is then given to release (a descriptor closed).
template <typename Slot, uint32_t COUNT, typename Value, typename Release>
Slot* takeSlotFor(SlotPool<Slot, COUNT>* pool, Value Slot::*field, Value value, Release release) {
    Slot* slot = takeSlot(pool);
    if (slot == nullptr) {
        release(value);
        return nullptr;
    }
    slot->*field = value;
    return slot;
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

// Pools of guards, whose slots carry an atomic flag armed that a signal
// handler reads: arming a filled slot gives its index, and disarming an
// index gives the slot back (an index out of range changes nothing).
template <typename Slot, uint32_t COUNT>
int32_t armSlot(const SlotPool<Slot, COUNT>& pool, Slot* slot) {
    slot->armed.store(true);
    return int32_t(slotIndex(pool, slot));
}

template <typename Slot, uint32_t COUNT>
void disarmSlot(SlotPool<Slot, COUNT>* pool, int32_t index) {
    if (index < 0 || uint32_t(index) >= COUNT) return;
    pool->slots[index].armed.store(false);
    giveBackSlot(pool, &pool->slots[index]);
}
