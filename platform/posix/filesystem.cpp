#include "platform/filesystem.h"

#include <limits.h>
#include <sys/stat.h>

#include <cstdint>

#include "platform/codepage.h"
#include "platform/posix/path.h"

bool toPosixPath(const char* path, char* out, size_t outSize) {
    size_t i = 0;
    while (path[i] != '\0') {
        if (i + 1 >= outSize) return false;
        const uint8_t b = uint8_t(path[i]);
        if (isAnsiLeadByte(b) && path[i + 1] != '\0') {
            if (i + 2 >= outSize) return false;
            out[i] = path[i];
            out[i + 1] = path[i + 1];
            i += 2;
            continue;
        }
        out[i] = b == '\\' ? '/' : path[i];
        ++i;
    }
    out[i] = '\0';
    return true;
}

namespace {

std::FILE* openConverted(const char* path, const char* mode) {
    char converted[PATH_MAX];
    if (!toPosixPath(path, converted, sizeof converted)) return nullptr;
    return std::fopen(converted, mode);
}

}  // namespace

void makeDirectory(const char* path) {
    char converted[PATH_MAX];
    if (!toPosixPath(path, converted, sizeof converted)) return;
    mkdir(converted, 0777);
}

std::FILE* openFileForReading(const char* path) {
    std::FILE* f = openConverted(path, "rb");
    // A directory opens for reading here, unlike on Windows; it is no file.
    struct stat st;
    if (f != nullptr && (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode))) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

std::FILE* createFileForWriting(const char* path) { return openConverted(path, "wb"); }
