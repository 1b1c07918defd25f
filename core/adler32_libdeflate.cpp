// Adler-32 by libdeflate, which sums many bytes at once with the vector
// instructions of the processor it runs on.
#include <libdeflate.h>

#include "core/adler32.h"

uint32_t adler32Over(uint32_t adler, const uint8_t* bytes, size_t length) {
    return libdeflate_adler32(adler, bytes, length);
}
