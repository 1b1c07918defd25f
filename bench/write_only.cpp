// The floor for an extraction: a program that only opens, writes and closes
// the files that an archive holds, three system calls per file, with the
// bytes already in memory. programs_bench runs it beside unzel and unzip.
//
//   write_only MANIFEST BLOB FOLDER
// MANIFEST has one "NAME SIZE" line per file; BLOB holds the files' bytes
// one after the other in that order. FOLDER is made if missing; files in it
// are replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The whole file, or exit 2.
std::string readAll(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        std::perror(path);
        std::exit(2);
    }
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            std::perror(path);
            std::exit(2);
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    return bytes;
}

bool writeAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: write_only MANIFEST BLOB FOLDER\n");
        return 2;
    }
    const std::string manifest = readAll(argv[1]);
    const std::string blob = readAll(argv[2]);
    if (mkdir(argv[3], 0755) != 0 && errno != EEXIST) {
        std::perror(argv[3]);
        return 2;
    }
    const int folder = open(argv[3], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        std::perror(argv[3]);
        return 2;
    }
    size_t line = 0;
    size_t offset = 0;
    int status = 0;
    while (line < manifest.size()) {
        size_t end = manifest.find('\n', line);
        if (end == std::string::npos) end = manifest.size();
        const size_t space = manifest.rfind(' ', end);
        if (space == std::string::npos || space < line) return 2;
        const std::string name = manifest.substr(line, space - line);
        const size_t size = std::strtoull(manifest.c_str() + space + 1, nullptr, 10);
        if (offset + size > blob.size()) return 2;
        const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || !writeAll(fd, blob.data() + offset, size) || close(fd) != 0) {
            std::perror(name.c_str());
            status = 1;
        }
        offset += size;
        line = end + 1;
    }
    return status;
}
