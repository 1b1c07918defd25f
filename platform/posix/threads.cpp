// Threads on POSIX: pthreads with a stack of THREAD_STACK_SIZE, and the
// processors of the process's affinity mask.
#include "platform/threads.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <new>

struct Monitor {
    pthread_mutex_t lock;
    pthread_cond_t condition;
};

uint32_t processorCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return uint32_t(CPU_COUNT(&set));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? uint32_t(online) : 1;
}

Monitor* makeMonitor() {
    Monitor* monitor = new (std::nothrow) Monitor;
    if (monitor == nullptr) return nullptr;
    if (pthread_mutex_init(&monitor->lock, nullptr) != 0) {
        delete monitor;
        return nullptr;
    }
    if (pthread_cond_init(&monitor->condition, nullptr) != 0) {
        pthread_mutex_destroy(&monitor->lock);
        delete monitor;
        return nullptr;
    }
    return monitor;
}

void freeMonitor(Monitor* monitor) {
    if (monitor == nullptr) return;
    pthread_cond_destroy(&monitor->condition);
    pthread_mutex_destroy(&monitor->lock);
    delete monitor;
}

void enterMonitor(Monitor* monitor) { pthread_mutex_lock(&monitor->lock); }
void leaveMonitor(Monitor* monitor) { pthread_mutex_unlock(&monitor->lock); }
void waitInMonitor(Monitor* monitor) { pthread_cond_wait(&monitor->condition, &monitor->lock); }
void wakeMonitor(Monitor* monitor) { pthread_cond_broadcast(&monitor->condition); }

void keepOneHeap() {
#ifdef M_ARENA_MAX
    // glibc gives each new thread a heap of its own and reserves 64 MB of
    // address space for each: with one worker per processor that dwarfs the
    // workers' buffers, and under a limit on the address space (ulimit -v)
    // an allocation then fails. The workers make their buffers before they
    // start and allocate little after, so one heap serves them all.
    mallopt(M_ARENA_MAX, 1);
#endif
}

namespace {

struct ThreadStart {
    void (*body)(void* context, uint32_t index);
    void* context;
    uint32_t index;
};

void* startThread(void* argument) {
    const ThreadStart* start = static_cast<const ThreadStart*>(argument);
    start->body(start->context, start->index);
    return nullptr;
}

}  // namespace

uint32_t runThreads(uint32_t count, void (*body)(void* context, uint32_t index), void* context) {
    if (count > THREAD_LIMIT) count = THREAD_LIMIT;
    if (count == 0) count = 1;
    pthread_t threads[THREAD_LIMIT];
    ThreadStart starts[THREAD_LIMIT];
    pthread_attr_t attributes;
    const bool sized = pthread_attr_init(&attributes) == 0;
    if (sized) pthread_attr_setstacksize(&attributes, THREAD_STACK_SIZE);
    uint32_t started = 1;
    for (; started < count; ++started) {
        starts[started] = ThreadStart{body, context, started};
        if (pthread_create(&threads[started], sized ? &attributes : nullptr, startThread,
                           &starts[started]) != 0)
            break;
    }
    if (sized) pthread_attr_destroy(&attributes);
    body(context, 0);
    for (uint32_t i = 1; i < started; ++i) pthread_join(threads[i], nullptr);
    return started;
}

struct Thread {
    pthread_t thread;
    void (*body)(void* context);
    void* context;
};

namespace {

void* runAlone(void* argument) {
    Thread* thread = static_cast<Thread*>(argument);
    thread->body(thread->context);
    return nullptr;
}

}  // namespace

Thread* startThread(void (*body)(void* context), void* context) {
    Thread* thread = new (std::nothrow) Thread{.thread = {}, .body = body, .context = context};
    if (thread == nullptr) return nullptr;
    pthread_attr_t attributes;
    const bool sized = pthread_attr_init(&attributes) == 0;
    if (sized) pthread_attr_setstacksize(&attributes, THREAD_STACK_SIZE);
    // The new thread inherits the mask: every signal blocked there.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const bool started = pthread_create(&thread->thread, sized ? &attributes : nullptr, runAlone, thread) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (sized) pthread_attr_destroy(&attributes);
    if (started) return thread;
    delete thread;
    return nullptr;
}

void joinThread(Thread* thread) {
    if (thread == nullptr) return;
    pthread_join(thread->thread, nullptr);
    delete thread;
}
