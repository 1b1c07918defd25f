// Interrupts on POSIX. The handler does only what is safe in a signal
// handler: it removes the guarded names through their folders' descriptors,
// gives a terminal back its settings, and raises the signal again with its
// default action.
#include "platform/interrupts.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/posix/folder_handle.h"
#include "platform/posix/terminal_restore.h"
#include "platform/temp_name.h"

namespace {

// The longest names guarded: a temporary name, and an entry's last
// component, at most the 16 bytes of a record's name field, which UTF-8
// takes in at most 3 bytes each.
constexpr size_t ENTRY_NAME_BYTES = 16;
constexpr size_t GUARDED_COMPONENT_LENGTH = 3 * ENTRY_NAME_BYTES;
// Room for either with its NUL, and to spare for charsets that take more.
constexpr size_t GUARD_NAME_SIZE = 64;
static_assert(GUARD_NAME_SIZE >= TEMP_NAME_LENGTH + 1);
static_assert(GUARD_NAME_SIZE >= GUARDED_COMPONENT_LENGTH + 1);

// A slot is FREE, TAKEN while it is being filled or emptied, or ARMED.
constexpr int32_t FREE = 0;
constexpr int32_t TAKEN = 1;
constexpr int32_t ARMED = 2;

struct Guard {
    std::atomic<int32_t> state;
    int folder;
    char name[GUARD_NAME_SIZE];
};
static_assert(std::atomic<int32_t>::is_always_lock_free, "the handler reads the slots");

Guard guards[GUARD_LIMIT];

// Set once an interrupt has come; threads between beginCreating and
// endCreating.
std::atomic<bool> interrupted{false};
std::atomic<int32_t> creating{0};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler sets it");

// How long an interrupt waits for the files being created on other threads:
// they are guarded within microseconds. A thread that creates blocks the
// interrupts meanwhile, so the handler never runs on it.
constexpr int32_t CREATION_WAIT_STEPS = 1000;
constexpr long CREATION_WAIT_STEP_NS = 1000000;

constexpr int WATCHED[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t watchedSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : WATCHED) sigaddset(&set, signal);
    return set;
}

// The interrupts that the thread blocked before beginCreating.
thread_local sigset_t maskBeforeCreating;

void onInterrupt(int signal) {
    interrupted.store(true);
    for (int32_t step = 0; creating.load() != 0 && step < CREATION_WAIT_STEPS; ++step) {
        const timespec pause{0, CREATION_WAIT_STEP_NS};
        nanosleep(&pause, nullptr);
    }
    for (Guard& guard : guards)
        if (guard.state.load() == ARMED) unlinkat(guard.folder, guard.name, 0);
    restoreTerminalAfterInterrupt();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

}  // namespace

void watchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_mask = watchedSet();
    for (int signal : WATCHED) {
        // An interrupt that the program was started to ignore stays ignored.
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

int32_t guardFile(FolderHandle* folder, const char* name) {
    const size_t length = std::strlen(name);
    if (folder == nullptr || length + 1 > GUARD_NAME_SIZE) return -1;
    for (uint32_t i = 0; i < GUARD_LIMIT; ++i) {
        int32_t expected = FREE;
        if (!guards[i].state.compare_exchange_strong(expected, TAKEN)) continue;
        guards[i].folder = folder->fd;
        std::memcpy(guards[i].name, name, length + 1);
        guards[i].state.store(ARMED);
        return int32_t(i);
    }
    return -1;
}

void releaseGuard(int32_t slot) {
    if (slot < 0 || uint32_t(slot) >= GUARD_LIMIT) return;
    guards[slot].state.store(FREE);
}

void beginCreating() {
    const sigset_t watched = watchedSet();
    pthread_sigmask(SIG_BLOCK, &watched, &maskBeforeCreating);
    creating.fetch_add(1);
    if (!interrupted.load()) return;
    // The handler has removed what it guards and ends the program.
    creating.fetch_sub(1);
    for (;;) pause();
}

void endCreating() {
    creating.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &maskBeforeCreating, nullptr);
}
