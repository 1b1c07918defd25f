#include "tests/support/locales.h"

#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The character map that `locale charmap` reports for name, under the given
// LOCPATH (none when empty).
std::string charmapOf(const std::string& name, const std::string& locpath) {
    std::string command = "LC_ALL=" + name + " ";
    if (!locpath.empty()) command += "LOCPATH='" + locpath + "' ";
    command += "locale charmap 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    char line[128] = {};
    const bool got = fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    std::string text = got ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

std::optional<std::vector<std::string>> localeEnvironment(const std::string& name,
                                                          const std::string& source,
                                                          const std::string& charmap) {
    if (charmapOf(name, "") == charmap) return std::vector<std::string>{};
    const std::string folder = UNZEL_TEST_LOCALE_DIR;
    if (charmapOf(name, folder) != charmap) {
        // Made aside and moved into place, so that test programs running at
        // the same time never see half a locale.
        std::error_code ignored;
        fs::create_directories(folder, ignored);
        const std::string aside = folder + "/making-" + std::to_string(getpid());
        fs::create_directories(aside, ignored);
        // localedef warns that Shift-JIS is not ASCII-compatible and exits
        // with 1 while writing the locale; -c makes it write it anyway.
        const std::string command = "localedef -c -i " + source + " -f " + charmap + " '" + aside +
                                    "/" + name + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == -1) return std::nullopt;
        fs::rename(aside + "/" + name, folder + "/" + name, ignored);
        fs::remove_all(aside, ignored);
        if (charmapOf(name, folder) != charmap) return std::nullopt;
    }
    return std::vector<std::string>{"LOCPATH=" + folder};
}

std::optional<std::vector<std::string>> shiftJisEnvironment() {
    auto settings = localeEnvironment("ja_JP.SJIS", "ja_JP", "SHIFT_JIS");
    if (settings) settings->push_back("LC_ALL=ja_JP.SJIS");
    return settings;
}

bool runningInCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::string(ci) != "false";
}
