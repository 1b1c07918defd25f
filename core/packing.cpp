// The packing loop of create, update and the library's writer.
#include "core/packing.h"

#include "archive/format.h"
#include "core/payload.h"

namespace {

constexpr int DEFLATE_MEMORY_LEVEL = 8;

}  // namespace

bool startDeflate(z_stream* z, int32_t level) {
    *z = z_stream{};
    return deflateInit2(z, level, Z_DEFLATED, ZLIB_WINDOW_BITS, DEFLATE_MEMORY_LEVEL,
                        Z_DEFAULT_STRATEGY) == Z_OK;
}

DeflateOutcome deflatePieces(DeflateRun* run) {
    z_stream& z = *run->z;
    // The reset lets one z_stream, with its memory, serve entry after entry.
    if (deflateReset(&z) != Z_OK) return DEFLATE_NOT_SMALLER;
    int flush = Z_NO_FLUSH;
    for (;;) {
        // New input is read only when zlib has used up the last piece, and not after Z_FINISH.
        if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
            if (run->stopped != nullptr && run->stopped(run->context)) return DEFLATE_STOPPED;
            uint32_t length = 0;
            z.next_in = const_cast<Bytef*>(nextPiece(&run->input, &length));
            z.avail_in = length;
            if (run->input.failed) return DEFLATE_READ_FAILED;
            // The last piece goes in together with Z_FINISH. An empty entry gets here at once,
            // with no input.
            if (run->input.left == 0) flush = Z_FINISH;
        }
        z.next_out = run->out + *run->filled;
        z.avail_out = PACKED_BUFFER_SIZE - *run->filled;
        const int status = deflate(&z, flush);
        if (status == Z_STREAM_ERROR) return DEFLATE_NOT_SMALLER;
        const uint32_t filled = PACKED_BUFFER_SIZE - z.avail_out;
        *run->produced += filled - *run->filled;
        *run->filled = filled;
        // Tested before the buffer is handed on, which keeps emptyFull within the stored size. For
        // 100 bytes, 63 produced still pass and 64 do not, as 36 + 64 is 100.
        if (PAYLOAD_PREFIX_SIZE + *run->produced >= run->size) return DEFLATE_NOT_SMALLER;
        if (status == Z_STREAM_END) return DEFLATE_SMALLER;
        if (*run->filled == PACKED_BUFFER_SIZE && !run->emptyFull(run->context)) return DEFLATE_WRITE_FAILED;
    }
}
