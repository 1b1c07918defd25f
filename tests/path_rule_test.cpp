#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/entry_names.h"
#include "archive/format.h"
#include "platform/codepage.h"
#include "platform/names.h"
#include "platform/shown_names.h"
#include "tests/support/guard_buffer.h"
#include "unzel/path_split.h"

namespace {

bool noLeadBytes(uint8_t) { return false; }
bool cp932(uint8_t b) { return isCp932LeadByte(b); }

struct SplitCase {
    const char* path;
    LeadBytePredicate lead;
    const char* drive;
    const char* directory;
    const char* baseName;
};

TEST(PathRule, SplitsDriveDirectoryAndBaseName) {
    const SplitCase cases[] = {
        {"C:\\tools\\unzel.exe", cp932, "C:", "\\tools\\", "unzel"},
        {"a.b.zel", cp932, "", "", "a.b"},
        {".zel", cp932, "", "", ""},
        {"x.d\\archive", cp932, "", "x.d\\", "archive"},
        {"dir/sub/file.tar.gz", cp932, "", "dir/sub/", "file.tar"},
        {"mixed\\and/slash", cp932, "", "mixed\\and/", "slash"},
        {"unzel", cp932, "", "", "unzel"},
        {"D:name.zel", cp932, "D:", "", "name"},
        {"", cp932, "", "", ""},
        {"C", cp932, "", "", "C"},
        // 表 is 0x95 0x5C: its trail byte is no separator in code page 932...
        {"\x95\x5c.zel", cp932, "", "", "\x95\x5c"},
        {"dir\\\x83\x5c\x83\x74\x83\x67.zel", cp932, "", "dir\\", "\x83\x5c\x83\x74\x83\x67"},
        // ...but it is one where the code page has no lead bytes.
        {"\x95\x5c.zel", noLeadBytes, "", "\x95\x5c", ""},
        // A dot that is a trail byte cannot happen; a lead byte at the very
        // end stands alone.
        {"name\x95", cp932, "", "", "name\x95"},
    };
    for (const SplitCase& c : cases) {
        PathParts parts;
        splitPath(c.path, &parts, c.lead);
        EXPECT_STREQ(parts.drive, c.drive) << c.path;
        EXPECT_STREQ(parts.directory, c.directory) << c.path;
        EXPECT_STREQ(parts.baseName, c.baseName) << c.path;
        EXPECT_FALSE(parts.directoryWasCut) << c.path;
    }
}

TEST(PathRule, CutsAt255BytesWithoutSplittingACharacter) {
    // 254 single bytes then a double-byte character: the part ends after 254.
    const std::string single(254, 'a');
    const std::string wide = "\x95\x5c";
    PathParts parts;
    splitPath((single + wide + ".zel").c_str(), &parts, cp932);
    EXPECT_EQ(std::string(parts.baseName), single);
    splitPath((single + "b" + wide + ".zel").c_str(), &parts, cp932);
    EXPECT_EQ(std::string(parts.baseName), single + "b");

    const std::string longDir = std::string(300, 'd') + "\\";
    splitPath((longDir + "tool").c_str(), &parts, cp932);
    EXPECT_EQ(std::string(parts.directory), std::string(255, 'd'));
    EXPECT_TRUE(parts.directoryWasCut);
    EXPECT_STREQ(parts.baseName, "tool");

    const std::string fits = std::string(254, 'd') + "\\";
    splitPath((fits + "tool").c_str(), &parts, cp932);
    EXPECT_EQ(std::string(parts.directory), fits);
    EXPECT_FALSE(parts.directoryWasCut);
}

TEST(EntryNames, RefusesNamesThatLeaveTheOutputFolder) {
    const struct {
        const char* name;
        bool refused;
    } cases[] = {
        {"plain.txt", false},  {"sub\\file", false},    {"sub/file", false},
        {"..", true},          {"..\\up", true},        {"../up", true},
        {"a\\..\\..\\b", true}, {"a/..", true},         {"\\root", true},
        {"/root", true},       {"C:x", true},           {"file:stream", true},
        {"...", false},        {"..name", false},       {"name..", false},
        {".", false},          {"\x95\x5c..", false},   {"\x95\\..", false},
        {"x4/", true},         {"x5\\", true},          {"a//b", false},
        {"\x95\x5c", false},   {"sub\\\x95\x5c", false}, {"a\\\x95\x5c\\", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entryNameIsRefused(c.name, cp932, false), c.refused) << c.name;
    // Without lead bytes the 0x5C of 表 separates a ".." component, and ends
    // a name in a separator.
    EXPECT_TRUE(entryNameIsRefused("\x95\x5c..", noLeadBytes, false));
    EXPECT_TRUE(entryNameIsRefused("\x95\x5c", noLeadBytes, false));
}

TEST(EntryNames, ShownNamesEscapeControlBytesAndLoneLeadBytes) {
    const struct {
        std::string name;
        LeadBytePredicate lead;
        std::string shown;
    } cases[] = {
        {"x\n30 x", cp932, "x\\n30 x"},
        {"\x1b[2J\t\r\x7f", cp932, "\\x1b[2J\\t\\r\\x7f"},
        // A lead byte at the end, or before a byte that trails no character
        // (a space, a control byte, 0xFD), cannot join what follows.
        {"x\x81", cp932, "x\\x81"},
        {"ok\x81 ", cp932, "ok\\x81 "},
        {"a\x81\x1b", cp932, "a\\x81\\x1b"},
        {"\x9f\xfd", cp932, "\\x9f\xfd"},
        // Whole characters stay, their trail byte 0x5C or 0x7E too.
        {"\x95\x5c\x83\x5c.txt", cp932, "\x95\x5c\x83\x5c.txt"},
        {"\x81\x40\xfc\xfc\x81\x7e", cp932, "\x81\x40\xfc\xfc\x81\x7e"},
        {"\x81\x81\x81", cp932, "\x81\x81\\x81"},
        // Without lead bytes (UTF-8, say) every such byte is itself.
        {"x\x81", noLeadBytes, "x\x81"},
        {"\xe3\x81\x82", noLeadBytes, "\xe3\x81\x82"},
    };
    for (const auto& c : cases) {
        std::vector<char> out(shownNameSize(c.name.size()));
        showName(c.name.data(), c.name.size(), c.lead, out.data(), out.size());
        EXPECT_EQ(std::string(out.data()), c.shown);
    }
}

// The pieces of a name as showName gives them, each kept whole or left out
// when the text is cut: a character of a lead byte and a trail byte takes
// two bytes, a control byte an escape of two characters ("\n", "\t", "\r")
// or four ("\x1b"), a lone lead byte four, any other byte itself.
std::vector<size_t> shownPieces(const std::string& name, LeadBytePredicate lead) {
    std::vector<size_t> pieces;
    for (size_t i = 0; i < name.size(); ++i) {
        const uint8_t b = uint8_t(name[i]);
        if (lead(b) && i + 1 < name.size() && isCp932TrailByte(uint8_t(name[i + 1]))) {
            pieces.push_back(2);
            ++i;
        } else if (lead(b)) {
            pieces.push_back(4);
        } else if (b >= 0x20 && b != 0x7F) {
            pieces.push_back(1);
        } else {
            pieces.push_back(b == '\n' || b == '\t' || b == '\r' ? 2 : 4);
        }
    }
    return pieces;
}

// Every name length up to beyond a record's field, of bytes that take the
// longest escape, the short one, none, whole characters, lone lead bytes
// and a mix, into every output size up to beyond what shownNameSize asks,
// the buffer's end against a guard page (and for sizes 0 and 1 its start
// too): no byte lands outside, the text is terminated, and it is the full
// text cut after the last whole piece that leaves room for the NUL.
TEST(EntryNames, ShownNamesStayInTheirBufferAndCutAtWholeEscapes) {
    constexpr size_t MOST_LENGTH = NAME_SIZE + 2;
    const size_t mostSize = shownNameSize(MOST_LENGTH) + 1;
    GuardBuffer atEnd = allocGuardBuffer(uint32_t(mostSize), GUARD_AT_END);
    GuardBuffer atStart = allocGuardBuffer(2, GUARD_AT_START);
    ASSERT_NE(atEnd.data, nullptr);
    ASSERT_NE(atStart.data, nullptr);
    const std::string patterns[] = {"\x01", "\x7f", "\n", "a", "\x81", "\x95\x5c", "\x81\x81\x20",
                                    std::string("a\x01\tb\x1f\0\x80\x9f\x7f\xe0", 10)};
    for (const std::string& pattern : patterns) {
        for (size_t length = 0; length <= MOST_LENGTH; ++length) {
            std::string name;
            for (size_t i = 0; i < length; ++i) name += pattern[i % pattern.size()];
            std::vector<char> fullBuffer(shownNameSize(length));
            showName(name.data(), length, cp932, fullBuffer.data(), fullBuffer.size());
            const std::string full(fullBuffer.data());
            const std::vector<size_t> pieces = shownPieces(name, cp932);
            size_t fullLength = 0;
            for (size_t piece : pieces) fullLength += piece;
            ASSERT_EQ(full.size(), fullLength);
            for (size_t size = 0; size <= shownNameSize(length) + 1; ++size) {
                // The whole pieces that fit with the NUL.
                size_t kept = 0;
                for (size_t i = 0; i < pieces.size() && kept + pieces[i] + 1 <= size; ++i)
                    kept += pieces[i];
                std::vector<char*> outs{reinterpret_cast<char*>(atEnd.data + atEnd.size - size)};
                if (size <= atStart.size) outs.push_back(reinterpret_cast<char*>(atStart.data));
                for (char* out : outs) {
                    std::memset(out, '#', size);
                    showName(name.data(), length, cp932, out, size);
                    if (size == 0) continue;
                    const std::string where = "pattern " + std::to_string(uint8_t(pattern[0])) +
                                              " length " + std::to_string(length) + " size " +
                                              std::to_string(size);
                    ASSERT_NE(std::memchr(out, '\0', size), nullptr) << where;
                    EXPECT_EQ(std::string(out), full.substr(0, kept)) << where;
                }
            }
        }
    }
    freeGuardBuffer(atEnd);
    freeGuardBuffer(atStart);
}

// ANSI paths of every length up to beyond the native buffer, into a buffer
// whose end lies against a guard page, and into every smaller size for
// shorter paths: a path that does not fit with its NUL fails and writes
// nothing past the end; one that fits arrives whole, separators turned.
TEST(NativeNames, AnsiPathsFitTheirBufferOrFail) {
    GuardBuffer buffer = allocGuardBuffer(uint32_t(NATIVE_PATH_SIZE), GUARD_AT_END);
    ASSERT_NE(buffer.data, nullptr);
    constexpr size_t SMALL = 40;
    for (size_t length = 0; length <= NATIVE_PATH_SIZE + 1; ++length) {
        std::string path;
        std::string expected;
        for (size_t i = 0; i < length; ++i) {
            path += i % 5 == 4 ? '\\' : char('a' + i % 26);
            expected += i % 5 == 4 ? '/' : char('a' + i % 26);
        }
        std::vector<size_t> sizes{NATIVE_PATH_SIZE};
        if (length <= SMALL + 1)
            for (size_t size = 0; size <= SMALL; ++size) sizes.push_back(size);
        for (size_t size : sizes) {
            char* out = reinterpret_cast<char*>(buffer.data + buffer.size - size);
            const bool fits = length + 1 <= size;
            EXPECT_EQ(ansiToNative(path.c_str(), out, size), fits)
                << "length " << length << " size " << size;
            if (fits) {
                EXPECT_EQ(std::string(out), expected) << "length " << length;
            }
        }
    }
    freeGuardBuffer(buffer);
}

}  // namespace
