/*
 * Builds calls of the zel binary, runs them, and prepares or reads back the files they work on.
 * The fixture's runs go through runZel, which extends zelCall's defaults and hands the call to
 * runProcess. createdArchive builds an archive without running zel, while records and names take
 * theirs from what a run prints.
 */
#include "tests/support/zel_run.h"

#include <unistd.h>

#include <filesystem>

#include "tests/support/scratch.h"

namespace fs = std::filesystem;

ProcessCall zelCall(const std::vector<std::string>& args, const std::string& cwd) {
    ProcessCall call{.program = ZEL_PATH,
                     .argv = {ZEL_PATH},
                     .cwd = cwd,
                     .environment = {"LC_ALL=C.UTF-8"},
                     .timeoutSeconds = 60};
    call.argv.insert(call.argv.end(), args.begin(), args.end());
    return call;
}

ProcessResult runZel(const std::vector<std::string>& args, const std::string& cwd,
                     const std::vector<std::string>& environment, uint64_t fileSizeLimit,
                     uint64_t memoryLimit) {
    ProcessCall call = zelCall(args, cwd);
    // These come after LC_ALL=C.UTF-8, so a caller's own LC_ALL wins, as the later setting does.
    call.environment.insert(call.environment.end(), environment.begin(), environment.end());
    call.fileSizeLimit = fileSizeLimit;
    call.memoryLimit = memoryLimit;
    return runProcess(call);
}

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += a + " ";
    return text;
}

void writeTree(const std::string& root, const std::vector<TreeFile>& files) {
    for (const TreeFile& f : files) {
        const fs::path path = fs::path(root) / f.path;
        // Needed for nested paths: "a/b.txt" has its folder a made before the file is written.
        fs::create_directories(path.parent_path());
        writeFileBytes(path.string(), f.bytes);
    }
}

Bytes createdArchive(const std::vector<TreeFile>& files, int level) {
    std::vector<ZelItem> items;
    for (const TreeFile& f : files) {
        // An empty stream marks a file to be stored: level 0 or an empty file never reaches zlib.
        const Bytes stream = level == 0 || f.bytes.empty() ? Bytes{} : zlibCompress(f.bytes, level, 10, 0);
        // The prefix counts towards the size, and a tie is stored: for a file of 100 bytes, a
        // 63-byte stream makes 99 and is used, while a 64-byte one makes 100 and is not.
        if (!stream.empty() && PREFIX_SIZE + stream.size() < f.bytes.size()) {
            items.push_back(ZelItem{entryName(f.path), compressedPayload(Bytes(PREFIX_SIZE, 0), stream),
                                    uint32_t(f.bytes.size()), {}, {}});
        } else {
            items.push_back(storedItem(entryName(f.path), f.bytes));
        }
    }
    return buildZel(items);
}

std::vector<TreeFile> readTree(const std::string& root) {
    std::vector<TreeFile> files;
    for (const std::string& relative : filesBelow(root))
        files.push_back({relative, *readFileBytes(root + "/" + relative)});
    return files;
}

std::vector<std::string> recordBytes(const Bytes& archive, const nlohmann::json& list) {
    std::vector<std::string> all;
    for (const auto& r : list) {
        const uint32_t offset = r["offset"];
        const uint32_t size = r["packedSize"];
        // The payload is cut out of archive by the listing's offset and packed size, so list must
        // describe this same archive.
        all.push_back(r["nameBytes"].get<std::string>() + " " + r["method"].get<std::string>() + " " +
                      std::to_string(r["size"].get<uint64_t>()) + " " +
                      std::string(archive.begin() + offset, archive.begin() + offset + size));
    }
    return all;
}

bool waitForWriting(const std::string& folder, const std::set<std::string>& known, uint64_t bytes) {
    const int64_t deadline = steadyMilliseconds() + 60000;
    while (steadyMilliseconds() < deadline) {
        std::error_code ignored;
        // A folder that cannot be opened gives no entries here, so the next pass tries again.
        for (const auto& e : fs::directory_iterator(folder, ignored))
            if (known.count(e.path().filename().string()) == 0 && e.is_regular_file(ignored) &&
                e.file_size(ignored) >= bytes)
                return true;
        usleep(1000);
    }
    return false;
}

void ZelScratchTest::SetUp() { root = makeScratchFolder(); }
void ZelScratchTest::TearDown() { removeTree(root); }

Bytes ZelScratchTest::bytes(const std::string& relative) const {
    // An unreadable file gives the marker's bytes, so a comparison can fail without ending the
    // test.
    return readFileBytes(root + "/" + relative).value_or(bytesOf("<missing>"));
}

std::string ZelScratchTest::text(const std::string& relative) const {
    return fileText(root + "/" + relative);
}

nlohmann::json ZelScratchTest::records(const std::string& archive) {
    const ProcessResult r = zel({"list", "--json", archive});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Only one archive is asked for, so its object is element 0; after a failed run the output is
    // not parsed.
    return r.exitCode == 0 ? nlohmann::json::parse(r.out).at(0)["records"] : nlohmann::json::array();
}

std::vector<std::string> ZelScratchTest::names(const std::string& archive) {
    std::vector<std::string> found;
    for (const auto& record : records(archive)) found.push_back(record["name"]);
    return found;
}
