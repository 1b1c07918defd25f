// zel's messages, in one place: each is written whole, as one escaped line,
// after the progress line (if one is shown) has been cleared, and no other
// thread's output comes between its bytes.
#include "zel/report.h"

#include <atomic>

#include "platform/names.h"
#include "platform/shown_names.h"
#include "platform/text_output.h"
#include "zel/progress.h"

namespace {

constexpr char REPLACEMENT_UTF8[] = "\xEF\xBF\xBD";

// True when the bytes are code page 932 text throughout: no byte or pair
// without a character.
bool isCp932Text(const std::string& bytes) {
    return cp932ToUtf8Lossy(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())
               .find(REPLACEMENT_UTF8) == std::string::npos;
}

// The locale's charset as people know it: ASCII as the C locale's, any
// other by its own name.
std::string localeAdvice() {
    if (localCharsetIsAscii()) return "ASCII (the C locale)";
    return std::string("the locale's charset (") + localCharsetName() + ")";
}

std::atomic<bool> unshownNamesReported{false};

}  // namespace

std::string shown(const std::string& text) {
    std::string out(shownNameSize(text.size()), '\0');
    showName(text.data(), text.size(), isTextLeadByte, out.data(), out.size());
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::string shownNameOf(const std::string& nameBytes, bool* unshown) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(nameBytes.data());
    std::string local;
    if (cp932ToLocal(bytes, nameBytes.size(), &local)) return shown(local);
    *unshown = *unshown || isCp932Text(nameBytes);
    return shown(cp932ToDisplay(bytes, nameBytes.size()));
}

void warnOfUnshownNames() {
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

std::string unwritableNameReason(const std::string& nameBytes, bool rawNames) {
    const char* hint = RAW_NAMES_ARE_BYTES && !rawNames ? " (--raw-names keeps its bytes)" : "";
    std::string local;
    if (rawNames) return "its bytes make no file name here";
    if (!isCp932Text(nameBytes)) return std::string("the name is no code page 932 text") + hint;
    if (cp932ToLocal(reinterpret_cast<const uint8_t*>(nameBytes.data()), nameBytes.size(), &local))
        return "a part of the name would be '.', '..' or hold a separator here";
    return localeAdvice() + " cannot express this name; a UTF-8 locale (LC_ALL, LC_CTYPE or LANG) can" +
           hint;
}

std::string refusedNamesText(bool deviceNames) {
    return deviceNames ? "a '..' component, a leading or trailing separator, a colon, a Windows "
                         "device name, or a trailing dot or space"
                       : "a '..' component, a leading or trailing separator, or a colon";
}

std::string unpackableNameReason(const std::string& localName) {
    if (!localNameIsText(localName))
        return "this name is no text in " + localeAdvice() +
               "; a UTF-8 locale (LC_ALL, LC_CTYPE or LANG) reads it";
    return "code page 932 cannot express this name";
}

void reportLine(const std::string& text) { printText(TEXT_ERRORS, "zel: " + shown(text) + "\n"); }

void reportProblem(const std::string& subject, const std::string& reason) {
    reportLine(subject + ": " + reason);
}

void reportWarning(const std::string& text) { reportLine("warning: " + text); }

void printLine(const std::string& text) { printText(TEXT_OUTPUT, text + "\n"); }
