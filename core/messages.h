// zel's words, made without printing anything: names shown with their
// control bytes escaped, the reasons of a name that cannot become a file
// or an entry, the system's reason of a failed call, and sizes as a person
// reads them. The commands print them (zel/report.h); the library hands
// them to its caller (libzel/zel.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Text with its bytes 0x00-0x1F and 0x7F escaped, and a lead byte of the
// locale's charset that no trail byte follows; showing it twice changes
// nothing more.
std::string shown(const std::string& text);

// A record's name (code page 932 bytes) as text for the terminal: in its
// charset, escaped. *unshown becomes true when the locale's charset cannot
// show the name (under LC_ALL=C, say), for the warning that says so.
std::string shownNameOf(const std::string& nameBytes, bool* unshown);

// True when the bytes are code page 932 text throughout: no byte or pair
// without a character.
bool isCp932Text(const std::string& bytes);

// The locale's charset as people know it: "ASCII (the C locale)", or "the
// locale's charset (NAME)".
std::string localeAdvice();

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

// "WHAT: REASON" with the system's reason for the platform call that has
// just failed (platform/system_error.h), or WHAT alone when it failed for
// no reason of the system's: "cannot create the folder: Permission denied".
std::string withSystemReason(const std::string& what);

// The digits of n in decimal: what a number takes in a text buffer.
constexpr size_t decimalDigits(uint64_t n) { return n < 10 ? 1 : 1 + decimalDigits(n / 10); }

// Bytes as a person reads them: "512 bytes", "95.0 KB", "12.3 MB".
std::string sizeText(uint64_t bytes);

// sizeText's longest text: "1023 bytes", or a number below 1,024 (rounded up
// to 1024.0) in KB or MB, or any 64-bit count in GB ("%.1f GB", rounding
// adds no digit: UINT64_MAX / 2^30 is 2^34 - 1 and a fraction).
constexpr size_t SIZE_TEXT_MAX = decimalDigits(UINT64_MAX >> 30) + 2 + 3;
static_assert(SIZE_TEXT_MAX >= sizeof "1023 bytes" - 1 && SIZE_TEXT_MAX >= sizeof "1024.0 KB" - 1);

// sizeText of a limit: its figure cut to the tenth, never rounded up, so
// that "at most" never says more than fits (95,832 bytes are "93.5 KB",
// where sizeText says 93.6).
std::string limitText(uint64_t bytes);
