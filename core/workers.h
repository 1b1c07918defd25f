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
//
// A run that reads shows its progress in bytes (zel/progress.h): each item
// is a step, begun once every item before it is finished.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/descriptors.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/threads.h"

// Workers in one run at most.
constexpr uint32_t MAX_JOBS = THREAD_LIMIT;

// The workers of a run of items: asked for (0: one per processor), between
// 1 and MAX_JOBS, and no more than there are items.
uint32_t jobsFor(uint32_t asked, uint64_t items);

// The most files and folders that zel holds open at once: its handle pools
// hold no more, and a folder being listed holds one descriptor beside its
// handle. The room that a command measures before it opens anything
// (descriptorRoom) is counted up to this.
constexpr uint32_t DESCRIPTORS_AT_MOST =
    FILE_HANDLE_LIMIT + FOLDER_HANDLE_LIMIT + FOLDER_LISTING_DESCRIPTORS;

// The files and folders (descriptors, as the process's limit counts them)
// that a command holds open at once.
struct DescriptorNeeds {
    uint32_t shared;        // for the whole command: archives, the folders it writes in
    uint32_t before;        // beside shared, before the workers start (a folder being listed)
    uint32_t perJob;        // each worker at most
    uint32_t perJobOfMany;  // each worker more when there are several (a worker alone holds
                            // every turn and never spills into a scratch file)
};

// Empty when the command fits room with one worker; else why not, with the
// limit.
std::string oneWorkerProblem(const DescriptorNeeds& needs, const DescriptorRoom& room);

// The workers of a run of items (jobsFor) that fit room together, at least
// one.
uint32_t jobsThatFit(uint32_t asked, uint64_t items, const DescriptorNeeds& needs,
                     const DescriptorRoom& room);

struct WorkQueue;

struct OrderedWork {
    uint64_t count;       // items 0 to count - 1
    uint32_t jobs = 0;    // workers, 1 to MAX_JOBS (runOn: the run's)
    uint32_t window = 0;  // items taken and not finished at most: at least jobs (callers size
                          // by it; runOn: the run's)
    void* context;
    // Does the item on worker 0 to jobs - 1, and ends it with parkItem, or
    // with awaitTurn (or tryTurn) and endTurn.
    void (*work)(void* context, WorkQueue* queue, uint32_t worker, uint64_t item);
    // Finishes a parked item, after every earlier one, on the worker that
    // holds the turn. False stops the run: no item is taken or finished
    // after it.
    bool (*finish)(void* context, uint32_t worker, uint64_t item);
    // The bytes that doing the item reads, for the progress line; null for
    // a run that shows none.
    uint64_t (*itemBytes)(const void* context, uint64_t item);
};

// Runs the items on up to work.jobs threads, the caller's among them, with
// the progress line over every item's bytes when work.itemBytes is given.
// Returns how many items were finished: work.count unless the run was
// stopped or the system would give no lock.
uint64_t runOrdered(const OrderedWork& work);

// What a run keeps for its workers and its items: jobs workers, each with
// what it works with (buffers, a zlib stream), and window slots, in which
// an item's result waits for its turn (item % window).
template <typename Slot, typename Worker>
struct WorkerRun {
    uint32_t jobs;
    uint32_t window;
    std::vector<Worker> workers;  // by worker
    std::vector<Slot> slots;      // by item % window
};

template <typename Slot, typename Worker>
Slot& slotOf(WorkerRun<Slot, Worker>* run, uint64_t item) {
    return run->slots[item % run->window];
}

// Sets the run up for jobs workers before any thread starts, with
// windowPerJob slots per worker. prepare(worker, context) makes each
// worker's things in place (they never move afterwards); the first worker
// it refuses (no memory) is dropped with every one after it. False when no
// worker is left.
template <typename Slot, typename Worker, typename Context>
bool setUpWorkers(WorkerRun<Slot, Worker>* run, uint32_t jobs, uint32_t windowPerJob,
                  bool (*prepare)(Worker* worker, const Context* context), const Context* context) {
    run->workers.resize(jobs);
    uint32_t ready = 0;
    while (ready < jobs && prepare(&run->workers[ready], context)) ++ready;
    run->workers.resize(ready);
    run->jobs = ready;
    run->window = ready * windowPerJob;
    run->slots.resize(run->window);
    return ready != 0;
}

// Runs work (as runOrdered) on the run's workers and window.
template <typename Slot, typename Worker>
uint64_t runOn(const WorkerRun<Slot, Worker>& run, OrderedWork work) {
    work.jobs = run.jobs;
    work.window = run.window;
    return runOrdered(work);
}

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
