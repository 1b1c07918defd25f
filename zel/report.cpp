// zel's messages, in one place: each is written whole, as one escaped line,
// after the progress line (if one is shown) has been cleared.
#include "zel/report.h"

#include <cstdio>

#include "archive/entry_names.h"
#include "platform/names.h"
#include "zel/progress.h"

std::string shown(const std::string& text) {
    std::string out(shownNameSize(text.size()), '\0');
    showName(text.data(), text.size(), out.data(), out.size());
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::string shownName(const std::string& nameBytes) {
    return shown(cp932ToDisplay(reinterpret_cast<const uint8_t*>(nameBytes.data()), nameBytes.size()));
}

void reportLine(const std::string& text) {
    clearProgressLine();
    const std::string line = "zel: " + shown(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void reportProblem(const std::string& subject, const std::string& reason) {
    reportLine(subject + ": " + reason);
}

void reportWarning(const std::string& text) { reportLine("warning: " + text); }
