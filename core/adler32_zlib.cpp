// Adler-32 by zlib, where libdeflate is not built in. zlib takes at most
// uInt bytes a call.
#include <zlib.h>

#include <climits>

#include "core/adler32.h"

uint32_t adler32Over(uint32_t adler, const uint8_t* bytes, size_t length) {
    while (length != 0) {
        const uInt n = length < UINT_MAX ? uInt(length) : UINT_MAX;
        adler = uint32_t(adler32(adler, bytes, n));
        bytes += n;
        length -= n;
    }
    return adler;
}
