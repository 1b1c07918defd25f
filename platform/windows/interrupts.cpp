// Interrupts on Windows: a console control handler (Ctrl-C, Ctrl-Break, the
// console closed, logoff, shutdown) removes the guarded files and lets the
// default handler end the process. Files being written are open with
// FILE_SHARE_DELETE, so the removal takes effect once the process has gone.
#include "platform/interrupts.h"

#include <windows.h>

#include <atomic>

#include "platform/slot_pool.h"
#include "platform/windows/folder_handle.h"

namespace {

// A taken slot is armed once it is filled, and disarmed before it is given
// back: the handler reads armed slots only.
struct Guard {
    std::atomic<bool> armed;
    wchar_t path[FOLDER_PATH_CHARS];
};

SlotPool<Guard, GUARD_LIMIT> guards;

// Set once an interrupt has come; threads between beginCreating and
// endCreating.
std::atomic<bool> interrupted{false};
std::atomic<int32_t> creating{0};

// The system runs this on a thread of its own.
BOOL WINAPI onControl(DWORD) {
    interrupted.store(true);
    for (int32_t step = 0; creating.load() != 0 && step < CREATION_WAIT_STEPS; ++step)
        Sleep(DWORD(CREATION_WAIT_STEP_MS));
    for (const Guard& guard : guards.slots)
        if (guard.armed.load()) DeleteFileW(guard.path);
    // The default handler ends the process.
    return FALSE;
}

}  // namespace

// Writes past a quota and to a closed pipe fail on Windows; no signal comes.
// Set once the handler is installed: before that (and in a program that
// never installs it, the library) nothing is guarded.
std::atomic<bool> watching{false};

void watchInterrupts(ClosedPipe) {
    watching.store(true);
    SetConsoleCtrlHandler(onControl, TRUE);
}

int32_t guardFile(FolderHandle* folder, const char* name) {
    if (!watching.load()) return -1;
    Guard* guard = takeSlot(&guards);
    if (guard == nullptr) return -1;
    if (!pathInFolder(folder, name, guard->path)) {
        giveBackSlot(&guards, guard);
        return -1;
    }
    return armSlot(guards, guard);
}

void releaseGuard(int32_t slot) { disarmSlot(&guards, slot); }

void beginCreating() {
    if (!watching.load()) return;
    creating.fetch_add(1);
    if (!interrupted.load()) return;
    // The handler has removed what it guards and the process is ending.
    creating.fetch_sub(1);
    for (;;) Sleep(INFINITE);
}

void endCreating() {
    if (watching.load()) creating.fetch_sub(1);
}
