// The system's reason when it refuses a call, in words a message can carry
// ("Permission denied"): every platform call that fails keeps its thread's
// reason at the failing call, before another call can change errno or
// GetLastError, so that the caller may tell why after cleaning up.
#pragma once

#include <cstdint>
#include <string>

// The system's code for the last platform call of this thread that failed:
// errno on POSIX, GetLastError() on Windows; 0 when that call failed for no
// reason of the system's (a file of another kind, a read that met the end).
int32_t lastSystemError();

// For the platform's own sources: keeps the system's code of the call that
// has just failed, or code (0: no reason of the system's).
void keepSystemError();
void keepSystemError(int32_t code);

// keepSystemError() and then value, for a failure's return statement.
template <typename T>
T failedWith(T value) {
    keepSystemError();
    return value;
}

// keepSystemError(0) and then false: a failure that has no reason of the
// system's.
inline bool keptNone() {
    keepSystemError(0);
    return false;
}

// True when code says that nothing of that name is there (ENOENT; on
// Windows a missing file or path).
bool systemErrorMeansMissing(int32_t code);

// The system's words for code (strerror on POSIX, FormatMessageW in UTF-8
// on Windows), without a final period or line end; empty for 0.
std::string systemErrorText(int32_t code);

// The words for lastSystemError().
inline std::string systemErrorText() { return systemErrorText(lastSystemError()); }
