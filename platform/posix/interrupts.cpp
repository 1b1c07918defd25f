// Interrupts on POSIX. The handler does only what is safe in a signal
// handler: it removes the guarded names through their folders' descriptors,
// gives a terminal back its settings, and raises the signal again with its
// default action.
#include "platform/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/posix/folder_handle.h"
#include "platform/posix/terminal_restore.h"
#include "platform/temp_name.h"

namespace {

// Longest guarded name with its NUL: a temporary name, or an entry's last
// component (at most 16 bytes, UTF-8 of them at most 48).
constexpr size_t GUARD_NAME_SIZE = 64;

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

constexpr int WATCHED[] = {SIGINT, SIGTERM, SIGHUP};

void onInterrupt(int signal) {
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
    sigemptyset(&action.sa_mask);
    for (int signal : WATCHED) sigaddset(&action.sa_mask, signal);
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
