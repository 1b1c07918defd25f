// Writes the seed corpus of the fuzz targets, with zlib as the encoder:
//   make_seeds <corpus folder>
// fills <corpus folder>/inflate and <corpus folder>/inflate_bounds
// (destination size, then a packed entry) and <corpus folder>/archive
// (whole archive files).
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/decoder_inputs.h"
#include "tests/support/zel_writer.h"

namespace {

Bytes textData(size_t size) {
    static const char* const WORDS[] = {"archive ", "entry ", "window ", "stream ", "block ",
                                        "the ", "of ", "and ", "decoder ", "\n"};
    Bytes out;
    uint32_t seed = 7;
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        const char* word = WORDS[(seed >> 16) % 10];
        for (const char* p = word; *p != '\0' && out.size() < size; ++p) out.push_back(uint8_t(*p));
    }
    return out;
}

// Rows of a smooth gradient with flat runs: long matches at distance 1 and
// at the row length.
Bytes imageData(size_t size) {
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) {
        const size_t x = i % 64;
        const size_t y = i / 64;
        out[i] = x < 20 ? uint8_t(0x80) : uint8_t((x * 3 + y) & 0xF0);
    }
    return out;
}

Bytes randomData(size_t size, uint32_t seed) {
    Bytes out(size);
    for (uint8_t& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return out;
}

Bytes prefix() {
    Bytes out(36);
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(0xA0 + i);
    return out;
}

// One zlib stream (windowBits 10) of several blocks: fixed, stored, dynamic,
// then fixed again, switched with deflateParams.
Bytes mixedStream(const Bytes& data) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 10, 8, Z_FIXED) != Z_OK) return {};
    Bytes out(data.size() * 2 + 256);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const size_t quarter = data.size() / 4;
    const int levels[4] = {6, 0, 9, 6};
    const int strategies[4] = {Z_FIXED, Z_DEFAULT_STRATEGY, Z_DEFAULT_STRATEGY, Z_FIXED};
    for (size_t part = 0; part < 4; ++part) {
        if (part != 0 && deflateParams(&z, levels[part], strategies[part]) != Z_OK) return {};
        const size_t begin = part * quarter;
        const size_t end = part == 3 ? data.size() : begin + quarter;
        z.next_in = const_cast<Bytef*>(data.data() + begin);
        z.avail_in = uInt(end - begin);
        const int flush = part == 3 ? Z_FINISH : Z_BLOCK;
        if (deflate(&z, flush) == Z_STREAM_ERROR) return {};
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes inflateSeed(uint32_t destinationSize, const Bytes& stream) {
    Bytes out;
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(destinationSize >> (8 * i)));
    const Bytes head = prefix();
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

bool save(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
        return false;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::printf("%-40s %5zu bytes\n", path.c_str(), bytes.size());
    return true;
}

// Every strategy at every level, with windowBits 8 to 10 and memLevel 1 to
// 9 spread over them so that each value occurs with several others, over
// data of every kind: skewed alphabets short and long (literal codes
// longer than the root table), text, runs, far repeats, mixed matches and
// noise. Each stream comes twice: with a destination of its whole output,
// and with one that ends inside it (the size field in its relative form,
// top bit clear: a value below the stream's output + 65 is the size).
bool saveBoundsSeeds(const std::string& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    const char* const strategyNames[] = {"default", "filtered", "huffman", "rle", "fixed"};
    const char* const kindNames[] = {"skewed", "skewedlong", "text", "image", "far", "mixed", "noise"};
    bool ok = true;
    for (int s = 0; s < 5; ++s) {
        for (int level = 1; level <= 9; ++level) {
            const int index = s * 9 + level - 1;
            const int windowBits = 8 + (s + level) % 3;
            const int memLevel = 1 + (2 * s + level) % 9;
            const int kind = index % 7;
            uint32_t seed = 100 + uint32_t(index);
            Bytes data;
            switch (kind) {
            case 0: data = skewedText(20 + uint32_t(index) * 4, seed); break;
            case 1: data = skewedText(1500 + uint32_t(index) * 20, seed); break;
            case 2: data = textData(800 + size_t(index) * 30); break;
            case 3: data = imageData(1200 + size_t(index) * 20); break;
            case 4: {
                data = randomData(300, seed);
                const Bytes gap = textData(350 + size_t(index) * 4);
                data.insert(data.end(), gap.begin(), gap.end());
                const Bytes again = data;
                data.insert(data.end(), again.begin(), again.begin() + 300);
                break;
            }
            case 5: data = mixedData(1000 + uint32_t(index) * 40, seed); break;
            default: data = randomData(150 + size_t(index) * 5, seed); break;
            }
            const Bytes stream = zlibCompress(data, level, windowBits, strategies[s], memLevel);
            const uint32_t whole = uint32_t(data.size());
            const std::string name = dir + strategyNames[s] + "-" + std::to_string(level) + "-w" +
                                     std::to_string(windowBits) + "-m" + std::to_string(memLevel) +
                                     "-" + kindNames[kind];
            ok &= save(name, inflateSeed(whole, stream));
            ok &= save(name + "-inside", inflateSeed(whole - 1 - whole / 3, stream));
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <corpus folder>\n");
        return 2;
    }
    const std::string inflateDir = std::string(argv[1]) + "/inflate/";
    const std::string archiveDir = std::string(argv[1]) + "/archive/";

    const Bytes text = textData(1500);
    const Bytes image = imageData(1280);
    const Bytes noise = randomData(200, 1);
    // Noise repeated 600 bytes later: matches that reach far back.
    Bytes far = noise;
    const Bytes gap = textData(400);
    far.insert(far.end(), gap.begin(), gap.end());
    far.insert(far.end(), noise.begin(), noise.end());

    bool ok = true;
    ok &= save(inflateDir + "stored", inflateSeed(300, zlibCompress(textData(300), 0, 10, 0)));
    ok &= save(inflateDir + "fixed", inflateSeed(600, zlibCompress(textData(600), 6, 10, Z_FIXED)));
    ok &= save(inflateDir + "dynamic", inflateSeed(1500, zlibCompress(text, 9, 10, 0)));
    ok &= save(inflateDir + "rle", inflateSeed(1280, zlibCompress(image, 6, 10, Z_RLE)));
    ok &= save(inflateDir + "far", inflateSeed(uint32_t(far.size()), zlibCompress(far, 9, 10, 0)));
    ok &= save(inflateDir + "mixed", inflateSeed(1500, mixedStream(text)));
    // A destination smaller than the stream's output.
    ok &= save(inflateDir + "short", inflateSeed(100, zlibCompress(image, 9, 9, 0)));

    ok &= save(archiveDir + "mixed.zel",
               buildZel({storedItem("readme.txt", bytesOf("hello, zel\n")),
                         compressedItem("text.txt", textData(800), 9),
                         compressedItem("image.raw", image, 6, 10, Z_FIXED)}));
    ok &= save(archiveDir + "empty.zel", buildZel({}));

    // Damaged entries: a truncated stream, a stream shorter than its
    // unpackedSize, a stored range past the end, and a repeated name.
    ZelItem truncated = compressedItem("cut.bin", textData(500), 6);
    truncated.payload.resize(truncated.payload.size() / 2);
    ZelItem tooLong = compressedItem("long.bin", bytesOf("short"), 6);
    tooLong.unpackedSize = 700;
    ZelItem pastEnd = storedItem("past.bin", bytesOf("abc"));
    pastEnd.storedSize = 5000;
    ok &= save(archiveDir + "damaged.zel",
               buildZel({truncated, tooLong, pastEnd, storedItem("cut.bin", bytesOf("second"))}));

    // Names: a sub-folder, a way out (refused), the archive itself as a loose
    // file, and a 16-byte name without its NUL.
    ok &= save(archiveDir + "names.zel",
               buildZel({storedItem("sub/a.txt", bytesOf("a")), storedItem("..\\up.txt", bytesOf("b")),
                         storedItem("input.zel", bytesOf("c")),
                         storedItem("ABCDEFGHIJKLMNOP", bytesOf("d"))}));

    // A compressed entry with storedSize 0: the payload runs to the end of
    // the file.
    ZelItem open = compressedItem("rest.bin", textData(300), 6);
    open.storedSize = 0;
    ok &= save(archiveDir + "zero_size.zel", buildZel({open}));
    ok &= saveBoundsSeeds(std::string(argv[1]) + "/inflate_bounds/");
    return ok ? 0 : 1;
}
