// Descriptors on POSIX: the soft limit of RLIMIT_NOFILE, and the numbers
// below it that no descriptor holds (a new one takes the lowest of them).
#include "platform/descriptors.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>

DescriptorRoom descriptorRoom(uint32_t wanted) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return DescriptorRoom{.limit = 0, .free = wanted};
    const uint64_t numbers = limit.rlim_cur;
    // The open ones lie mostly at the bottom: the count stops once the
    // free ones asked for are found.
    uint32_t free = 0;
    for (uint64_t fd = 0; fd < numbers && free < wanted; ++fd)
        if (fcntl(int(fd), F_GETFD) == -1 && errno == EBADF) ++free;
    return DescriptorRoom{.limit = numbers, .free = free};
}
