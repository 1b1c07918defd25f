// The folders that a test runs a program in as a user would: bin/ for the
// program (argument 0 points there, so its output folder lands there), in/
// for the archive, and work/ as the current directory, where loose files
// are looked up. Each test has a scratch root of its own, removed after it.
#pragma once

#include <gtest/gtest.h>

#include <string>

class ToolFolders : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The text of the file at relative below root.
    std::string text(const std::string& relative) const;

    std::string root;
};
