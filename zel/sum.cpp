// zel sum: the SHA-256 of every record's bytes, one line per record in the
// form of sha256sum, so that sha256sum -c run in the folder that extract
// wrote checks the files. The records are decoded on the workers as
// extract decodes them (zel/entry_sums.h) and their lines come in the
// directory's order.
#include <string>
#include <vector>

#include "platform/descriptors.h"
#include "core/archive_file.h"
#include "zel/entry_sums.h"
#include "zel/report.h"
#include "zel/reported.h"
#include "core/workers.h"
#include "zel/commands.h"

namespace {

// sum holds one archive open at a time; its workers read through it.
constexpr DescriptorNeeds SUM_DESCRIPTORS = {.shared = 1, .before = 0, .perJob = 0, .perJobOfMany = 0};

// Why sha256sum could not take the file name in a line, or empty when it
// can. It escapes a backslash, a line feed and a carriage return; any other
// control byte would reach the terminal raw, so such a name gets no line.
std::string unlinableName(const std::string& path) {
    for (const char c : path)
        if ((uint8_t(c) < 0x20 && c != '\n' && c != '\r') || c == 0x7F)
            return "no line: its name holds a control byte that sha256sum has no escape for";
    return {};
}

// The line of GNU sha256sum for a file: "HEX  NAME", or, for a name with a
// backslash, a line feed or a carriage return, the line begins with a
// backslash and those bytes are written "\\", "\n" and "\r", so that no
// name forges a line. A name with '/' separators alone needs no escape.
std::string checkLine(const std::string& hex, const std::string& path) {
    std::string escaped;
    bool escapes = false;
    for (const char c : path) {
        const char* escape = c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nullptr;
        if (escape == nullptr) {
            escaped += c;
            continue;
        }
        escaped += escape;
        escapes = true;
    }
    return (escapes ? "\\" : "") + hex + "  " + escaped;
}

struct SumLines {
    const ZelArchive* archive;
    size_t failed;
};

void tellLine(void* context, uint64_t index, const RecordSum& sum) {
    SumLines* lines = static_cast<SumLines*>(context);
    const std::string name = recordNameBytes(lines->archive->records[index]);
    std::string path;
    std::string reason = sum.report.detail;
    if (sum.report.fault == FAULT_NONE && !slashedNameOf(name, true, &path))
        reason = "no line: the locale's charset cannot express its name, as extract could not write "
                 "it; a UTF-8 locale (LC_ALL, LC_CTYPE or LANG) can";
    if (reason.empty()) reason = unlinableName(path);
    if (reason.empty()) return printLine(checkLine(hexOf(sum.sums.sha256, SHA256_SIZE), path));
    reportProblem(shownName(name), reason);
    ++lines->failed;
}

int sumOne(const std::string& path, uint32_t jobs) {
    if (!oneWorkerFits(SUM_DESCRIPTORS, descriptorRoom(DESCRIPTORS_AT_MOST), path))
        return EXIT_ARCHIVE_OR_USAGE;
    ZelArchive archive{};
    if (!openArchiveOrReport(path, &archive)) return EXIT_ARCHIVE_OR_USAGE;
    SumLines lines{.archive = &archive, .failed = 0};
    const bool summed = sumRecords(archive, jobs, false, tellLine, &lines);
    closeZelArchive(&archive);
    if (!summed) return EXIT_ARCHIVE_OR_USAGE;
    return lines.failed == 0 ? EXIT_ALL_DONE : EXIT_RECORDS_FAILED;
}

}  // namespace

int runSum(const std::vector<std::string>& archives, uint32_t jobs) {
    int worst = EXIT_ALL_DONE;
    for (const std::string& archive : archives) {
        const int code = sumOne(archive, jobs);
        if (code > worst) worst = code;
    }
    return worst;
}
