// zel's workers: the items of a run (the entries to pack, the records to
// test or extract) done on several threads at once and finished one at a
// time in their order, so that the archive's bytes, the lines and the
// messages come out as one thread would make them.
//
// Items are taken in order. A worker ends an item in one of two ways: it
// parks the item's result (kept by the command, in a slot of item % window)
// for whichever worker holds the turn to finish it, or it waits for its
// turn (every earlier item finished) and finishes the item itself. At most
// window items are taken and not finished, so that the results waiting
// take bounded memory.
#pragma once

#include <cstdint>

#include "platform/threads.h"

// Workers in one run at most.
constexpr uint32_t MAX_JOBS = THREAD_LIMIT;

// The workers of a run of items: asked for (0: one per processor), between
// 1 and MAX_JOBS, and no more than there are items.
uint32_t jobsFor(uint32_t asked, uint64_t items);

struct WorkQueue;

struct OrderedWork {
    uint64_t count;   // items 0 to count - 1
    uint32_t jobs;    // workers, 1 to MAX_JOBS
    uint32_t window;  // items taken and not finished at most: at least jobs (callers size by it)
    void* context;
    // Does the item on worker 0 to jobs - 1, and ends it with parkItem, or
    // with awaitTurn (or tryTurn) and endTurn.
    void (*work)(void* context, WorkQueue* queue, uint32_t worker, uint64_t item);
    // Finishes a parked item, after every earlier one, on the worker that
    // holds the turn. False stops the run: no item is taken or finished
    // after it.
    bool (*finish)(void* context, uint32_t worker, uint64_t item);
};

// Runs the items on up to work.jobs threads, the caller's among them.
// Returns how many items were finished: work.count unless the run was
// stopped or the system would give no lock.
uint64_t runOrdered(const OrderedWork& work);

// The item's result is in its slot: it is finished in its turn, maybe on
// this worker before parkItem returns.
void parkItem(WorkQueue* queue, uint32_t worker, uint64_t item);

// Waits until every item before this one is finished and gives the turn to
// the caller, who then finishes the item and calls endTurn. False (no
// turn) when the run was stopped.
bool awaitTurn(WorkQueue* queue, uint64_t item);

// As awaitTurn, but false at once when the turn is not the item's yet.
bool tryTurn(WorkQueue* queue, uint64_t item);

// The item that holds the turn is finished (sound false stops the run);
// items parked behind it are finished next, maybe on this worker.
void endTurn(WorkQueue* queue, uint32_t worker, uint64_t item, bool sound);

// Waits until the earlier item is finished; false when the run was stopped.
bool awaitFinished(WorkQueue* queue, uint64_t item);

// True once the run was stopped: work in progress may be dropped.
bool runStopped(WorkQueue* queue);
