// A scratch folder that is also the current directory while a test runs.
#pragma once

#include <string>

#include "tests/support/run_tool.h"

struct ScratchDir {
    std::string path;
    std::string previous;
};

ScratchDir enterScratchDir();
void leaveScratchDir(const ScratchDir& dir);
