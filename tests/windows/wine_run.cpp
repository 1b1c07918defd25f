/*
 * Turns a call into a process description for the wine loader, and cleans up what comes back. The
 * locale is settled first, since the environment is built from it; running then only hands that
 * description to the process runner. The text and path helpers keep no state, while the
 * device-link cleanup changes the prefix on disk that later runs use.
 */
#include "tests/windows/wine_run.h"

#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "tests/support/locales.h"

ProcessCall wineProcess(const WineCall& call) {
    // A locale the system lacks is made for the tests, as ja_JP.UTF-8 often
    // is on a fresh machine: wine takes its ANSI code page from it.
    const size_t dot = call.locale.find('.');
    const std::string charmap = dot == std::string::npos ? "" : call.locale.substr(dot + 1);
    // "ja_JP.UTF-8" splits into "ja_JP" and "UTF-8"; without a dot the whole name is passed with
    // an empty charmap.
    const auto settings = localeEnvironment(call.locale, call.locale.substr(0, dot),
                                            charmap == "SJIS" ? "SHIFT_JIS" : charmap);
    if (!settings) throw std::runtime_error("locale " + call.locale + " cannot be had");
    ProcessCall process{.argv = call.args,
                        .cwd = call.cwd,
                        .environment = *settings,
                        .unset = {"LC_*", "LANG*", "LOCPATH"},
                        .timeoutSeconds = 60,
                        .wineLoader = UNZEL_WINE,
                        .winePrefix = UNZEL_WINE_PREFIX};
    process.environment.push_back("LC_ALL=" + call.locale);
    return process;
}

ProcessResult runWine(const WineCall& call) { return runProcess(wineProcess(call)); }

std::string withoutTerminalControls(const std::string& shown) {
    std::string text;
    for (size_t i = 0; i < shown.size(); ++i) {
        const char c = shown[i];
        if (c == '\x1b' && i + 1 < shown.size() && shown[i + 1] == '[') {
            // A control sequence: parameters, then one final byte.
            i += 2;
            while (i < shown.size() && !(shown[i] >= 0x40 && shown[i] <= 0x7E)) ++i;
            continue;
        }
        if (c == '\x1b' && i + 1 < shown.size() && shown[i + 1] == ']') {
            // An operating-system command, up to BEL or ST.
            i += 2;
            while (i < shown.size() && shown[i] != '\x07' &&
                   !(shown[i] == '\x1b' && i + 1 < shown.size() && shown[i + 1] == '\\'))
                ++i;
            // ST is two bytes: this passes its ESC, the outer ++i its backslash. An unterminated
            // command swallows the rest of the text.
            if (i < shown.size() && shown[i] == '\x1b') ++i;
            continue;
        }
        if (c == '\r') continue;
        text += c;
    }
    return text;
}

std::string windowsPath(const std::string& unixPath) {
    // Expects an absolute path: "/tmp/a" becomes "Z:\tmp\a".
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

void clearPrefixDeviceLinks() {
    std::error_code ignored;
    const std::filesystem::path devices = std::filesystem::path(UNZEL_WINE_PREFIX) / "dosdevices";
    for (const auto& link : std::filesystem::directory_iterator(devices, ignored)) {
        std::string name = link.path().filename().string();
        // The cast keeps bytes above 0x7F from reaching tolower as negative values, which is
        // undefined.
        for (char& c : name) c = char(std::tolower(uint8_t(c)));
        // Matches by prefix, so "com1" goes but a drive link such as "c:" stays; remove deletes
        // the link, not its target.
        if (name.rfind("com", 0) == 0 || name.rfind("lpt", 0) == 0 || name == "aux" || name == "prn")
            std::filesystem::remove(link.path(), ignored);
    }
}
