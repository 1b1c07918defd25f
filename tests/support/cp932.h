// Code page 932 text for comparing the tool's console output, converted from
// UTF-8 by the C library so that the expected bytes do not come from the
// tool's own tables.
#pragma once

#include <string>

std::string toCp932(const std::string& utf8);

// The tool's lines as the tests expect them, in code page 932.
extern const std::string KEY;                       // the "press a key" line
std::string extracted(const std::string& name);     // an entry written
std::string failedEntry(const std::string& name);   // an entry that failed
std::string closing(const std::string& baseName);   // blank line and closing message
