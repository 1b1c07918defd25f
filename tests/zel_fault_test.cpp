// zel test names each kind of fault in archives made by the fixture writers,
// zel extract writes none of the entries whose bytes are not confirmed, and
// neither needs more memory for larger entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bit_writer.h"
#include "tests/support/decoder_inputs.h"
#include "tests/support/sanitizer.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_run.h"
#include "tests/support/zel_writer.h"

namespace fs = std::filesystem;

namespace {

// FLG for cmf with the given flag bits and the check bits that make the
// header sound.
uint8_t soundFlg(uint8_t cmf, uint8_t flags) {
    const uint32_t rest = (uint32_t(cmf) * 256 + flags) % 31;
    return uint8_t(flags + (rest == 0 ? 0 : 31 - rest));
}

ZelItem withHeader(ZelItem item, uint8_t cmf, uint8_t flg) {
    item.payload[PREFIX_SIZE] = cmf;
    item.payload[PREFIX_SIZE + 1] = flg;
    return item;
}

// The finished payload of a stream whose blocks the writer holds: the
// trailer is the Adler-32 of the bytes that the stream means.
ZelItem finished(const std::string& name, BitWriter& w, const Bytes& meant) {
    writeZlibTrailer(w, meant);
    return ZelItem{name, entryPayload(w), uint32_t(meant.size()), {}, {}};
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
    return finished(name, w, meant);
}

// Empty stored blocks, none of them the last, until the payload ends: the
// stream needs bits past its end, where unzel's decoder reads one bits
// (block type 3).
ZelItem emptyStoredBlocks(const std::string& name) {
    BitWriter w{};
    writeZlibHeader(w);
    for (int i = 0; i < 4; ++i) writeStoredBlock(w, false, {});
    return ZelItem{name, entryPayload(w), 10, {}, {}};
}

// Two thousand literals, then ten bytes copied from 1,500 back: farther than
// the 1,024-byte window.
ZelItem referenceBeyondWindow(const std::string& name) {
    const BlockCode code = fixedBlockCode();
    BitWriter w{};
    writeZlibHeader(w);
    writeBlockHeader(w, true, 1);
    Bytes meant;
    for (uint32_t i = 0; i < 2000; ++i) {
        meant.push_back(uint8_t('a' + i % 26 + i / 700));
        writeSymbol(w, code, meant.back());
    }
    writeCopy(w, code, 10, 1500);
    for (uint32_t i = 0; i < 10; ++i) meant.push_back(meant[meant.size() - 1500]);
    writeSymbol(w, code, 256);
    return finished(name, w, meant);
}

// One final dynamic block of literals with the given code and counts.
ZelItem literalBlock(const std::string& name, const BlockCode& code, uint32_t literalCount,
                     uint32_t distanceCount) {
    const Bytes meant = bytesOf("abaabba");
    BitWriter w{};
    writeZlibHeader(w);
    writeDynamicHeader(w, true, code, literalCount, distanceCount);
    for (const uint8_t b : meant) writeSymbol(w, code, b);
    writeSymbol(w, code, 256);
    return finished(name, w, meant);
}

// A code of the given (symbol, length) pairs; the other literal/length
// symbols have no code.
BlockCode literalCode(std::vector<std::pair<uint32_t, uint32_t>> lengths,
                      const std::vector<uint32_t>& distanceLengths) {
    std::vector<uint32_t> literal(288, 0);
    for (const auto& [symbol, length] : lengths) literal[symbol] = length;
    return makeBlockCode(literal, distanceLengths);
}

// A dynamic block whose code lengths start with a repeat (code 16) of a
// previous length that does not exist; unzel's decoder repeats a zero.
ZelItem repeatFirst(const std::string& name) {
    static constexpr uint32_t ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};
    // Code-length code: 0..14 in four bits, 15 and 16 in five.
    uint32_t symbolLengths[19] = {};
    for (uint32_t v = 0; v < 15; ++v) symbolLengths[v] = 4;
    symbolLengths[15] = symbolLengths[16] = 5;
    uint32_t listed[19];
    for (uint32_t j = 0; j < 19; ++j) listed[j] = symbolLengths[ORDER[j]];
    uint32_t symbolCodes[19];
    canonicalCodes(symbolLengths, 19, symbolCodes);
    const BlockCode code = literalCode({{'a', 1}, {'b', 2}, {256, 2}}, {0});
    const Bytes meant = bytesOf("abba");
    BitWriter w{};
    writeZlibHeader(w);
    writeDynamicCounts(w, true, 257, 1, listed, 19);
    writeCode(w, symbolCodes[16], 5);
    writeBits(w, 0, 2);  // three times: lengths of 0, 1 and 2
    for (uint32_t v = 3; v < 258; ++v) {
        const uint32_t length = v < 257 ? code.literalLengths[v] : 0;  // 257: the distance code
        writeCode(w, symbolCodes[length], symbolLengths[length]);
    }
    for (const uint8_t b : meant) writeSymbol(w, code, b);
    writeSymbol(w, code, 256);
    return finished(name, w, meant);
}

struct Fault {
    const char* label;
    ZelItem item;         // the damaged record, behind a sound one
    const char* reason;   // what zel test says about it
    bool extracted;       // true when zel extract still writes the bytes the trailer confirms,
                          // else it says the same reason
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
    f.push_back({"empty stored blocks that never end", emptyStoredBlocks("blocks"),
                 "stream is cut short: it reads past the end of its 58-byte payload", false});
    ZelItem noTrailer = compressedItem("notrailer", text, 9);
    noTrailer.payload.resize(noTrailer.payload.size() - 4);
    f.push_back({"only the trailer missing", noTrailer, "Adler-32 trailer is missing", false});
    // unzel copies what an earlier entry left in its window, zel's decoder
    // reads zeros there (which the trailer confirms): neither gives bytes of
    // the entry's own.
    f.push_back({"a reference before the start", referenceBeforeStart("early"),
                 "a back-reference reaches 3 bytes before the entry's first byte; unzel fills "
                 "those bytes from the previous entry",
                 false});
    f.push_back({"a reference beyond the window", referenceBeyondWindow("far"),
                 "farther back than the 1,024-byte window", false});
    ZelItem longer = compressedItem("longer", text, 9);
    longer.unpackedSize += 1;
    f.push_back({"a size one too large", longer, "stream ends after 40000 of 40001 bytes", false});
    ZelItem shorter = compressedItem("shorter", text, 9);
    shorter.unpackedSize -= 1;
    f.push_back({"a size one too small", shorter, "gives more than its unpacked size of 39999",
                 false});
    // Rules of a standard decoder that unzel's does not apply: zlib names
    // them, and unzel extracts the bytes that the trailer confirms.
    f.push_back({"287 literal/length codes",
                 literalBlock("hlit", literalCode({{'a', 1}, {'b', 3}, {256, 3}, {286, 2}}, {1, 1}),
                              287, 1),
                 "zlib rejects the stream after 0 bytes: too many length or distance symbols",
                 true});
    f.push_back({"31 distance codes",
                 literalBlock("hdist", literalCode({{'a', 1}, {'b', 2}, {256, 2}},
                                                   std::vector<uint32_t>{1, 0, 0, 0, 0, 0, 0, 0,
                                                                         0, 0, 0, 0, 0, 0, 0, 0,
                                                                         0, 0, 0, 0, 0, 0, 0, 0,
                                                                         0, 0, 0, 0, 0, 0, 1}),
                              257, 31),
                 "too many length or distance symbols", true});
    f.push_back({"an incomplete distance code",
                 literalBlock("incomplete", literalCode({{'a', 1}, {'b', 2}, {256, 2}}, {2, 2}),
                              257, 2),
                 "zlib rejects the stream after 0 bytes: invalid distances set", true});
    f.push_back({"a first repeat of no length", repeatFirst("repeat"),
                 "zlib rejects the stream after 0 bytes: invalid bit length repeat", true});
    // Both refuse an over-subscribed code; zlib says what is wrong.
    f.push_back({"an over-subscribed literal code",
                 literalBlock("oversub", literalCode({{'a', 1}, {'b', 1}, {256, 1}}, {0}), 257, 1),
                 "damaged stream: zlib finds \"invalid literal/lengths set\" after 0 bytes", false});
    // zlib decodes a block of more than 257 literal/length codes without a
    // distance code; unzel's decoder refuses it.
    f.push_back({"258 codes and no distance code",
                 literalBlock("nodist", literalCode({{'a', 1}, {'b', 3}, {256, 3}, {257, 2}}, {0}),
                              258, 1),
                 "unzel cannot extract it: unzel's decoder finds a code description that it "
                 "refuses (an empty or incomplete code",
                 false});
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
    return f;
}

class ZelFaults : public ZelScratchTest {};

TEST_F(ZelFaults, TestNamesEachFaultAndExtractWritesNoUnconfirmedBytes) {
    const ZelItem sound = compressedItem("sound", textBytes(5000, 10), 9);
    for (const Fault& fault : faults()) {
        SCOPED_TRACE(fault.label);
        writeFileBytes(root + "/a.zel", buildZel({sound, fault.item}));
        const ProcessResult test = zel({"test", "-v", "a.zel"});
        EXPECT_EQ(test.exitCode, 1);
        EXPECT_NE(test.out.find("0 sound: OK\n"), std::string::npos) << test.out;
        const size_t line = test.out.find("1 " + fault.item.name + ": ");
        ASSERT_NE(line, std::string::npos) << test.out;
        const std::string said = test.out.substr(line, test.out.find('\n', line) - line);
        EXPECT_NE(said.find(fault.reason), std::string::npos) << said;
        EXPECT_EQ(said.find("OK"), std::string::npos) << said;

        removeTree(root + "/out");
        const ProcessResult extract = zel({"x", "-o", "out", "a.zel"});
        if (fault.extracted) {
            EXPECT_EQ(extract.exitCode, 0) << extract.err;
            EXPECT_EQ(filesBelow(root + "/out"), (std::vector<std::string>{fault.item.name, "sound"}));
            continue;
        }
        EXPECT_EQ(extract.exitCode, 1);
        // One reason for one fault: test's words.
        EXPECT_EQ(extract.err, "zel: " + fault.item.name + ": " +
                                   said.substr(said.find(": ") + 2) + "\n");
        EXPECT_EQ(filesBelow(root + "/out"), std::vector<std::string>{"sound"});
    }
}

// Where a stream reaches before its entry's first byte, unzel reads the
// window that the previous entry left and zel's decoder zeros (which the
// trailer confirms): no program has the entry's own bytes there. extract
// writes no file, as the dry run says; update packs a file for such a
// record anew, whatever it holds, and unzel then extracts exactly the file.
TEST_F(ZelFaults, AReachBeforeTheFirstByteIsDamageThatUpdateRepacks) {
    put("a.zel", buildZel({compressedItem("first", textBytes(3000, 1), 9),
                           referenceBeforeStart("early")}));
    const std::string reason = "zel: early: a back-reference reaches 3 bytes before the entry's "
                               "first byte; unzel fills those bytes from the previous entry\n";
    ProcessResult r = zel({"x", "-v", "-o", "out", "a.zel"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "first\n");
    EXPECT_EQ(r.err, reason);
    EXPECT_EQ(filesBelow(root + "/out"), std::vector<std::string>{"first"});
    const ProcessResult dry = zel({"x", "-n", "-o", "dry", "a.zel"});
    EXPECT_EQ(dry.exitCode, 1);
    EXPECT_EQ(dry.out, r.out);
    EXPECT_EQ(dry.err, reason);
    // -O: the bytes, zeros where the stream reached back, and the reason.
    r = zel({"x", "-O", "a.zel", "early"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, reason);
    const std::string zeroFilled = r.out;
    ASSERT_EQ(zeroFilled.size(), 13u);

    // A file holding those bytes does not keep the record: it is packed anew.
    put("src/early", bytesOf(zeroFilled));
    r = zel({"update", "-v", "-C", "src", "a.zel", "early"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "replaced early\n");
    r = zel({"test", "a.zel"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    fs::create_directories(root + "/bin");
    r = runProcess({.program = UNZEL_PATH,
                    .argv = {root + "/bin/unzel", root + "/a.zel"},
                    .cwd = root,
                    .environment = {"LC_ALL=C.UTF-8"}});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(readFileBytes(root + "/bin/a/early"), bytesOf(zeroFilled));
    EXPECT_EQ(readFileBytes(root + "/bin/a/first"), textBytes(3000, 1));
}

TEST_F(ZelFaults, BytesBehindTheTrailerAreNoFault) {
    ZelItem padded = compressedItem("padded", textBytes(20000, 13), 9);
    padded.payload.insert(padded.payload.end(), {0x12, 0x34, 0x56, 0x78, 0x9A});
    writeFileBytes(root + "/a.zel", buildZel({padded}));
    const ProcessResult test = zel({"test", "a.zel"});
    EXPECT_EQ(test.exitCode, 0) << test.out;
    EXPECT_EQ(zel({"x", "a.zel"}).exitCode, 0);
    EXPECT_EQ(readFileBytes(root + "/a/padded"), textBytes(20000, 13));
}

// size zero bytes as one literal and copies from one byte back, quicker to
// write than to compress.
ZelItem zerosItem(const std::string& name, uint32_t size) {
    const BlockCode code = fixedBlockCode();
    BitWriter w{};
    writeZlibHeader(w);
    writeBlockHeader(w, true, 1);
    writeSymbol(w, code, 0);
    uint32_t left = size - 1;
    for (; left >= 258; left -= 258) writeCopy(w, code, 258, 1);
    if (left >= 3) writeCopy(w, code, left, 1);
    for (; left < 3 && left != 0; --left) writeSymbol(w, code, 0);
    writeSymbol(w, code, 256);
    return finished(name, w, Bytes(size, 0));
}

// A record may claim up to 4 GiB - 1 bytes. zel reads every entry through
// buffers of fixed sizes, so that list, test and extract run in an address
// space smaller than one entry, and a claim that the stream does not keep
// ends where the stream does.
TEST_F(ZelFaults, EntriesOfAnySizeTakeFixedMemory) {
    if (UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "its shadow memory takes more address space";
    constexpr uint32_t LARGE = 128u << 20;
    ZelItem claim = compressedItem("claim", bytesOf("x"));
    claim.unpackedSize = UINT32_MAX;
    const ZelItem zeros = zerosItem("zeros", LARGE);
    const ZelItem stored{"stored", {}, 0, LARGE, {}};
    const Bytes archive = buildZel({claim, zeros, stored});
    writeFileBytes(root + "/a.zel", archive);
    // The stored entry's bytes: a hole of zeros at the end of the file.
    fs::resize_file(root + "/a.zel", archive.size() + LARGE);

    EXPECT_EQ(runZel({"list", "a.zel"}, root, {}, 0, MEMORY_LIMIT).exitCode, 0);
    const ProcessResult test = runZel({"test", "a.zel"}, root, {}, 0, MEMORY_LIMIT);
    EXPECT_EQ(test.exitCode, 1);
    EXPECT_EQ(test.out, "0 claim: stream ends after 1 of 4294967295 bytes\n3 records, 2 OK, 1 failed\n");
    const ProcessResult extract = runZel({"x", "-o", "out", "a.zel"}, root, {}, 0, MEMORY_LIMIT);
    EXPECT_EQ(extract.exitCode, 1);
    EXPECT_EQ(extract.err, "zel: claim: stream ends after 1 of 4294967295 bytes\n");
    EXPECT_EQ(filesBelow(root + "/out"), (std::vector<std::string>{"stored", "zeros"}));
    EXPECT_EQ(fs::file_size(root + "/out/zeros"), LARGE);
    EXPECT_EQ(fs::file_size(root + "/out/stored"), LARGE);
}

}  // namespace
