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
#include "platform/slot_pool.h"
#include "platform/temp_name.h"

namespace {

// Room for the longest name guarded, with its NUL.
constexpr size_t GUARD_NAME_SIZE = GUARD_NAME_LIMIT + 1;
static_assert(TEMP_NAME_LENGTH <= GUARD_NAME_LIMIT);

// A taken slot is armed once it is filled, and disarmed before it is given
// back: the handler reads armed slots only.
struct Guard {
    std::atomic<bool> armed;
    int folder;
    char name[GUARD_NAME_SIZE];
};

SlotPool<Guard, GUARD_LIMIT> guards;

// Set once an interrupt has come; threads between beginCreating and
// endCreating.
std::atomic<bool> interrupted{false};
// Set once the handlers are installed: before that (and in a program that
// never installs them, the library) nothing is guarded, and creating a
// file blocks no signal.
std::atomic<bool> watching{false};
std::atomic<int32_t> creating{0};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads and sets them");

constexpr int WATCHED[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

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
    // A thread that creates blocks the interrupts meanwhile, so the handler
    // never runs on it.
    for (int32_t step = 0; creating.load() != 0 && step < CREATION_WAIT_STEPS; ++step) {
        const timespec pause{0, long(CREATION_WAIT_STEP_MS) * 1000000};
        nanosleep(&pause, nullptr);
    }
    for (const Guard& guard : guards.slots)
        if (guard.armed.load()) unlinkat(guard.folder, guard.name, 0);
    restoreTerminalAfterInterrupt();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

}  // namespace

void watchInterrupts(ClosedPipe closedPipe) {
    watching.store(true);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // A write past the limit fails with EFBIG, and one to a closed pipe
    // with EPIPE, where the signal does not end the program.
    sigaction(SIGXFSZ, &ignore, nullptr);
    if (closedPipe == CLOSED_PIPE_IGNORED) sigaction(SIGPIPE, &ignore, nullptr);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_mask = watchedSet();
    for (int signal : WATCHED) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

int32_t guardFile(FolderHandle* folder, const char* name) {
    if (!watching.load()) return -1;
    const size_t length = std::strlen(name);
    Guard* guard = folder != nullptr && length <= GUARD_NAME_LIMIT ? takeSlot(&guards) : nullptr;
    if (guard == nullptr) return -1;
    guard->folder = folder->fd;
    std::memcpy(guard->name, name, length + 1);
    return armSlot(guards, guard);
}

void releaseGuard(int32_t slot) { disarmSlot(&guards, slot); }

void beginCreating() {
    if (!watching.load()) return;
    const sigset_t watched = watchedSet();
    pthread_sigmask(SIG_BLOCK, &watched, &maskBeforeCreating);
    creating.fetch_add(1);
    if (!interrupted.load()) return;
    // The handler has removed what it guards and ends the program.
    creating.fetch_sub(1);
    for (;;) pause();
}

void endCreating() {
    if (!watching.load()) return;
    creating.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &maskBeforeCreating, nullptr);
}
