// unzel's console on POSIX: messages in code page 932, converted for a
// terminal of another charset, and the key wait on /dev/tty.
#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <iconv.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/posix/locale_charset.h"
#include "platform/posix/terminal_restore.h"

namespace {

// The key wait's terminal and its settings while it waits, for an interrupt
// that comes meanwhile.
volatile sig_atomic_t waitingTerminal = -1;
termios waitingSettings;

void writeBytes(const char* bytes, size_t length) {
    if (length != 0) std::fwrite(bytes, 1, length, stdout);
}

// Writes code page 932 text converted to the locale's charset; a byte that
// does not convert goes out as it is.
void writeConverted(iconv_t cd, const char* text, size_t length) {
    char* in = const_cast<char*>(text);
    while (length > 0) {
        char buffer[512];
        char* out = buffer;
        size_t room = sizeof buffer;
        const size_t r = iconv(cd, &in, &length, &out, &room);
        const int error = errno;
        writeBytes(buffer, size_t(out - buffer));
        if (r == size_t(-1) && error != E2BIG && length > 0) {
            writeBytes(in, 1);
            ++in;
            --length;
        }
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
}

// iconv from code page 932 to the terminal's charset, or (iconv_t)-1 when the
// bytes go out as stored: output is no terminal, or one that shows CP932.
iconv_t terminalConverter() {
    static bool known = false;
    static iconv_t cd = iconv_t(-1);
    if (!known) {
        known = true;
        if (isatty(STDOUT_FILENO) && !localeIsCp932()) cd = iconv_open(nl_langinfo(CODESET), "CP932");
    }
    return cd;
}

}  // namespace

void printMessage(const char* format, const char* argument) {
    const char* mark = std::strstr(format, "%s");
    const char* tail = mark != nullptr ? mark + 2 : format + std::strlen(format);
    const size_t headLength = size_t((mark != nullptr ? mark : tail) - format);
    iconv_t cd = terminalConverter();

    if (cd == iconv_t(-1)) {
        writeBytes(format, headLength);
        if (mark != nullptr && argument != nullptr) writeBytes(argument, std::strlen(argument));
        writeBytes(tail, std::strlen(tail));
    } else {
        writeConverted(cd, format, headLength);
        if (mark != nullptr && argument != nullptr) {
            // A name must not steer the terminal: its control characters are
            // shown as '?'.
            for (const char* p = argument; *p != '\0'; ++p) {
                const uint8_t b = uint8_t(*p);
                const char c = b < 0x20 || b == 0x7F ? '?' : *p;
                writeBytes(&c, 1);
            }
        }
        writeConverted(cd, tail, std::strlen(tail));
    }
    // Standard output is line-buffered on a terminal, so each line shows at
    // once; to a file or a pipe the lines go out in large writes.
}

void waitForKey() {
    std::fflush(stdout);
    const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY);
    if (fd < 0) return;
    termios saved;
    if (tcgetattr(fd, &saved) != 0) {
        close(fd);
        return;
    }
    waitingSettings = saved;
    waitingTerminal = fd;
    termios raw = saved;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);

    char key;
    while (read(fd, &key, 1) < 0 && errno == EINTR) {
    }
    // A key such as an arrow sends several bytes; the rest of them would
    // reach the shell. Take what arrives within a moment, then drop the rest.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 1;
    tcsetattr(fd, TCSANOW, &raw);
    char rest[64];
    while (read(fd, rest, sizeof rest) > 0) {
    }
    tcflush(fd, TCIFLUSH);
    tcsetattr(fd, TCSANOW, &saved);
    waitingTerminal = -1;
    close(fd);
}

void restoreTerminalAfterInterrupt() {
    const int fd = waitingTerminal;
    if (fd >= 0) tcsetattr(fd, TCSANOW, &waitingSettings);
}

bool startedInOwnConsole() { return false; }
