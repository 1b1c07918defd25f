// Progress on standard error for long runs: shown only on a terminal, only
// once a run has taken more than about a second, and cleared before any
// message or the end of the run.
#pragma once

#include <cstdint>

struct Progress {
    int64_t startMs;
    int64_t lastMs;
    uint64_t total;
    bool terminal;
};

Progress startProgress(uint64_t total);
void showProgress(Progress* progress, uint64_t done);
void endProgress(Progress* progress);

// Clears the progress line if one is shown, so that a message or a line on
// standard output starts at the line's beginning.
void clearProgressLine();
