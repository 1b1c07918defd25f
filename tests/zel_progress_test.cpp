// zel's progress line on a terminal: it counts bytes, so that it shows while
// one large entry is read, and every other line that zel prints clears it
// first, so that none runs into it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/decoder_inputs.h"
#include "tests/support/process.h"
#include "tests/support/zel_run.h"
#include "tests/support/zel_writer.h"
#include "zel/progress.h"

namespace {

// The bytes the process has read so far (rchar of /proc/PID/io), or -1.
int64_t bytesReadBy(int32_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// The lines a terminal shows for what was written to it: a carriage return
// goes back to the line's start, and what follows overwrites it.
std::vector<std::string> renderedLines(const std::string& shown) {
    std::vector<std::string> lines(1);
    size_t column = 0;
    for (const char c : shown) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            if (column < line.size()) line[column] = c;
            else line += c;
            ++column;
        }
    }
    if (lines.back().empty()) lines.pop_back();
    // What stands blank at a line's end shows nothing.
    for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

class ZelProgress : public ZelScratchTest {};

TEST_F(ZelProgress, OneLargeEntryShowsProgressAndNoLineRunsIntoIt) {
    // Some 12 MB of payload that take unzel's decoder a while to read.
    writeFileBytes(root + "/big.zel",
                   buildZel({compressedItem("big", textBytes(48u << 20, 5), 1),
                             storedItem("a", bytesOf("1")), storedItem("b", bytesOf("2"))}));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;  // what the terminal shows in the end; -q: nothing,
                                         // no progress line either
    };
    const Case cases[] = {
        {{"test", "-v", "big.zel"},
         {"0 big: OK",
          "zel: warning: unzel cannot extract big: 48.0 MB unpacked and 8.0 MB packed, it holds at "
          "most 93.5 KB of the two together per entry in an archive of 3 records",
          "1 a: OK", "2 b: OK", "3 records, 3 OK, 0 failed"}},
        {{"extract", "-v", "big.zel"}, {"big", "a", "b"}},
        {{"test", "-q", "big.zel"}, {}},
    };
    // A draw of the line: percent, bytes read and their total.
    const std::regex drawn("\r *([0-9]+)% \\([0-9.]+ (bytes|KB|MB) of [0-9.]+ MB\\)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ProcessCall call = zelCall(c.args, root);
        call.terminal = true;
        call.outputOnTerminal = true;
        call.errorsOnTerminal = true;
        ProcessRun run = startProcess(call);
        // Once it reads the large entry, a pause makes the run take longer
        // than the quiet second before progress shows.
        const int64_t until = steadyMilliseconds() + 30000;
        while (bytesReadBy(run.pid) < (1 << 20) && steadyMilliseconds() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(kill(run.pid, SIGSTOP), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        ASSERT_EQ(kill(run.pid, SIGCONT), 0);
        const ProcessResult r = finishProcess(&run);
        EXPECT_EQ(r.exitCode, 0) << r.shown;

        std::smatch match;
        if (c.lines.empty()) {
            EXPECT_EQ(r.shown, "");
            continue;
        }
        ASSERT_TRUE(std::regex_search(r.shown, match, drawn)) << r.shown;
        const int percent = std::stoi(match[1]);
        EXPECT_GT(percent, 0);
        EXPECT_LT(percent, 100);
        EXPECT_LT(size_t(match.position(0)), r.shown.find(c.lines[0])) << "shown while the entry is read";
        EXPECT_EQ(renderedLines(r.shown), c.lines) << r.shown;
    }
}

}  // namespace

namespace {

// A size is rounded to its tenth; a limit ("it holds at most ...") is cut,
// so that it never says more than fits.
TEST(SizeTexts, LimitsAreCutNeverRoundedUp) {
    struct Case {
        uint64_t bytes;
        const char* size;
        const char* limit;
    };
    const Case cases[] = {
        {1023, "1023 bytes", "1023 bytes"},
        {1024, "1.0 KB", "1.0 KB"},
        {95832, "93.6 KB", "93.5 KB"},  // unzel's entry limit beside one record
        {1024 * 1024 - 1, "1024.0 KB", "1023.9 KB"},
        {5u << 20, "5.0 MB", "5.0 MB"},
        {(3ull << 30) - 1, "3.0 GB", "2.9 GB"},
        {UINT64_MAX, "17179869184.0 GB", "17179869183.9 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(sizeText(c.bytes), c.size);
        EXPECT_EQ(limitText(c.bytes), c.limit);
    }
}

}  // namespace
