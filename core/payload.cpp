// Reading an entry's bytes in fixed memory: a stored payload is copied a
// piece at a time, a compressed one goes through unzel's decoder with its
// input pulled in pieces and its output handed on in chunks, with a running
// Adler-32 for the trailer. What the decoder reports (a stream cut short, a
// reach before the first byte or beyond the window, where the trailer
// starts) names the faults it sees.
//
// zel test also decodes every compressed stream with zlib, in the same
// pieces and chunks, and compares the two decodes byte for byte as they go:
// zlib applies the rules of a standard decoder that unzel's decoder does
// not (code counts, complete codes, repeats), and a stream that zlib decodes
// but unzel's decoder refuses is one that unzel cannot extract.
//
// zel checks the zlib header and the Adler-32 trailer itself, once (the
// checksum by the fastest library at hand, zel/adler32.h): zlib's decode
// beside unzel's takes the raw DEFLATE data between them.
//
// A stream that unzel's decoder fails is named by zlib's decode of it in
// every command, so that test and extract give one reason for one fault:
// unzel's decoder reads one bits past the end of its input, and a stream
// that needs bits there may fail on what those bits mean (block type 3)
// where zlib finds it cut short.
//
// A file is compared with a record's bytes as they are read, so that update
// keeps a record whose file is unchanged and extract leaves a file that
// holds its entry's bytes already.
#include "core/payload.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "inflate/inflate.h"
#include "core/adler32.h"
#include "core/messages.h"

namespace {

constexpr uint32_t ZLIB_HEADER_BYTES = ZLIB_HEADER_SIZE;
constexpr uint32_t TRAILER_BYTES = ZLIB_TRAILER_SIZE;
// The largest window a zlib header may announce here: 2^(CINFO + 8) <= 1,024.
constexpr uint32_t MAX_CINFO = 2;
constexpr uint8_t ZLIB_DEFLATE = 8;
constexpr uint8_t ZLIB_PRESET_DICTIONARY = 0x20;
static_assert(1u << (MAX_CINFO + 8) == INFLATE_WINDOW_SIZE);

PayloadReport fault(int32_t kind, std::string detail) {
    return PayloadReport{.fault = kind, .detail = std::move(detail)};
}

std::string number(uint64_t n) { return std::to_string(n); }

std::string headerFault(uint8_t cmf, uint8_t flg) {
    if ((cmf & 0x0F) != ZLIB_DEFLATE)
        return "zlib header names method " + number(cmf & 0x0F) + ", not deflate (8)";
    if ((cmf >> 4) > MAX_CINFO)
        return "zlib header announces a window of " + number(1u << ((cmf >> 4) + 8)) +
               " bytes, over 1,024";
    if ((uint32_t(cmf) * 256 + flg) % 31 != 0) return "zlib header check bits are wrong";
    if ((flg & ZLIB_PRESET_DICTIONARY) != 0) return "zlib header asks for a preset dictionary";
    return {};
}

// What unzel's decoder found, in words.
const char* decoderFinding(InflateOutcome outcome) {
    switch (outcome) {
    case INFLATE_BAD_CODE: return "a code that its block leaves free or that must not occur";
    case INFLATE_BAD_DESCRIPTION:
        return "a code description that it refuses (an empty or incomplete code, or a repeat "
               "past the last length)";
    case INFLATE_BAD_STORED_LENGTH: return "a stored block whose LEN and NLEN disagree";
    case INFLATE_BAD_BLOCK_TYPE: return "block type 3";
    case INFLATE_OVER_SUBSCRIBED: return "an over-subscribed code";
    case INFLATE_NO_ROOM: return "codes whose tables do not fit its state";
    default: return "a fault";
    }
}

uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// How zlib's decode of a stream stands.
enum ZlibState : int32_t {
    ZLIB_RUNNING,
    ZLIB_ENDED,    // the stream ended and zlib found its trailer right
    ZLIB_FAILED,   // zlib rejected the stream: message says why
    ZLIB_RAN_OUT,  // the input ended before the stream did
    ZLIB_OVERRAN,  // more bytes than the unpacked size: zlib stops there
};

// zlib's decode beside unzel's, with its own reader of the same range (the
// raw DEFLATE data, behind the header), or on its own after unzel's decoder
// failed (the zlib stream, its header and trailer checked by zlib too, so
// that the fault is named as zlib's whole decode of it finds it). Its bytes
// wait in chunk[at, end) until unzel's decoder delivers the bytes to compare
// them with.
struct ZlibCheck {
    z_stream z;
    RangeReader input;
    uint8_t* chunk;
    uint32_t at;
    uint32_t end;
    uint64_t produced;
    uint64_t limit;
    int32_t state;
    std::string message;
    bool same;          // every byte compared so far was equal
    uint64_t compared;  // bytes of unzel's decoder compared so far
    uint64_t differsAt; // the first byte that differs, when !same
};

// zlib's own words for why it stopped.
std::string zlibMessage(const z_stream& z, int status) {
    if (z.msg != nullptr) return z.msg;
    if (status == Z_NEED_DICT) return "needs a preset dictionary";
    if (status == Z_MEM_ERROR) return "no memory";
    return "error " + std::to_string(status);
}

// Fills the chunk with zlib's next bytes; false when zlib gives none.
bool zlibMore(ZlibCheck* check) {
    check->at = 0;
    check->end = 0;
    if (check->state != ZLIB_RUNNING) return false;
    z_stream& z = check->z;
    z.next_out = check->chunk;
    z.avail_out = ENTRY_CHUNK_SIZE;
    while (z.avail_out != 0) {
        bool inputDone = false;
        if (z.avail_in == 0) {
            uint32_t length = 0;
            const uint8_t* piece = nextPiece(&check->input, &length);
            z.next_in = const_cast<Bytef*>(piece);
            z.avail_in = length;
            inputDone = length == 0;
        }
        const uInt roomBefore = z.avail_out;
        const int status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            check->state = ZLIB_ENDED;
            break;
        }
        if (status == Z_NEED_DICT || (status != Z_OK && status != Z_BUF_ERROR)) {
            check->state = ZLIB_FAILED;
            check->message = zlibMessage(z, status);
            break;
        }
        if (inputDone && z.avail_out == roomBefore) {
            check->state = ZLIB_RAN_OUT;
            break;
        }
    }
    check->end = ENTRY_CHUNK_SIZE - z.avail_out;
    check->produced += check->end;
    if (check->produced > check->limit) check->state = ZLIB_OVERRAN;
    return check->end != 0;
}

// Compares bytes that unzel's decoder delivered with zlib's next ones.
void compareWithZlib(ZlibCheck* check, const uint8_t* bytes, uint32_t length) {
    while (length != 0 && check->same) {
        if (check->at == check->end && !zlibMore(check)) {
            check->same = false;  // zlib has no more bytes
            check->differsAt = check->compared;
            return;
        }
        const uint32_t ready = check->end - check->at;
        const uint32_t n = length < ready ? length : ready;
        const uint8_t* theirs = check->chunk + check->at;
        if (std::memcmp(theirs, bytes, n) != 0) {
            uint32_t i = 0;
            while (theirs[i] == bytes[i]) ++i;
            check->same = false;
            check->differsAt = check->compared + i;
            return;
        }
        check->at += n;
        check->compared += n;
        bytes += n;
        length -= n;
    }
}

// After unzel's decoder is done: zlib's further bytes make the decodes
// differ; zlib then runs to its end (at most the unpacked size and a chunk
// beyond) to say how the stream ends.
void finishZlib(ZlibCheck* check) {
    if (check->same && (check->at != check->end || zlibMore(check))) {
        check->same = false;
        check->differsAt = check->compared;
    }
    while (zlibMore(check)) {
    }
}

// zlib's decode of the stream on its own, after unzel's decoder failed it:
// in the buffers that decode is done with, to the end that zlib finds.
// False when zlib gets no memory.
bool zlibAfterFailure(const ZelArchive& archive, const DirectoryRecord& record,
                      EntryBuffers* buffers, ZlibCheck* check) {
    check->input = RangeReader{.file = archive.file,
                               .offset = uint64_t(record.offset) + PAYLOAD_PREFIX_SIZE,
                               .left = record.storedSize - PAYLOAD_PREFIX_SIZE,
                               .buffer = buffers->piece.data(),
                               .capacity = ENTRY_PIECE_SIZE,
                               .failed = false};
    check->chunk = buffers->chunk.data();
    check->limit = record.unpackedSize;
    check->state = ZLIB_RUNNING;
    if (inflateInit2(&check->z, ZLIB_WINDOW_BITS) != Z_OK) return false;
    while (zlibMore(check)) {
    }
    inflateEnd(&check->z);
    return true;
}

// One compressed entry on its way from the archive to the sink.
struct EntryDecode {
    RangeReader input;
    const EntrySink* sink;
    uint32_t adler;
    bool stopped;       // the sink refused bytes
    ZlibCheck* check;   // null unless strict
};

const uint8_t* pullStream(void* context, uint32_t* length) {
    return nextPiece(&static_cast<EntryDecode*>(context)->input, length);
}

bool deliverChunk(void* context, const uint8_t* bytes, uint32_t length) {
    EntryDecode* decode = static_cast<EntryDecode*>(context);
    decode->adler = adler32Over(decode->adler, bytes, length);
    if (decode->check != nullptr) compareWithZlib(decode->check, bytes, length);
    const EntrySink* sink = decode->sink;
    if (sink->take != nullptr && !sink->take(sink->context, bytes, length)) {
        decode->stopped = true;
        return false;
    }
    return true;
}

PayloadReport cutShortFault(uint32_t storedSize) {
    return fault(FAULT_PAST_END, "stream is cut short: it reads past the end of its " +
                                     number(storedSize) + "-byte payload");
}

// unzel's decoder failed, not for want of input nor stopped by the sink.
PayloadReport streamFault(const InflateReport& report, const ZlibCheck* check,
                          const DirectoryRecord& record) {
    const uint32_t unpacked = record.unpackedSize;
    if (report.outcome == INFLATE_OUTPUT_FULL || (check != nullptr && check->state == ZLIB_OVERRAN))
        return fault(FAULT_SIZE, "stream gives more than its unpacked size of " + number(unpacked) +
                                     " bytes");
    const std::string ours = "unzel's decoder finds " + std::string(decoderFinding(report.outcome)) +
                             " after " + number(report.produced) + " bytes";
    if (check == nullptr) return fault(FAULT_STREAM, "damaged stream: " + ours);
    switch (check->state) {
    case ZLIB_FAILED:
        return fault(FAULT_STREAM, "damaged stream: zlib finds \"" + check->message + "\" after " +
                                       number(check->produced) + " bytes");
    case ZLIB_RAN_OUT:
        return cutShortFault(record.storedSize);
    default:
        if (check->produced != unpacked)
            return fault(FAULT_SIZE, "stream ends after " + number(check->produced) + " of " +
                                         number(unpacked) + " bytes");
        return fault(FAULT_UNZEL_REFUSES, "unzel cannot extract it: " + ours +
                                              ", where zlib decodes the whole entry");
    }
}

// unzel's decoder gave the entry's bytes; what zlib says about them.
PayloadReport zlibVerdict(const ZlibCheck& check) {
    if (check.state == ZLIB_FAILED)
        return fault(FAULT_ZLIB_REJECTS, "zlib rejects the stream after " + number(check.produced) +
                                             " bytes: " + check.message);
    if (check.state == ZLIB_RAN_OUT)
        return fault(FAULT_ZLIB_REJECTS, "zlib finds the stream cut short after " +
                                             number(check.produced) + " bytes");
    if (!check.same)
        return fault(FAULT_DIFFERENT, "unzel's decoder and zlib give different bytes from byte " +
                                          number(check.differsAt) + " on");
    return fault(FAULT_NONE, {});
}

PayloadReport decodeEntry(const ZelArchive& archive, const DirectoryRecord& record,
                          EntryBuffers* buffers, const EntrySink& sink, ZlibCheck* check) {
    const uint64_t streamStart = uint64_t(record.offset) + PAYLOAD_PREFIX_SIZE;
    const uint64_t streamBytes = record.storedSize - PAYLOAD_PREFIX_SIZE;
    EntryDecode decode{.input = RangeReader{.file = archive.file,
                                            .offset = streamStart,
                                            .left = streamBytes,
                                            .buffer = buffers->piece.data(),
                                            .capacity = ENTRY_PIECE_SIZE,
                                            .failed = false},
                       .sink = &sink,
                       .adler = ADLER32_START,
                       .stopped = false,
                       .check = check};
    const InflateStreamIo io{.pull = pullStream,
                             .chunk = buffers->chunk.data(),
                             .chunkSize = ENTRY_CHUNK_SIZE,
                             .deliver = deliverChunk,
                             .limit = record.unpackedSize,
                             .context = &decode};
    const InflateReport report = inflateStreamed(&buffers->workspace, &io);
    if (decode.stopped) return fault(FAULT_STOPPED, "the bytes were not taken");
    // A stream that unzel's decoder failed is named by zlib's whole decode
    // of it below, in either mode.
    if (check != nullptr && report.result == 0) finishZlib(check);
    if (decode.input.failed || (check != nullptr && check->input.failed))
        return fault(FAULT_RANGE, withSystemReason("payload cannot be read"));

    if (report.cutShort) return cutShortFault(record.storedSize);
    // zel's decode reads zeros there, unzel the window of the entry before:
    // no bytes are the entry's own.
    if (report.reachBeforeStart != 0)
        return fault(FAULT_BEFORE_START, "a back-reference reaches " +
                                             number(report.reachBeforeStart) +
                                             " bytes before the entry's first byte; unzel fills "
                                             "those bytes from the previous entry");
    if (report.distanceBeyondWindow)
        return fault(FAULT_BEYOND_WINDOW,
                     "a back-reference reaches farther back than the 1,024-byte window");
    if (report.result != 0) {
        ZlibCheck own{};
        if (!zlibAfterFailure(archive, record, buffers, &own)) return streamFault(report, nullptr, record);
        if (own.input.failed) return fault(FAULT_RANGE, withSystemReason("payload cannot be read"));
        return streamFault(report, &own, record);
    }
    if (report.produced != record.unpackedSize)
        return fault(FAULT_SIZE, "stream ends after " + number(report.produced) + " of " +
                                     number(record.unpackedSize) + " bytes");

    uint8_t trailer[TRAILER_BYTES];
    if (report.streamEnd + TRAILER_BYTES > streamBytes)
        return fault(FAULT_TRAILER, "Adler-32 trailer is missing");
    if (!readExactly(archive.file, streamStart + report.streamEnd, trailer, TRAILER_BYTES))
        return fault(FAULT_RANGE, withSystemReason("payload cannot be read"));
    const uint32_t stored = bigEndian32(trailer);
    if (stored != decode.adler) {
        char text[96];
        std::snprintf(text, sizeof text, "Adler-32 trailer %08x does not match the bytes (%08x)",
                      unsigned(stored), unsigned(decode.adler));
        return fault(FAULT_TRAILER, text);
    }
    return check != nullptr ? zlibVerdict(*check) : fault(FAULT_NONE, {});
}

PayloadReport copyStored(const ZelArchive& archive, const DirectoryRecord& record,
                         EntryBuffers* buffers, const EntrySink& sink) {
    RangeReader input{.file = archive.file,
                      .offset = record.offset,
                      .left = record.storedSize,
                      .buffer = buffers->piece.data(),
                      .capacity = ENTRY_PIECE_SIZE,
                      .failed = false};
    uint32_t length = 0;
    while (const uint8_t* piece = nextPiece(&input, &length))
        if (sink.take != nullptr && !sink.take(sink.context, piece, length))
            return fault(FAULT_STOPPED, "the bytes were not taken");
    if (input.failed) return fault(FAULT_RANGE, withSystemReason("payload cannot be read"));
    return fault(FAULT_NONE, {});
}

// A file read alongside an entry's bytes, a piece at a time.
struct FileComparison {
    RangeReader file;
    const uint8_t* piece;
    uint32_t left;  // bytes of piece not compared yet
};

// Compares the entry's next bytes with the file's; false as soon as they
// differ, which stops the read.
bool compareWithFile(void* context, const uint8_t* bytes, uint32_t length) {
    FileComparison* c = static_cast<FileComparison*>(context);
    while (length != 0) {
        if (c->left == 0) c->piece = nextPiece(&c->file, &c->left);
        if (c->left == 0) return false;
        const uint32_t n = length < c->left ? length : c->left;
        if (std::memcmp(bytes, c->piece, n) != 0) return false;
        bytes += n;
        length -= n;
        c->piece += n;
        c->left -= n;
    }
    return true;
}

}  // namespace

bool prepareEntryBuffers(EntryBuffers* buffers, bool strict) {
    return resizeBytes(&buffers->piece, ENTRY_PIECE_SIZE) &&
           resizeBytes(&buffers->chunk, ENTRY_CHUNK_SIZE) &&
           (!strict || (resizeBytes(&buffers->checkPiece, ENTRY_PIECE_SIZE) &&
                        resizeBytes(&buffers->checkChunk, ENTRY_CHUNK_SIZE)));
}

bool prepareReadingWorker(EntryBuffers* buffers, const bool* strict) {
    prepareEntryBuffers(buffers, *strict);
    return true;
}

PayloadReport payloadRangeFault(const ZelArchive& archive, const DirectoryRecord& record) {
    if (payloadInsideFile(archive, record)) return fault(FAULT_NONE, {});
    return fault(FAULT_RANGE, payloadPastEndReason(archive, record));
}

PayloadReport readEntry(const ZelArchive& archive, const DirectoryRecord& record,
                        EntryBuffers* buffers, const EntrySink& sink, bool strict) {
    if (!payloadInsideFile(archive, record)) return payloadRangeFault(archive, record);
    if (!prepareEntryBuffers(buffers, strict)) return fault(FAULT_MEMORY, "no memory for its buffers");
    if (record.unpackedSize == 0) return copyStored(archive, record, buffers, sink);

    if (record.storedSize < PAYLOAD_PREFIX_SIZE + ZLIB_HEADER_BYTES)
        return fault(FAULT_SHORT, "payload of " + number(record.storedSize) +
                                      " bytes is too short for its prefix and zlib header");
    uint8_t header[ZLIB_HEADER_BYTES];
    if (!readExactly(archive.file, uint64_t(record.offset) + PAYLOAD_PREFIX_SIZE, header,
                     ZLIB_HEADER_BYTES))
        return fault(FAULT_RANGE, withSystemReason("payload cannot be read"));
    const std::string headerProblem = headerFault(header[0], header[1]);
    if (!headerProblem.empty()) return fault(FAULT_HEADER, headerProblem);
    if (!strict) return decodeEntry(archive, record, buffers, sink, nullptr);

    ZlibCheck check{};
    check.input = RangeReader{.file = archive.file,
                              .offset = uint64_t(record.offset) + PAYLOAD_PREFIX_SIZE + ZLIB_HEADER_BYTES,
                              .left = record.storedSize - PAYLOAD_PREFIX_SIZE - ZLIB_HEADER_BYTES,
                              .buffer = buffers->checkPiece.data(),
                              .capacity = ENTRY_PIECE_SIZE,
                              .failed = false};
    check.chunk = buffers->checkChunk.data();
    check.limit = record.unpackedSize;
    check.state = ZLIB_RUNNING;
    check.same = true;
    // Negative window bits: raw DEFLATE data, no header and no trailer.
    if (inflateInit2(&check.z, -ZLIB_WINDOW_BITS) != Z_OK)
        return fault(FAULT_MEMORY, "no memory for zlib");
    const PayloadReport report = decodeEntry(archive, record, buffers, sink, &check);
    inflateEnd(&check.z);
    return report;
}

bool fileHoldsRecord(const ZelArchive& archive, const DirectoryRecord& record, FileHandle* file,
                     uint64_t size, uint8_t* piece, EntryBuffers* entry) {
    if (size != entrySize(record)) return false;
    FileComparison c{.file = RangeReader{.file = file,
                                         .offset = 0,
                                         .left = size,
                                         .buffer = piece,
                                         .capacity = FILE_PIECE_SIZE,
                                         .failed = false},
                     .piece = nullptr,
                     .left = 0};
    const PayloadReport report =
        readEntry(archive, record, entry, EntrySink{.take = compareWithFile, .context = &c}, false);
    return report.fault == FAULT_NONE && c.left == 0 && c.file.left == 0 && !c.file.failed;
}
