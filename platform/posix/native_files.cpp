/*
 * Carries std::string paths to the C-string file services and handles directories through the
 * system calls themselves. Failures come back as false, null or PATH_MISSING, without the reason.
 * nativeMakeDirectory relies on nativePathKind for its answer, so both treat links alike.
 */
#include "platform/native_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>

// POSIX names are bytes already: the shared file services take them as they
// are.

PathKind nativePathKind(const std::string& path) {
    struct stat st;
    // lstat does not follow a link, so even a dangling one is PATH_LINK. Any failure, such as an
    // unsearchable parent folder, counts as missing.
    if (lstat(path.c_str(), &st) != 0) return PATH_MISSING;
    if (S_ISREG(st.st_mode)) return PATH_FILE;
    if (S_ISDIR(st.st_mode)) return PATH_DIRECTORY;
    if (S_ISLNK(st.st_mode)) return PATH_LINK;
    return PATH_OTHER;
}

FileHandle* nativeOpenRegularFile(const std::string& path) { return openRegularFile(path.c_str()); }

FileHandle* nativeCreateTemporaryFile(const std::string& finalPath, std::string* tempPath) {
    char buffer[PATH_MAX];
    if (finalPath.size() >= sizeof buffer) return nullptr;
    FileHandle* file = createTemporaryFile(finalPath.c_str(), buffer, sizeof buffer);
    if (file != nullptr) *tempPath = buffer;
    return file;
}

bool nativeReplaceFile(const std::string& fromPath, const std::string& toPath) {
    return replaceFile(fromPath.c_str(), toPath.c_str());
}

bool nativeRemoveFile(const std::string& path) { return removeFile(path.c_str()); }

bool nativeMakeDirectory(const std::string& path) {
    // The result is ignored because the check below decides: an existing directory succeeds, while
    // a link to one fails.
    mkdir(path.c_str(), 0777);
    return nativePathKind(path) == PATH_DIRECTORY;
}

bool nativeListDirectory(const std::string& path, std::vector<std::string>* names) {
    names->clear();
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // Copied into a string, since the next readdir may overwrite the entry.
        names->push_back(entry->d_name);
    }
    closedir(dir);
    return true;
}
