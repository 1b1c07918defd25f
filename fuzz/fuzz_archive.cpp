// Fuzzes the extraction of a whole archive: the input is written as an
// archive file into a private temporary folder and extracted there as the
// tool would do it, into the folder "out" beside it. After each run the
// temporary folder must hold nothing but the archive and "out" (no entry
// escapes its folder), and the arena must hold nothing but the directory
// (every entry gave its blocks back).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "arena/arena.h"
#include "arena/arena_view.h"
#include "unzel/archive.h"
#include "unzel/driver.h"

namespace {

const char* const ARCHIVE_NAME = "input.zel";
const char* const BASE_NAME = "out";

std::filesystem::path folder;
std::string archiveFile;
std::string toolPath;
std::string startFolder;

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_archive: %s%s\n", what, detail.c_str());
    std::abort();
}

void removeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void writeInput(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(archiveFile.c_str(), "wb");
    if (f == nullptr) fail("cannot write ", archiveFile);
    if (size != 0 && std::fwrite(data, 1, size, f) != size) fail("cannot write ", archiveFile);
    std::fclose(f);
}

// Only the archive and the output folder may be in the temporary folder.
void checkNothingEscaped() {
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = item.path().filename().string();
        if (name != ARCHIVE_NAME && name != BASE_NAME) fail("file written outside the output folder: ", name);
    }
    if (error) fail("cannot list ", folder.string());
}

// Walks the arena's chain: the only block in use may be the directory.
void checkArenaHoldsOnlyDirectory() {
    const uint8_t* at = arenaBase();
    const uint8_t* const end = arenaBase() + ARENA_SIZE;
    while (at + sizeof(BlockHeader) <= end) {
        const BlockHeader h = arenaHeaderAt(uint32_t(at - arenaBase()));
        if (h.sizeUnits == 0) return;
        const uint8_t* payload = at + sizeof(BlockHeader);
        if ((h.flags & 1u) != 0 && payload != reinterpret_cast<const uint8_t*>(directory))
            fail("an arena block is still in use after the extraction", "");
        at = payload + ARENA_UNIT * uint32_t(h.sizeUnits);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    std::string pattern = (error ? std::filesystem::path("/tmp") : base) / "unzel-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) fail("cannot create a folder from ", pattern);
    folder = pattern;
    std::atexit(removeFolder);
    archiveFile = (folder / ARCHIVE_NAME).string();
    toolPath = (folder / "unzel").string();

    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) fail("cannot read the current folder", "");
    startFolder = here;

    // The driver reports every entry on standard output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) fail("cannot silence stdout", "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Loose files are looked up in the current folder, so the run happens in
    // the temporary folder. The fuzzer's own folder is restored afterwards,
    // so that relative corpus paths keep working.
    if (chdir(folder.c_str()) != 0) fail("cannot enter ", folder.string());
    writeInput(data, size);

    // A fresh process: the header is all zero before the first open.
    arenaResetForTest();
    std::memset(&archiveHeader, 0, sizeof archiveHeader);
    directory = nullptr;

    if (openArchive(archiveFile.c_str()) != 0) {
        extractAll(toolPath.c_str(), BASE_NAME);
        checkArenaHoldsOnlyDirectory();
    }
    checkNothingEscaped();

    std::error_code ignored;
    std::filesystem::remove_all(folder / BASE_NAME, ignored);
    if (chdir(startFolder.c_str()) != 0) fail("cannot return to ", startFolder);
    return 0;
}
