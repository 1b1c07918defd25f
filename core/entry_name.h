// The entry name that create gives a path relative to DIR, or the library
// a text: code page 932 bytes with '\\' separators, 1 to 16 of them, that
// come back from code page 932 unchanged.
#pragma once

#include <cstdint>
#include <string>

// The charset that names come in, with its conversions: the locale's for
// zel's file names, UTF-8 for the library's.
struct NameCharset {
    bool backslashSeparates;  // '\\' separates as '/' does (else it is refused)
    bool (*toCp932)(const std::string& name, std::string* bytes);
    bool (*fromCp932)(const uint8_t* bytes, size_t length, std::string* name);
    // Why the name cannot be converted.
    std::string (*unpackable)(const std::string& name);
};

// The path as an entry name relative to DIR: '/' separators, no "." or
// empty components; false for a ".." component.
bool relativeName(const std::string& path, bool backslashSeparates, std::string* out);

// The entry name of given in charset ('/' separates; '\\' too where the
// charset says), or false with the reason in *reason.
bool entryNameIn(const NameCharset& charset, const std::string& given, std::string* bytes,
                 std::string* reason);
