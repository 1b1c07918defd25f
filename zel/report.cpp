// zel's messages, in one place: each is written whole, as one escaped line,
// after the progress line (if one is shown) has been cleared, and no other
// thread's output comes between its bytes.
#include "zel/report.h"

#include <atomic>

#include "zel/progress.h"

namespace {

std::atomic<bool> unshownNamesReported{false};

}  // namespace

void warnOfUnshownNames() {
    // exchange hands back the old value, so of several threads arriving together just one sees
    // false and prints.
    if (unshownNamesReported.exchange(true)) return;
    reportWarning(localeAdvice() +
                  " cannot show some names; they show '?' for what it lacks. A UTF-8 locale "
                  "(LC_ALL, LC_CTYPE or LANG) shows them");
}

std::string shownName(const std::string& nameBytes) {
    bool unshown = false;
    std::string text = shownNameOf(nameBytes, &unshown);
    if (unshown) warnOfUnshownNames();
    return text;
}

void reportLine(const std::string& text) { printAlways(TEXT_ERRORS, "zel: " + shown(text) + "\n"); }

void reportProblem(const std::string& subject, const std::string& reason) {
    reportLine(subject + ": " + reason);
}

void reportWarning(const std::string& text) {
    printText(TEXT_ERRORS, "zel: " + shown("warning: " + text) + "\n");
}

void reportCountedWarning(const std::string& text) { reportLine("warning: " + text); }

void printLine(const std::string& text) { printText(TEXT_OUTPUT, text + "\n"); }

void printFaultLine(const std::string& text) { printAlways(TEXT_OUTPUT, text + "\n"); }
