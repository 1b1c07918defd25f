// Links on POSIX: readlink, one link at a time, each relative target taken
// from the folder of the link that names it.
#include "platform/links.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace {

// As many links as the system itself follows in one path.
constexpr int LINK_HOPS = 40;

}  // namespace

bool linkDestination(const std::string& path, std::string* destination) {
    std::string current = path;
    for (int hop = 0; hop <= LINK_HOPS; ++hop) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *destination = current;
            return true;
        }
        std::string target(size_t(st.st_size) + 1, '\0');
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        // A target that grew since lstat is read again on the next hop.
        if (length <= 0) return false;
        if (size_t(length) == target.size()) continue;
        target.resize(size_t(length));
        current = isAbsolutePath(target.c_str())
                      ? target
                      : current.substr(0, folderPartOf(current.c_str(), current.size())) + target;
    }
    return false;
}
