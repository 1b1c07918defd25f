// How zel says what went wrong, and how it shows names: every message is one
// line on standard error, "zel: SUBJECT: REASON" or "zel: warning: ...", and
// nothing of a name reaches the terminal raw. Control bytes are shown
// escaped ("\n", "\x1b"), so that no name steers the terminal or forges a
// line of output.
#pragma once

#include <string>

// Text with its bytes 0x00-0x1F and 0x7F escaped; showing it twice changes
// nothing more.
std::string shown(const std::string& text);

// A record's name (code page 932 bytes) as text for the terminal: in its
// charset, escaped.
std::string shownName(const std::string& nameBytes);

// "zel: SUBJECT: REASON": a file, a folder or a record that could not be
// done, and why.
void reportProblem(const std::string& subject, const std::string& reason);

// "zel: warning: TEXT": something done, but not as the user may expect.
void reportWarning(const std::string& text);

// "zel: TEXT": a message that concerns no one file.
void reportLine(const std::string& text);
