// Names between the bytes that archives and unzel carry and the names that
// the system's files carry (the system's file-name charset: the locale's
// charset on POSIX, UTF-8 on Windows, used through the wide-character API,
// whatever its ANSI code page): code page 932 for zel, the ANSI code page
// for unzel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Most bytes that an ANSI path of PATH_BUFFER_SIZE (260) bytes takes in the
// system's file-name charset, with its NUL: UTF-8 takes at most three bytes
// for each ANSI byte. unzel's driver asserts the relation, where both are
// seen.
constexpr size_t NATIVE_PATH_SIZE = 260 * 3;

// An ANSI path or name (unzel's bytes, which the ANSI file functions would
// take) in the system's file-name charset, into out (outSize bytes with the
// NUL): the bytes themselves on POSIX, every backslash that separates (not
// the trail byte of a double-byte character) turned into '/'; on Windows
// the bytes read in the ANSI code page. False when it does not fit, or, on
// Windows, when a byte or pair is no character of the code page (a lead
// byte with no valid trail byte after it): the ANSI functions would drop
// it, and the file would land under another name.
bool ansiToNative(const char* ansi, char* out, size_t outSize);

// True when the system takes the two ANSI names for one file name: equal
// bytes, or on Windows equal apart from the case of their letters.
bool ansiNamesNameOneFile(const char* a, const char* b);

// Converts code page 932 bytes to the system's file-name charset. False when
// some byte or character has no counterpart there.
bool cp932ToLocal(const uint8_t* bytes, size_t length, std::string* out);

// The other way: a file name in the system's charset to code page 932 bytes.
// False when some character cannot be written in code page 932.
bool localToCp932(const std::string& name, std::string* out);

// Code page 932 bytes as UTF-8 and back, whatever the locale: false when
// a byte or pair has no character (or a character no code), and when the
// text would not come back as the same bytes (the NEC and the IBM codes of
// one character come back as one of them; U+00A5 would become 0x5C).
bool cp932ToUtf8(const uint8_t* bytes, size_t length, std::string* out);
bool utf8ToCp932(const std::string& text, std::string* out);

// Code page 932 bytes as UTF-8, every byte or pair that does not decode
// given as U+FFFD.
std::string cp932ToUtf8Lossy(const uint8_t* bytes, size_t length);

// Code page 932 bytes as text for the terminal, in the locale's charset, with
// what does not convert given as '?' (or U+FFFD where the charset has it).
std::string cp932ToDisplay(const uint8_t* bytes, size_t length);

// Makes the locale of the environment the program's own. Called once at
// start.
void useSystemLocale();

// The system's file-name charset by name, for messages: the locale's charset
// on POSIX ("ANSI_X3.4-1968" under LC_ALL=C), "UTF-8" on Windows.
const char* localCharsetName();

// True when that charset is ASCII, as in the C locale, whatever the C
// library calls it (glibc: "ANSI_X3.4-1968"); never on Windows.
bool localCharsetIsAscii();

// True when name is text in the system's file-name charset. Under LC_ALL=C
// the charset is ASCII, and a name with a byte over 0x7F is none.
bool localNameIsText(const std::string& name);

// True when --raw-names makes a file of a record's name bytes themselves
// (POSIX); on Windows they are read in the ANSI code page, as unzel does.
extern const bool RAW_NAMES_ARE_BYTES;

// The conversions above may keep what they need for the calling thread (on
// POSIX its iconv converters); a thread that converted names calls this
// before it ends.
void closeThreadConverters();

// Archive bytes taken as a file name unchanged, as unzel takes them: the
// bytes themselves on POSIX; on Windows the bytes read in the ANSI code page,
// as the ANSI file functions would.
bool rawToLocal(const uint8_t* bytes, size_t length, std::string* out);

// The program's arguments in the system's file-name charset: argv itself on
// POSIX; on Windows the wide command line in UTF-8, so that no name passes
// through the ANSI code page.
std::vector<std::string> programArguments(int argc, char** argv);
