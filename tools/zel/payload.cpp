// Decoding a compressed payload with unzel's own decoder, and the checks that
// tell why a payload does not give its entry's bytes. The decoder offers one
// call, inflateEntry; what it does not report is found from how its results
// change:
// - Past the end: the decoder feeds 0xFF bytes once the payload is used up.
//   Decoding again with zero bytes appended changes the result exactly when
//   the stream consumed bits beyond its payload.
// - Before the first byte: the decoder's window keeps the bytes of the
//   stream before. Decoding after a stream that left the window full of 0x00,
//   and again after one that left it full of 0xFF, changes the result
//   exactly when a back-reference reached before the entry's first byte.
// - The trailer follows the last byte that the stream consumes: usually the
//   payload's last four bytes; otherwise the shortest cut of the payload that
//   still decodes unchanged shows where the stream ends.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "inflate/inflate.h"
#include "inflate/bits.h"
#include "tools/zel/zel.h"

namespace {

// The zlib framing and the window come from the decoder's own definitions.
constexpr uint32_t ZLIB_HEADER_BYTES = ZLIB_HEADER_SIZE;
constexpr uint32_t TRAILER_BYTES = ZLIB_TRAILER_SIZE;
// Zero bytes behind the payload for the past-the-end check: more than the
// decoder fetches ahead without consuming.
constexpr uint32_t PADDING_BYTES = PAYLOAD_PADDING;
// The largest window a zlib header may announce here: 2^(CINFO + 8) <= 1,024.
constexpr uint32_t MAX_CINFO = 2;
constexpr uint32_t WINDOW_BYTES = WINDOW_SIZE;
constexpr uint8_t ZLIB_DEFLATE = 8;
constexpr uint8_t ZLIB_PRESET_DICTIONARY = 0x20;

// A zlib header for a 1,024-byte window: CMF 0x28, FLG with its check bits.
constexpr uint8_t PRIMER_CMF = 0x28;
constexpr uint8_t PRIMER_FLG = 0x15;
static_assert((uint32_t(PRIMER_CMF) * 256 + PRIMER_FLG) % 31 == 0);
// A stored block starts with its header byte, LEN and NLEN.
constexpr uint32_t STORED_BLOCK_HEAD = 5;

// A payload whose stream is one final stored block of WINDOW_BYTES bytes of
// fill: decoding it leaves the decoder's window full of fill.
void primeWindow(uint8_t fill) {
    static uint8_t primer[PAYLOAD_PREFIX_SIZE + ZLIB_HEADER_BYTES + STORED_BLOCK_HEAD +
                          WINDOW_BYTES + TRAILER_BYTES];
    static_assert(sizeof primer == 1071);
    static uint8_t sink[WINDOW_BYTES];
    uint8_t* p = primer + PAYLOAD_PREFIX_SIZE;
    *p++ = PRIMER_CMF;
    *p++ = PRIMER_FLG;
    *p++ = 0x01;  // final stored block
    *p++ = uint8_t(WINDOW_BYTES & 0xFF);
    *p++ = uint8_t(WINDOW_BYTES >> 8);
    *p++ = uint8_t(~WINDOW_BYTES & 0xFF);
    *p++ = uint8_t((~WINDOW_BYTES >> 8) & 0xFF);
    std::memset(p, fill, WINDOW_BYTES);
    inflateEntry(primer, sizeof primer, sink, sizeof sink);
}

struct Decoded {
    int32_t result;
    uint32_t delivered;
    bool cutShort;
};

Decoded decodeOnce(const uint8_t* payload, uint32_t length, uint8_t* out, uint32_t size,
                   uint8_t windowFill) {
    primeWindow(windowFill);
    Decoded d{0, 0, false};
    InflateReport report{};
    d.delivered = inflateEntry(payload, length, out, size, &d.result, &report);
    d.cutShort = report.cutShort;
    return d;
}

bool sameDecode(const Decoded& a, const uint8_t* outA, const Decoded& b, const uint8_t* outB) {
    return a.result == b.result && a.delivered == b.delivered &&
           std::memcmp(outA, outB, a.delivered) == 0;
}

uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t adlerOf(const Bytes& bytes) {
    uLong a = adler32(0, Z_NULL, 0);
    size_t done = 0;
    // adler32 takes at most a uInt at a time.
    while (done < bytes.size()) {
        const size_t piece = bytes.size() - done < (1u << 30) ? bytes.size() - done : (1u << 30);
        a = adler32(a, bytes.data() + done, uInt(piece));
        done += piece;
    }
    return uint32_t(a);
}

PayloadReport fault(int32_t kind, std::string detail) { return PayloadReport{kind, std::move(detail)}; }

std::string headerFault(uint8_t cmf, uint8_t flg) {
    if ((cmf & 0x0F) != ZLIB_DEFLATE)
        return "zlib header names method " + std::to_string(cmf & 0x0F) + ", not deflate (8)";
    if ((cmf >> 4) > MAX_CINFO)
        return "zlib header announces a window of " + std::to_string(1u << ((cmf >> 4) + 8)) +
               " bytes, over 1,024";
    if ((uint32_t(cmf) * 256 + flg) % 31 != 0) return "zlib header check bits are wrong";
    if ((flg & ZLIB_PRESET_DICTIONARY) != 0) return "zlib header asks for a preset dictionary";
    return {};
}

// Whether the first length bytes of payload (the rest taken as cut off)
// decode exactly as the whole does, consuming nothing beyond them. scratch
// (as large as payload) receives those bytes and zeros behind them.
bool cutDecodesWhole(const Bytes& payload, Bytes* scratch, uint32_t length, uint32_t unpackedSize,
                     const Bytes& whole, Bytes* out) {
    std::memcpy(scratch->data(), payload.data(), length);
    std::memset(scratch->data() + length, 0, scratch->size() - length);
    const Decoded d = decodeOnce(scratch->data(), length, out->data(), unpackedSize, 0x00);
    if (d.result != 0 || d.delivered != unpackedSize ||
        std::memcmp(out->data(), whole.data(), unpackedSize) != 0)
        return false;
    const Decoded padded =
        decodeOnce(scratch->data(), length + PADDING_BYTES, out->data(), unpackedSize, 0x00);
    return sameDecode(d, whole.data(), padded, out->data());
}

// The payload length at which the stream's trailer starts: the shortest cut
// that decodes as the whole payload does.
uint32_t streamEnd(const Bytes& payload, uint32_t storedSize, uint32_t unpackedSize,
                   const Bytes& whole, Bytes* out) {
    Bytes scratch(payload.size());
    uint32_t low = PAYLOAD_PREFIX_SIZE + ZLIB_HEADER_BYTES;  // never enough
    uint32_t high = storedSize;                              // known to be enough
    while (high - low > 1) {
        const uint32_t mid = low + (high - low) / 2;
        if (cutDecodesWhole(payload, &scratch, mid, unpackedSize, whole, out)) high = mid;
        else low = mid;
    }
    return high;
}

}  // namespace

PayloadReport decodePayload(const Bytes& payload, uint32_t unpackedSize, Bytes* out,
                            bool thorough) {
    const uint32_t storedSize = uint32_t(payload.size() - PADDING_BYTES);
    if (!resizeBytes(out, unpackedSize))
        return fault(FAULT_MEMORY, "no memory for " + std::to_string(unpackedSize) + " bytes");
    if (storedSize < PAYLOAD_PREFIX_SIZE + ZLIB_HEADER_BYTES)
        return fault(FAULT_SHORT, "payload of " + std::to_string(storedSize) +
                                      " bytes is too short for its prefix and zlib header");

    const Decoded first = decodeOnce(payload.data(), storedSize, out->data(), unpackedSize, 0x00);
    const uint32_t adler = adlerOf(*out);
    const bool trailerAtEnd = storedSize >= PAYLOAD_PREFIX_SIZE + ZLIB_HEADER_BYTES + TRAILER_BYTES &&
                              bigEndian32(payload.data() + storedSize - TRAILER_BYTES) == adler;
    const std::string header =
        headerFault(payload[PAYLOAD_PREFIX_SIZE], payload[PAYLOAD_PREFIX_SIZE + 1]);
    if (!header.empty()) return fault(FAULT_HEADER, header);
    if (!thorough && first.result == 0 && first.delivered == unpackedSize && trailerAtEnd)
        return fault(FAULT_NONE, {});

    Bytes other;
    if (!resizeBytes(&other, unpackedSize))
        return fault(FAULT_MEMORY, "no memory for " + std::to_string(unpackedSize) + " bytes");
    const Decoded padded =
        decodeOnce(payload.data(), storedSize + PADDING_BYTES, other.data(), unpackedSize, 0x00);
    if (first.cutShort || !sameDecode(first, out->data(), padded, other.data()))
        return fault(FAULT_PAST_END, "stream is cut short: it reads past the end of its " +
                                         std::to_string(storedSize) + "-byte payload");
    if (first.result != 0)
        return fault(FAULT_STREAM, "damaged stream (decoder result " +
                                       std::to_string(first.result) + " after " +
                                       std::to_string(first.delivered) + " bytes)");
    if (first.delivered != unpackedSize)
        return fault(FAULT_SIZE, "stream ends after " + std::to_string(first.delivered) + " of " +
                                     std::to_string(unpackedSize) + " bytes");

    const Decoded primed = decodeOnce(payload.data(), storedSize, other.data(), unpackedSize, 0xFF);
    if (!sameDecode(first, out->data(), primed, other.data())) {
        size_t at = 0;
        while (at < unpackedSize && (*out)[at] == other[at]) ++at;
        return fault(FAULT_BEFORE_START, "a back-reference at byte " + std::to_string(at) +
                                             " reaches before the entry's first byte");
    }

    if (trailerAtEnd) return fault(FAULT_NONE, {});
    const uint32_t end = streamEnd(payload, storedSize, unpackedSize, *out, &other);
    if (end + TRAILER_BYTES > storedSize) return fault(FAULT_TRAILER, "Adler-32 trailer is missing");
    const uint32_t stored = bigEndian32(payload.data() + end);
    if (stored != adler) {
        char text[96];
        std::snprintf(text, sizeof text, "Adler-32 trailer %08x does not match the bytes (%08x)",
                      unsigned(stored), unsigned(adler));
        return fault(FAULT_TRAILER, text);
    }
    return fault(FAULT_NONE, {});
}

PayloadReport readEntryBytes(const ZelArchive& archive, const DirectoryRecord& record,
                             EntryBuffers* buffers, bool thorough) {
    if (!payloadInsideFile(archive, record))
        return fault(FAULT_RANGE, "payload of " + std::to_string(record.storedSize) +
                                      " bytes at offset " + std::to_string(record.offset) +
                                      " runs past the end of the archive (" +
                                      std::to_string(archive.fileSize) + " bytes)");
    if (record.unpackedSize == 0) {
        if (!resizeBytes(&buffers->out, record.storedSize))
            return fault(FAULT_MEMORY, "no memory for " + std::to_string(record.storedSize) + " bytes");
        if (!readExactly(archive.file, record.offset, buffers->out.data(), record.storedSize))
            return fault(FAULT_RANGE, "payload cannot be read");
        return fault(FAULT_NONE, {});
    }
    Bytes& payload = buffers->payload;
    if (!resizeBytes(&payload, size_t(record.storedSize) + PADDING_BYTES))
        return fault(FAULT_MEMORY, "no memory for " + std::to_string(record.storedSize) + " bytes");
    if (!readExactly(archive.file, record.offset, payload.data(), record.storedSize))
        return fault(FAULT_RANGE, "payload cannot be read");
    // A reused buffer holds older bytes there.
    std::memset(payload.data() + record.storedSize, 0, PADDING_BYTES);
    return decodePayload(payload, record.unpackedSize, &buffers->out, thorough);
}
