// Interrupts on Windows: a console control handler (Ctrl-C, Ctrl-Break, the
// console closed, logoff, shutdown) removes the guarded files and lets the
// default handler end the process. Files being written are open with
// FILE_SHARE_DELETE, so the removal takes effect once the process has gone.
#include "platform/interrupts.h"

#include <windows.h>

#include <atomic>

#include "platform/windows/folder_handle.h"

namespace {

constexpr int32_t FREE = 0;
constexpr int32_t TAKEN = 1;
constexpr int32_t ARMED = 2;

struct Guard {
    std::atomic<int32_t> state;
    wchar_t path[FOLDER_PATH_CHARS];
};

Guard guards[GUARD_LIMIT];

// Set once an interrupt has come; threads between beginCreating and
// endCreating.
std::atomic<bool> interrupted{false};
std::atomic<int32_t> creating{0};

// How long an interrupt waits for the files being created meanwhile: they
// are guarded within microseconds.
constexpr int32_t CREATION_WAIT_STEPS = 100;
constexpr DWORD CREATION_WAIT_STEP_MS = 1;

// The system runs this on a thread of its own.
BOOL WINAPI onControl(DWORD) {
    interrupted.store(true);
    for (int32_t step = 0; creating.load() != 0 && step < CREATION_WAIT_STEPS; ++step)
        Sleep(CREATION_WAIT_STEP_MS);
    for (Guard& guard : guards)
        if (guard.state.load() == ARMED) DeleteFileW(guard.path);
    // The default handler ends the process.
    return FALSE;
}

}  // namespace

void watchInterrupts() { SetConsoleCtrlHandler(onControl, TRUE); }

int32_t guardFile(FolderHandle* folder, const char* name) {
    for (uint32_t i = 0; i < GUARD_LIMIT; ++i) {
        int32_t expected = FREE;
        if (!guards[i].state.compare_exchange_strong(expected, TAKEN)) continue;
        if (!pathInFolder(folder, name, guards[i].path)) {
            guards[i].state.store(FREE);
            return -1;
        }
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
    creating.fetch_add(1);
    if (!interrupted.load()) return;
    // The handler has removed what it guards and the process is ending.
    creating.fetch_sub(1);
    for (;;) Sleep(INFINITE);
}

void endCreating() { creating.fetch_sub(1); }
