// Guard-page buffers: VirtualAlloc and VirtualProtect on Windows, mmap and
// mprotect elsewhere. The pages are reserved inaccessible as a whole, and
// only the ones that hold the buffer are then opened.
#include "tests/support/guard_buffer.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

size_t pageSize() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

uint8_t* reservePages(size_t total) {
#ifdef _WIN32
    // VirtualProtect works only on committed pages, so they are committed here while still
    // inaccessible.
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, total, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
#else
    void* pages = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : static_cast<uint8_t*>(pages);
#endif
}

bool openPages(uint8_t* at, size_t length) {
    // A buffer of size 0 has no pages to open and still counts as a success.
    if (length == 0) return true;
#ifdef _WIN32
    DWORD before;
    return VirtualProtect(at, length, PAGE_READWRITE, &before) != 0;
#else
    return mprotect(at, length, PROT_READ | PROT_WRITE) == 0;
#endif
}

void releasePages(uint8_t* pages, size_t total) {
#ifdef _WIN32
    (void)total;
    // MEM_RELEASE demands a size of 0 and the address that VirtualAlloc returned.
    VirtualFree(pages, 0, MEM_RELEASE);
#else
    munmap(pages, total);
#endif
}

}  // namespace

GuardBuffer allocGuardBuffer(uint32_t size, GuardSide side) {
    const size_t page = pageSize();
    // Rounds up to whole pages: with pages of 4,096 bytes, size 5,000 gives a body of 8,192 and a
    // total of 16,384.
    const size_t body = (size_t{size} + page - 1) / page * page;
    const size_t total = body + 2 * page;
    uint8_t* pages = reservePages(total);
    if (pages == nullptr) return GuardBuffer{};
    if (!openPages(pages + page, body)) {
        releasePages(pages, total);
        return GuardBuffer{};
    }
    // With those numbers a buffer guarded at its end starts at offset 7,288 and stops at 12,288,
    // where the last page begins; data is then not aligned to a page.
    uint8_t* data = side == GUARD_AT_END ? pages + page + body - size : pages + page;
    return GuardBuffer{data, size, pages, total};
}

void freeGuardBuffer(GuardBuffer& buffer) {
    if (buffer.mapping != nullptr) releasePages(buffer.mapping, buffer.mappingSize);
    // Emptying the record makes a second call on it do nothing.
    buffer = GuardBuffer{};
}
