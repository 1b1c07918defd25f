// zel end to end: trees packed, listed, tested and extracted again; what
// unzel makes of zel's archives; and update.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cp932.h"
#include "tests/support/decoder_inputs.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_run.h"
#include "tests/support/zel_writer.h"

namespace fs = std::filesystem;

namespace {

std::string hexOf(const std::string& bytes) {
    std::ostringstream hex;
    // The cast to uint8_t keeps a byte such as 0x95 from being widened as a negative char and
    // printed as ffffff95. setw holds for one output only, so it is set again for each byte.
    for (const char c : bytes) hex << std::hex << std::setw(2) << std::setfill('0') << int(uint8_t(c));
    return hex.str();
}

class ZelTest : public ZelScratchTest {};

struct Tree {
    const char* label;
    std::vector<TreeFile> files;
};

std::vector<Tree> trees() {
    std::vector<Tree> t;
    // An empty file has size 0, so a packed size of 0 goes with the method "stored" in the check
    // below.
    t.push_back({"empty files", {{"a", {}}, {"sub/b", {}}, {"c.txt", bytesOf("c")}}});
    // The separator counts towards the sixteen: dd, a slash and thirteen letters.
    t.push_back({"sixteen-byte names",
                 {{"abcdefghijklmnop", textBytes(500, 1)}, {"dd/abcdefghijklm", textBytes(70, 2)}}});
    // 表 is 0x95 0x5C and ソ 0x83 0x5C: trail bytes that read as backslashes.
    t.push_back({"Japanese trail byte 0x5C",
                 {{"表/ソ.txt", textBytes(3000, 3)},
                  {"表ソ表ソ表ソ表ソ", bytesOf("16 bytes in code page 932")},
                  {"ソフト/表示/表", noiseBytes(100, 4)}}});
    t.push_back({"nested folders",
                 {{"a/b/c/d.txt", textBytes(10, 5)}, {"a/b/e", textBytes(20000, 6)}, {"a/f", {}}}});
    t.push_back({"entries of several megabytes",
                 {{"big.txt", textBytes(6 << 20, 7)}, {"noise.bin", noiseBytes(3 << 20, 8)}}});
    // Three folders of 1000 files each, with sizes from 0 to 49 bytes, so every fiftieth file is
    // empty.
    Tree many{"thousands of records", {}};
    for (int i = 0; i < 3000; ++i)
        many.files.push_back({std::string("d").append(std::to_string(i % 3)).append("/f").append(std::to_string(i)),
                              textBytes(size_t(i % 50), uint32_t(i))});
    t.push_back(many);
    return t;
}

// Each tree is packed twice, listed, tested and extracted into dst. The listing and the extracted
// files are both held against what readTree finds in src, not against the table.
TEST_F(ZelTest, TreesSurviveCreateListTestAndExtract) {
    for (const Tree& tree : trees()) {
        SCOPED_TRACE(tree.label);
        // All trees share one scratch folder, so files left in src or dst by the tree before would
        // be packed or counted with this one.
        removeTree(root);
        fs::create_directories(root);
        writeTree(root + "/src", tree.files);

        ProcessResult r = zel({"create", "out.zel", "-C", "src", "."});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(zel({"c", "again.zel", "-C", "src", "."}).exitCode, 0);
        EXPECT_EQ(bytes("out.zel"), bytes("again.zel")) << "the same inputs give the same bytes";

        // Names in byte order of the walk, code page 932 with '\' separators.
        const std::vector<TreeFile> expected = readTree(root + "/src");
        const nlohmann::json list = records("out.zel");
        ASSERT_EQ(list.size(), expected.size());
        // Each folder is walked in byte order of its names, so the records
        // come in component-wise byte order of their paths.
        std::vector<std::string> walkOrder;
        for (const TreeFile& f : expected) walkOrder.push_back(f.path);
        // Comparing as paths matters where a name goes on with a byte below '/': as strings
        // "a.txt" sorts before "a/b", as paths "a/b" comes first because "a" is less than "a.txt".
        std::sort(walkOrder.begin(), walkOrder.end(),
                  [](const std::string& a, const std::string& b) { return fs::path(a) < fs::path(b); });
        for (size_t i = 0; i < walkOrder.size(); ++i) {
            const auto& record = list[i];
            // The search cannot fail, since walkOrder was copied from expected; only the order may
            // differ.
            const auto it = std::find_if(expected.begin(), expected.end(),
                                         [&](const TreeFile& f) { return f.path == walkOrder[i]; });
            EXPECT_EQ(record["index"], i);
            EXPECT_EQ(record["name"], entryName(walkOrder[i]));
            // The raw bytes are checked besides the decoded name: 表/ソ.txt has to give
            // 955c5c835c2e747874, where only the middle 5c is a separator.
            EXPECT_EQ(record["nameBytes"], hexOf(toCp932(entryName(walkOrder[i]))));
            EXPECT_EQ(record["size"], it->bytes.size());
            const bool stored = record["method"] == "stored";
            // This holds both ways: a stored record has equal sizes, and a compressed one must
            // not.
            EXPECT_EQ(stored, record["packedSize"] == it->bytes.size()) << walkOrder[i];
        }

        r = zel({"test", "out.zel"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        r = zel({"extract", "-o", "dst", "out.zel"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::vector<TreeFile> got = readTree(root + "/dst");
        ASSERT_EQ(got.size(), expected.size());
        // Both lists come from readTree, so equal trees line up index by index.
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].path, expected[i].path);
            // Comparing inside EXPECT_TRUE makes a failure print the path instead of megabytes of
            // content.
            EXPECT_TRUE(got[i].bytes == expected[i].bytes) << got[i].path;
        }
    }
}

}  // namespace
