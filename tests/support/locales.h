// Locales that the tests run the tools in, made by the tests themselves when
// the system lacks them.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The environment settings that let a child process use locale name (as in
// "ja_JP.SJIS"): none when the system has it; else LOCPATH naming a folder in
// the build tree where localedef made it from source (as in "ja_JP") and
// charmap (as in "SHIFT_JIS"). Empty when it can be had neither way.
std::optional<std::vector<std::string>> localeEnvironment(const std::string& name,
                                                          const std::string& source,
                                                          const std::string& charmap);

// The settings that run a child process in the ja_JP.SJIS locale (LC_ALL
// among them), made when the system lacks it; empty when it can be had
// neither way. A test without it fails in CI and is skipped elsewhere, with
// NO_SHIFT_JIS_LOCALE as the reason.
std::optional<std::vector<std::string>> shiftJisEnvironment();
constexpr char NO_SHIFT_JIS_LOCALE[] = "no ja_JP.SJIS locale, and localedef cannot make one";

// True when the tests run in CI, where a locale that cannot be had is a
// failure instead of a reason to skip.
bool runningInCi();
