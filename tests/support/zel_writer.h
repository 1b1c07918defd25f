// Writes zel archives for tests: well-formed ones from a list of entries, and
// damaged ones through the fields that each entry can override.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inflate/inflate.h"

using Bytes = std::vector<uint8_t>;

struct ZelItem {
    std::string name;      // written into the 16-byte field; 16 bytes leave no NUL
    Bytes payload;         // the bytes placed in the archive for this entry
    uint32_t unpackedSize; // 0: stored
    std::optional<uint32_t> storedSize;  // default: the payload's size
    std::optional<uint32_t> offset;      // default: where the payload is placed
};

// The bytes in front of a compressed payload's zlib stream, as the tests
// write them; they must be what the decoder passes over.
constexpr size_t PREFIX_SIZE = 36;
static_assert(PREFIX_SIZE == PAYLOAD_PREFIX_SIZE);

// An entry stored as it is.
ZelItem storedItem(const std::string& name, const Bytes& data);

// A compressed entry's payload: prefix (PREFIX_SIZE bytes), then stream.
Bytes compressedPayload(const Bytes& prefix, const Bytes& stream);

// An entry compressed by zlib (the prefix A0 A1 ..., then the zlib stream).
ZelItem compressedItem(const std::string& name, const Bytes& data, int level = 6,
                       int windowBits = 10, int strategy = 0);

// A zlib stream of data, with the given settings.
Bytes zlibCompress(const Bytes& data, int level, int windowBits, int strategy, int memLevel = 8);

// The archive: header, directory, then the payloads in order. countOverride
// replaces the entry count written in the header.
Bytes buildZel(const std::vector<ZelItem>& items, std::optional<uint32_t> countOverride = {});

Bytes bytesOf(const std::string& text);
// The bytes as a string.
std::string textOf(const Bytes& bytes);
// The entry name of a relative path: its '/' separators become '\\'.
std::string entryName(const std::string& path);
void writeFileBytes(const std::string& path, const Bytes& bytes);
// The file's bytes; nullopt when it does not exist.
std::optional<Bytes> readFileBytes(const std::string& path);
// The file's bytes as a string, "<missing>" when it does not exist.
std::string fileText(const std::string& path);
