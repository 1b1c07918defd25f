// How much the platform's fixed pools hold, in one place at the bottom of
// the layers: the threads that runThreads starts in one run, and the file
// handles, folder handles and guards that any threads may hold at once. The
// services size their pools by these numbers and know nothing of what the
// programs above do with them; each program proves with static_asserts
// that what it holds at once fits (unzel's driver for its one entry, zel's
// commands for every worker of their largest run).
#pragma once

#include <cstdint>

// runThreads starts at most this many threads in one run.
constexpr uint32_t THREAD_LIMIT = 64;

// File handles open at once: eight for the program itself, and two for
// each thread that runThreads may start.
constexpr uint32_t FILE_HANDLE_LIMIT = 8 + 2 * THREAD_LIMIT;

// Folder handles open at once: sixteen for the program itself, and eight
// for each thread.
constexpr uint32_t FOLDER_HANDLE_LIMIT = 16 + 8 * THREAD_LIMIT;

// Files guarded at once (platform/interrupts.h): eight for the program
// itself, and one for each thread.
constexpr uint32_t GUARD_LIMIT = 8 + THREAD_LIMIT;
