// Threads on Windows: CreateThread with a stack reservation of
// THREAD_STACK_SIZE, a slim reader/writer lock with a condition variable,
// and the processors of the process's affinity mask.
#include "platform/threads.h"

#include <windows.h>

#include <new>

// Runs work on Windows threads and gives them a lock to meet at. runThreads spreads one body over
// the caller and new threads and returns once all have ended; startThread and joinThread handle a
// single thread, whose record lives until the join. A Monitor pairs an exclusive lock with one
// condition, so waitInMonitor belongs between enterMonitor and leaveMonitor.
struct Monitor {
    SRWLOCK lock;
    CONDITION_VARIABLE condition;
};

void keepOneHeap() {}

uint32_t processorCount() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    uint32_t count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process != 0; process &= process - 1) ++count;
    if (count == 0) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        count = info.dwNumberOfProcessors;
    }
    return count > 0 ? count : 1;
}

Monitor* makeMonitor() {
    Monitor* monitor = new (std::nothrow) Monitor;
    if (monitor == nullptr) return nullptr;
    InitializeSRWLock(&monitor->lock);
    InitializeConditionVariable(&monitor->condition);
    return monitor;
}

void freeMonitor(Monitor* monitor) { delete monitor; }
void enterMonitor(Monitor* monitor) { AcquireSRWLockExclusive(&monitor->lock); }
void leaveMonitor(Monitor* monitor) { ReleaseSRWLockExclusive(&monitor->lock); }

// Sleeping releases the lock, and it is held again on return. Wakes can be spurious and
// wakeMonitor wakes every waiter, so callers must recheck their condition in a loop.
void waitInMonitor(Monitor* monitor) {
    SleepConditionVariableSRW(&monitor->condition, &monitor->lock, INFINITE, 0);
}

void wakeMonitor(Monitor* monitor) { WakeAllConditionVariable(&monitor->condition); }

namespace {

struct ThreadStart {
    void (*body)(void* context, uint32_t index);
    void* context;
    uint32_t index;
};

DWORD WINAPI startThread(LPVOID argument) {
    const ThreadStart* start = static_cast<const ThreadStart*>(argument);
    start->body(start->context, start->index);
    return 0;
}

}  // namespace

// Index 0 runs on the calling thread. The result is how many indices ran: with count 4 and the
// third creation failing, 0 to 2 run and 3 is returned.
uint32_t runThreads(uint32_t count, void (*body)(void* context, uint32_t index), void* context) {
    if (count > THREAD_LIMIT) count = THREAD_LIMIT;
    if (count == 0) count = 1;
    HANDLE threads[THREAD_LIMIT];
    // Threads read their entries here by pointer, so this frame must outlast them; the waits below
    // ensure it.
    ThreadStart starts[THREAD_LIMIT];
    uint32_t started = 1;
    for (; started < count; ++started) {
        starts[started] = ThreadStart{body, context, started};
        threads[started] = CreateThread(nullptr, THREAD_STACK_SIZE, startThread, &starts[started],
                                        STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (threads[started] == nullptr) break;
    }
    body(context, 0);
    for (uint32_t i = 1; i < started; ++i) {
        WaitForSingleObject(threads[i], INFINITE);
        CloseHandle(threads[i]);
    }
    return started;
}

struct Thread {
    HANDLE handle;
    void (*body)(void* context);
    void* context;
};

namespace {

DWORD WINAPI runAlone(LPVOID argument) {
    Thread* thread = static_cast<Thread*>(argument);
    thread->body(thread->context);
    return 0;
}

}  // namespace

Thread* startThread(void (*body)(void* context), void* context) {
    Thread* thread = new (std::nothrow) Thread{.handle = nullptr, .body = body, .context = context};
    if (thread == nullptr) return nullptr;
    // The thread may run before handle is stored, which is harmless as runAlone reads only body
    // and context.
    thread->handle = CreateThread(nullptr, THREAD_STACK_SIZE, runAlone, thread,
                                  STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread->handle != nullptr) return thread;
    delete thread;
    return nullptr;
}

void joinThread(Thread* thread) {
    if (thread == nullptr) return;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}
