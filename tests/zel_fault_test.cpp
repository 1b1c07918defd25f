// zel test names each kind of fault in archives made by the fixture writers,
// and zel extract writes none of the damaged entries.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/run_tool.h"
#include "tests/support/zel_writer.h"
#include "tests/zel_run.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t PREFIX = 36;

// FLG for cmf with the given flag bits and the check bits that make the
// header sound.
uint8_t soundFlg(uint8_t cmf, uint8_t flags) {
    const uint32_t rest = (uint32_t(cmf) * 256 + flags) % 31;
    return uint8_t(flags + (rest == 0 ? 0 : 31 - rest));
}

ZelItem withHeader(ZelItem item, uint8_t cmf, uint8_t flg) {
    item.payload[PREFIX] = cmf;
    item.payload[PREFIX + 1] = flg;
    return item;
}

// A stream whose first bytes are copied from a preset dictionary, with the
// dictionary's flag and id taken out: its back-references reach before the
// entry's first byte, and its trailer still matches the bytes it means.
ZelItem referenceBeforeStart(const std::string& name) {
    const std::string dictionary = "references into bytes that came before the entry's first one";
    const Bytes data = bytesOf(dictionary + " and then some text of its own");
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 10, 8, Z_DEFAULT_STRATEGY) != Z_OK ||
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                             uInt(dictionary.size())) != Z_OK)
        throw std::runtime_error("zlib");
    Bytes stream(deflateBound(&z, uLong(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = stream.data();
    z.avail_out = uInt(stream.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    stream.resize(z.total_out);
    deflateEnd(&z);
    // CMF, FLG (with FDICT), 4 bytes DICTID, blocks, trailer.
    Bytes payload(PREFIX, 0);
    payload.push_back(stream[0]);
    payload.push_back(soundFlg(stream[0], uint8_t(stream[1] & 0xC0)));
    payload.insert(payload.end(), stream.begin() + 6, stream.end());
    return ZelItem{name, payload, uint32_t(data.size()), {}, {}};
}

struct Fault {
    const char* label;
    ZelItem item;         // the damaged record, behind a sound one
    const char* reason;   // what zel test says about it
};

std::vector<Fault> faults() {
    const Bytes text = textBytes(40000, 11);
    std::vector<Fault> f;
    ZelItem flipped = compressedItem("flipped", text, 9);
    flipped.payload.back() ^= 0x10;
    f.push_back({"a flipped bit in the Adler-32", flipped, "Adler-32"});
    ZelItem cut = compressedItem("cut", text, 9);
    cut.payload.resize(cut.payload.size() - 9);
    f.push_back({"a cut stream", cut, "cut short"});
    f.push_back({"a reference before the start", referenceBeforeStart("early"),
                 "reaches before the entry's first byte"});
    const ZelItem good = compressedItem("header", text, 9);
    f.push_back({"method 7", withHeader(good, 0x27, soundFlg(0x27, 0)), "method 7"});
    f.push_back({"a 32 KiB window", compressedItem("header", text, 9, 15), "window of 32768"});
    f.push_back({"wrong check bits", withHeader(good, 0x28, uint8_t(soundFlg(0x28, 0) ^ 1)),
                 "check bits"});
    f.push_back({"a preset dictionary", withHeader(good, 0x28, soundFlg(0x28, 0x20)),
                 "preset dictionary"});
    ZelItem past = storedItem("past", textBytes(300, 12));
    past.storedSize = 400;
    f.push_back({"a stored range past the end", past, "past the end of the archive"});
    f.push_back({"a name unzel refuses", storedItem("..\\up", bytesOf("x")), "unzel refuses"});
    return f;
}

TEST(ZelFaults, TestNamesEachFaultAndExtractWritesNoneOfThem) {
    const std::string root = makeScratchFolder();
    const ZelItem sound = compressedItem("sound", textBytes(5000, 10), 9);
    for (const Fault& fault : faults()) {
        SCOPED_TRACE(fault.label);
        writeFileBytes(root + "/a.zel", buildZel({sound, fault.item}));
        const ZelRun test = runZel({"test", "a.zel"}, root);
        EXPECT_EQ(test.exitCode, 1);
        EXPECT_NE(test.out.find("0 sound: OK\n"), std::string::npos) << test.out;
        const size_t line = test.out.find("1 " + fault.item.name + ": ");
        ASSERT_NE(line, std::string::npos) << test.out;
        const std::string said = test.out.substr(line, test.out.find('\n', line) - line);
        EXPECT_NE(said.find(fault.reason), std::string::npos) << said;
        EXPECT_EQ(said.find("OK"), std::string::npos) << said;

        removeTree(root + "/out");
        const ZelRun extract = runZel({"x", "-o", "out", "a.zel"}, root);
        EXPECT_EQ(extract.exitCode, 1);
        EXPECT_NE(extract.err.find(fault.item.name), std::string::npos) << extract.err;
        EXPECT_EQ(filesBelow(root + "/out"), std::vector<std::string>{"sound"});
    }
    removeTree(root);
}

}  // namespace
