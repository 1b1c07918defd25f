#include <gtest/gtest.h>

#include <string>

#include "archive/entry_names.h"
#include "unzel/path_split.h"
#include "platform/codepage.h"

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
    };
    for (const auto& c : cases)
        EXPECT_EQ(entryNameIsRefused(c.name, cp932, false), c.refused) << c.name;
    // Without lead bytes the 0x5C of 表 separates a ".." component.
    EXPECT_TRUE(entryNameIsRefused("\x95\x5c..", noLeadBytes, false));
}

}  // namespace
