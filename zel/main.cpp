// zel's command line: subcommands as in tar and git, GNU-style options (a
// long one for every short one), read by CLI11; the help, and every message
// about a command line that does not do, in zel's own words.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/names.h"
#include "platform/threads.h"
#include "core/archive_file.h"
#include "zel/inputs.h"
#include "zel/progress.h"
#include "zel/report.h"
#include "zel/reported.h"
#include "zel/commands.h"

namespace {

// What the options and arguments of a command fill.
struct Arguments {
    std::vector<std::string> archives;  // list and test
    bool json;
    ExtractOptions extract;
    PackOptions pack;  // create and update
    std::string level;  // --level N: never filled, takeLevelWords reads it first
    std::string jobs;   // -j N
    uint32_t testJobs;
    bool testVerbose;                // test -v
    std::vector<std::string> lists;  // -T: files of PATHs for create and update
    bool null;                       // list --null
    bool sums;                       // list --sums
    bool listVerbose;                // list -v
    DeleteOptions remove;
    RenameOptions rename;
    bool noUnzelWarnings;            // rename --no-unzel-warnings
    DiffOptions diff;
    bool quiet;                      // -q, every command
};

// The group of the options that every command takes.
constexpr char EVERY_COMMAND[] = "Every command";

struct Command {
    const char* name;
    const char* alias;
    const char* usage;    // what follows "zel NAME"
    const char* summary;  // what it does, in a sentence
    const char* details;  // more, for its own help
    const char* needs;    // what a command line without its arguments lacks
    // Adds the command's options and arguments.
    void (*define)(CLI::App* app, Arguments* arguments);
    // Does the command: its exit code.
    int (*run)(Arguments* arguments);
};

// test, extract, create and update: the workers that share the records.
void defineJobs(CLI::App* app, Arguments* a) {
    app->add_option("-j,--jobs", a->jobs, "use N workers at once (default: one per processor)")
        ->type_name("N")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void defineList(CLI::App* app, Arguments* a) {
    app->add_flag("--json", a->json, "print one JSON array with an object per archive");
    app->add_flag("--null", a->null,
                  "print each name unescaped, ending in a NUL byte");
    app->add_flag("--sums", a->sums, "add each record's CRC-32 and SHA-256 (decodes every record)");
    app->add_flag("-v,--verbose", a->listVerbose, "add the prefix and sums columns to the table");
    defineJobs(app, a);
    app->add_option("archives", a->archives);
}

void defineSum(CLI::App* app, Arguments* a) {
    defineJobs(app, a);
    app->add_option("archives", a->archives);
}

void defineTest(CLI::App* app, Arguments* a) {
    defineJobs(app, a);
    app->add_flag("-v,--verbose", a->testVerbose, "print every record's line, OK ones too");
    app->add_option("archives", a->archives);
}

// An option given once per value, as often as wanted: it takes the one word
// after it, never the ARCHIVE or PATHs that follow.
void repeatable(CLI::Option* option, const char* value) {
    option->type_name(value)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void defineExtract(CLI::App* app, Arguments* a) {
    app->add_option("-o,-C,--output-dir", a->extract.outputDir,
                    "extract into DIR (default: a folder named after the archive)")
        ->type_name("DIR")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app->add_flag("-k,--keep", a->extract.keepExisting, "keep files that already exist");
    app->add_flag("-v,--verbose", a->extract.verbose, "print each name");
    app->add_flag("--raw-names", a->extract.rawNames,
                  RAW_NAMES_ARE_BYTES ? "use the names' bytes unchanged, as unzel does"
                                      : "read the names in the ANSI code page, as unzel does");
    defineJobs(app, a);
    app->add_flag("-O,--to-stdout", a->extract.toStdout,
                  "write the entries' bytes to standard output, one after the other");
    app->add_flag("-n,--dry-run", a->extract.dryRun, "print what would be extracted; write nothing");
    repeatable(app->add_option("--exclude", a->extract.excludes,
                               "leave out the records that match PATTERN"),
               "PATTERN");
    app->add_option("archive", a->extract.archive);
    app->add_option("names", a->extract.names);
}

// create and update: -h follows links, as in tar; help is --help alone.
void definePack(CLI::App* app, Arguments* a) {
    app->set_help_flag("--help", "print this help");
    app->add_option("-C,--directory", a->pack.baseDir,
                    "read the PATHs in DIR; entry names are relative to it")
        ->type_name("DIR")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // -0 ... -9 and --level are read before CLI11 sees the words
    // (takeLevelWords); the option is here for the help and the messages.
    app->add_option("--level", a->level, "0 stores every entry, 1 to 9 compress (9 best, the default)")
        ->type_name("N")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app->add_flag("-h,--dereference", a->pack.dereference,
                  "follow symbolic links (they are passed over otherwise)");
    defineJobs(app, a);
    app->add_flag("-v,--verbose", a->pack.verbose, "print each record added or replaced");
    app->add_flag("-n,--dry-run", a->pack.dryRun, "print what would be done; write nothing");
    app->add_flag("--no-unzel-warnings", a->pack.noUnzelWarnings,
                  "no warnings about what unzel could not extract");
    repeatable(app->add_option("--exclude", a->pack.excludes,
                               "leave out the files and folders that match PATTERN"),
               "PATTERN");
    repeatable(app->add_option("-T,--files-from", a->lists,
                               "read more PATHs from FILE, one a line (- for standard input)"),
               "FILE");
    app->add_option("archive", a->pack.archive);
    app->add_option("paths", a->pack.paths);
}

void defineCreate(CLI::App* app, Arguments* a) {
    definePack(app, a);
    app->add_flag("-f,--force", a->pack.force, "replace ARCHIVE even when it is no zel archive");
    app->add_option("--like", a->pack.like,
                    "follow ORIGINAL's order, and keep its payloads where the files are unchanged")
        ->type_name("ORIGINAL")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void defineUpdate(CLI::App* app, Arguments* a) {
    definePack(app, a);
    app->add_flag("-f,--force", a->pack.force,
                  "add a PATH beside the record it names (did you mean -C?) all the same");
}

void defineDelete(CLI::App* app, Arguments* a) {
    app->add_flag("-v,--verbose", a->remove.verbose, "print each record deleted");
    app->add_flag("-n,--dry-run", a->remove.dryRun, "print what would be done; write nothing");
    app->add_option("archive", a->remove.archive);
    app->add_option("names", a->remove.names);
}

void defineRename(CLI::App* app, Arguments* a) {
    app->add_flag("-v,--verbose", a->rename.verbose, "print the record renamed");
    app->add_flag("-n,--dry-run", a->rename.dryRun, "print what would be done; write nothing");
    app->add_flag("--no-unzel-warnings", a->noUnzelWarnings,
                  "say nothing of a new name that unzel refuses on Windows");
    app->add_option("archive", a->rename.archive);
    app->add_option("old", a->rename.oldName);
    app->add_option("new", a->rename.newName);
}

// Runs the command over each archive, with a heading per archive when
// there are several; the worst exit code wins.
int runOverArchives(const Arguments& a, bool headings,
                    int (*runOne)(const std::string& archive, const Arguments& a)) {
    int worst = EXIT_ALL_DONE;
    for (size_t i = 0; i < a.archives.size(); ++i) {
        if (headings && a.archives.size() > 1)
            printLine((i == 0 ? "" : "\n") + shown(a.archives[i]) + ":");
        worst = std::max(worst, runOne(a.archives[i], a));
    }
    return worst;
}

int listOne(const std::string& archive, const Arguments& a) {
    if (a.json && &archive != &a.archives.front()) printText(TEXT_OUTPUT, ",\n");
    return runList(ListOptions{.archive = archive,
                               .json = a.json,
                               .null = a.null,
                               .sums = a.sums,
                               .verbose = a.listVerbose,
                               .jobs = a.testJobs});
}
int testOne(const std::string& archive, const Arguments& a) {
    return runTest(archive, a.testJobs, a.testVerbose);
}

// Names follow each other without headings, for a reader of a stream of
// them; --json gives one document, an array of an object per archive
// whatever their number.
int runLists(Arguments* a) {
    if (a->json && a->null) {
        reportLine("list: --json and --null do not go together (see 'zel help list')");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    if (a->null && (a->sums || a->listVerbose)) {
        reportLine("list: --null gives names alone, without --sums or -v (see 'zel help list')");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    if (a->json) printText(TEXT_OUTPUT, "[\n");
    const int worst = runOverArchives(*a, !a->json && !a->null, listOne);
    if (a->json) printText(TEXT_OUTPUT, "\n]\n");
    return worst;
}
int runTests(Arguments* a) { return runOverArchives(*a, true, testOne); }
int runSums(Arguments* a) { return runSum(a->archives, a->testJobs); }
int runExtracting(Arguments* a) { return runExtract(a->extract); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether an option of the command takes a value: its name without dashes,
// short (one letter) or long.
bool takesValue(const CLI::App& app, const std::string& name, bool shortName) {
    for (const CLI::Option* option : app.get_options()) {
        if (!option->nonpositional() || option->get_items_expected_max() == 0) continue;
        for (const std::string& n : shortName ? option->get_snames() : option->get_lnames())
            if (n == name) return true;
    }
    return false;
}

// The levels of create and update, taken out of the words before CLI11
// reads them, so that the last of -0 ... -9 and --level wins wherever it
// stands (CLI11 would call the flags in the order they were defined) and a
// run of digits is refused rather than read as its digits. Letters grouped
// with a digit (-9v) stay for CLI11; the value of an option that takes one
// is passed over (-C 9, -j9). False after a message.
bool takeLevelWords(const CLI::App& app, const char* command, std::vector<std::string>* words,
                    int32_t* level) {
    const std::string prefix = std::string(command) + ": ";
    const auto levelOf = [&](const std::string& value) {
        if (value.size() == 1 && isDigit(value[0])) {
            *level = value[0] - '0';
            return true;
        }
        reportLine(prefix + "--level takes a number from 0 to 9, not '" + value + "'");
        return false;
    };
    std::vector<std::string> kept;
    for (size_t i = 0; i < words->size(); ++i) {
        const std::string& word = (*words)[i];
        if (word == "--") {
            kept.insert(kept.end(), words->begin() + std::ptrdiff_t(i), words->end());
            break;
        }
        if (word.rfind("--", 0) == 0) {
            const size_t equals = word.find('=');
            const std::string name = word.substr(2, equals == std::string::npos ? equals : equals - 2);
            if (name == "level" && equals != std::string::npos) {
                if (!levelOf(word.substr(equals + 1))) return false;
                continue;
            }
            if (name == "level" && i + 1 < words->size()) {
                if (!levelOf((*words)[++i])) return false;
                continue;
            }
            kept.push_back(word);
            // Its value, in the next word.
            if (equals == std::string::npos && takesValue(app, name, false) && i + 1 < words->size())
                kept.push_back((*words)[++i]);
            continue;
        }
        if (word.size() < 2 || word[0] != '-') {
            kept.push_back(word);
            continue;
        }
        // Short options, one or several in a word.
        std::string letters = "-";
        bool valueFollows = false;
        for (size_t j = 1; j < word.size(); ++j) {
            if (isDigit(word[j])) {
                size_t end = j;
                while (end < word.size() && isDigit(word[end])) ++end;
                if (end - j > 1) {
                    reportLine(prefix + "-" + word.substr(j, end - j) +
                               " is no level; a level is one digit, from -0 (store) to -9 (best)");
                    return false;
                }
                *level = word[j] - '0';
                continue;
            }
            letters += word[j];
            if (takesValue(app, std::string(1, word[j]), true)) {
                // The rest of the word is the value, or else the next word.
                letters += word.substr(j + 1);
                valueFollows = j + 1 == word.size();
                break;
            }
        }
        if (letters.size() > 1) kept.push_back(letters);
        if (valueFollows && i + 1 < words->size()) kept.push_back((*words)[++i]);
    }
    *words = std::move(kept);
    return true;
}

// The workers of -j, when given; false after a message when it is no
// number from 1 on. More than zel runs at once count as many as it runs.
bool takeJobs(Arguments* a, const char* command) {
    if (a->jobs.empty()) return true;
    if (a->jobs.find_first_not_of("0123456789") != std::string::npos ||
        a->jobs.find_first_not_of('0') == std::string::npos) {
        reportLine(std::string(command) + ": --jobs takes a number from 1 on, not '" + a->jobs + "'");
        return false;
    }
    uint64_t jobs = 0;
    for (const char c : a->jobs) jobs = std::min<uint64_t>(jobs * 10 + uint64_t(c - '0'), UINT32_MAX);
    a->testJobs = uint32_t(jobs);
    a->extract.jobs = uint32_t(jobs);
    a->pack.jobs = uint32_t(jobs);
    return true;
}

int runCreating(Arguments* a) {
    if (!archiveToWriteOrReport(a->pack.archive)) return EXIT_ARCHIVE_OR_USAGE;
    if (!takeLists(a->lists, &a->pack.paths)) return EXIT_ARCHIVE_OR_USAGE;
    return runCreate(a->pack);
}

int runUpdating(Arguments* a) {
    if (!takeLists(a->lists, &a->pack.paths)) return EXIT_ARCHIVE_OR_USAGE;
    return runUpdate(a->pack);
}

void defineDiff(CLI::App* app, Arguments* a) {
    app->add_flag("-v,--verbose", a->diff.verbose, "print \"= NAME\" for equal entries too");
    app->add_flag("--json", a->diff.json, "print one JSON document");
    app->add_flag("--payloads", a->diff.payloads,
                  "compare what two archives store: method, sizes, prefix, payload, order");
    repeatable(app->add_option("--exclude", a->diff.excludes,
                               "leave out a folder's files and folders that match PATTERN"),
               "PATTERN");
    repeatable(app->add_option("-T,--files-from", a->lists,
                               "read a folder's PATHs from FILE, in place of . (- for standard input)"),
               "FILE");
    defineJobs(app, a);
    app->add_option("old", a->diff.oldPath);
    app->add_option("new", a->diff.newPath);
}

int runDiffing(Arguments* a) {
    if (!takeLists(a->lists, &a->diff.paths)) return EXIT_ARCHIVE_OR_USAGE;
    a->diff.jobs = a->testJobs;
    return runDiff(a->diff);
}

int runDeleting(Arguments* a) { return runDelete(a->remove); }

int runRenaming(Arguments* a) {
    a->rename.unzelWarnings = !a->noUnzelWarnings;
    return runRename(a->rename);
}

const Command COMMANDS[] = {
    {"list", "l", "[--json | --null] [--sums] [-v] ARCHIVE...",
     "Shows each archive's records: index, method, size, packed, offset, name.",
     "With --json, one JSON array of an object per archive, whatever their number; each\n"
     "record also has nameBytes, the name's bytes in hex. With --null, each record's name\n"
     "as extract writes it (the locale's charset, / between folders), unescaped and\n"
     "followed by a NUL byte, for scripts and shell completions. A record whose payload\n"
     "runs past the archive's end is named on standard error (status 1). --sums decodes\n"
     "every record for its CRC-32 and SHA-256; -v also shows the prefixes. With -q nothing\n"
     "is listed: the status and the errors alone tell whether the archive reads.",
     "an ARCHIVE",
     defineList, runLists},
    {"test", "t", "[OPTIONS] ARCHIVE...", "Checks every record of each archive as unzel and zlib read it.",
     "Prints a line for each record that fails, then a summary: -v prints every record's\n"
     "line, OK ones too, and -q the failing records' lines alone. Exit status 1 when any\n"
     "failed.",
     "an ARCHIVE", defineTest, runTests},
    {"extract", "x", "[OPTIONS] ARCHIVE [NAME...]",
     "Extracts every record, or those that match a NAME, into a folder.",
     "A NAME is exact or has *, ? and [...] patterns; / matches the archive's \\. A NAME\n"
     "that names no record but a folder takes every record below it. Names are code\n"
     "page 932 in the archive and are written in the charset of file names here.\n"
     "With -O the bytes go to standard output, names (-v) and messages to standard error.",
     "an ARCHIVE", defineExtract, runExtracting},
    {"create", "c", "[OPTIONS] ARCHIVE PATH...",
     "Packs files, and folders with every file below them, into a new archive.",
     "Entry names are the PATHs relative to DIR (default: the current folder), with \\ as\n"
     "separator; names are sorted. To rebuild an archive with its own order and its\n"
     "36-byte prefixes, update a copy of it instead.",
     "an ARCHIVE and at least one PATH", defineCreate, runCreating},
    {"update", "u", "[OPTIONS] ARCHIVE PATH...",
     "Replaces the records of the same name, appends new ones, copies the rest.",
     "The PATHs give entry names relative to DIR, as with create: after zel extract\n"
     "game.zel, zel update -C game game.zel FILE puts an edited FILE back. A record\n"
     "whose file holds exactly its bytes is kept as it is, payload and prefix.",
     "an ARCHIVE and at least one PATH", defineUpdate, runUpdating},
    {"delete", "d", "[-v] [-n] ARCHIVE NAME...",
     "Removes the records that the NAMEs select; every other record is copied as it is.",
     "NAMEs select as extract's do: names, patterns (*, ?, [...]) and folders. A NAME that\n"
     "selects no record is an error (status 1), and then nothing is written. The archive\n"
     "is replaced as update replaces it, keeping the other records' order and prefixes.",
     "an ARCHIVE and at least one NAME", defineDelete, runDeleting},
    {"rename", "r", "[-v] [-n] ARCHIVE OLD NEW",
     "Renames the record OLD to NEW; its payload and prefix stay as they are.",
     "OLD is a record's name (or a pattern that names one record). NEW is checked as a new\n"
     "record's name: at most 16 bytes in code page 932, unchanged by it, no other record's.",
     "an ARCHIVE, the OLD name and the NEW one", defineRename, runRenaming},
    {"diff", "f", "[OPTIONS] OLD NEW",
     "Tells which entries differ between two archives, folders, or one of each.",
     "One line per name: M (its bytes differ), D (only in OLD), A (only in NEW), in the\n"
     "order of OLD and then NEW's other names. A folder is read as create -C FOLDER .\n"
     "packs it. Bytes are compared decoded; a record that gives no true bytes differs,\n"
     "and standard error says why. Status 0: equal, 1: different, 2: trouble.",
     "OLD and NEW", defineDiff, runDiffing},
    {"sum", "s", "ARCHIVE...",
     "Prints the SHA-256 of every record's bytes, one line each, as sha256sum does.",
     "Each line is \"SHA256  NAME\" with the name as extract writes it (/ between folders),\n"
     "so that sha256sum -c in the extracted folder checks the files. A record whose\n"
     "payload gives no true bytes is named on standard error instead (status 1).",
     "an ARCHIVE", defineSum, runSums},
};

const Command* findCommand(const std::string& word) {
    for (const Command& c : COMMANDS)
        if (word == c.name || word == c.alias) return &c;
    return nullptr;
}

// Edits (insertions, deletions, substitutions and swaps of neighbours) that
// turn a into b.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The candidate closest to word, when it is close enough to be meant.
std::string closest(const std::string& word, const std::vector<std::string>& candidates) {
    std::string best;
    size_t bestDistance = 3;
    for (const std::string& c : candidates) {
        const size_t distance = editDistance(word, c);
        if (distance < bestDistance && distance < c.size()) {
            best = c;
            bestDistance = distance;
        }
    }
    return best;
}

// The option that an unknown one most likely meant, or empty: for a long
// one (or a long name after one dash, -json) a long option within two
// edits, or else the only one that it begins (--output for --output-dir);
// for a short one the same letter in the other case (-c for -C).
std::string meantOption(const CLI::App& app, const std::string& word) {
    std::vector<std::string> longNames;
    std::vector<std::string> shortNames;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& l : option->get_lnames()) longNames.push_back("--" + l);
        for (const std::string& n : option->get_snames()) shortNames.push_back("-" + n);
    }
    if (word.size() == 2) {
        const char letter = word[1];
        const char other = letter >= 'a' && letter <= 'z'   ? char(letter - 'a' + 'A')
                           : letter >= 'A' && letter <= 'Z' ? char(letter - 'A' + 'a')
                                                            : letter;
        for (const std::string& n : shortNames)
            if (other != letter && n[1] == other) return n;
        return {};
    }
    std::string name = word.substr(0, word.find('='));
    if (name.rfind("--", 0) != 0) name = "-" + name;
    const std::string near = closest(name, longNames);
    if (!near.empty()) return near;
    std::string begun;
    for (const std::string& l : longNames) {
        if (l.rfind(name, 0) != 0) continue;
        if (!begun.empty()) return {};
        begun = l;
    }
    return begun;
}

// The names of an option as help shows them: "-o, --output-dir".
std::string optionNames(const CLI::Option* option) {
    std::string names;
    for (const std::string& s : option->get_snames()) names += (names.empty() ? "-" : ", -") + s;
    // The level's short forms are flags of their own.
    if (!option->get_lnames().empty() && option->get_lnames()[0] == "level") names = "-0 ... -9";
    for (const std::string& l : option->get_lnames()) names += (names.empty() ? "--" : ", --") + l;
    return names;
}

// The help of one option: its names and value, padded, and what it does.
std::string optionLine(const CLI::Option* option) {
    std::string names = optionNames(option);
    if (option->get_snames().empty() && names.rfind("--", 0) == 0) names = "    " + names;
    const std::string value = option->get_type_name();
    if (option->get_items_expected_max() > 0 && !value.empty()) names += " " + value;
    names.resize(std::max<size_t>(names.size() + 2, 26), ' ');
    return "  " + names + option->get_description() + "\n";
}

// The options of a command in the order they were added; with ownHelp
// also those of every command and its help option.
std::string optionLines(const CLI::App& app, bool ownHelp) {
    std::string lines;
    for (const CLI::Option* option : app.get_options())
        if (option->nonpositional() && !option->get_group().empty() && option != app.get_help_ptr() &&
            (ownHelp || option->get_group() != EVERY_COMMAND))
            lines += optionLine(option);
    if (ownHelp) lines += optionLine(app.get_help_ptr());
    return lines;
}

std::string commandHelp(const Command& c, const CLI::App& app) {
    return std::string("Usage: zel ") + c.name + " " + c.usage + "\n       zel " + c.alias + " " +
           c.usage + "\n\n" + c.summary + "\n" + c.details + "\n\nOptions:\n" + optionLines(app, true) +
           "\nSee 'zel help' for the exit status and 'man zel' for more.\n";
}

std::string mainHelp(const std::vector<CLI::App*>& apps) {
    std::string text = "zel " ZEL_PROGRAM_VERSION
                       ": list, test, extract, create, update, compare and edit zel archives (\"KZRA\")\n\n"
                       "Usage: zel COMMAND [OPTIONS] ARGUMENTS...\n"
                       "       zel help [COMMAND]\n"
                       "       zel --help | --version\n\n"
                       "Each command has a one-letter alias (zel x for zel extract), and its own "
                       "help:\nzel help COMMAND, or zel COMMAND --help. Every command also takes "
                       "-q (--quiet):\nit prints nothing but errors, and exits with the same "
                       "status.\n";
    for (size_t i = 0; i < std::size(COMMANDS); ++i) {
        const Command& c = COMMANDS[i];
        text += std::string("\nzel ") + c.name + " " + c.usage + "   (or zel " + c.alias + ")\n  " +
                c.summary + "\n" + optionLines(*apps[i], false);
    }
    text +=
        "\nEnvironment:\n"
        "  LC_ALL, LC_CTYPE, LANG  the locale; on POSIX systems its charset is that of file\n"
        "                          names and of the names zel shows (a UTF-8 one shows all)\n"
        "\nExit status:\n"
        "  0  everything was done\n"
        "  1  some records failed, the others were done (create and update: a symbolic\n"
        "     link was passed over; delete and rename: a NAME selects no record; diff:\n"
        "     the two sides differ)\n"
        "  2  an archive could not be read or written, or the command line is wrong\n"
        "\nExamples:\n"
        "  zel list game.zel                     what the archive holds\n"
        "  zel extract game.zel                  every record into ./game/\n"
        "  zel extract -o out game.zel 'text/*'  the records below text\\ into ./out/\n"
        "  zel extract -O game.zel a.txt | less  an entry's bytes to standard output\n"
        "  cp game.zel new.zel                   repack edited files: update a copy of the\n"
        "  zel update -C game new.zel .          original, which keeps its order and prefixes\n"
        "  zel create -C mod mod.zel .           every file below mod/, names relative to it\n"
        "  zel diff game.zel game                what was edited since zel extract game.zel\n"
        "  zel create --like game.zel -C game new.zel .   rebuild in the original's order\n"
        "  zel delete game.zel 'text/*.bak'      remove records; the others stay as they are\n"
        "  zel sum game.zel > game.sha256        then sha256sum -c in the extracted folder\n"
        "\nSee 'man zel' for more.\n";
    return text;
}

// What to type, for someone who started zel.exe from Explorer: by a double
// click, or by dropping an archive on it.
std::string startHint(const std::string& program, const std::string& dropped) {
    const std::string archive = dropped.empty() ? "game.zel" : dropped;
    const std::string quoted = "\"" + program + "\" ";
    return "zel works in a console window, given a command. Open Command Prompt or PowerShell\n"
           "(type cmd in Explorer's address bar) and type, for example:\n\n  " +
           quoted + "list \"" + archive + "\"\n  " + quoted + "extract \"" + archive + "\"\n  " +
           quoted + "help\n";
}

// Reads the command's options and arguments; its exit code, or -1 when
// the command is to run.
int parseCommand(const Command& c, CLI::App* app, const std::vector<std::string>& words) {
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        app->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        printText(TEXT_OUTPUT, commandHelp(c, *app));
        return EXIT_ALL_DONE;
    } catch (const CLI::ParseError& e) {
        // What is left to CLI11 to refuse: an option without its value (the
        // message starts with the option's name), or a flag given one
        // ("Could not convert: --json = x").
        const std::string what = e.what();
        const size_t convert = what.find("convert: ");
        const std::string name = convert == std::string::npos
                                     ? what.substr(0, what.find(':'))
                                     : what.substr(convert + 9, what.find(" = ") - convert - 9);
        const CLI::Option* option = app->get_option_no_throw(name);
        std::string reason = "its options cannot be read";
        if (option != nullptr && option->get_items_expected_max() == 0)
            reason = optionNames(option) + " takes no value";
        else if (option != nullptr)
            reason = optionNames(option) + " needs a value (" + option->get_type_name() + ")";
        reportLine(std::string(c.name) + ": " + reason + " (see 'zel help " + c.name + "')");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    // Unknown options are left over, and arguments that have no place.
    for (const std::string& word : app->remaining()) {
        // The "--" that ends the options is kept among them.
        if (word == "--") continue;
        const std::string see = " (see 'zel help " + std::string(c.name) + "')";
        if (word.size() < 2 || word[0] != '-') {
            reportLine(std::string(c.name) + ": one argument too many: '" + word + "'" + see);
            return EXIT_ARCHIVE_OR_USAGE;
        }
        // CLI11 takes the flags it knows off the front of a group of short
        // ones: "-kz" leaves "-z", the letter it does not know, but
        // "-verbose" leaves "-erbose", and a long option typed with one
        // dash is named as typed.
        std::string typed = word;
        for (const std::string& w : words)
            if (word.size() > 2 && w.size() > word.size() && w[0] == '-' && w[1] != '-' &&
                w.compare(w.size() - (word.size() - 1), std::string::npos, word, 1) == 0)
                typed = w;
        const std::string meant = meantOption(*app, typed);
        reportLine(std::string(c.name) + ": unknown option '" + typed + "'" +
                   (meant.empty() ? see : "; did you mean '" + meant + "'?"));
        return EXIT_ARCHIVE_OR_USAGE;
    }
    return -1;
}

// Other tools' words for what a command of zel does.
struct Pointer {
    const char* word;
    const char* command;  // "did you mean" it, once zel has it
    const char* advice;   // or else this
};
constexpr char ADD_ADVICE[] =
    "; to add files, use create (a new archive) or update (an archive that exists)";
const Pointer POINTERS[] = {
    {"a", nullptr, ADD_ADVICE},  // 7z
    {"add", nullptr, ADD_ADVICE},
    {"rm", "delete", nullptr},
    {"del", "delete", nullptr},
    {"ls", "list", nullptr},
    // 7z e extracts every file into one folder; x keeps the paths.
    {"e", nullptr, "; zel extract (or x) extracts with the names' folders, as 7z x does"},
};

int reportUnknownCommand(const std::string& word, const std::vector<std::string>& commandNames) {
    std::string advice = " (see 'zel help')";
    std::string meant = closest(word, commandNames);
    for (const Pointer& p : POINTERS) {
        if (word != p.word) continue;
        if (p.advice != nullptr) advice = p.advice;
        meant = p.command != nullptr && findCommand(p.command) != nullptr ? p.command : "";
    }
    if (!meant.empty()) advice = "; did you mean '" + meant + "'?";
    else if (pathKind(word.c_str()) != PATH_MISSING)
        advice = "; did you mean 'zel list " + word + "'?";
    reportLine("'" + word + "' is not a zel command" + advice);
    return EXIT_ARCHIVE_OR_USAGE;
}

bool lacksArguments(const Command& c, const Arguments& a) {
    if (c.run == runLists || c.run == runTests || c.run == runSums) return a.archives.empty();
    if (c.run == runExtracting) return a.extract.archive.empty();
    if (c.run == runDeleting) return a.remove.archive.empty() || a.remove.names.empty();
    if (c.run == runRenaming) return a.rename.newName.empty();
    if (c.run == runDiffing) return a.diff.newPath.empty();
    return a.pack.archive.empty() || (a.pack.paths.empty() && a.lists.empty());
}

int runCommandLine(const std::vector<std::string>& words, bool ownConsole) {
    Arguments arguments{};
    arguments.pack.level = 9;
    std::vector<std::unique_ptr<CLI::App>> owned;
    std::vector<CLI::App*> apps;
    for (const Command& c : COMMANDS) {
        owned.push_back(std::make_unique<CLI::App>(c.summary, std::string("zel ") + c.name));
        CLI::App* app = owned.back().get();
        app->set_help_flag("-h,--help", "print this help");
        app->allow_windows_style_options(false);  // "/dir/a.zel" is a path
        app->allow_extras();
        c.define(app, &arguments);
        // What every command takes (the overview says so once), unless the
        // command gives the names a meaning of its own.
        if (app->get_option_no_throw("-q") == nullptr && app->get_option_no_throw("--quiet") == nullptr)
            app->add_flag("-q,--quiet", arguments.quiet, "print nothing but errors")->group(EVERY_COMMAND);
        apps.push_back(app);
    }
    std::vector<std::string> commandNames;
    for (const Command& c : COMMANDS) commandNames.push_back(c.name);
    commandNames.push_back("help");

    const std::string program = words.empty() ? "zel" : words[0];
    const std::string first = words.size() > 1 ? words[1] : "";
    if (words.size() < 2) {
        if (ownConsole) {
            printText(TEXT_OUTPUT, startHint(program, ""));
            return EXIT_ARCHIVE_OR_USAGE;
        }
        reportLine("no command given; the commands are list, test, extract, create, update, "
                   "delete, rename, diff and sum (see 'zel help')");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    if (first == "--help" || first == "-h" || (first == "help" && words.size() == 2)) {
        printText(TEXT_OUTPUT, mainHelp(apps));
        return EXIT_ALL_DONE;
    }
    if (first == "--version") {
        printLine("zel " ZEL_PROGRAM_VERSION);
        return EXIT_ALL_DONE;
    }
    if (first == "help") {
        const Command* command = findCommand(words[2]);
        if (command == nullptr) return reportUnknownCommand(words[2], commandNames);
        if (words.size() > 3) {
            reportLine("help takes one command (see 'zel help')");
            return EXIT_ARCHIVE_OR_USAGE;
        }
        printText(TEXT_OUTPUT, commandHelp(*command, *apps[size_t(command - COMMANDS)]));
        return EXIT_ALL_DONE;
    }
    const Command* command = findCommand(first);
    if (command == nullptr && ownConsole && pathKind(first.c_str()) != PATH_MISSING) {
        // An archive dropped on zel.exe.
        printText(TEXT_OUTPUT, startHint(program, first));
        return EXIT_ARCHIVE_OR_USAGE;
    }
    if (command == nullptr && first[0] == '-') {
        reportLine("unknown option '" + first + "'; the command comes first (see 'zel help')");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    if (command == nullptr) return reportUnknownCommand(first, commandNames);
    const size_t index = size_t(command - COMMANDS);
    std::vector<std::string> rest(words.begin() + 2, words.end());
    if (apps[index]->get_option_no_throw("--level") != nullptr &&
        !takeLevelWords(*apps[index], command->name, &rest, &arguments.pack.level))
        return EXIT_ARCHIVE_OR_USAGE;
    const int parsed = parseCommand(*command, apps[index], rest);
    if (parsed >= 0) return parsed;
    if (!takeJobs(&arguments, command->name)) return EXIT_ARCHIVE_OR_USAGE;
    if (arguments.quiet) keepQuiet();
    if (lacksArguments(*command, arguments)) {
        reportLine(std::string(command->name) + " needs " + command->needs + ": zel " +
                   command->name + " " + command->usage + " (see 'zel help " + command->name + "')");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    return command->run(&arguments);
}

}  // namespace

int main(int argc, char** argv) {
    useSystemLocale();
    keepOneHeap();
    countOnProgressLine();
    // A file being written when an interrupt comes is removed, and a closed
    // pipe on standard output or error is such an interrupt.
    watchInterrupts(CLOSED_PIPE_ENDS);
    // Started from Explorer, zel's console window would close as it ends:
    // it waits for a key first.
    const bool ownConsole = startedInOwnConsole();
    const int code = runCommandLine(programArguments(argc, argv), ownConsole);
    if (ownConsole) {
        printAlways(TEXT_OUTPUT, "\nPress any key to close this window.\n");
        waitForKey();
    }
    return code;
}
