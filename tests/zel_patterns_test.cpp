// zel's glob patterns: what '*', '?' and sets match, either separator for
// the other, NAMEs that are names as they are, and --exclude's matches at any
// depth and of whole folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/patterns.h"

namespace {

// Each row hands patternMatches one pattern and one text. The pattern has to use up the text to
// its end, so "abc" fails on "abcd" and the empty pattern fails on "a".
TEST(ZelPatternsTest, PatternsMatchWholeTexts) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    // The row with five '*' has no 'b' to find, so a matcher that retried every split of the long
    // run of 'a' would take very long there. A ']' right after '[' or '[!' belongs to the set, and
    // a '-' just before the closing ']' is itself. Ranges go by character: ひ (U+3072) lies between
    // ぁ (U+3041) and ん (U+3093), ア (U+30A2) beyond them.
    const Case cases[] = {
        {"", "", true},
        {"", "a", false},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"abc", "abcd", false},
        {"*", "", true},
        {"*", "a\\b\\c", true},  // '*' runs across separators
        {"*.txt", "a.txt", true},
        {"*.txt", "sub\\a.txt", true},
        {"*.txt", "a.txt.bak", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"?", "", false},
        {"?", "a", true},
        {"?", "表", true},  // one character, three bytes
        {"??", "表", false},
        {"表?ソ", "表\\ソ", true},
        {"sub/a", "sub\\a", true},  // either separator for the other
        {"sub\\a", "sub/a", true},
        {"[abc]x", "bx", true},
        {"[abc]x", "dx", false},
        {"[a-c]", "b", true},
        {"[a-c]", "d", false},
        {"[!a-c]", "d", true},
        {"[^a-c]", "a", false},
        {"[]]", "]", true},
        {"[!]]", "]", false},
        {"[a-]", "-", true},
        {"[表ソ]", "ソ", true},
        {"[ぁ-ん]", "ひ", true},
        {"[ぁ-ん]", "ア", false},
        {"[/]", "\\", true},
        {"a[", "a[", true},  // no ']': the '[' is itself
        {"a[b", "ab", false},
        {"*[0-9].log", "run12.log", true},
        {"*[0-9].log", "run.log", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(patternMatches(c.pattern, c.text), c.matches);
    }
}

TEST(ZelPatternsTest, ANameIsItselfOrAPattern) {
    // Read as a pattern, a[1].txt wants a lone 1 where the brackets stand, so it fits a1.txt but
    // not its own spelling. This row holds only because the name is also compared as it is.
    EXPECT_TRUE(nameMatches("a[1].txt", "a[1].txt"));
    EXPECT_TRUE(nameMatches("a[1].txt", "a1.txt"));
    EXPECT_TRUE(nameMatches("sub/x", "sub\\x"));
    EXPECT_FALSE(nameMatches("a[1].txt", "a2.txt"));
}

TEST(ZelPatternsTest, ExcludesMatchAtAnyDepthAndTakeWholeFolders) {
    struct Case {
        std::vector<std::string> patterns;
        const char* name;
        bool excluded;
    };
    // A match starts and ends at part borders: "tmp" takes src/tmp/a.txt but neither src/tmpfile
    // nor mytmp/a. One matching pattern is enough, and an empty list excludes nothing.
    const Case cases[] = {
        {{}, "a.bak", false},
        {{"*.bak"}, "a.bak", true},
        {{"*.bak"}, "sub/deep/a.bak", true},
        {{"*.bak"}, "a.bak.txt", false},
        {{"tmp"}, "tmp", true},
        {{"tmp"}, "src/tmp", true},
        {{"tmp"}, "src/tmp/a.txt", true},  // below an excluded folder
        {{"tmp"}, "src/tmpfile", false},
        {{"tmp"}, "mytmp/a", false},
        {{"src/tmp"}, "src/tmp/a", true},
        {{"src/tmp"}, "x/src/tmp", true},
        {{"src\\tmp"}, "src/tmp/a", true},
        {{"rc/tmp"}, "src/tmp", false},  // parts start after a separator
        {{"*/a"}, "x/y/a", true},
        {{"a?c"}, "x\\abc", true},  // archive names' separators too
        {{"one", "*.o"}, "b/c.o", true},
        {{"one", "*.o"}, "b/c.c", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(excludedBy(c.patterns, c.name), c.excluded);
    }
}

}  // namespace
