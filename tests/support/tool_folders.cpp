/*
 * Builds the scratch root before each test and deletes it after, so text finds files only while
 * the test is running.
 */
#include "tests/support/tool_folders.h"

#include <filesystem>

#include "tests/support/scratch.h"
#include "tests/support/zel_writer.h"

void ToolFolders::SetUp() {
    root = makeScratchFolder();
    for (const char* folder : {"/bin", "/in", "/work"}) std::filesystem::create_directories(root + folder);
}

void ToolFolders::TearDown() { removeTree(root); }

std::string ToolFolders::text(const std::string& relative) const {
    return fileText(root + "/" + relative);
}
