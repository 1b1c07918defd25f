// zel.dll under wine: examples/zel_cat.c, built with mingw against the
// DLL's import library, finds zel.dll beside it and writes an entry of a
// Japanese name as it is (binary mode, its name taken as UTF-8 from the
// wide command line), and says why a record is damaged or missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/decoder_inputs.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_writer.h"
#include "tests/windows/wine_run.h"

namespace fs = std::filesystem;

namespace {

TEST(WineLibraryTest, TheExampleWritesAnEntryThroughZelDll) {
    const std::string root = makeScratchFolder();
    fs::copy_file(ZEL_CAT_WINDOWS_EXE, root + "/zel_cat.exe");
    fs::copy_file(ZEL_WINDOWS_DLL, root + "/zel.dll");
    const Bytes text = bytesOf("line one\nline two\n\x1a\r\n");
    const Bytes big = textBytes(300000, 3);
    ZelItem damaged = compressedItem("damaged", big, 9);
    damaged.payload.back() ^= 1;
    writeFileBytes(root + "/a.zel", buildZel({storedItem("\x95\x5c\x8e\xa6.txt", text),
                                              compressedItem("sub\\big.txt", big, 9), damaged}));
    const auto cat = [&](const std::string& name) {
        return runWine(WineCall{{windowsPath(root + "/zel_cat.exe"), windowsPath(root + "/a.zel"), name}, root});
    };
    ProcessResult r = cat("表示.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, textOf(text));
    r = cat("sub/big.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out == textOf(big));
    r = cat("damaged");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("zel_cat: damaged: Adler-32 trailer"), std::string::npos) << r.err;
    r = cat("missing");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("zel_cat: missing: no such entry in the archive"), std::string::npos) << r.err;
    removeTree(root);
}

}  // namespace
