// Turns the tool's backslash paths into POSIX paths.
#pragma once

#include <cstddef>

// Copies path to out with every backslash that separates path parts (not the
// trail byte of a double-byte character) turned into '/'. Returns false when
// the path does not fit.
bool toPosixPath(const char* path, char* out, size_t outSize);
