// Threads, for zel's workers (unzel starts none): how many processors the
// process may use, a lock with a condition to wait on, and one function run
// on several threads at once. Each platform defines these in its own
// threads.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

// THREAD_LIMIT: the most threads that runThreads starts in one run.
#include "platform/capacity.h"

// Stack reserved for each thread that runThreads starts. What runs there
// keeps its buffers on the heap: its frames hold names and paths (a few
// KB on Windows, where a path is 1,024 UTF-16 units) and the system's own
// calls, far below this even under AddressSanitizer. It is kept small
// because every thread's stack counts towards an address-space limit.
constexpr size_t THREAD_STACK_SIZE = size_t(1) << 20;

// For a program whose threads make their buffers before they start and
// allocate little after: one heap serves them all (glibc otherwise reserves
// 64 MB of address space for each thread's heap, which a limit on the
// address space, ulimit -v, then refuses). Once, before any thread starts;
// a process-wide choice, which the library never makes.
void keepOneHeap();

// The processors this process may run on: at least 1.
uint32_t processorCount();

// A lock with one condition that its holder waits on.
struct Monitor;

// Null when the system gives none.
Monitor* makeMonitor();
void freeMonitor(Monitor* monitor);
void enterMonitor(Monitor* monitor);
void leaveMonitor(Monitor* monitor);
// Held by the caller: lets it go, sleeps until woken (or now and then for no
// reason: callers wait in a loop), and holds it again.
void waitInMonitor(Monitor* monitor);
// Wakes every thread that waits in the monitor.
void wakeMonitor(Monitor* monitor);

// Runs body(context, i) for every i below count at the same time, i = 0 on
// the calling thread, and returns once each has returned. Returns how many
// ran: fewer than count (at least 1) when the system starts no more
// threads; the bodies of the others never run.
uint32_t runThreads(uint32_t count, void (*body)(void* context, uint32_t index), void* context);

// One thread beside the caller's, for work that outlives a call (the
// library's pull reader decodes on one). On POSIX it starts with every
// signal blocked, so that the program's own threads take them.
struct Thread;

// Starts body(context) on a new thread of THREAD_STACK_SIZE; null when the
// system starts none.
Thread* startThread(void (*body)(void* context), void* context);

// Waits until the thread's body has returned, and frees the thread.
void joinThread(Thread* thread);
