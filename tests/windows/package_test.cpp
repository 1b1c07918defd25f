// The Windows package as a user unpacks it: one top folder with both
// programs, both READMEs, the licence and the notices; READMEs that
// Windows' own editors show (UTF-8 with a byte order mark, CRLF line ends
// only) and that tell of unzel's limits and of a failed entry.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/arena_budget.h"
#include "tests/support/decoder_inputs.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_writer.h"

namespace {

constexpr char FOLDER[] = UNZEL_PACKAGE_FOLDER;

// True when text is UTF-8 throughout, as iconv reads it (no overlong form,
// no surrogate, nothing cut short).
bool isUtf8(const std::string& text) {
    const iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == iconv_t(-1)) return false;
    char* in = const_cast<char*>(text.data());
    size_t left = text.size();
    bool good = true;
    while (left > 0 && good) {
        char buffer[4096];
        char* out = buffer;
        size_t room = sizeof buffer;
        good = iconv(cd, &in, &left, &out, &room) != size_t(-1) || errno == E2BIG;
    }
    iconv_close(cd);
    return good;
}

class WindowsPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeScratchFolder();
        const ProcessResult r = runProcess(
            {.program = CMAKE_COMMAND_PATH, .argv = {"cmake", "-E", "tar", "xf", ZEL_PACKAGE_ZIP}, .cwd = root});
        ASSERT_EQ(r.exitCode, 0) << r.err << " (make windows-package makes " ZEL_PACKAGE_ZIP ")";
    }
    void TearDown() override { removeTree(root); }

    std::string root;
};

TEST_F(WindowsPackageTest, UnpacksIntoOneFolderWithBothProgramsTheLibraryAndTheirTexts) {
    const std::string folder = std::string(FOLDER) + "/";
    EXPECT_EQ(filesBelow(root),
              (std::vector<std::string>{folder + "LICENSE.txt", folder + "README-ja.txt", folder + "README.txt",
                                        folder + "THIRD_PARTY_NOTICES.txt", folder + "include/zel.h",
                                        folder + "lib/libzel.dll.a", folder + "unzel.exe", folder + "zel.dll",
                                        folder + "zel.exe"}));
}

TEST_F(WindowsPackageTest, TheReadmesAreUtf8WithAByteOrderMarkAndCrlfLineEnds) {
    for (const char* name : {"README-ja.txt", "README.txt"}) {
        SCOPED_TRACE(name);
        const std::string text = fileText(root + "/" + FOLDER + "/" + name);
        ASSERT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << "no byte order mark";
        EXPECT_TRUE(isUtf8(text));
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare line feed at byte " << i;
            } else if (text[i] == '\r') {
                ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "a bare CR at byte " << i;
            }
        }
    }
    for (const char* name : {"LICENSE.txt", "THIRD_PARTY_NOTICES.txt"}) {
        const std::string text = fileText(root + "/" + FOLDER + "/" + name);
        EXPECT_EQ(text.find("\r\r"), std::string::npos) << name;
        EXPECT_NE(text.find("\r\n"), std::string::npos) << name;
    }
}

// A count in figures, as the READMEs write it: 95,832.
std::string inFigures(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string figures;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) figures += ',';
        figures += digits[i];
    }
    return figures;
}

// The most bytes of unpacked plus packed size that unzel extracts of a
// compressed entry at an unaligned offset, in an archive of count records.
uint64_t entryLimit(uint64_t count) {
    for (uint64_t total = ARENA_SIZE; total > 0; --total) {
        const uint32_t unpacked = uint32_t(total / 8 * 4);
        if (unzelExtracts(count, unpacked, uint32_t(total - unpacked), 36, 1 << 20)) return total;
    }
    return 0;
}

// Each README says how to drop an archive, where the files go, every limit
// in the figures of unzel's own arena budget, what a failure line means and
// how zel test names the reason, and how to put edited files back.
TEST_F(WindowsPackageTest, TheReadmesTellTheLimitsInUnzelsFiguresAndWhatAFailedEntryMeans) {
    std::vector<std::string> japanese = {
        "ドラッグ＆ドロップ", "unzel.exe と同じフォルダー", "C:\\Tools\\game\\", "28 バイトずつ",
        inFigures(UNZEL_RECORD_LIMIT) + " 個まで", "サブフォルダーは作りません", "現在のフォルダーにあるファイルが優先",
        "NAMEの展開に失敗しました。", "zel test D:\\Downloads\\game.zel", "zel extract game.zel",
        "copy game.zel game-new.zel", "zel update -C game game-new.zel text\\intro.txt", "zel list game-new.zel",
        "zel test game-new.zel"};
    std::vector<std::string> english = {
        "Drag an archive onto", inFigures(UNZEL_RECORD_LIMIT) + " records per archive", "No folders are made",
        "A file in the current folder", "NAMEの展開に失敗しました。", "zel test game.zel",
        "copy game.zel game-new.zel", "README-ja.txt"};
    // The table of limits: its formula, and each count's figure in bytes and
    // in KB cut to one decimal.
    const std::string formula = "100,000 - 28 x records - 4,140";
    english.push_back(formula);
    japanese.push_back("100,000 − 28 × レコード数 − 4,140 バイト");
    for (const uint64_t count : {uint64_t(1), uint64_t(100), uint64_t(1000), uint64_t(UNZEL_RECORD_LIMIT)}) {
        const uint64_t limit = entryLimit(count);
        EXPECT_EQ(limit, ARENA_SIZE - RECORD_SIZE * count - 4140) << count;
        char kb[32];
        std::snprintf(kb, sizeof kb, "%llu.%llu KB", (unsigned long long)(limit / 1024),
                      (unsigned long long)(limit % 1024 * 10 / 1024));
        english.push_back(inFigures(limit) + " bytes (" + kb + ")");
        japanese.push_back(inFigures(limit) + " バイト（" + kb + "）");
    }

    const struct {
        const char* name;
        std::vector<std::string> parts;
    } readmes[] = {{"README-ja.txt", japanese}, {"README.txt", english}};
    for (const auto& readme : readmes) {
        const std::string text = fileText(root + "/" + FOLDER + "/" + readme.name);
        for (const std::string& part : readme.parts)
            EXPECT_NE(text.find(part), std::string::npos) << readme.name << ": " << part;
    }
}

}  // namespace
