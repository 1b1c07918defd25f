// The system's reasons on POSIX: errno, and strerror's words for it.
#include "platform/system_error.h"

#include <errno.h>
#include <string.h>

namespace {

thread_local int32_t lastError = 0;

// strerror_r is the GNU one, which returns its text, or the XSI one, which
// fills the buffer and returns 0.
[[maybe_unused]] const char* textOf(const char* result, const char*) { return result; }
[[maybe_unused]] const char* textOf(int result, const char* buffer) {
    return result == 0 ? buffer : nullptr;
}

}  // namespace

int32_t lastSystemError() { return lastError; }

void keepSystemError() { lastError = errno; }

void keepSystemError(int32_t code) { lastError = code; }

bool systemErrorMeansMissing(int32_t code) { return code == ENOENT; }

std::string systemErrorText(int32_t code) {
    if (code == 0) return {};
    char buffer[256] = {};
    const char* text = textOf(strerror_r(code, buffer, sizeof buffer), buffer);
    if (text == nullptr || text[0] == '\0') return "system error " + std::to_string(code);
    return text;
}
