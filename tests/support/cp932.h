// Code page 932 text for comparing the tool's console output, converted from
// UTF-8 by the C library so that the expected bytes do not come from the
// tool's own tables.
#pragma once

#include <string>

std::string toCp932(const std::string& utf8);
