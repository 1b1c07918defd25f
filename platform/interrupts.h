// Interrupts: SIGINT, SIGTERM and SIGHUP on POSIX, and SIGPIPE where the
// program asks for it; Ctrl-C, Ctrl-Break and a closed console on Windows.
// Once they are watched, an interrupt removes every file that is being
// written and is not yet in place, and then ends the program as the
// interrupt would have (the shell's usual status: 130 for SIGINT, 143 for
// SIGTERM, 141 for SIGPIPE), without a word. A file that has taken its final
// name, or an older file that a new one was to replace, is never touched.
#pragma once

#include <cstddef>
#include <cstdint>

// GUARD_LIMIT: the files that can be guarded at the same time.
#include "platform/capacity.h"
#include "platform/folders.h"

// The longest name, in bytes without its NUL, that guardFile takes (on
// Windows in a folder whose path leaves room for it). A caller that guards
// names of its own proves that they fit; temporary names
// (platform/temp_name.h) always do.
constexpr size_t GUARD_NAME_LIMIT = 63;

// What a closed pipe on standard output or standard error does to the
// program (SIGPIPE on POSIX; Windows has no such signal).
enum ClosedPipe : int32_t {
    CLOSED_PIPE_IGNORED,  // a write to it fails, and the program goes on
    CLOSED_PIPE_ENDS,     // an interrupt
};

// Installs the handlers; once per run, before the first file is guarded.
// Until then files are not guarded (guardFile gives -1) and creating one
// blocks nothing: a program that never installs them (the library) leaves
// the process's signals alone.
// A write past the process's file size limit (ulimit -f) then fails as one
// on a full disk does, instead of ending the program (SIGXFSZ is ignored).
// An interrupt that the program was started to ignore stays ignored.
void watchInterrupts(ClosedPipe closedPipe);

// The file name (one component) in folder is being written: an interrupt
// removes it. Returns the guard's slot, or -1 when none is free (the file is
// then not guarded).
int32_t guardFile(FolderHandle* folder, const char* name);

// The guarded file is in place or gone: an interrupt leaves it alone.
void releaseGuard(int32_t slot);

// Where several threads write files: a thread calls beginCreating before it
// creates a file that it guards, and endCreating once the file is guarded
// (or was not made), with no lock taken in between. An interrupt comes to
// no thread between the two, waits until none is there, so that it removes
// their files too, and a thread that calls beginCreating after an interrupt
// waits there for the program's end.
void beginCreating();
void endCreating();

// How long an interrupt waits at most for the threads between the two, on
// either system: their files are guarded within microseconds, so a second
// is far more than they take.
constexpr int32_t CREATION_WAIT_STEPS = 1000;
constexpr int32_t CREATION_WAIT_STEP_MS = 1;
