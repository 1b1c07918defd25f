// The glob patterns of zel's command line: the NAMEs of extract and the
// PATTERNs of --exclude. '*' matches any run of characters, '/' and '\'
// among them; '?' one character; [...] one character of a set (ranges a-z,
// ! or ^ first for the set's complement, ] first for itself); '/' and '\'
// in a pattern match either separator. A '[' without its ']' is itself.
// Texts are UTF-8 or another charset whose bytes 0x80-0xBF only continue a
// character.
#pragma once

#include <string>
#include <vector>

// Whether the pattern matches the whole text.
bool patternMatches(const std::string& pattern, const std::string& text);

// Whether a NAME of extract names the text: the same characters (either
// separator for either) or a pattern that matches it.
bool nameMatches(const std::string& name, const std::string& text);

// Whether an --exclude pattern excludes the name, as tar matches them: the
// pattern matches the whole name, a trailing part of it after a separator,
// or either of those up to a separator (so that a folder's pattern takes
// what lies below it).
bool excludedBy(const std::vector<std::string>& patterns, const std::string& name);
