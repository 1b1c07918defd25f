// The ordered run of zel's workers: one monitor guards which item comes
// next, how many are finished, which wait parked, and who holds the turn.
// The turn passes from item to item in order; whoever ends an item finishes
// the parked ones behind it, so that no thread sits idle as a writer.
#include "core/workers.h"

#include <vector>

#include "platform/names.h"
#include "core/progress_count.h"

struct WorkQueue {
    const OrderedWork* work;
    Monitor* monitor;
    uint64_t next;              // the next item to take
    uint64_t finished;          // items 0 to finished - 1 are finished
    std::vector<uint8_t> parked;  // by item % window: parked, waiting for its turn
    bool turnHeld;              // a worker finishes item `finished` now
    bool stopped;
    uint32_t sleepers;          // workers waiting in the monitor
};

namespace {

constexpr uint64_t NO_ITEM = UINT64_MAX;

// Waits in the monitor (held) for a change.
void sleepIn(WorkQueue* q) {
    ++q->sleepers;
    waitInMonitor(q->monitor);
    --q->sleepers;
}

void wakeSleepers(WorkQueue* q) {
    if (q->sleepers != 0) wakeMonitor(q->monitor);
}

// The item was finished soundly by the turn's holder, who still holds the
// turn: what is read from now on counts towards the next item.
void stepPast(const OrderedWork* work, uint64_t item) {
    if (work->itemBytes != nullptr && item + 1 < work->count)
        countStep(work->itemBytes(work->context, item + 1));
}

uint64_t takeItem(WorkQueue* q) {
    enterMonitor(q->monitor);
    const uint64_t count = q->work->count;
    while (!q->stopped && q->next < count && q->next >= q->finished + q->work->window) sleepIn(q);
    const uint64_t item = q->stopped || q->next >= count ? NO_ITEM : q->next++;
    leaveMonitor(q->monitor);
    return item;
}

// Held: finishes the parked items whose turn has come, unless a worker holds
// the turn (it finishes them when it ends).
void finishParked(WorkQueue* q, uint32_t worker) {
    const OrderedWork* work = q->work;
    while (!q->turnHeld && !q->stopped && q->finished < work->count &&
           q->parked[q->finished % work->window] != 0) {
        const uint64_t item = q->finished;
        q->parked[item % work->window] = 0;
        q->turnHeld = true;
        leaveMonitor(q->monitor);
        const bool sound = work->finish(work->context, worker, item);
        if (sound) stepPast(work, item);
        enterMonitor(q->monitor);
        q->turnHeld = false;
        q->finished = item + 1;
        q->stopped = q->stopped || !sound;
        wakeSleepers(q);
    }
}

void runWorker(void* context, uint32_t worker) {
    WorkQueue* q = static_cast<WorkQueue*>(context);
    const OrderedWork* work = q->work;
    for (uint64_t item = takeItem(q); item != NO_ITEM; item = takeItem(q))
        work->work(work->context, q, worker, item);
    // The calling thread keeps what it converts with for the rest of the run.
    if (worker != 0) closeThreadConverters();
}

}  // namespace

uint32_t jobsFor(uint32_t asked, uint64_t items) {
    uint64_t jobs = asked == 0 ? processorCount() : asked;
    if (jobs > MAX_JOBS) jobs = MAX_JOBS;
    if (jobs > items) jobs = items;
    return jobs < 1 ? 1 : uint32_t(jobs);
}

namespace {

uint64_t descriptorsFor(const DescriptorNeeds& needs, uint32_t jobs) {
    const uint64_t workers = uint64_t(jobs) * (needs.perJob + (jobs > 1 ? needs.perJobOfMany : 0));
    return needs.shared + (workers > needs.before ? workers : needs.before);
}

}  // namespace

std::string oneWorkerProblem(const DescriptorNeeds& needs, const DescriptorRoom& room) {
    const uint64_t one = descriptorsFor(needs, 1);
    if (one <= room.free) return {};
    return "one worker needs " + std::to_string(one) +
           " files and folders open at once, but the limit of " + std::to_string(room.limit) +
           " open files (ulimit -n) leaves " + std::to_string(room.free);
}

uint32_t jobsThatFit(uint32_t asked, uint64_t items, const DescriptorNeeds& needs,
                     const DescriptorRoom& room) {
    uint32_t jobs = jobsFor(asked, items);
    while (jobs > 1 && descriptorsFor(needs, jobs) > room.free) --jobs;
    return jobs;
}

uint64_t runOrdered(const OrderedWork& given) {
    if (given.count == 0) return 0;
    OrderedWork work = given;
    work.jobs = jobsFor(work.jobs, work.count);
    WorkQueue q{.work = &work, .monitor = makeMonitor(), .next = 0, .finished = 0, .parked = {},
                .turnHeld = false, .stopped = false, .sleepers = 0};
    if (q.monitor == nullptr) return 0;
    q.parked.assign(work.window, 0);
    if (work.itemBytes != nullptr) {
        uint64_t total = 0;
        for (uint64_t i = 0; i < work.count; ++i) total += work.itemBytes(work.context, i);
        countStart(total);
        countStep(work.itemBytes(work.context, 0));
    }
    runThreads(work.jobs, runWorker, &q);
    if (work.itemBytes != nullptr) countEnd();
    freeMonitor(q.monitor);
    return q.finished;
}

void parkItem(WorkQueue* q, uint32_t worker, uint64_t item) {
    enterMonitor(q->monitor);
    q->parked[item % q->work->window] = 1;
    finishParked(q, worker);
    leaveMonitor(q->monitor);
}

bool awaitTurn(WorkQueue* q, uint64_t item) {
    enterMonitor(q->monitor);
    while (!q->stopped && (q->finished != item || q->turnHeld)) sleepIn(q);
    const bool turn = !q->stopped;
    q->turnHeld = q->turnHeld || turn;
    leaveMonitor(q->monitor);
    return turn;
}

bool tryTurn(WorkQueue* q, uint64_t item) {
    enterMonitor(q->monitor);
    const bool turn = !q->stopped && q->finished == item && !q->turnHeld;
    q->turnHeld = q->turnHeld || turn;
    leaveMonitor(q->monitor);
    return turn;
}

void endTurn(WorkQueue* q, uint32_t worker, uint64_t item, bool sound) {
    if (sound) stepPast(q->work, item);
    enterMonitor(q->monitor);
    q->turnHeld = false;
    q->finished = item + 1;
    q->stopped = q->stopped || !sound;
    wakeSleepers(q);
    finishParked(q, worker);
    leaveMonitor(q->monitor);
}

bool awaitFinished(WorkQueue* q, uint64_t item) {
    enterMonitor(q->monitor);
    while (!q->stopped && q->finished <= item) sleepIn(q);
    const bool finished = !q->stopped;
    leaveMonitor(q->monitor);
    return finished;
}

bool runStopped(WorkQueue* q) {
    enterMonitor(q->monitor);
    const bool stopped = q->stopped;
    leaveMonitor(q->monitor);
    return stopped;
}
