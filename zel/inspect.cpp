// zel list and zel test: what an archive's records say, and whether their
// payloads give their entries' true bytes.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "archive/entry_names.h"
#include "platform/codepage.h"
#include "platform/names.h"
#include "zel/archive_file.h"
#include "zel/payload.h"
#include "zel/progress.h"
#include "zel/report.h"
#include "zel/zel.h"

namespace {

const char* methodOf(const DirectoryRecord& record) {
    return record.unpackedSize == 0 ? "stored" : "deflate";
}

// The size an entry has once extracted.
uint64_t entrySize(const DirectoryRecord& record) {
    return record.unpackedSize == 0 ? record.storedSize : record.unpackedSize;
}

std::string hexOf(const std::string& bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        hex += DIGITS[uint8_t(c) >> 4];
        hex += DIGITS[uint8_t(c) & 15];
    }
    return hex;
}

// One record per line, so that a listing of many records streams out as it
// is made. It is data, not terminal text: nlohmann-json quotes the strings
// and escapes their control characters as JSON does. Names are decoded from
// code page 932 and the path is the system's bytes; what is no UTF-8 shows
// as U+FFFD.
void printJson(const ZelArchive& archive) {
    constexpr auto REPLACE = nlohmann::json::error_handler_t::replace;
    std::printf("{\n  \"archive\": %s,\n  \"records\": [",
                nlohmann::json(archive.path).dump(-1, ' ', false, REPLACE).c_str());
    for (size_t i = 0; i < archive.records.size(); ++i) {
        const DirectoryRecord& r = archive.records[i];
        const std::string name = recordNameBytes(r);
        const std::string text =
            cp932ToUtf8Lossy(reinterpret_cast<const uint8_t*>(name.data()), name.size());
        std::printf("%s\n    {\"index\":%zu,\"name\":%s,\"nameBytes\":\"%s\",\"method\":\"%s\","
                    "\"size\":%llu,\"packedSize\":%u,\"offset\":%u}",
                    i == 0 ? "" : ",", i, nlohmann::json(text).dump(-1, ' ', false, REPLACE).c_str(),
                    hexOf(name).c_str(), methodOf(r), (unsigned long long)entrySize(r),
                    unsigned(r.storedSize), unsigned(r.offset));
    }
    std::printf("\n  ]\n}\n");
}

void printTable(const ZelArchive& archive) {
    std::printf("%7s  %-7s  %10s  %10s  %10s  %s\n", "index", "method", "size", "packed", "offset",
                "name");
    uint64_t size = 0;
    uint64_t packed = 0;
    for (size_t i = 0; i < archive.records.size(); ++i) {
        const DirectoryRecord& r = archive.records[i];
        std::printf("%7zu  %-7s  %10llu  %10u  %10u  %s\n", i, methodOf(r),
                    (unsigned long long)entrySize(r), unsigned(r.storedSize), unsigned(r.offset),
                    shownName(recordNameBytes(r)).c_str());
        size += entrySize(r);
        packed += r.storedSize;
    }
    std::printf("%zu records, %llu bytes, %llu packed\n", archive.records.size(),
                (unsigned long long)size, (unsigned long long)packed);
}

// Why unzel would refuse the name, or empty when it takes it. unzel runs on
// Windows, so its device names count.
std::string nameProblem(const std::string& name) {
    if (name.empty()) return "empty name";
    if (entryNameIsRefused(name.c_str(), isCp932LeadByte, true))
        return "unzel refuses this name (a '..' component, a leading separator, a colon, a "
               "Windows device name, or a trailing dot or space)";
    return {};
}

}  // namespace

int runList(const ListOptions& options) {
    ZelArchive archive{};
    if (!openArchiveOrReport(options.archive, &archive)) return EXIT_ARCHIVE_OR_USAGE;
    if (options.json) printJson(archive);
    else printTable(archive);
    closeZelArchive(&archive);
    return EXIT_ALL_DONE;
}

int runTest(const std::string& path) {
    ZelArchive archive{};
    if (!openArchiveOrReport(path, &archive)) return EXIT_ARCHIVE_OR_USAGE;
    Progress progress = startProgress(archive.records.size());
    EntryBuffers buffers;
    size_t failed = 0;
    for (size_t i = 0; i < archive.records.size(); ++i) {
        const DirectoryRecord& r = archive.records[i];
        const std::string name = recordNameBytes(r);
        std::string reason =
            readEntry(archive, r, &buffers, EntrySink{nullptr, nullptr}, true).detail;
        const std::string refused = nameProblem(name);
        if (!refused.empty()) reason += (reason.empty() ? "" : "; ") + refused;
        clearProgressLine();
        std::printf("%zu %s: %s\n", i, shownName(name).c_str(),
                    reason.empty() ? "OK" : shown(reason).c_str());
        if (!reason.empty()) ++failed;
        showProgress(&progress, i + 1);
    }
    endProgress(&progress);
    closeZelArchive(&archive);
    std::printf("%zu records, %zu OK, %zu failed\n", archive.records.size(),
                archive.records.size() - failed, failed);
    return failed == 0 ? EXIT_ALL_DONE : EXIT_RECORDS_FAILED;
}
