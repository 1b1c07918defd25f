// The progress line: one run at a time, redrawn in place with a carriage
// return, and wiped before any other line is printed; one lock keeps the
// run and every line of output whole when workers print and read at once.
#include "zel/progress.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "platform/terminal.h"
#include "platform/threads.h"

namespace {

// Nothing shows before a run has taken this long, and then not more often
// than every REDRAW_MS.
constexpr int64_t QUIET_MS = 1000;
constexpr int64_t REDRAW_MS = 200;

// sizeText's longest text: "1023 bytes", or a number below 1,024 (rounded up
// to 1024.0) in KB or MB, or any 64-bit count in GB ("%.1f GB", rounding
// adds no digit: UINT64_MAX / 2^30 is 2^34 - 1 and a fraction).
constexpr size_t SIZE_TEXT_MAX = decimalDigits(UINT64_MAX >> 30) + 2 + 3;
static_assert(SIZE_TEXT_MAX >= sizeof "1023 bytes" - 1 && SIZE_TEXT_MAX >= sizeof "1024.0 KB" - 1);
// The line "\r%3u%% (%s of %s)": a carriage return, a percentage of at most
// 100, and two sizes.
constexpr size_t PROGRESS_LINE_MAX = 1 + 3 + 1 + 2 + SIZE_TEXT_MAX + 4 + SIZE_TEXT_MAX + 1;
constexpr size_t PROGRESS_TEXT_SIZE = 96;
constexpr size_t SIZE_TEXT_SIZE = 32;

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

std::string sizeText(uint64_t bytes) {
    static constexpr const char* UNITS[] = {"KB", "MB", "GB"};
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    double size = double(bytes) / 1024;
    size_t unit = 0;
    while (size >= 1024 && unit + 1 < sizeof UNITS / sizeof UNITS[0]) {
        size /= 1024;
        ++unit;
    }
    char text[SIZE_TEXT_SIZE];
    static_assert(SIZE_TEXT_MAX < sizeof text, "the longest size fits with its NUL");
    std::snprintf(text, sizeof text, "%.1f %s", size, UNITS[unit]);
    return text;
}

std::string limitText(uint64_t bytes) {
    static constexpr const char* UNITS[] = {"KB", "MB", "GB"};
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    uint64_t unitBytes = 1024;
    size_t unit = 0;
    while (bytes / unitBytes >= 1024 && unit + 1 < sizeof UNITS / sizeof UNITS[0]) {
        unitBytes *= 1024;
        ++unit;
    }
    // Whole units and tenths in integers: a remainder below 2^30 times 10
    // stays far inside 64 bits.
    const uint64_t tenths = bytes % unitBytes * 10 / unitBytes;
    char text[SIZE_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%llu.%llu %s", (unsigned long long)(bytes / unitBytes),
                  (unsigned long long)tenths, UNITS[unit]);
    return text;
}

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
