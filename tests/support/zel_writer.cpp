/*
 * Builds zel archives in memory and moves bytes between files, strings and vectors. An entry
 * starts as a ZelItem, either stored or compressed through zlib behind a fixed prefix, and
 * buildZel then lays all items out as header, directory and payloads. A test damages an archive by
 * changing an item between these two steps.
 */
#include "tests/support/zel_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Lowest byte first: 0x01020304 is appended as 04 03 02 01.
void putU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

ZelItem storedItem(const std::string& name, const Bytes& data) { return ZelItem{name, data, 0, {}, {}}; }

Bytes zlibCompress(const Bytes& data, int level, int windowBits, int strategy, int memLevel) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, windowBits, memLevel, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // The output buffer holds the worst case, so a single deflate call with Z_FINISH can reach the
    // end of the stream.
    Bytes out(deflateBound(&z, uLong(data.size())) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes compressedPayload(const Bytes& prefix, const Bytes& stream) {
    if (prefix.size() != PREFIX_SIZE) throw std::runtime_error("a prefix of another size");
    Bytes payload = prefix;
    payload.insert(payload.end(), stream.begin(), stream.end());
    return payload;
}

// The data should not be empty: an unpacked size of 0 marks a stored entry, so zelpack takes
// storedItem for an empty file.
ZelItem compressedItem(const std::string& name, const Bytes& data, int level, int windowBits,
                       int strategy) {
    Bytes prefix(PREFIX_SIZE);
    for (size_t i = 0; i < prefix.size(); ++i) prefix[i] = uint8_t(0xA0 + i);
    return ZelItem{name, compressedPayload(prefix, zlibCompress(data, level, windowBits, strategy)),
                   uint32_t(data.size()), {}, {}};
}

Bytes buildZel(const std::vector<ZelItem>& items, std::optional<uint32_t> countOverride) {
    Bytes out = {'K', 'Z', 'R', 'A'};
    putU32(out, countOverride.value_or(uint32_t(items.size())));
    // Payloads begin behind 8 header bytes and 28 bytes per record (16 for the name, three 4-byte
    // numbers): with two items the first lies at 64. countOverride does not move them.
    uint32_t place = uint32_t(8 + 28 * items.size());
    for (const ZelItem& item : items) {
        uint8_t name[16] = {};
        std::memcpy(name, item.name.data(), item.name.size() < 16 ? item.name.size() : 16);
        out.insert(out.end(), name, name + 16);
        putU32(out, item.unpackedSize);
        // Overrides change only the written field. The running place still grows by the real
        // payload size, so the records that follow keep pointing at their own bytes.
        putU32(out, item.storedSize.value_or(uint32_t(item.payload.size())));
        putU32(out, item.offset.value_or(place));
        place += uint32_t(item.payload.size());
    }
    for (const ZelItem& item : items) out.insert(out.end(), item.payload.begin(), item.payload.end());
    return out;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string entryName(const std::string& path) {
    std::string name = path;
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

void writeFileBytes(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::optional<Bytes> readFileBytes(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    Bytes out;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

std::string fileText(const std::string& path) {
    const std::optional<Bytes> bytes = readFileBytes(path);
    return bytes ? textOf(*bytes) : "<missing>";
}
