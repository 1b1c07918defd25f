#include "tests/support/scratch.h"

#include <unistd.h>

#include <climits>
#include <stdexcept>

ScratchDir enterScratchDir() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) throw std::runtime_error("getcwd");
    ScratchDir dir{makeScratchFolder(), cwd};
    if (chdir(dir.path.c_str()) != 0) throw std::runtime_error("chdir");
    return dir;
}

void leaveScratchDir(const ScratchDir& dir) {
    if (chdir(dir.previous.c_str()) != 0) throw std::runtime_error("chdir back");
    removeTree(dir.path);
}
