// Glob matching over UTF-8 characters, by backtracking on the last '*' only:
// a '*' matches as little as it can, and a mismatch after it lets it take
// one character more, so that a match takes at most pattern * text steps.
#include "core/patterns.h"

#include <cstdint>

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Length in bytes of the character at text[i].
size_t characterLength(const std::string& text, size_t i) {
    size_t n = 1;
    while (i + n < text.size() && (uint8_t(text[i + n]) & 0xC0) == 0x80) ++n;
    return n;
}

// The character at text[i] as its code: its bytes, big-endian, so that
// codes of UTF-8 characters order as the characters do.
uint32_t characterCode(const std::string& text, size_t i, size_t length) {
    uint32_t code = 0;
    for (size_t k = 0; k < length && k < 4; ++k) code = code << 8 | uint8_t(text[i + k]);
    return code;
}

bool sameCharacter(const std::string& pattern, size_t p, const std::string& text, size_t t,
                   size_t length) {
    if (isSeparator(pattern[p]) && isSeparator(text[t])) return true;
    return pattern.compare(p, length, text, t, length) == 0;
}

// Matches the set that starts at pattern[p] ('[') against the character of
// code c; the set's end in *end, or false (no set) when it has no ']'.
bool matchSet(const std::string& pattern, size_t p, uint32_t c, bool separator, size_t* end,
              bool* matched) {
    size_t i = p + 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    bool in = false;
    bool first = true;
    while (i < pattern.size() && (pattern[i] != ']' || first)) {
        first = false;
        const size_t lowLength = characterLength(pattern, i);
        const uint32_t low = characterCode(pattern, i, lowLength);
        uint32_t high = low;
        const bool lowIsSeparator = isSeparator(pattern[i]);
        i += lowLength;
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
            const size_t highLength = characterLength(pattern, i + 1);
            high = characterCode(pattern, i + 1, highLength);
            i += 1 + highLength;
        } else if (lowIsSeparator && separator) {
            in = true;
        }
        if (c >= low && c <= high) in = true;
    }
    if (i >= pattern.size()) return false;
    *end = i + 1;
    *matched = in != negated;
    return true;
}

}  // namespace

bool patternMatches(const std::string& pattern, const std::string& text) {
    size_t p = 0;
    size_t t = 0;
    size_t starP = std::string::npos;  // just after the last '*'
    size_t starT = 0;                  // where the text after it resumes
    while (t < text.size()) {
        bool step = false;
        size_t nextP = p;
        const size_t length = characterLength(text, t);
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pattern.size()) {
            if (pattern[p] == '?') {
                step = true;
                nextP = p + 1;
            } else if (pattern[p] == '[' &&
                       matchSet(pattern, p, characterCode(text, t, length), isSeparator(text[t]),
                                &nextP, &step)) {
            } else if (sameCharacter(pattern, p, text, t, characterLength(pattern, p))) {
                step = characterLength(pattern, p) == length;
                nextP = p + length;
            }
        }
        if (step) {
            p = nextP;
            t += length;
        } else if (starP != std::string::npos) {
            p = starP;
            starT += characterLength(text, starT);
            t = starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool nameMatches(const std::string& name, const std::string& text) {
    if (name.size() == text.size()) {
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = name[i] == text[i] || (isSeparator(name[i]) && isSeparator(text[i]));
        if (same) return true;
    }
    return patternMatches(name, text);
}

bool excludedBy(const std::vector<std::string>& patterns, const std::string& name) {
    for (const std::string& pattern : patterns) {
        for (size_t start = 0; start < name.size(); ++start) {
            if (start != 0 && !isSeparator(name[start - 1])) continue;
            for (size_t end = start + 1; end <= name.size(); ++end) {
                if (end != name.size() && !isSeparator(name[end])) continue;
                if (patternMatches(pattern, name.substr(start, end - start))) return true;
            }
        }
    }
    return false;
}
