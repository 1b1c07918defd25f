// Terminals on POSIX.
#include "platform/terminal.h"

#include <unistd.h>

// isatty also returns 0 for a closed descriptor, which thus counts as no terminal.
bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }
bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }
