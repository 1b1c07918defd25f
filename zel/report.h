// How zel says what went wrong, and how it shows names: every message is one
// line on standard error, "zel: SUBJECT: REASON" or "zel: warning: ...", and
// nothing of a name reaches the terminal raw. Control bytes are shown
// escaped ("\n", "\x1b"), so that no name steers the terminal or forges a
// line of output. Every line, messages and output alike, goes out through
// the progress line's printText, which clears that line first.
//
// Under -q (keepQuiet, zel/progress.h) only errors are printed: the
// messages of reportLine, reportProblem and reportCountedWarning, and the
// lines of printFaultLine. Warnings, output lines, summaries and the
// progress line are dropped; exit codes stay as they are.
#pragma once

#include <string>

// Text with its bytes 0x00-0x1F and 0x7F escaped, and a lead byte of the
// locale's charset that no trail byte follows; showing it twice changes
// nothing more.
std::string shown(const std::string& text);

// A record's name (code page 932 bytes) as text for the terminal: in its
// charset, escaped. The first name that the locale's charset cannot show
// (under LC_ALL=C, say) brings one warning that says so.
std::string shownName(const std::string& nameBytes);

// shownName without its warning, for a worker whose lines wait for their
// turn: *unshown becomes true when the warning is due, which
// warnOfUnshownNames then gives (once a run) in the line's turn.
std::string shownNameOf(const std::string& nameBytes, bool* unshown);
void warnOfUnshownNames();

// Why a component of a record's name (code page 932 bytes) cannot be a file
// name here: no code page 932 text, or a locale whose charset cannot express
// it; with the hint of --raw-names where that option would help.
std::string unwritableNameReason(const std::string& nameBytes, bool rawNames);

// What the name rule (archive/entry_names.h) refuses, in words; with
// deviceNames also what it refuses on Windows alone.
std::string refusedNamesText(bool deviceNames);

// Why a file name given to create or update cannot become an entry name:
// no text in the locale's charset, or text that code page 932 cannot
// express.
std::string unpackableNameReason(const std::string& localName);

// "zel: SUBJECT: REASON": a file, a folder or a record that could not be
// done, and why.
void reportProblem(const std::string& subject, const std::string& reason);

// "WHAT: REASON" with the system's reason for the platform call that has
// just failed (platform/system_error.h), or WHAT alone when it failed for
// no reason of the system's: "cannot create the folder: Permission denied".
std::string withSystemReason(const std::string& what);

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
