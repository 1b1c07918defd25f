// The progress line: one run at a time, redrawn in place with a carriage
// return, and wiped before any other line is printed; one lock keeps the
// run and every line of output whole when workers print and read at once.
#include "zel/progress.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "core/progress_count.h"
#include "platform/terminal.h"
#include "platform/threads.h"

namespace {

// Nothing shows before a run has taken this long, and then not more often
// than every REDRAW_MS.
constexpr int64_t QUIET_MS = 1000;
constexpr int64_t REDRAW_MS = 200;

// The line "\r%3u%% (%s of %s)": a carriage return, a percentage of at most
// 100, and two sizes.
constexpr size_t PROGRESS_LINE_MAX = 1 + 3 + 1 + 2 + SIZE_TEXT_MAX + 4 + SIZE_TEXT_MAX + 1;
constexpr size_t PROGRESS_TEXT_SIZE = 96;

struct ProgressRun {
    bool active;  // a run is going on and standard error is a terminal
    int64_t startMs;
    int64_t lastMs;
    uint64_t total;
    uint64_t done;
    uint64_t stepEnd;   // what is read counts up to here
    bool stepped;       // a step was begun: the one before it ends at stepEnd
    size_t shownWidth;  // characters of the line that stands on the terminal, 0: none
};
ProgressRun run{};
// -q: set once, before any worker starts.
bool quiet = false;
// run.active, read without the lock by the readers of a run that shows no
// progress.
std::atomic<bool> runActive{false};

// The lock of the run and of the output, made on first use (null without
// memory: output is then not kept apart).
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

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void clearLine() {
    if (run.shownWidth == 0) return;
    std::string blank(run.shownWidth + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    writeText(TEXT_ERRORS, blank.data(), blank.size());
    flushText(TEXT_ERRORS);
    run.shownWidth = 0;
}

void drawWhenDue() {
    if (!run.active) return;
    const int64_t now = nowMs();
    if (now - run.startMs < QUIET_MS || now - run.lastMs < REDRAW_MS) return;
    run.lastMs = now;
    const uint64_t done = run.done < run.total ? run.done : run.total;
    const unsigned percent = run.total == 0 ? 100 : unsigned(done * 100 / run.total);
    char text[PROGRESS_TEXT_SIZE];
    static_assert(PROGRESS_LINE_MAX < sizeof text, "the longest line fits with its NUL");
    const int length = std::snprintf(text, sizeof text, "\r%3u%% (%s of %s)", percent,
                                     sizeText(done).c_str(), sizeText(run.total).c_str());
    // Never past text, whatever snprintf says it wanted to write.
    const size_t written = length < 0 ? 0 : std::min(size_t(length), sizeof text - 1);
    if (written == 0) return;
    // A shorter line than the one before leaves none of it behind.
    std::string line(text, written);
    const size_t width = line.size() - 1;
    if (width < run.shownWidth) line.append(run.shownWidth - width, ' ');
    writeText(TEXT_ERRORS, line.data(), line.size());
    flushText(TEXT_ERRORS);
    if (width > run.shownWidth) run.shownWidth = width;
}

void writeLines(TextStream stream, const char* text, size_t length) {
    lockOutput();
    clearLine();
    writeText(stream, text, length);
    // While a run may draw, every line is out before the next drawing.
    if (run.active || stream == TEXT_ERRORS) flushText(stream);
    unlockOutput();
}

}  // namespace

void startProgress(uint64_t totalBytes) {
    const int64_t now = nowMs();
    const bool terminal = !quiet && standardErrorIsTerminal();
    lockOutput();
    run = ProgressRun{.active = terminal,
                      .startMs = now,
                      .lastMs = now,
                      .total = totalBytes,
                      .done = 0,
                      .stepEnd = totalBytes,
                      .stepped = false,
                      .shownWidth = 0};
    runActive.store(terminal);
    unlockOutput();
}

void progressStep(uint64_t bytes) {
    lockOutput();
    if (run.stepped) run.done = run.stepEnd;
    run.stepped = true;
    run.stepEnd = run.done + bytes;
    drawWhenDue();
    unlockOutput();
}

void addProgress(uint64_t bytes) {
    if (!runActive.load(std::memory_order_relaxed)) return;
    lockOutput();
    if (run.active) run.done = run.stepEnd - run.done > bytes ? run.done + bytes : run.stepEnd;
    drawWhenDue();
    unlockOutput();
}

void endProgress() {
    lockOutput();
    clearLine();
    run.active = false;
    runActive.store(false);
    unlockOutput();
}

void keepQuiet() { quiet = true; }

bool keptQuiet() { return quiet; }

void printText(TextStream stream, const char* text, size_t length) {
    if (!quiet) writeLines(stream, text, length);
}

void printText(TextStream stream, const std::string& text) {
    printText(stream, text.data(), text.size());
}

void printAlways(TextStream stream, const std::string& text) {
    writeLines(stream, text.data(), text.size());
}

void countOnProgressLine() {
    static constexpr ProgressCounter LINE = {
        .start = startProgress, .step = progressStep, .add = addProgress, .end = endProgress};
    countProgressWith(&LINE);
}
