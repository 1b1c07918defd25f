// zel's words, made without printing anything.
#include "core/messages.h"

#include <cstdio>

#include "platform/names.h"
#include "platform/shown_names.h"
#include "platform/system_error.h"
#include "platform/text_output.h"

namespace {

// U+FFFD in UTF-8, which isCp932Text takes as the mark of bytes without a character.
constexpr char REPLACEMENT_UTF8[] = "\xEF\xBF\xBD";
constexpr size_t SIZE_TEXT_SIZE = 32;

}  // namespace

bool isCp932Text(const std::string& bytes) {
    return cp932ToUtf8Lossy(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())
               .find(REPLACEMENT_UTF8) == std::string::npos;
}

std::string localeAdvice() {
    if (localCharsetIsAscii()) return "ASCII (the C locale)";
    return std::string("the locale's charset (") + localCharsetName() + ")";
}

// The buffer gets the size that shownNameSize allows for the text and is then cut at the first
// NUL. A NUL within the text is escaped, so it cannot end the result early.
std::string shown(const std::string& text) {
    std::string out(shownNameSize(text.size()), '\0');
    showName(text.data(), text.size(), isTextLeadByte, out.data(), out.size());
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

// Tries the locale's charset first and falls back to cp932ToDisplay. *unshown is only raised,
// never lowered, so one flag can gather over many names. Bytes that are no code page 932 text
// leave it alone, since another locale would not show them either.
std::string shownNameOf(const std::string& nameBytes, bool* unshown) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(nameBytes.data());
    std::string local;
    if (cp932ToLocal(bytes, nameBytes.size(), &local)) return shown(local);
    *unshown = *unshown || isCp932Text(nameBytes);
    return shown(cp932ToDisplay(bytes, nameBytes.size()));
}

// The tests go from the bytes to the locale, and each reason holds only because the ones before it
// were ruled out.
std::string unwritableNameReason(const std::string& nameBytes, bool rawNames) {
    // The hint is given only where file names are bytes and the option is not already on.
    const char* hint = RAW_NAMES_ARE_BYTES && !rawNames ? " (--raw-names keeps its bytes)" : "";
    std::string local;
    if (rawNames) return "its bytes make no file name here";
    if (!isCp932Text(nameBytes)) return std::string("the name is no code page 932 text") + hint;
    // The conversion works, so the charset is not to blame and only the form of the name is left
    // as a reason.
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
    // Asked first, because a name that the locale cannot read says nothing about code page 932.
    if (!localNameIsText(localName))
        return "this name is no text in " + localeAdvice() +
               "; a UTF-8 locale (LC_ALL, LC_CTYPE or LANG) reads it";
    return "code page 932 cannot express this name";
}

std::string withSystemReason(const std::string& what) {
    // Has to be read before another platform call can replace the reason.
    const std::string reason = systemErrorText();
    return reason.empty() ? what : what + ": " + reason;
}

std::string sizeText(uint64_t bytes) {
    static constexpr const char* UNITS[] = {"KB", "MB", "GB"};
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    double size = double(bytes) / 1024;
    size_t unit = 0;
    // Stops at GB, so 5 * 2^40 bytes are "5120.0 GB". The unit is chosen before the rounding:
    // 1,048,575 bytes stay in KB and come out as "1024.0 KB".
    while (size >= 1024 && unit + 1 < sizeof UNITS / sizeof UNITS[0]) {
        size /= 1024;
        ++unit;
    }
    char text[SIZE_TEXT_SIZE];
    static_assert(SIZE_TEXT_MAX < sizeof text, "the longest size fits with its NUL");
    std::snprintf(text, sizeof text, "%.1f %s", size, UNITS[unit]);
    return text;
}

// 95,832 bytes hold 93 whole KB and 600 bytes more; 600 * 10 / 1024 is 5, which gives "93.5 KB".
// The division drops the rest, so 1,048,575 bytes are "1023.9 KB".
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
    // uint64_t is unsigned long on some platforms, so the casts make the arguments fit %llu.
    std::snprintf(text, sizeof text, "%llu.%llu %s", (unsigned long long)(bytes / unitBytes),
                  (unsigned long long)tenths, UNITS[unit]);
    return text;
}

