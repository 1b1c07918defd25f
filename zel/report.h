// How zel says what went wrong, and how it shows names: every message is one
// line on standard error, "zel: SUBJECT: REASON" or "zel: warning: ...", and
// nothing of a name reaches the terminal raw. Control bytes are shown
// escaped ("\n", "\x1b"), so that no name steers the terminal or forges a
// line of output. Every line, messages and output alike, goes out through
// the progress line's printText, which clears that line first. The words
// themselves are made without printing (core/messages.h), so that the
// library gives the same ones.
//
// Under -q (keepQuiet, zel/progress.h) only errors are printed: the
// messages of reportLine, reportProblem and reportCountedWarning, and the
// lines of printFaultLine. Warnings, output lines, summaries and the
// progress line are dropped; exit codes stay as they are.
#pragma once

#include <string>

#include "core/messages.h"

// A record's name (code page 932 bytes) as text for the terminal: in its
// charset, escaped. The first name that the locale's charset cannot show
// (under LC_ALL=C, say) brings one warning that says so.
std::string shownName(const std::string& nameBytes);

// The warning that shownNameOf's *unshown asks for, given once a run, for a
// worker whose lines wait for their turn.
void warnOfUnshownNames();

// "zel: SUBJECT: REASON": a file, a folder or a record that could not be
// done, and why.
void reportProblem(const std::string& subject, const std::string& reason);

// "zel: warning: TEXT": something done, but not as the user may expect.
void reportWarning(const std::string& text);

// A warning whose cause makes the exit code 1 (a link passed over): shown
// under -q too, since it says why.
void reportCountedWarning(const std::string& text);

// "zel: TEXT": a message that concerns no one file.
void reportLine(const std::string& text);

// A line of output on standard output (a listing's row, a name of -v), as
// it is: the caller has shown its names.
void printLine(const std::string& text);

// A line of output that tells of a failure (a record that test finds
// damaged): printed under -q too.
void printFaultLine(const std::string& text);
