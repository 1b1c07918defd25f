// The progress line: one at a time, redrawn in place with a carriage return,
// and one lock for it and every line of output, so that threads never
// write into each other's lines.
#include "zel/progress.h"

#include <chrono>

#include "platform/terminal.h"
#include "platform/threads.h"

namespace {

// Nothing shows before a run has taken this long, and then not more often
// than every REDRAW_MS.
constexpr int64_t QUIET_MS = 1000;
constexpr int64_t REDRAW_MS = 200;

// Whether a progress line stands on standard error now; under the lock.
bool lineShown = false;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The lock of the terminal's output, made on first use (null without memory:
// output is then not kept apart).
Monitor* outputLock() {
    static Monitor* const lock = makeMonitor();
    return lock;
}

void lockOutput() {
    if (outputLock() != nullptr) enterMonitor(outputLock());
}

void unlockOutput() {
    if (outputLock() != nullptr) leaveMonitor(outputLock());
}

// Held.
void clearLine() {
    if (lineShown) std::fprintf(stderr, "\r%40s\r", "");
    lineShown = false;
}

}  // namespace

Progress startProgress(uint64_t total) {
    const int64_t now = nowMs();
    return Progress{now, now, total, standardErrorIsTerminal()};
}

void showProgress(Progress* progress, uint64_t done) {
    if (!progress->terminal) return;
    const int64_t now = nowMs();
    lockOutput();
    if (now - progress->startMs >= QUIET_MS && now - progress->lastMs >= REDRAW_MS) {
        progress->lastMs = now;
        lineShown = true;
        const unsigned percent =
            progress->total == 0 ? 100 : unsigned(done * 100 / progress->total);
        std::fprintf(stderr, "\r%3u%% (%llu of %llu records)", percent, (unsigned long long)done,
                     (unsigned long long)progress->total);
        std::fflush(stderr);
    }
    unlockOutput();
}

void endProgress(Progress*) { clearProgressLine(); }

void clearProgressLine() {
    lockOutput();
    clearLine();
    unlockOutput();
}

void writeOutput(std::FILE* stream, const std::string& text) {
    lockOutput();
    clearLine();
    std::fwrite(text.data(), 1, text.size(), stream);
    if (stream == stderr) std::fflush(stderr);
    unlockOutput();
}
