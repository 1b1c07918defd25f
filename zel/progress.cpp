// The progress line: one at a time, redrawn in place with a carriage return.
#include "zel/progress.h"

#include <chrono>
#include <cstdio>

#include "platform/terminal.h"

namespace {

// Nothing shows before a run has taken this long, and then not more often
// than every REDRAW_MS.
constexpr int64_t QUIET_MS = 1000;
constexpr int64_t REDRAW_MS = 200;

// Whether a progress line stands on standard error now.
bool lineShown = false;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Progress startProgress(uint64_t total) {
    const int64_t now = nowMs();
    return Progress{now, now, total, standardErrorIsTerminal()};
}

void showProgress(Progress* progress, uint64_t done) {
    if (!progress->terminal) return;
    const int64_t now = nowMs();
    if (now - progress->startMs < QUIET_MS || now - progress->lastMs < REDRAW_MS) return;
    progress->lastMs = now;
    lineShown = true;
    const unsigned percent = progress->total == 0 ? 100 : unsigned(done * 100 / progress->total);
    std::fprintf(stderr, "\r%3u%% (%llu of %llu records)", percent, (unsigned long long)done,
                 (unsigned long long)progress->total);
    std::fflush(stderr);
}

void endProgress(Progress*) { clearProgressLine(); }

void clearProgressLine() {
    if (lineShown) std::fprintf(stderr, "\r%40s\r", "");
    lineShown = false;
}
