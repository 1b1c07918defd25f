// zel list and zel test: what an archive's records say, and whether their
// payloads give their entries' true bytes. Test checks records on several
// workers at once and prints their lines in the directory's order.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/entry_names.h"
#include "platform/codepage.h"
#include "platform/descriptors.h"
#include "platform/names.h"
#include "platform/shown_names.h"
#include "platform/text_output.h"
#include "core/archive_file.h"
#include "core/check.h"
#include "zel/entry_sums.h"
#include "core/payload.h"
#include "zel/progress.h"
#include "zel/report.h"
#include "zel/reported.h"
#include "zel/unzel_warnings.h"
#include "core/workers.h"
#include "zel/commands.h"

namespace {

const char* methodOf(const DirectoryRecord& record) {
    return record.unpackedSize == 0 ? "stored" : "deflate";
}

// printf's formatting into a string.
std::string formatted(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    char text[256];
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::string result;
    if (length < 0) return result;
    if (size_t(length) < sizeof text) return std::string(text, size_t(length));
    result.resize(size_t(length) + 1);
    va_start(arguments, format);
    std::vsnprintf(result.data(), result.size(), format, arguments);
    va_end(arguments);
    result.pop_back();
    return result;
}

std::string hexOfText(const std::string& bytes) {
    return hexOf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A compressed record's 36-byte prefix in hex, so that a tool can write
// the record again exactly; empty for a stored record and for a payload too
// short for a prefix or outside the file.
std::string prefixOf(const ZelArchive& archive, const DirectoryRecord& r) {
    std::string prefix(PAYLOAD_PREFIX_SIZE, '\0');
    if (r.unpackedSize == 0 || r.storedSize < PAYLOAD_PREFIX_SIZE || !payloadInsideFile(archive, r) ||
        !readExactly(archive.file, r.offset, reinterpret_cast<uint8_t*>(prefix.data()),
                     PAYLOAD_PREFIX_SIZE))
        return {};
    return hexOfText(prefix);
}

// A listing being printed: with sums, each row waits for its record's
// sums, which the workers make (zel/entry_sums.h), and comes in its turn.
struct Listing {
    const ZelArchive* archive;
    bool json;
    bool prefixes;  // the table's prefix column (-v); JSON always has it
    bool sums;
    size_t unsummed;  // records whose payload gives no true bytes
    uint64_t size;
    uint64_t packed;
};

std::string quotedOrNull(const std::string& text) {
    return text.empty() ? "null" : "\"" + text + "\"";
}

constexpr auto REPLACE = nlohmann::json::error_handler_t::replace;

// Text as a JSON string: a path is the system's bytes, and what is no UTF-8
// shows as U+FFFD.
std::string jsonString(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, REPLACE);
}

// One record per line, so that a listing of many records streams out as it
// is made. It is data, not terminal text: nlohmann-json quotes the strings
// and escapes their control characters as JSON does. Names are decoded from
// code page 932 and the path is the system's bytes; what is no UTF-8 shows
// as U+FFFD.
void printJsonRow(const Listing& listing, size_t i, const RecordSum* sum) {
    const ZelArchive& archive = *listing.archive;
    const DirectoryRecord& r = archive.records[i];
    const std::string name = recordNameBytes(r);
    const std::string text = cp932ToUtf8Lossy(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    // Appended piece by piece: printf's formatting into memory copies its
    // strings a byte at a time.
    std::string row = "    {\"index\":" + std::to_string(i) + ",\"name\":";
    row += nlohmann::json(text).dump(-1, ' ', false, REPLACE);
    row += ",\"nameBytes\":\"" + hexOfText(name) + "\",\"method\":\"" + methodOf(r) +
           "\",\"size\":" + std::to_string(entrySize(r)) +
           ",\"packedSize\":" + std::to_string(r.storedSize) +
           ",\"offset\":" + std::to_string(r.offset) + ",\"prefix\":" + quotedOrNull(prefixOf(archive, r));
    if (sum != nullptr) {
        const bool sound = sum->report.fault == FAULT_NONE;
        row += ",\"sha256\":" + quotedOrNull(sound ? hexOf(sum->sums.sha256, SHA256_SIZE) : "");
        row += ",\"crc32\":" + quotedOrNull(sound ? formatted("%08x", unsigned(sum->sums.crc32)) : "");
    }
    row += i + 1 == archive.records.size() ? "}\n" : "},\n";
    printText(TEXT_OUTPUT, row);
}

// A row's numbers and method take 54 bytes: the index in at least 7, the
// method in 7 ("deflate"), three 32-bit numbers in 10 each, and 2 after
// each. An index passes 7 digits in an archive of 10 million records or
// more (records are counted in 31 bits). A name of 16 bytes takes at most
// 64 once shown (4 per escaped byte, 3 per character in UTF-8), then the
// line end and the NUL.
constexpr size_t ROW_FIELDS_SIZE = 7 + 2 + 7 + 2 + 10 + 2 + 10 + 2 + 10 + 2;
static_assert(ROW_FIELDS_SIZE == 54);
static_assert(decimalDigits(UINT32_MAX) == 10, "the three numbers fill their columns");
constexpr size_t ROW_INDEX_OVER = decimalDigits(INT32_MAX) - 7;
constexpr size_t ROW_SIZE = 160;
static_assert(ROW_FIELDS_SIZE + ROW_INDEX_OVER + shownNameSize(NAME_SIZE) - 1 + 1 + 1 <= ROW_SIZE,
              "the widest row fits with its NUL");
// The columns of -v and --sums, before the name: the prefix in 72 hex
// digits, the CRC-32 in 8 and the SHA-256 in 64, "-" where there is none.
constexpr int PREFIX_COLUMN = 2 * PAYLOAD_PREFIX_SIZE;
constexpr int CRC_COLUMN = 8;
constexpr int SHA_COLUMN = 2 * SHA256_SIZE;

std::string dashIfEmpty(const std::string& text) { return text.empty() ? "-" : text; }

// The columns that -v and --sums add; empty without them.
std::string addedColumns(const Listing& listing, const std::string& prefix, const std::string& crc,
                         const std::string& sha) {
    std::string columns;
    if (listing.prefixes) columns += formatted("%-*s  ", PREFIX_COLUMN, dashIfEmpty(prefix).c_str());
    if (listing.sums)
        columns += formatted("%-*s  %-*s  ", CRC_COLUMN, dashIfEmpty(crc).c_str(), SHA_COLUMN,
                             dashIfEmpty(sha).c_str());
    return columns;
}

void printTableRow(Listing* listing, size_t i, const RecordSum* sum) {
    const ZelArchive& archive = *listing->archive;
    const DirectoryRecord& r = archive.records[i];
    listing->size += entrySize(r);
    listing->packed += r.storedSize;
    if (!listing->prefixes && !listing->sums) {
        // A row is formatted in place: a listing has as many as records.
        char row[ROW_SIZE];
        const int length = std::snprintf(row, sizeof row, "%7zu  %-7s  %10llu  %10u  %10u  %s\n", i,
                                         methodOf(r), (unsigned long long)entrySize(r),
                                         unsigned(r.storedSize), unsigned(r.offset),
                                         shownName(recordNameBytes(r)).c_str());
        printText(TEXT_OUTPUT, row, std::min(size_t(length), sizeof row - 1));
        return;
    }
    const bool sound = sum != nullptr && sum->report.fault == FAULT_NONE;
    printLine(formatted("%7zu  %-7s  %10llu  %10u  %10u  ", i, methodOf(r),
                        (unsigned long long)entrySize(r), unsigned(r.storedSize), unsigned(r.offset)) +
              addedColumns(*listing, listing->prefixes ? prefixOf(archive, r) : "",
                           sound ? formatted("%08x", unsigned(sum->sums.crc32)) : "",
                           sound ? hexOf(sum->sums.sha256, SHA256_SIZE) : "") +
              shownName(recordNameBytes(r)));
}

void printRow(Listing* listing, size_t i, const RecordSum* sum) {
    if (listing->json) printJsonRow(*listing, i, sum);
    else printTableRow(listing, i, sum);
}

// A record's sums in its turn: its row, and what keeps its payload from
// giving true bytes on standard error.
void tellRow(void* context, uint64_t index, const RecordSum& sum) {
    Listing* listing = static_cast<Listing*>(context);
    printRow(listing, size_t(index), &sum);
    // A payload past the archive's end is named after the listing.
    const DirectoryRecord& r = listing->archive->records[index];
    if (sum.report.fault == FAULT_NONE || !payloadInsideFile(*listing->archive, r)) return;
    reportProblem(shownName(recordNameBytes(r)), sum.report.detail);
    ++listing->unsummed;
}

// The listing, with each record's sums when asked for; false when they
// could not be made.
bool printListing(Listing* listing, uint32_t jobs) {
    const ZelArchive& archive = *listing->archive;
    if (listing->json)
        printLine("{\n  \"archive\": " + jsonString(archive.path) + ",\n  \"records\": [");
    else
        printLine(formatted("%7s  %-7s  %10s  %10s  %10s  ", "index", "method", "size", "packed",
                            "offset") +
                  addedColumns(*listing, "prefix", "crc32", "sha256") + "name");
    bool done = true;
    if (listing->sums) done = sumRecords(archive, jobs, true, tellRow, listing);
    else
        for (size_t i = 0; i < archive.records.size(); ++i) printRow(listing, i, nullptr);
    // The archive's object ends at its brace: the caller closes the array.
    if (listing->json) printText(TEXT_OUTPUT, "  ]\n}");
    else
        printLine(formatted("%zu records, %llu bytes, %llu packed", archive.records.size(),
                            (unsigned long long)listing->size, (unsigned long long)listing->packed));
    return done;
}

// Names are written this many bytes at a time.
constexpr size_t NAMES_PIECE_SIZE = 65536;

// --null: each record's name as extract matches NAMEs against it and writes
// it, in the locale's charset with '/' for each of the archive's
// separators, followed by a NUL: data for a shell's completion or xargs -0,
// never escaped. A character that the charset lacks shows as it does in a
// listing.
void printNames(const ZelArchive& archive) {
    std::string out;
    std::string name;
    for (const DirectoryRecord& r : archive.records) {
        slashedNameOf(recordNameBytes(r), false, &name);
        out += name;
        out += '\0';
        if (out.size() >= NAMES_PIECE_SIZE) {
            writeOutputBytes(reinterpret_cast<const uint8_t*>(out.data()), out.size());
            out.clear();
        }
    }
    writeOutputBytes(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    flushOutputBytes();
}

struct TestRun {
    bool verbose;
    size_t failed;
};

// A record's line: every one with -v, else those that fail (as unzip -tq),
// and those under -q too; what keeps unzel from extracting it follows as
// warnings.
void printTestLine(void* context, uint64_t index, const RecordCheck& check) {
    TestRun* run = static_cast<TestRun*>(context);
    const bool failed = check.report.fault != FAULT_NONE;
    // The note of unzel's arena shows the name as the warning does.
    if (check.unshown && (failed || run->verbose || check.arenaNote)) warnOfUnshownNames();
    const std::string line = std::to_string(index) + " " + check.shownName + ": " +
                             (failed ? shown(check.report.detail) : "OK");
    if (failed) printFaultLine(line);
    else if (run->verbose) printLine(line);
    for (const std::string& note : check.notes) reportWarning(note);
    if (failed) ++run->failed;
}

}  // namespace

int runList(const ListOptions& options) {
    ZelArchive archive{};
    std::string error;
    if (!openArchive(options.archive, &archive, &error)) {
        reportProblem(options.archive, error);
        // The array stays one document.
        if (options.json)
            printText(TEXT_OUTPUT, "{\n  \"archive\": " + jsonString(options.archive) +
                                       ",\n  \"error\": " + jsonString(error) + "\n}");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    Listing listing{.archive = &archive,
                    .json = options.json,
                    .prefixes = options.verbose && !options.json,
                    .sums = options.sums || options.verbose,
                    .unsummed = 0,
                    .size = 0,
                    .packed = 0};
    // -q lists nothing: what is wrong alone is said.
    bool listed = true;
    if (!keptQuiet() && options.null) printNames(archive);
    else if (!keptQuiet()) listed = printListing(&listing, options.jobs);
    // The listing is what the directory says; after it, each record whose
    // payload the archive does not hold whole.
    size_t outside = 0;
    for (const DirectoryRecord& r : archive.records) {
        if (payloadInsideFile(archive, r)) continue;
        reportProblem(shownName(recordNameBytes(r)), payloadPastEndReason(archive, r));
        ++outside;
    }
    closeZelArchive(&archive);
    if (!listed) return EXIT_ARCHIVE_OR_USAGE;
    return outside == 0 && listing.unsummed == 0 ? EXIT_ALL_DONE : EXIT_RECORDS_FAILED;
}

int runTest(const std::string& path, uint32_t jobs, bool verbose) {
    if (!oneWorkerFits(TEST_DESCRIPTORS, descriptorRoom(DESCRIPTORS_AT_MOST), path))
        return EXIT_ARCHIVE_OR_USAGE;
    ZelArchive archive{};
    if (!openArchiveOrReport(path, &archive)) return EXIT_ARCHIVE_OR_USAGE;
    const uint64_t count = archive.records.size();
    const std::string countProblem = unzelCountProblem(count);
    if (!countProblem.empty()) reportWarning(countProblem);
    TestRun run{.verbose = verbose, .failed = 0};
    const bool checked =
        checkRecords(archive, jobs, CheckTell{.tell = printTestLine, .context = &run});
    closeZelArchive(&archive);
    if (!checked) {
        reportProblem(path, "no memory for checking its records");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    printLine(formatted("%zu records, %zu OK, %zu failed", size_t(count), size_t(count) - run.failed,
                        run.failed));
    return run.failed == 0 ? EXIT_ALL_DONE : EXIT_RECORDS_FAILED;
}
