// libzel through its C interface: each group of calls with good input and
// bad (NULL handles, an index past the records, a buffer too small at every
// size, damaged records, an archive cut short), and what it says and writes
// held against what the zel command says and writes for the same archive.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "libzel/zel.h"
#include "tests/support/bit_writer.h"
#include "tests/support/decoder_inputs.h"
#include "tests/support/guard_buffer.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_run.h"
#include "tests/support/zel_writer.h"

namespace {

// The library shows names in the process's charset, as zel does under
// zelCall's LC_ALL=C.UTF-8.
const bool LOCALE_SET = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;

// The byte 0x5C is also the backslash that parts folders in a record's name, so code that looks
// for separators byte by byte would cut this name after 0x95. The tests store, find, extract and
// convert it to show that the two-byte character stays whole.
const std::string SJIS_NAME = "\x95\x5c\x8e\xa6.txt";  // 表示.txt, 0x5C a trail byte

// Each test gets a scratch folder of its own, which goes away with everything in it at the end.
// Archive and writer handles are not tracked here: whoever opens one must close, finish or abort
// it in the test body.
struct LibzelTest : ::testing::Test {
    std::string root;
    // The error record is shared by the test body and by the helpers open and readAll, and the
    // next call that is given it may overwrite it. A test must therefore compare the message or
    // fault before it makes another call.
    zel_error error{};
    // A fatal failure in SetUp keeps gtest from running the test body. Without the UTF-8 locale
    // every comparison of shown names would fail for a reason that has nothing to do with the
    // library.
    void SetUp() override {
        ASSERT_TRUE(LOCALE_SET);
        root = makeScratchFolder();
    }
    void TearDown() override { removeTree(root); }
    std::string at(const std::string& name) const { return root + "/" + name; }

    // The check is an EXPECT, as a function that returns a value cannot use ASSERT, so a failed
    // open still returns to the caller. Callers test the handle against nullptr themselves before
    // they go on, and close it when done.
    zel_archive* open(const std::string& path) {
        zel_archive* a = nullptr;
        EXPECT_EQ(zel_open(path.c_str(), &a, &error), ZEL_OK) << error.message;
        return a;
    }
    // Collects the pieces that zel_read hands to its sink, in order. The bytes that arrived before
    // a failure are returned too, so the caller must look at status to tell a whole entry from a
    // part of one. The sink returns 0 to go on; any test that wants the read to stop passes its
    // own sink.
    Bytes readAll(zel_archive* a, uint32_t index, uint32_t flags, int* status) {
        Bytes bytes;
        *status = zel_read(
            a, index, flags,
            [](void* context, const uint8_t* b, size_t n) {
                static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), b, b + n);
                return 0;
            },
            &bytes, &error);
        return bytes;
    }
    // zel's message about a subject, "zel: SUBJECT: REASON", as REASON.
    static std::string reasonIn(const std::string& err, const std::string& subject) {
        // With the subject "a" and the text "zel: a: bad" ending in a newline, the lead is 8
        // characters long and the newline is at 11, so 11 - 0 - 8 = 3 characters are taken: "bad".
        const std::string lead = "zel: " + subject + ": ";
        const size_t at = err.find(lead);
        if (at == std::string::npos) return "<none about " + subject + " in: " + err + ">";
        const size_t end = err.find('\n', at);
        // If the message has no newline, end is npos, the count becomes very large and substr
        // stops at the end of the text.
        return err.substr(at + lead.size(), end - at - lead.size());
    }
};

// One dynamic block of literals with 287 literal/length codes: zlib rejects
// it, unzel's decoder takes it and the trailer confirms its bytes.
ZelItem tooManyCodes(const std::string& name) {
    // The lengths form a complete prefix code: 1/2 for 'a', 1/8 each for 'b' and 256, and 1/4 for
    // 286. Symbol 286 is never written; its length is there to make the header declare 287 codes,
    // one more than DEFLATE's 286. Without it the code would be incomplete as well, and the entry
    // would test a second thing.
    std::vector<uint32_t> literal(288, 0);
    literal['a'] = 1;
    literal['b'] = 3;
    literal[256] = 3;
    literal[286] = 2;
    const BlockCode code = makeBlockCode(literal, {1, 1});
    const Bytes meant = bytesOf("abaabba");
    BitWriter w{};
    writeZlibHeader(w);
    writeDynamicHeader(w, true, code, 287, 1);
    for (const uint8_t b : meant) writeSymbol(w, code, b);
    writeSymbol(w, code, 256);
    writeZlibTrailer(w, meant);
    return ZelItem{name, entryPayload(w), uint32_t(meant.size()), {}, {}};
}

// Four paths that cannot be opened as archives are tried first, then a good archive through a
// descriptor, then descriptors that cannot serve. A path that yields no readable file gives
// ZEL_E_OPEN, while a file that is read but is no whole archive gives ZEL_E_FORMAT.
TEST_F(LibzelTest, OpensByPathAndDescriptorAndSaysWhatIsNoArchive) {
    writeFileBytes(at("a.zel"), buildZel({storedItem("a.txt", bytesOf("alpha"))}));
    writeFileBytes(at("plain.txt"), bytesOf("no archive"));
    Bytes cut = buildZel({storedItem("a", bytesOf("x")), storedItem("b", bytesOf("y"))});
    // The records follow an 8-byte header and take 28 bytes each, so two of them end at byte 64.
    // Twenty bytes keep the header and cut the first record in two, which fails on the table of
    // records and not on the file's first bytes.
    cut.resize(20);
    writeFileBytes(at("cut.zel"), cut);
    struct Case {
        std::string path;
        int status;
    };
    for (const Case& c : std::vector<Case>{{at("missing.zel"), ZEL_E_OPEN},
                                           {root, ZEL_E_OPEN},
                                           {at("plain.txt"), ZEL_E_FORMAT},
                                           {at("cut.zel"), ZEL_E_FORMAT}}) {
        SCOPED_TRACE(c.path);
        // The handle starts as a value that is neither null nor usable, so the nullptr seen
        // afterwards must have been written by the failing zel_open.
        zel_archive* a = reinterpret_cast<zel_archive*>(1);
        EXPECT_EQ(zel_open(c.path.c_str(), &a, &error), c.status);
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(error.status, c.status);
        // The words of zel list.
        const ProcessResult r = runZel({"list", c.path}, root);
        // The same path text goes to the library and to the command, because the path is the
        // subject under which reasonIn finds the command's message.
        EXPECT_EQ(std::string(error.message), c.path + ": " + reasonIn(r.err, c.path));
    }
    // A descriptor is duplicated: the caller's may close at once.
    const int fd = ::open(at("a.zel").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    zel_archive* a = nullptr;
    ASSERT_EQ(zel_open_descriptor(fd, "a.zel", &a, &error), ZEL_OK) << error.message;
    ::close(fd);
    int status = 0;
    EXPECT_EQ(textOf(readAll(a, 0, 0, &status)), "alpha");
    EXPECT_EQ(status, ZEL_OK);
    zel_close(a);
    // The three bad values fail in different ways: -1 is never a descriptor, a pipe's end is open
    // but cannot be read at an offset, and 1 << 20 is a number far above those the test has
    // opened.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    for (const intptr_t bad : {intptr_t(-1), intptr_t(pipeEnds[0]), intptr_t(1 << 20)})
        EXPECT_EQ(zel_open_descriptor(bad, nullptr, &a, &error), ZEL_E_OPEN) << bad;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// Each call is wrapped in a lambda so that one loop can make the same three checks on all of them:
// the returned status, the status in the error record and a message that is not empty. A new
// function of the interface needs a line in this list.
TEST_F(LibzelTest, EveryCallRefusesANullHandle) {
    uint32_t n = 0;
    size_t size = 0;
    zel_record record{};
    zel_reader* reader = nullptr;
    zel_writer* writer = nullptr;
    // The buffer is never filled, since the null argument has to be refused before its contents
    // matter.
    uint8_t buffer[8];
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"open", [&] { return zel_open(nullptr, nullptr, &error); }},
        {"count", [&] { return zel_count(nullptr, &n, &error); }},
        {"record_at", [&] { return zel_record_at(nullptr, 0, &record, &error); }},
        {"find", [&] { return zel_find(nullptr, "a", &n, &error); }},
        {"find_bytes", [&] { return zel_find_bytes(nullptr, buffer, 1, &n, &error); }},
        {"read", [&] { return zel_read(nullptr, 0, 0, [](void*, const uint8_t*, size_t) { return 0; }, nullptr, &error); }},
        {"read_buffer", [&] { return zel_read_buffer(nullptr, 0, 0, buffer, 8, &size, &error); }},
        {"reader_open", [&] { return zel_reader_open(nullptr, 0, 0, &reader, &error); }},
        {"reader_read", [&] { return zel_reader_read(nullptr, buffer, 8, &size, &error); }},
        {"test", [&] { return zel_test(nullptr, 1, nullptr, nullptr, nullptr, &error); }},
        {"extract", [&] { return zel_extract(nullptr, "out", nullptr, 0, 0, 1, nullptr, nullptr, nullptr, &error); }},
        {"create", [&] { return zel_create(nullptr, 9, nullptr, &writer, &error); }},
        {"update", [&] { return zel_update(nullptr, 9, &writer, &error); }},
        {"add_bytes", [&] { return zel_add_bytes(nullptr, "a", "x", 1, 9, &error); }},
        {"add_file", [&] { return zel_add_file(nullptr, "a", "x", 9, &error); }},
        {"add_copy", [&] { return zel_add_copy(nullptr, "a", nullptr, 0, &error); }},
        {"remove", [&] { return zel_remove(nullptr, "a", &error); }},
        {"rename", [&] { return zel_rename(nullptr, "a", "b", &error); }},
        {"finish", [&] { return zel_finish(nullptr, &error); }},
        {"name_to_utf8", [&] { return zel_name_to_utf8(nullptr, 1, 0, nullptr, 0, &size, &error); }},
        {"name_from_utf8", [&] { return zel_name_from_utf8(nullptr, buffer, 8, &size, &error); }},
    };
    for (const auto& [name, call] : calls) {
        // Every call in the list must give the same status, so one left over from the call before
        // would look right. Setting -1 first proves that this call wrote the record.
        error.status = -1;
        EXPECT_EQ(call(), ZEL_E_ARGUMENT) << name;
        EXPECT_EQ(error.status, ZEL_E_ARGUMENT) << name;
        EXPECT_NE(error.message[0], '\0') << name;
    }
    // Closing, aborting and ending nothing does nothing.
    zel_close(nullptr);
    zel_reader_close(nullptr);
    zel_abort(nullptr);
    // And a call may go without an error record.
    EXPECT_EQ(zel_count(nullptr, &n, nullptr), ZEL_E_ARGUMENT);
}

// Three records cover the cases that differ: a stored one in a folder, a compressed one with a
// two-byte character in its name, and an empty one whose name fills the whole name field. The
// fields are checked first, then the ways to find a record by name.
TEST_F(LibzelTest, RecordsGiveTheirFieldsNamesAndIndices) {
    const Bytes text = textBytes(5000, 3);
    const ZelItem packed = compressedItem(SJIS_NAME, text, 9);
    writeFileBytes(at("a.zel"), buildZel({storedItem("text\\a.txt", bytesOf("alpha")), packed,
                                          storedItem("0123456789abcdef", bytesOf(""))}));
    zel_archive* a = open(at("a.zel"));
    ASSERT_NE(a, nullptr);
    uint32_t count = 0;
    ASSERT_EQ(zel_count(a, &count, &error), ZEL_OK);
    EXPECT_EQ(count, 3u);
    zel_record r{};
    ASSERT_EQ(zel_record_at(a, 1, &r, &error), ZEL_OK);
    EXPECT_EQ(r.index, 1u);
    EXPECT_EQ(r.method, ZEL_DEFLATE);
    EXPECT_EQ(r.size, text.size());
    EXPECT_EQ(r.packed_size, packed.payload.size());
    // The payload starts behind the 8-byte header, three records of 28 bytes and the 5 bytes of
    // "alpha": 8 + 84 + 5 = 97.
    EXPECT_EQ(r.offset, 8u + 3 * 28 + 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.name), r.name_length), SJIS_NAME);
    EXPECT_EQ(r.inside, 1);
    // Only the compressed record has a prefix, the first 36 bytes of its payload. The stored
    // record checked below reports none, and packed_size counts the prefix in.
    ASSERT_EQ(r.has_prefix, 1);
    EXPECT_EQ(Bytes(r.prefix, r.prefix + ZEL_PREFIX_SIZE), Bytes(packed.payload.begin(), packed.payload.begin() + 36));
    char utf8[64];
    size_t size = 0;
    ASSERT_EQ(zel_name_to_utf8(r.name, r.name_length, 0, utf8, sizeof utf8, &size, &error), ZEL_OK);
    EXPECT_EQ(std::string(utf8), "表示.txt");
    ASSERT_EQ(zel_record_at(a, 2, &r, &error), ZEL_OK);
    EXPECT_EQ(r.name_length, 16u);
    EXPECT_EQ(r.method, ZEL_STORED);
    EXPECT_EQ(r.has_prefix, 0);
    // A name of 16 bytes leaves no room for a terminator within its own length, so the array in
    // zel_record has to hold one byte more. Callers may then use any name as a C string.
    EXPECT_EQ(r.name[16], 0);
    EXPECT_EQ(zel_record_at(a, 3, &r, &error), ZEL_E_ARGUMENT);
    EXPECT_NE(std::string(error.message).find("no record 3 among its 3"), std::string::npos) << error.message;

    // The value 99 belongs to no record, so the 1 that follows must come from zel_find.
    uint32_t index = 99;
    EXPECT_EQ(zel_find(a, "表示.txt", &index, &error), ZEL_OK);
    EXPECT_EQ(index, 1u);
    // Either separator, as zel extract takes a NAME.
    for (const char* name : {"text/a.txt", "text\\a.txt", "text//a.txt"}) {
        EXPECT_EQ(zel_find(a, name, &index, &error), ZEL_OK) << name;
        EXPECT_EQ(index, 0u);
    }
    // This search takes the name as the archive holds it, with no conversion, and must reach the
    // same record as the UTF-8 name above.
    EXPECT_EQ(zel_find_bytes(a, reinterpret_cast<const uint8_t*>(SJIS_NAME.data()), SJIS_NAME.size(), &index, &error), ZEL_OK);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(zel_find(a, "nope", &index, &error), ZEL_E_NOT_FOUND);
    EXPECT_EQ(std::string(error.message), "nope: no such entry in the archive");
    // The byte 0xFF cannot occur in UTF-8, so this text can match no record. The search reports
    // that as not found, where zel_name_from_utf8 refuses the same text with ZEL_E_NAME.
    EXPECT_EQ(zel_find(a, "\xff", &index, &error), ZEL_E_NOT_FOUND);
    zel_close(a);
}

// The expected outcome of most entries is not written down here: it is read from the output of zel
// test and zel extract for the same archive. Strict reads are held against test and reads without
// flags against extract, so a change to the wording or the verdict on one side alone shows up
// here.
TEST_F(LibzelTest, ReadsSayWhatTestAndExtractSay) {
    const Bytes text = textBytes(40000, 11);
    ZelItem flipped = compressedItem("flipped", text, 9);
    // A zlib stream ends with its Adler-32, so flipping a bit in the last byte leaves the
    // compressed data whole and only the checksum wrong.
    flipped.payload.back() ^= 0x10;
    ZelItem cut = compressedItem("cut", text, 9);
    // Nine bytes are the 4 of the trailer and 5 of the compressed data. Cutting 4 or fewer would
    // leave the data itself complete.
    cut.payload.resize(cut.payload.size() - 9);
    ZelItem longer = compressedItem("longer", text, 9);
    // The record now promises 40,001 bytes while the stream yields 40,000.
    longer.unpackedSize += 1;
    const std::vector<ZelItem> items = {compressedItem("sound", text, 9), storedItem("plain", text), flipped,
                                        cut, longer, tooManyCodes("hlit")};
    writeFileBytes(at("a.zel"), buildZel(items));
    const ProcessResult tested = runZel({"test", "-v", "a.zel"}, root);
    const ProcessResult extracted = runZel({"extract", "-o", "out", "a.zel"}, root);
    zel_archive* a = open(at("a.zel"));
    ASSERT_NE(a, nullptr);
    for (uint32_t i = 0; i < items.size(); ++i) {
        const std::string& name = items[i].name;
        SCOPED_TRACE(name);
        int status = 0;
        const Bytes strict = readAll(a, i, ZEL_STRICT, &status);
        const std::string line = std::to_string(i) + " " + name + ": ";
        const size_t at = tested.out.find(line);
        ASSERT_NE(at, std::string::npos) << tested.out;
        // For the line "0 sound: OK" the lead is 9 characters and the newline is at 11, which
        // leaves the 2 characters "OK". The index in the lead keeps one entry's line apart from
        // another's.
        const std::string testSays = tested.out.substr(at + line.size(), tested.out.find('\n', at) - at - line.size());
        if (testSays == "OK") {
            EXPECT_EQ(status, ZEL_OK) << error.message;
            EXPECT_EQ(strict, name == "hlit" ? bytesOf("abaabba") : text);
        } else {
            EXPECT_EQ(status, ZEL_E_DAMAGED);
            EXPECT_NE(error.fault, ZEL_FAULT_NONE);
            EXPECT_EQ(std::string(error.message), name + ": " + testSays);
        }
        const Bytes lenient = readAll(a, i, 0, &status);
        const std::string extractSays = reasonIn(extracted.err, name);
        // If extract said nothing about the entry, it wrote the file, and the bytes must equal
        // that file. Otherwise the library has to fail with the same reason.
        if (extractSays.rfind("<none", 0) == 0) {
            EXPECT_EQ(status, ZEL_OK) << error.message;
            EXPECT_EQ(lenient, *readFileBytes(root + "/out/" + name));
        } else {
            EXPECT_EQ(status, ZEL_E_DAMAGED);
            EXPECT_EQ(std::string(error.message), name + ": " + extractSays);
        }
    }
    // A sink that stops ends the read.
    EXPECT_EQ(zel_read(a, 0, 0, [](void*, const uint8_t*, size_t) { return 1; }, nullptr, &error), ZEL_E_STOPPED);
    zel_close(a);
}

// Both kinds of entry are read into buffers of 0 to 3,064 bytes, so the sizes just below, at and
// above the entry's 3,000 bytes are all met. The call either delivers the whole entry or leaves
// the buffer alone.
TEST_F(LibzelTest, ABufferOfEverySizeAcrossTheEntry) {
    const Bytes text = textBytes(3000, 5);
    writeFileBytes(at("a.zel"), buildZel({compressedItem("packed", text, 9), storedItem("stored", text)}));
    zel_archive* a = open(at("a.zel"));
    ASSERT_NE(a, nullptr);
    for (uint32_t index : {0u, 1u}) {
        for (uint32_t capacity = 0; capacity <= text.size() + 64; ++capacity) {
            GuardBuffer b = allocGuardBuffer(capacity, GUARD_AT_END);
            ASSERT_NE(b.data, nullptr);
            // The fill makes a partial write visible: after a refusal each byte must still be
            // 0xEE.
            std::memset(b.data, 0xEE, capacity);
            size_t size = 0;
            const int status = zel_read_buffer(a, index, 0, b.data, capacity, &size, &error);
            if (capacity < text.size()) {
                ASSERT_EQ(status, ZEL_E_BUFFER) << capacity;
                // A refused call still reports the size the entry needs, 3,000, so that the caller
                // can allocate and call again. On success the same value is the number of bytes
                // written, even when the buffer is larger.
                ASSERT_EQ(size, text.size());
                for (uint32_t k = 0; k < capacity; ++k) ASSERT_EQ(b.data[k], 0xEE);
            } else {
                ASSERT_EQ(status, ZEL_OK) << capacity << ": " << error.message;
                ASSERT_EQ(size, text.size());
                ASSERT_EQ(Bytes(b.data, b.data + size), text);
            }
            freeGuardBuffer(b);
        }
    }
    size_t needed = 0;
    // A null buffer is accepted when its capacity is 0, which makes this the way to ask for an
    // entry's size. The null handle refused in EveryCallRefusesANullHandle is a different matter.
    EXPECT_EQ(zel_read_buffer(a, 0, 0, nullptr, 0, &needed, &error), ZEL_E_BUFFER);
    EXPECT_EQ(needed, text.size());
    zel_close(a);
}

TEST_F(LibzelTest, AnArchiveCutShortGivesItsBytesUpToTheCut) {
    const Bytes text = textBytes(20000, 7);
    Bytes bytes = buildZel({storedItem("head", bytesOf("first")), compressedItem("tail", text, 9)});
    const size_t whole = bytes.size();
    // The payload of "tail" comes last in the file, so the 100 missing bytes are all its own. The
    // table of records and the payload of "head" stay whole, which is why the archive still opens.
    bytes.resize(whole - 100);
    writeFileBytes(at("a.zel"), bytes);
    zel_archive* a = open(at("a.zel"));
    ASSERT_NE(a, nullptr);
    zel_record r{};
    ASSERT_EQ(zel_record_at(a, 1, &r, &error), ZEL_OK);
    // The record's range runs past the end of the file, and the library can tell so from the table
    // without decoding anything.
    EXPECT_EQ(r.inside, 0);
    int status = 0;
    readAll(a, 1, 0, &status);
    EXPECT_EQ(status, ZEL_E_DAMAGED);
    EXPECT_EQ(error.fault, ZEL_FAULT_RANGE);
    const ProcessResult listed = runZel({"list", "a.zel"}, root);
    // This must come before the next readAll, which is given the same error record.
    EXPECT_EQ(std::string(error.message), "tail: " + reasonIn(listed.err, "tail"));
    EXPECT_EQ(textOf(readAll(a, 0, ZEL_STRICT, &status)), "first");
    EXPECT_EQ(status, ZEL_OK);
    zel_close(a);
}

// A reader is used in five ways: read to the end, closed early, run into damage, asked again after
// the damage, and opened several times over one archive. The entry holds 3 MiB, so it takes many
// reads at most of the piece sizes, and an early close finds nearly all of it still unread.
TEST_F(LibzelTest, AReaderPullsInAnySizeAndStopsWhenClosed) {
    uint32_t seed = 9;
    const Bytes big = mixedData(3 << 20, seed);
    ZelItem damaged = compressedItem("damaged", big, 6);
    // Half of the payload is gone but the record is built from what remains, so its range lies
    // inside the archive. The fault is met while decoding, after good bytes have been delivered.
    damaged.payload.resize(damaged.payload.size() / 2);
    writeFileBytes(at("a.zel"), buildZel({compressedItem("big", big, 6), damaged}));
    zel_archive* a = open(at("a.zel"));
    ASSERT_NE(a, nullptr);
    for (const size_t piece : {size_t(1) << 20, size_t(4096), size_t(7)}) {
        if (piece == 7) continue;  // below: a prefix in pieces of 7
        zel_reader* reader = nullptr;
        ASSERT_EQ(zel_reader_open(a, 0, ZEL_STRICT, &reader, &error), ZEL_OK);
        Bytes got;
        std::vector<uint8_t> buffer(piece);
        for (;;) {
            size_t n = 0;
            ASSERT_EQ(zel_reader_read(reader, buffer.data(), buffer.size(), &n, &error), ZEL_OK) << error.message;
            // The end of an entry is a successful read of 0 bytes, not a status of its own. A loop
            // that looked at the status alone would never end.
            if (n == 0) break;
            got.insert(got.end(), buffer.begin(), buffer.begin() + long(n));
        }
        EXPECT_TRUE(got == big) << piece;
        zel_reader_close(reader);
    }
    // Closed after a few bytes: the decode stops, the thread ends.
    zel_reader* reader = nullptr;
    ASSERT_EQ(zel_reader_open(a, 0, 0, &reader, &error), ZEL_OK);
    uint8_t seven[7];
    size_t n = 0;
    // A hundred reads of 7 bytes take 700 bytes of the 3,145,728. Each must fill the small buffer
    // completely, as the offset 7 * i relies on it.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(zel_reader_read(reader, seven, 7, &n, &error), ZEL_OK);
        ASSERT_EQ(n, 7u);
        ASSERT_EQ(std::memcmp(seven, big.data() + 7 * i, 7), 0);
    }
    zel_reader_close(reader);
    // A damaged entry: its bytes up to the fault, then the fault, again.
    ASSERT_EQ(zel_reader_open(a, 1, 0, &reader, &error), ZEL_OK);
    std::vector<uint8_t> buffer(1 << 16);
    size_t total = 0;
    int status = ZEL_OK;
    while ((status = zel_reader_read(reader, buffer.data(), buffer.size(), &n, &error)) == ZEL_OK && n != 0) {
        ASSERT_EQ(std::memcmp(buffer.data(), big.data() + total, n), 0);
        total += n;
    }
    EXPECT_EQ(status, ZEL_E_DAMAGED);
    EXPECT_NE(std::string(error.message).find("damaged: stream is cut short"), std::string::npos) << error.message;
    EXPECT_LT(total, big.size());
    // The failure stays with the reader: a caller that reads on after it gets the same status,
    // never a 0-byte read that would look like a normal end.
    EXPECT_EQ(zel_reader_read(reader, buffer.data(), buffer.size(), &n, &error), ZEL_E_DAMAGED);
    zel_reader_close(reader);
    // Reads of one archive on several threads at once.
    std::vector<std::thread> threads;
    // The elements are int and not bool because std::vector<bool> packs its values into shared
    // words, and threads that write neighbouring ones would race. Distinct ints may be written at
    // once without a lock.
    std::vector<int> same(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own reader and passes no error record, since the fixture's
            // record is shared. The archive handle is the one thing they use in common. A thread
            // that cannot open its reader returns early and leaves its 0 in same, which the
            // comparison after the joins reports.
            zel_reader* r = nullptr;
            Bytes got;
            if (zel_reader_open(a, 0, 0, &r, nullptr) != ZEL_OK) return;
            std::vector<uint8_t> piece(100000 + t);
            size_t k = 0;
            while (zel_reader_read(r, piece.data(), piece.size(), &k, nullptr) == ZEL_OK && k != 0)
                got.insert(got.end(), piece.begin(), piece.begin() + long(k));
            zel_reader_close(r);
            same[size_t(t)] = got == big;
        });
    // The joins must come before same is read and before zel_close, as the threads use both until
    // they end.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(same, std::vector<int>(4, 1));
    zel_close(a);
}

// The seeds are fixed, so each test that calls this gets the same tree. The order matters too:
// tests take files[0] as text that compresses and files[1] as noise that does not.
std::vector<TreeFile> sampleTree() {
    uint32_t seed = 4;
    return {{"a.txt", textBytes(30000, 1)},
            {"noise.bin", noiseBytes(5000, 2)},
            {"empty", {}},
            {"text/表示.txt", bytesOf("表示")},
            {"big.bin", mixedData(3 << 20, seed)}};
}

// The same five files are added from disk, from memory and through a callback, and each archive
// must equal the one the command wrote. A second part mixes levels in one writer and tries names
// and a level that are refused.
TEST_F(LibzelTest, ACreatedArchiveHasTheBytesThatZelCreateWrites) {
    const std::vector<TreeFile> files = sampleTree();
    writeTree(at("tree"), files);
    std::vector<std::string> create = {"create", "-C", "tree", "cli.zel"};
    // The paths are passed one by one, in the order in which the library will add them, because
    // the order decides where records and payloads lie.
    for (const TreeFile& f : files) create.push_back(f.path);
    ASSERT_EQ(runZel(create, root).exitCode, 0);
    const Bytes created = *readFileBytes(at("cli.zel"));
    // The command's archive is removed once its bytes are in memory, so that the count of files
    // below can expect the tree's five and the new archive alone.
    removeTree(at("cli.zel"));
    for (const char* how : {"file", "bytes", "source"}) {
        SCOPED_TRACE(how);
        const std::string path = at(std::string(how) + ".zel");
        zel_writer* w = nullptr;
        ASSERT_EQ(zel_create(path.c_str(), ZEL_LEVEL_DEFAULT, nullptr, &w, &error), ZEL_OK) << error.message;
        for (const TreeFile& f : files) {
            int status = ZEL_OK;
            if (how == std::string("file")) {
                // An explicit 9 here and ZEL_LEVEL_DEFAULT in the next branch must give the same
                // bytes, in a writer that was itself created with the default level.
                status = zel_add_file(w, f.path.c_str(), at("tree/" + f.path).c_str(), 9, &error);
            } else if (how == std::string("bytes")) {
                status = zel_add_bytes(w, f.path.c_str(), f.bytes.data(), f.bytes.size(), ZEL_LEVEL_DEFAULT, &error);
            } else {
                struct Pull {
                    const Bytes* bytes;
                    size_t at;
                } pull{&f.bytes, 0};
                // The callback gives at most 777 bytes a time, fewer than the writer may ask for,
                // and ends by giving 0. The 30,000 bytes of a.txt arrive as 38 full pieces, one of
                // 474 and then the empty one.
                status = zel_add_source(
                    w, f.path.c_str(),
                    [](void* context, uint8_t* buffer, size_t capacity, size_t* got) {
                        Pull* p = static_cast<Pull*>(context);
                        *got = std::min(capacity, std::min(size_t(777), p->bytes->size() - p->at));
                        // The file "empty" has an empty vector, whose data() may be null, and
                        // memcpy must not be given a null pointer even for 0 bytes.
                        if (*got != 0) std::memcpy(buffer, p->bytes->data() + p->at, *got);
                        p->at += *got;
                        return 0;
                    },
                    &pull, 9, &error);
            }
            ASSERT_EQ(status, ZEL_OK) << error.message;
        }
        // While it is written, the archive's name is free.
        EXPECT_FALSE(readFileBytes(path));
        ASSERT_EQ(zel_finish(w, &error), ZEL_OK) << error.message;
        EXPECT_TRUE(*readFileBytes(path) == created);
        EXPECT_EQ(filesBelow(root).size(), files.size() + 1) << "no scratch file is left";
        removeTree(path);
    }
    // A level per record; an entry zlib cannot shrink is stored.
    zel_writer* w = nullptr;
    // The writer's own level is 1, which is what ZEL_LEVEL_DEFAULT means for "b.txt" below. The
    // explicit levels 0 and 9 override it for their records alone.
    ASSERT_EQ(zel_create(at("levels.zel").c_str(), 1, nullptr, &w, &error), ZEL_OK);
    ASSERT_EQ(zel_add_bytes(w, "a.txt", files[0].bytes.data(), files[0].bytes.size(), 0, &error), ZEL_OK);
    ASSERT_EQ(zel_add_bytes(w, "b.txt", files[0].bytes.data(), files[0].bytes.size(), ZEL_LEVEL_DEFAULT, &error), ZEL_OK);
    ASSERT_EQ(zel_add_bytes(w, "noise", files[1].bytes.data(), files[1].bytes.size(), 9, &error), ZEL_OK);
    // Names that create refuses, and one given twice.
    for (const char* name : {"../x", "/abs", "0123456789abcdefg", "a\xc2\xa5" "b", ""})
        EXPECT_EQ(zel_add_bytes(w, name, "x", 1, 9, &error), ZEL_E_NAME) << name;
    EXPECT_EQ(zel_add_bytes(w, "a.txt", "x", 1, 9, &error), ZEL_E_NAME);
    EXPECT_EQ(std::string(error.message), "a.txt: is the name of an entry added before");
    // Levels end at 9. Like the refused names, this call adds nothing and leaves the writer fit
    // for use: the finished archive holds just the three records added before.
    EXPECT_EQ(zel_add_bytes(w, "bad", "x", 1, 10, &error), ZEL_E_ARGUMENT);
    ASSERT_EQ(zel_finish(w, &error), ZEL_OK) << error.message;
    // The expected stream is made with zlib directly at level 1, with window bits of 10, which is
    // 1,024 bytes, and the default strategy.
    const Bytes one = zlibCompress(files[0].bytes, 1, 10, 0);
    EXPECT_TRUE(*readFileBytes(at("levels.zel")) ==
                buildZel({storedItem("a.txt", files[0].bytes),
                          ZelItem{"b.txt", compressedPayload(Bytes(36, 0), one), uint32_t(files[0].bytes.size()), {}, {}},
                          storedItem("noise", files[1].bytes)}));
    EXPECT_EQ(runZel({"test", "levels.zel"}, root).exitCode, 0);
}

// A writer works beside the archive and replaces it only in zel_finish. The test lists the folder
// while a writer is open, after an abort and after refused calls, to show that the old archive
// stays until then and that no temporary file outlives its writer.
TEST_F(LibzelTest, AnAbortedWriterLeavesNothingAndTheOldFileAsItWas) {
    const Bytes old = buildZel({storedItem("old", bytesOf("old bytes"))});
    writeFileBytes(at("a.zel"), old);
    writeFileBytes(at("notes.txt"), bytesOf("no archive"));
    zel_writer* w = nullptr;
    ASSERT_EQ(zel_create(at("a.zel").c_str(), 9, nullptr, &w, &error), ZEL_OK);
    ASSERT_EQ(zel_add_bytes(w, "new", "new bytes", 9, 9, &error), ZEL_OK);
    // The five are a.zel, notes.txt and the three files the open writer keeps.
    EXPECT_EQ(filesBelow(root).size(), 5u) << "the archive's temporary file, its scratch file and the spool";
    zel_abort(w);
    EXPECT_TRUE(*readFileBytes(at("a.zel")) == old);
    EXPECT_EQ(filesBelow(root), (std::vector<std::string>{"a.zel", "notes.txt"}));
    // A source that stops spoils nothing; a file that is no archive is not replaced.
    ASSERT_EQ(zel_create(at("a.zel").c_str(), 9, nullptr, &w, &error), ZEL_OK);
    // The failed source must not reserve its name, which is why "s" can be added two calls later.
    // The missing file is refused in the same way, and the archive then holds "s" alone.
    EXPECT_EQ(zel_add_source(w, "s", [](void*, uint8_t*, size_t, size_t*) { return 1; }, nullptr, 9, &error), ZEL_E_STOPPED);
    EXPECT_EQ(zel_add_file(w, "m", at("missing").c_str(), 9, &error), ZEL_E_OPEN);
    ASSERT_EQ(zel_add_bytes(w, "s", "x", 1, 9, &error), ZEL_OK);
    ASSERT_EQ(zel_finish(w, &error), ZEL_OK) << error.message;
    EXPECT_TRUE(*readFileBytes(at("a.zel")) == buildZel({storedItem("s", bytesOf("x"))}));
    // Only an existing zel archive may be replaced, so a wrong path cannot destroy some other
    // file. The refusal comes from zel_create, before any record is added.
    EXPECT_EQ(zel_create(at("notes.txt").c_str(), 9, nullptr, &w, &error), ZEL_E_OPEN);
    EXPECT_EQ(std::string(error.message), at("notes.txt") + ": exists and is no zel archive (it does not begin with KZRA)");
    EXPECT_EQ(zel_create(root.c_str(), 9, nullptr, &w, &error), ZEL_E_OPEN);
    EXPECT_EQ(filesBelow(root), (std::vector<std::string>{"a.zel", "notes.txt"}));
}

// The steps build on each other: game.zel is made and patched, copied from, updated, changed by
// remove and rename, and at last used as the model for a new archive. After the update and after
// the removal, lib.zel and cli.zel must be equal, so each later step starts from the same bytes on
// both sides.
TEST_F(LibzelTest, CopiesKeepPayloadAndPrefixAndUpdatesKeepWhatIsUnchanged) {
    const std::vector<TreeFile> files = sampleTree();
    writeTree(at("tree"), files);
    ASSERT_EQ(runZel({"create", "-1", "-C", "tree", "game.zel", "."}, root).exitCode, 0);
    // Some prefixes of the game's own, which copies and updates keep.
    Bytes game = *readFileBytes(at("game.zel"));
    // The table of five records ends at 8 + 5 * 28 = 148, where the first payload and its prefix
    // begin. The 36 bytes become 0xA0 to 0xC3, values that differ from one another, so a prefix
    // that was shifted or written anew would be noticed.
    for (size_t k = 0; k < 36; ++k) game[8 + 5 * 28 + k] = uint8_t(0xA0 + k);  // a.txt's payload comes first
    writeFileBytes(at("game.zel"), game);
    zel_archive* original = open(at("game.zel"));
    ASSERT_NE(original, nullptr);

    // Copies, one renamed, into a new archive.
    zel_writer* w = nullptr;
    ASSERT_EQ(zel_create(at("copy.zel").c_str(), 9, nullptr, &w, &error), ZEL_OK);
    // A null name keeps the record's own. The same copy a third time is refused because that name
    // is now taken, while the renamed one in between was free to go in.
    ASSERT_EQ(zel_add_copy(w, nullptr, original, 0, &error), ZEL_OK);
    ASSERT_EQ(zel_add_copy(w, "renamed.txt", original, 0, &error), ZEL_OK);
    ASSERT_EQ(zel_add_copy(w, nullptr, original, 0, &error), ZEL_E_NAME);
    ASSERT_EQ(zel_finish(w, &error), ZEL_OK) << error.message;
    const ProcessResult copyList = runZel({"list", "--json", "copy.zel"}, root);
    const ProcessResult gameList = runZel({"list", "--json", "game.zel"}, root);
    const auto copied = nlohmann::json::parse(copyList.out)[0]["records"];
    const auto listed = nlohmann::json::parse(gameList.out)[0]["records"];
    EXPECT_EQ(copied[0]["prefix"], listed[0]["prefix"]);
    EXPECT_EQ(copied[1]["prefix"], listed[0]["prefix"]);
    EXPECT_EQ(copied[1]["name"], "renamed.txt");

    // An update with every file given again, one of them edited: the same
    // archive as zel update makes, unchanged payloads kept at level 1.
    TreeFile edited = files[0];
    // Flipping a bit in the last byte keeps the file's size, so the update has to compare contents
    // to see that a.txt changed.
    edited.bytes.back() ^= 1;
    writeFileBytes(at("tree/a.txt"), edited.bytes);
    writeFileBytes(at("cli.zel"), game);
    writeFileBytes(at("lib.zel"), game);
    ASSERT_EQ(runZel({"update", "-C", "tree", "cli.zel", "."}, root).exitCode, 0);
    // The writer's level is 9 but the archive was packed at level 1. An unchanged file that was
    // compressed again instead of kept could therefore come out with other bytes than in the
    // command's archive.
    ASSERT_EQ(zel_update(at("lib.zel").c_str(), 9, &w, &error), ZEL_OK) << error.message;
    for (const TreeFile& f : files)
        ASSERT_EQ(zel_add_file(w, f.path.c_str(), at("tree/" + f.path).c_str(), ZEL_LEVEL_DEFAULT, &error), ZEL_OK)
            << error.message;
    ASSERT_EQ(zel_finish(w, &error), ZEL_OK) << error.message;
    EXPECT_TRUE(*readFileBytes(at("lib.zel")) == *readFileBytes(at("cli.zel")));

    // Removing and renaming as zel delete and zel rename do.
    ASSERT_EQ(runZel({"delete", "cli.zel", "noise.bin"}, root).exitCode, 0);
    ASSERT_EQ(runZel({"rename", "cli.zel", "empty", "text/void"}, root).exitCode, 0);
    ASSERT_EQ(zel_update(at("lib.zel").c_str(), 9, &w, &error), ZEL_OK);
    ASSERT_EQ(zel_remove(w, "noise.bin", &error), ZEL_OK);
    // The writer answers for its state as changed so far, not for the archive on disk: the second
    // removal finds nothing. The refused rename onto a.txt leaves "empty" under its old name, so
    // the rename after it still works.
    EXPECT_EQ(zel_remove(w, "noise.bin", &error), ZEL_E_NOT_FOUND);
    EXPECT_EQ(zel_rename(w, "empty", "a.txt", &error), ZEL_E_NAME);
    ASSERT_EQ(zel_rename(w, "empty", "text/void", &error), ZEL_OK);
    ASSERT_EQ(zel_finish(w, &error), ZEL_OK) << error.message;
    EXPECT_TRUE(*readFileBytes(at("lib.zel")) == *readFileBytes(at("cli.zel")));

    // create --like: the original's order, its payloads where unchanged.
    ASSERT_EQ(runZel({"create", "--like", "game.zel", "-C", "tree", "like-cli.zel", "."}, root).exitCode, 0);
    // The original serves as the model while files are added, so its handle stays open until
    // zel_finish has returned.
    ASSERT_EQ(zel_create(at("like-lib.zel").c_str(), 9, original, &w, &error), ZEL_OK);
    // The payloads in the order of the original's offsets.
    std::vector<std::pair<uint32_t, std::string>> byOffset;
    for (uint32_t i = 0; i < listed.size(); ++i) byOffset.emplace_back(listed[i]["offset"], listed[i]["name"]);
    // Pairs compare by offset first and by name where offsets are equal. The records' own order in
    // the table need not be the order of their payloads.
    std::sort(byOffset.begin(), byOffset.end());
    for (auto [offset, name] : byOffset) {
        // Listed names use backslashes, while the tree on disk and zel_add_file use slashes. The
        // replacement works on a copy of the name, and it cannot hit part of a character, because
        // in UTF-8 the byte of a backslash occurs only as a backslash.
        std::replace(name.begin(), name.end(), '\\', '/');
        ASSERT_EQ(zel_add_file(w, name.c_str(), at("tree/" + name).c_str(), ZEL_LEVEL_DEFAULT, &error), ZEL_OK)
            << error.message;
    }
    ASSERT_EQ(zel_finish(w, &error), ZEL_OK) << error.message;
    EXPECT_TRUE(*readFileBytes(at("like-lib.zel")) == *readFileBytes(at("like-cli.zel")));
    zel_close(original);
    EXPECT_EQ(runZel({"test", "lib.zel", "like-lib.zel", "copy.zel"}, root).exitCode, 0);
}

// The five records are a sound one, one with a wrong checksum, one whose name leads out of the
// folder and two with the same name. Testing fails only the second, while extracting also refuses
// the third, hence 1 failure from zel_test and 2 from zel_extract.
TEST_F(LibzelTest, TestAndExtractGiveWhatTheCommandsGive) {
    const Bytes text = textBytes(40000, 11);
    ZelItem flipped = compressedItem("flipped", text, 9);
    flipped.payload.back() ^= 0x10;
    writeFileBytes(at("a.zel"), buildZel({compressedItem(SJIS_NAME, text, 9), flipped, storedItem("..\\up", text),
                                          storedItem("sub\\b.txt", bytesOf("b")), storedItem("sub\\b.txt", bytesOf("c"))}));
    const ProcessResult tested = runZel({"test", "-v", "a.zel"}, root);
    zel_archive* a = open(at("a.zel"));
    ASSERT_NE(a, nullptr);
    struct Told {
        std::string lines;
        std::string notes;
    } told;
    // The callback rebuilds the lines of zel test -v from the results, so the comparison below
    // also requires that results arrive in the order of the records.
    const auto tell = [](void* context, const zel_result* r) {
        Told* t = static_cast<Told*>(context);
        t->lines += std::to_string(r->index) + " " + r->name + ": " + (r->outcome == ZEL_FAILED ? r->message : "OK") + "\n";
        t->notes += r->notes;
    };
    uint32_t failed = 0;
    // ZEL_E_FAILED says that the run went through but some records did not pass; the count tells
    // how many.
    EXPECT_EQ(zel_test(a, 0, tell, &told, &failed, &error), ZEL_E_FAILED);
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(tested.out, told.lines + "5 records, 4 OK, 1 failed\n");
    EXPECT_NE(told.notes.find("unzel on Windows refuses the name ..\\up"), std::string::npos) << told.notes;

    const ProcessResult extracted = runZel({"extract", "-o", "cli", "a.zel"}, root);
    std::vector<std::string> outcomes;
    EXPECT_EQ(zel_extract(a, at("lib").c_str(), nullptr, 0, 0, 2,
                          [](void* context, const zel_result* r) {
                              static_cast<std::vector<std::string>*>(context)->push_back(
                                  std::to_string(r->outcome) + " " + r->name + " " + r->message);
                          },
                          &outcomes, &failed, &error),
              ZEL_E_FAILED);
    EXPECT_EQ(failed, 2u);
    // This comparison also covers the doubled name: the file must hold "b" from the first record
    // and not "c" from the later one.
    EXPECT_TRUE(readTree(at("lib")) == readTree(at("cli")));
    ASSERT_EQ(outcomes.size(), 5u);
    // The line ends with a space because a record that went well has an empty message. The leading
    // digit is the outcome: 0 here, 2 for the skipped record and 3 for the failed ones.
    EXPECT_EQ(outcomes[0], "0 表示.txt ");
    EXPECT_EQ(outcomes[1], "3 flipped " + reasonIn(extracted.err, "flipped"));
    EXPECT_EQ(outcomes[2], "3 ..\\up " + reasonIn(extracted.err, "..\\up"));
    EXPECT_EQ(outcomes[4], "2 sub\\b.txt a later record of this name is skipped; the first one's bytes stay, as with unzel");
    // -k keeps what is there; a selection extracts its records alone.
    writeFileBytes(at("lib/表示.txt"), bytesOf("mine"));
    const uint32_t first[] = {0};
    outcomes.clear();
    EXPECT_EQ(zel_extract(a, at("lib").c_str(), first, 1, ZEL_EXTRACT_KEEP, 1, nullptr, nullptr, &failed, &error), ZEL_OK);
    EXPECT_EQ(fileText(at("lib/表示.txt")), "mine");
    EXPECT_EQ(zel_extract(a, at("lib").c_str(), first, 1, 0, 1, nullptr, nullptr, &failed, &error), ZEL_OK);
    EXPECT_TRUE(*readFileBytes(at("lib/表示.txt")) == text);
    // The archive has five records, so 9 is past them. A bad index in the selection is the
    // caller's mistake and gives ZEL_E_ARGUMENT, not a failed record.
    const uint32_t past[] = {9};
    EXPECT_EQ(zel_extract(a, at("lib").c_str(), past, 1, 0, 1, nullptr, nullptr, &failed, &error), ZEL_E_ARGUMENT);
    writeFileBytes(at("file"), bytesOf("x"));
    // A regular file stands where the parent folder would have to be, so the folder cannot be made
    // and the whole call fails before any record is extracted.
    EXPECT_EQ(zel_extract(a, at("file/sub").c_str(), nullptr, 0, 0, 1, nullptr, nullptr, &failed, &error), ZEL_E_OPEN);
    EXPECT_EQ(std::string(error.message), at("file/sub") + ": cannot create the folder: Not a directory");
    zel_close(a);
}

// Three functions are covered: the check of a name's bytes, the way from UTF-8 to those bytes and
// the way back. Both conversions refuse a name that would not survive the round trip, unless the
// lossy flag allows it.
TEST_F(LibzelTest, TheNameRuleAndTheConversions) {
    // ZEL_NAME_WINDOWS adds rules to the common ones: "CON.txt" passes without it and fails with
    // it. Names that leave the folder, begin at the root, name a drive, end in a separator or are
    // empty fail either way, and so does the last one, with 17 bytes against a limit of 16.
    struct Check {
        std::string name;
        uint32_t flags;
        int status;
    };
    for (const Check& c : std::vector<Check>{{"a.txt", 0, ZEL_OK},
                                             {"text\\a.txt", ZEL_NAME_WINDOWS, ZEL_OK},
                                             {SJIS_NAME, ZEL_NAME_WINDOWS, ZEL_OK},
                                             {"..\\a", 0, ZEL_E_NAME},
                                             {"\\a", 0, ZEL_E_NAME},
                                             {"a/", 0, ZEL_E_NAME},
                                             {"c:a", 0, ZEL_E_NAME},
                                             {"CON.txt", 0, ZEL_OK},
                                             {"CON.txt", ZEL_NAME_WINDOWS, ZEL_E_NAME},
                                             {"a.", ZEL_NAME_WINDOWS, ZEL_E_NAME},
                                             {"", 0, ZEL_E_NAME},
                                             {"0123456789abcdefg", 0, ZEL_E_NAME}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zel_check_name(reinterpret_cast<const uint8_t*>(c.name.data()), c.name.size(), c.flags, &error), c.status);
    }
    struct FromText {
        std::string text;
        std::string bytes;  // empty: refused
    };
    // In "./a//b" the dot and the empty part drop out and the slash becomes a backslash, which
    // gives "a\b". The literal with the yen sign is split before its "b" because C++ would
    // otherwise read that letter as one more hex digit of the escape.
    for (const FromText& c : std::vector<FromText>{{"表示.txt", SJIS_NAME},
                                                   {"text/a.txt", "text\\a.txt"},
                                                   {"./a//b", "a\\b"},
                                                   {"a\xc2\xa5" "b", ""},      // ¥ would come back as '\'
                                                   {"\xe3\x80\x9c", ""},       // 〜 comes back as ～
                                                   {"0123456789abcdefg", ""},
                                                   {"../a", ""},
                                                   {"\xff", ""}}) {
        SCOPED_TRACE(c.text);
        uint8_t out[ZEL_NAME_SIZE];
        size_t size = 0;
        const int status = zel_name_from_utf8(c.text.c_str(), out, sizeof out, &size, &error);
        if (c.bytes.empty()) {
            EXPECT_EQ(status, ZEL_E_NAME);
        } else {
            ASSERT_EQ(status, ZEL_OK) << error.message;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size), c.bytes);
        }
    }
    // The IBM code of Ⅰ would come back as the NEC one: refused, or lossy.
    const uint8_t ibm[] = {0xFA, 0x4A};
    // The byte 0x81 opens a two-byte character, and here the name ends before the second byte.
    const uint8_t lone[] = {'a', 0x81};
    char text[16];
    size_t size = 0;
    EXPECT_EQ(zel_name_to_utf8(ibm, 2, 0, text, sizeof text, &size, &error), ZEL_E_NAME);
    EXPECT_EQ(std::string(error.message), "the name would not come back as the same bytes");
    EXPECT_EQ(zel_name_to_utf8(lone, 2, 0, text, sizeof text, &size, &error), ZEL_E_NAME);
    // With the lossy flag the broken byte becomes U+FFFD, three bytes in UTF-8, and the "a" before
    // it is kept.
    ASSERT_EQ(zel_name_to_utf8(lone, 2, ZEL_NAME_LOSSY, text, sizeof text, &size, &error), ZEL_OK);
    EXPECT_EQ(std::string(text), "a\xEF\xBF\xBD");
    // The character takes three bytes in UTF-8 and the text needs a terminating zero as well, so a
    // buffer of 3 is one short. The size reported is 3, without the terminator, so a caller must
    // allocate one byte more than it says.
    EXPECT_EQ(zel_name_to_utf8(ibm, 2, ZEL_NAME_LOSSY, text, 3, &size, &error), ZEL_E_BUFFER);
    EXPECT_EQ(size, 3u);
}

}  // namespace
