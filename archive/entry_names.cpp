// The name rule that both programs apply to an entry's name before anything
// is written under it: names that would lead out of the output folder, and,
// where the system reserves them, names of devices and names that the
// system would store under another name.
#include "archive/entry_names.h"

#include <cstring>

#include "platform/codepage.h"

namespace {

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The length test comes first, so text needs no NUL and is never read past length; upper must
// already be in capitals, since only text is folded.
bool equalsIgnoringCase(const char* text, size_t length, const char* upper) {
    if (std::strlen(upper) != length) return false;
    for (size_t i = 0; i < length; ++i)
        if (asciiUpper(text[i]) != upper[i]) return false;
    return true;
}

}  // namespace

bool componentIsReservedName(const char* component, size_t length) {
    if (length == 0) return false;
    const char last = component[length - 1];
    if (last == '.' || last == ' ') return true;
    // The stem ends at the first dot and then loses its trailing spaces: "nul .txt" gives 4, then
    // 3, and matches NUL.
    size_t stem = 0;
    while (stem < length && component[stem] != '.') ++stem;
    while (stem > 0 && component[stem - 1] == ' ') --stem;
    static constexpr const char* DEVICES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : DEVICES)
        if (equalsIgnoringCase(component, stem, device)) return true;
    // Exactly one digit may follow: "com1.txt" has a stem of 4 and is reserved, while "COM10" has
    // 5 and is not.
    return stem == 4 && (equalsIgnoringCase(component, 3, "COM") ||
                         equalsIgnoringCase(component, 3, "LPT")) &&
           component[3] >= '0' && component[3] <= '9';
}

bool entryNameIsRefused(const char* name, LeadBytePredicate isLeadByte, bool deviceNamesReserved) {
    if (isPathSeparator(name[0])) return true;
    const size_t nameLength = std::strlen(name);
    size_t componentStart = 0;
    size_t i = 0;
    for (;;) {
        const char c = name[i];
        const size_t width = i < nameLength ? characterBytes(name, nameLength, i, isLeadByte) : 1;
        if (c == '\0' || (width == 1 && isPathSeparator(c))) {
            const size_t length = i - componentStart;
            if (length == 2 && name[componentStart] == '.' && name[componentStart + 1] == '.')
                return true;
            if (deviceNamesReserved && componentIsReservedName(name + componentStart, length))
                return true;
            // An empty last component behind a separator: the name ends in one.
            if (c == '\0') return length == 0 && componentStart != 0;
            componentStart = ++i;
            continue;
        }
        if (width == 1 && c == ':') return true;
        i += width;
    }
}
