// zel test names each kind of fault in archives made by the fixture writers,
// and zel extract writes none of the entries whose bytes are not confirmed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bit_writer.h"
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

// A fixed block that starts with two literals and then copies ten bytes
// from five back: three of them lie before the entry's first byte.
ZelItem referenceBeforeStart(const std::string& name) {
    const BlockCode code = fixedBlockCode();
    BitWriter w{};
    writeZlibHeader(w);
    writeBlockHeader(w, true, 1);
    writeSymbol(w, code, 'a');
    writeSymbol(w, code, 'b');
    writeCopy(w, code, 10, 5);
    writeSymbol(w, code, 'c');
    writeSymbol(w, code, 256);
    // What the stream would give if the bytes before the start were zeros.
    Bytes meant = bytesOf("ab");
    const Bytes window = {0, 0, 0, 'a', 'b'};
    for (size_t i = 0; i < 10; ++i) meant.push_back(i < 3 ? window[i] : meant[i - 3]);
    meant.push_back('c');
    writeZlibTrailer(w, meant);
    return ZelItem{name, entryPayload(w), uint32_t(meant.size()), {}, {}};
}

struct Fault {
    const char* label;
    ZelItem item;         // the damaged record, behind a sound one
    const char* reason;   // what zel test says about it
    bool extracted;       // true when zel extract still writes the bytes the trailer confirms
};

std::vector<Fault> faults() {
    const Bytes text = textBytes(40000, 11);
    std::vector<Fault> f;
    ZelItem flipped = compressedItem("flipped", text, 9);
    flipped.payload.back() ^= 0x10;
    f.push_back({"a flipped bit in the Adler-32", flipped, "Adler-32", false});
    ZelItem cut = compressedItem("cut", text, 9);
    cut.payload.resize(cut.payload.size() - 9);
    f.push_back({"a cut stream", cut, "cut short", false});
    ZelItem noTrailer = compressedItem("notrailer", text, 9);
    noTrailer.payload.resize(noTrailer.payload.size() - 4);
    f.push_back({"only the trailer missing", noTrailer, "Adler-32 trailer is missing", false});
    // unzel would copy what an earlier entry left in its window; zel
    // extract takes zeros there, which the trailer confirms.
    f.push_back({"a reference before the start", referenceBeforeStart("early"),
                 "reaches before the entry's first byte", true});
    const ZelItem good = compressedItem("header", text, 9);
    f.push_back({"method 7", withHeader(good, 0x27, soundFlg(0x27, 0)), "method 7", false});
    f.push_back({"a 32 KiB window", compressedItem("header", text, 9, 15), "window of 32768", false});
    f.push_back({"wrong check bits", withHeader(good, 0x28, uint8_t(soundFlg(0x28, 0) ^ 1)),
                 "check bits", false});
    f.push_back({"a preset dictionary", withHeader(good, 0x28, soundFlg(0x28, 0x20)),
                 "preset dictionary", false});
    ZelItem past = storedItem("past", textBytes(300, 12));
    past.storedSize = 400;
    f.push_back({"a stored range past the end", past, "past the end of the archive", false});
    f.push_back({"a name unzel refuses", storedItem("..\\up", bytesOf("x")), "unzel refuses", false});
    return f;
}

TEST(ZelFaults, TestNamesEachFaultAndExtractWritesNoUnconfirmedBytes) {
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
        if (fault.extracted) {
            EXPECT_EQ(extract.exitCode, 0) << extract.err;
            EXPECT_EQ(filesBelow(root + "/out"), (std::vector<std::string>{fault.item.name, "sound"}));
            continue;
        }
        EXPECT_EQ(extract.exitCode, 1);
        EXPECT_NE(extract.err.find(fault.item.name), std::string::npos) << extract.err;
        EXPECT_EQ(filesBelow(root + "/out"), std::vector<std::string>{"sound"});
    }
    removeTree(root);
}

TEST(ZelFaults, BytesBehindTheTrailerAreNoFault) {
    const std::string root = makeScratchFolder();
    ZelItem padded = compressedItem("padded", textBytes(20000, 13), 9);
    padded.payload.insert(padded.payload.end(), {0x12, 0x34, 0x56, 0x78, 0x9A});
    writeFileBytes(root + "/a.zel", buildZel({padded}));
    const ZelRun test = runZel({"test", "a.zel"}, root);
    EXPECT_EQ(test.exitCode, 0) << test.out;
    EXPECT_EQ(runZel({"x", "a.zel"}, root).exitCode, 0);
    EXPECT_EQ(readFileBytes(root + "/a/padded"), textBytes(20000, 13));
    removeTree(root);
}

}  // namespace
