// Console output, the closing key wait, and whether the console is the
// program's own.
#pragma once

// Writes format to standard output with its one "%s" (if any) replaced by
// argument. The fixed text of format is code page 932; argument is a name in
// the ANSI code page and goes out unchanged, except that a console which
// cannot show code page 932 gets the fixed text converted for it and the
// argument's control characters as '?'.
void printMessage(const char* format, const char* argument);

// Waits for one key press on the console itself, without echo. Standard input
// is never read. Returns at once when there is no console.
void waitForKey();

// True when the program runs in a console that no shell shares, on standard
// output: on Windows one that Explorer opened for it (a double click, an
// archive dropped on it), which closes as the program ends. Never on POSIX.
bool startedInOwnConsole();
