/*
 * Makes, lists and removes temporary folders, and can move the whole process into one.
 * enterScratchDir notes the current directory before changing it, and leaveScratchDir needs that
 * record to go back. identityOf and ageFile read or set the details of a single path without
 * following a link.
 */
#include "tests/support/scratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

std::string makeScratchFolder() {
    // mkdtemp replaces the six X's in place, so the changed pattern is the new folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "unzel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return pattern;
}

std::vector<std::string> filesBelow(const std::string& root) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.push_back(std::filesystem::relative(e.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

void removeTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

ScratchDir enterScratchDir() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) throw std::runtime_error("getcwd");
    ScratchDir dir{makeScratchFolder(), cwd};
    if (chdir(dir.path.c_str()) != 0) throw std::runtime_error("chdir");
    return dir;
}

void leaveScratchDir(const ScratchDir& dir) {
    // Going back comes first: if it throws, the scratch folder is left in place.
    if (chdir(dir.previous.c_str()) != 0) throw std::runtime_error("chdir back");
    removeTree(dir.path);
}

FileIdentity identityOf(const std::string& path) {
    struct stat st {};
    // A path that cannot be looked up gives three zeros instead of an error.
    if (lstat(path.c_str(), &st) != 0) return FileIdentity{0, 0, 0};
    return FileIdentity{uint64_t(st.st_ino), int64_t(st.st_mtim.tv_sec), uint64_t(st.st_nlink)};
}

bool ageFile(const std::string& path) {
    const timespec times[2] = {{OLD_FILE_TIME, 0}, {OLD_FILE_TIME, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}
