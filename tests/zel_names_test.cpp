// Names as zel shows them and as it turns them into files: control bytes
// never reach the terminal raw, whichever output shows a name; two records
// that give one file name do not both land in it; and create refuses a file
// name that code page 932 would change.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cp932.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_run.h"
#include "tests/support/zel_writer.h"

namespace fs = std::filesystem;

namespace {

class ZelNamesTest : public ZelScratchTest {};

size_t lineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// True when no control byte but the line ends is in text: 0x00-0x1F, and
// 0x7F unless JSON, which leaves it as it is.
bool onlyLineBreaks(const std::string& text, bool json = false) {
    return std::none_of(text.begin(), text.end(), [json](char c) {
        const auto b = uint8_t(c);
        return (b < 0x20 && b != '\n') || (b == 0x7F && !json);
    });
}

TEST_F(ZelNamesTest, ControlBytesInNamesAreShownEscapedInEveryOutput) {
    // A newline that would forge a line of zel test, an escape sequence, a
    // tab and DEL, and a name that extract refuses.
    writeFileBytes(root + "/c.zel",
                   buildZel({storedItem("ok", bytesOf("1")), storedItem("a\n1 x", bytesOf("2")),
                             storedItem("\x1b[31mred", bytesOf("3")), storedItem("t\tab\x7f", bytesOf("4")),
                             storedItem("..\\\n", bytesOf("5"))}));
    writeTree(root + "/warn", {{"a:\r", bytesOf("w")}});
    writeTree(root + "/long", {{"long\nname-of-17by", bytesOf("l")}});
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        size_t outLines;
        size_t errLines;
        std::vector<std::string> shown;  // in standard output, then standard error
    };
    const Case cases[] = {
        {{"list", "c.zel"}, 0, 7, 0, {"a\\n1 x\n", "\\x1b[31mred\n", "t\\tab\\x7f\n", "..\\\\n\n"}},
        {{"test", "-v", "c.zel"}, 0, 6, 1,
         {"1 a\\n1 x: OK\n", "2 \\x1b[31mred: OK\n", "4 ..\\\\n: OK\n",
          "zel: warning: unzel on Windows refuses the name ..\\\\n\n"}},
        {{"x", "-v", "c.zel"}, 1, 4, 1,
         {"ok\na\\n1 x\n\\x1b[31mred\nt\\tab\\x7f\n", "zel: ..\\\\n: refused"}},
        {{"x", "-k", "-v", "c.zel", "a?1*"}, 0, 1, 0, {"kept a\\n1 x\n"}},
        {{"x", "c.zel", "no\nsuch"}, 1, 0, 1, {"zel: no\\nsuch: no such entry"}},
        {{"list", "gone\n.zel"}, 2, 0, 1, {"zel: gone\\n.zel: no such file"}},
        {{"create", "w.zel", "-C", "warn", "."}, 0, 0, 1, {"refuses the name a:\\r\n"}},
        {{"create", "l.zel", "-C", "long", "."}, 2, 0, 1, {"zel: long\\nname-of-17by: its name takes 17"}},
        {{"list", "c.zel", "extra\x1b"}, 2, 10, 1, {"\nextra\\x1b:\n", "zel: extra\\x1b: no such file"}},
        {{"list", "--bad\x1b", "c.zel"}, 2, 0, 1, {"zel: list: unknown option '--bad\\x1b'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const ProcessResult r = zel(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_TRUE(onlyLineBreaks(r.out)) << r.out;
        EXPECT_TRUE(onlyLineBreaks(r.err)) << r.err;
        EXPECT_EQ(lineCount(r.out), c.outLines) << r.out;
        EXPECT_EQ(lineCount(r.err), c.errLines) << r.err;
        for (const std::string& s : c.shown)
            EXPECT_NE((r.out + r.err).find(s), std::string::npos) << s << " in\n" << r.out << r.err;
    }
    // The files themselves keep their names.
    EXPECT_EQ(filesBelow(root + "/c"),
              (std::vector<std::string>{"\x1b[31mred", "a\n1 x", "ok", "t\tab\x7f"}));
    EXPECT_EQ(text("c/a\n1 x"), "2");

    // JSON is data: the names exactly, control characters escaped as JSON
    // escapes them, one record per line.
    const ProcessResult json = zel({"list", "--json", "c.zel"});
    ASSERT_EQ(json.exitCode, 0);
    EXPECT_TRUE(onlyLineBreaks(json.out, true)) << json.out;
    EXPECT_EQ(lineCount(json.out), 12u) << json.out;
    EXPECT_NE(json.out.find(R"("name":"a\n1 x")"), std::string::npos) << json.out;
    const nlohmann::json list = nlohmann::json::parse(json.out).at(0);
    EXPECT_EQ(list["records"][1]["name"], "a\n1 x");
    EXPECT_EQ(list["records"][2]["name"], "\x1b[31mred");
    EXPECT_EQ(list["records"][3]["nameBytes"], "740961627f");
}

// --null is data for scripts and completions: every record's name once, in
// its order, unescaped in the locale's charset with '/' for each separator,
// each followed by a NUL; each of them given to extract names its record.
TEST_F(ZelNamesTest, ListNullGivesTheNamesAsExtractTakesThem) {
    writeFileBytes(root + "/n.zel",
                   buildZel({storedItem("a\n1 x", bytesOf("1")), storedItem("\x1b[31mred", bytesOf("2")),
                             storedItem(toCp932("sub\\表.txt"), bytesOf("3")),
                             storedItem(toCp932("ソ\\f"), bytesOf("4")), storedItem("a//b", bytesOf("5")),
                             storedItem("x;$(y) 'z'", bytesOf("6")), storedItem("bad\x81", bytesOf("7"))}));
    const ProcessResult r = zel({"list", "--null", "n.zel"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string names[] = {"a\n1 x", "\x1b[31mred", "sub/表.txt", "ソ/f", "a//b", "x;$(y) 'z'",
                                 "bad\xEF\xBF\xBD"};
    std::string expected;
    for (const std::string& name : names) expected += name + '\0';
    EXPECT_EQ(r.out, expected);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const ProcessResult selected = zel({"x", "-n", "n.zel", name});
        EXPECT_EQ(selected.err.find("no such entry"), std::string::npos) << selected.err;
        EXPECT_EQ(lineCount(selected.out + selected.err), 1u) << selected.out << selected.err;
    }
    EXPECT_EQ(zel({"list", "--null", "--json", "n.zel"}).err,
              "zel: list: --json and --null do not go together (see 'zel help list')\n");
}

// On POSIX two code page 932 codes of one character (the NEC and the IBM
// code of Roman numeral one) convert to one file name: the second record
// fails and the first one's bytes stay. An exact duplicate is skipped, and
// --raw-names keeps the codes apart.
TEST_F(ZelNamesTest, RecordsThatGiveOneFileNameDoNotShareIt) {
    writeFileBytes(root + "/n.zel",
                   buildZel({storedItem("\x87\x54", bytesOf("nec")), storedItem("sub\\\xFA\x4A", bytesOf("a")),
                             storedItem("\xFA\x4A", bytesOf("ibm")), storedItem("sub/\x87\x54", bytesOf("b")),
                             storedItem("same", bytesOf("first")), storedItem("same", bytesOf("second"))}));
    ProcessResult r = zel({"x", "n.zel"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(text("n/Ⅰ"), "nec");
    EXPECT_EQ(text("n/sub/Ⅰ"), "a");
    EXPECT_EQ(text("n/same"), "first");
    EXPECT_EQ(lineCount(r.err), 3u) << r.err;
    EXPECT_NE(r.err.find("zel: Ⅰ: it names the file of the earlier record Ⅰ, whose bytes stay"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("zel: sub/Ⅰ: it names the file of the earlier record sub\\Ⅰ"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("same: a later record of this name is skipped"), std::string::npos) << r.err;

    r = zel({"x", "--raw-names", "-o", "raw", "n.zel", "Ⅰ"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(text("raw/\x87\x54"), "nec");
    EXPECT_EQ(text("raw/\xFA\x4A"), "ibm");
}

// In a UTF-8 locale U+00A5 converts to the backslash 0x5C and U+301C to
// U+FF5E's 0x8160; neither comes back as it was, so create names the file
// and writes nothing. A name that comes back unchanged is packed, and a file
// given twice is packed once.
TEST_F(ZelNamesTest, CreateRefusesNamesThatCodePage932Changes) {
    writeTree(root + "/src", {{"a¥b", bytesOf("yen")}, {"a/b", bytesOf("slash")}, {"〜", bytesOf("wave")},
                              {"～", bytesOf("tilde")}, {"x", bytesOf("x")}});
    writeFileBytes(root + "/old.zel", buildZel({storedItem("old", bytesOf("o"))}));
    const Bytes before = readFileBytes(root + "/old.zel").value();
    struct Case {
        std::vector<std::string> paths;
        int exitCode;
        std::string said;
        std::vector<std::string> records;
    };
    const Case cases[] = {
        {{"a/b", "a¥b"}, 2, "zel: a¥b: code page 932 changes this name: it would come back as a\\b\n", {}},
        {{"〜"}, 2, "zel: 〜: code page 932 changes this name: it would come back as ～\n", {}},
        {{"～", "x", "./x", "a/b"}, 0,
         "zel: warning: unzel creates no folders: the entries in a\\ fail unless the folder a exists "
         "in old, the folder that unzel extracts into\n",
         {"～", "x", "a\\b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths[0]);
        std::vector<std::string> args = {"create", "old.zel", "-C", "src"};
        args.insert(args.end(), c.paths.begin(), c.paths.end());
        const ProcessResult r = zel(args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.said);
        if (c.exitCode != 0) {
            EXPECT_EQ(readFileBytes(root + "/old.zel"), before);
            EXPECT_EQ(filesBelow(root).size(), 6u) << "no temporary file stays";
            continue;
        }
        EXPECT_EQ(names("old.zel"), c.records);
    }
}

}  // namespace
