// zel's command line as a user meets it: several archives for list and
// test, archives that must be files zel can seek in, usage errors in plain
// words, help that lists each command's options, long options that do what
// the short ones do, names that the locale cannot express, and the shell
// completions.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cp932.h"
#include "tests/support/decoder_inputs.h"
#include "tests/support/locales.h"
#include "tests/support/scratch.h"
#include "tests/support/zel_run.h"
#include "tests/support/zel_writer.h"

namespace fs = std::filesystem;

namespace {

// The tests run the real program in the scratch folder: put writes inputs below root, zel runs
// there so that command lines can use relative names, and the exit code and both streams are
// compared. Refused command lines go through expectRefused as table rows; the other tests compare
// two runs with each other or look for the part of the output that matters.
class ZelCliTest : public ZelScratchTest {
protected:
    // A command line that zel refuses: exit code 2, one line that says why,
    // nothing on standard output.
    struct Refusal {
        // The words after the program name; an empty list is a call of zel with no command at all.
        std::vector<std::string> args;
        // The whole of standard error, with the "zel: " prefix and the final newline: it is
        // compared for equality, so a second message would fail the case too.
        std::string said;
    };
    // Only EXPECT checks are used, so a table goes on after a failed row, and the trace names the
    // command line that failed. What is left on disk is not looked at here; callers check that
    // with filesBelow after their loop.
    void expectRefused(const Refusal& c) {
        SCOPED_TRACE(joined(c.args));
        const ProcessResult r = zel(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, c.said);
        EXPECT_EQ(r.out, "");
    }
};

TEST_F(ZelCliTest, SeveralArchivesEachGetAHeadingAndTheWorstExitCodeWins) {
    put("a.zel", buildZel({storedItem("one", bytesOf("1"))}));
    put("b.zel", buildZel({storedItem("two", bytesOf("2")), storedItem("three", bytesOf("3"))}));
    ZelItem damaged = compressedItem("bad", textBytes(3000, 1), 9);
    // The change comes after compression and flips one bit of the last payload byte, so the
    // payload keeps its length and only its content is wrong.
    damaged.payload.back() ^= 1;
    put("bad.zel", buildZel({damaged}));

    // Each listing as the archive alone gives it, under its name.
    const std::string a = zel({"list", "a.zel"}).out;
    // With a single archive there is no heading, so these two outputs can be put together to form
    // what the joint run must print, with one blank line before the second heading.
    const std::string b = zel({"list", "b.zel"}).out;
    ProcessResult r = zel({"list", "a.zel", "b.zel"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "a.zel:\n" + a + "\nb.zel:\n" + b);

    r = zel({"test", "a.zel", "bad.zel"});
    EXPECT_EQ(r.exitCode, 1);
    // rfind with position 0 can match only at the start, so this means "begins with". The expected
    // text stops after "0 bad: " because the reason that follows is not fixed here.
    EXPECT_EQ(r.out.rfind("a.zel:\n0 one: OK\n1 records, 1 OK, 0 failed\n\nbad.zel:\n0 bad: ", 0), 0u)
        << r.out;
    // The three archives alone would give 1, 2 and 0. The worst stands in the middle, so neither
    // the first nor the last code can pass for the result.
    r = zel({"t", "bad.zel", "missing.zel", "a.zel"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "zel: missing.zel: no such file\n");
    EXPECT_NE(r.out.find("\na.zel:\n0 one: OK\n"), std::string::npos) << "the archives after it are done";

    // JSON: one document per archive, one after the other, no headings.
    r = zel({"list", "--json", "a.zel", "b.zel"});
    EXPECT_EQ(r.exitCode, 0);
    // Inside one JSON document a comma must stand between two objects, so a closing brace, a line
    // feed and an opening brace can meet only where one document ends and the next begins.
    const size_t boundary = r.out.find("}\n{");
    // This must stop the test: npos + 2 wraps round to 1, and the cuts below would then be made at
    // a meaningless place.
    ASSERT_NE(boundary, std::string::npos) << r.out;
    // The + 2 leaves the closing brace and the line feed with the first document, and the second
    // starts at its own opening brace.
    const nlohmann::json first = nlohmann::json::parse(r.out.substr(0, boundary + 2));
    const nlohmann::json second = nlohmann::json::parse(r.out.substr(boundary + 2));
    EXPECT_EQ(first["archive"], "a.zel");
    EXPECT_EQ(second["archive"], "b.zel");
    EXPECT_EQ(second["records"].size(), 2u);
}

TEST_F(ZelCliTest, ArchivesAreFilesThatZelCanSeekIn) {
    put("f.txt", bytesOf("f"));
    fs::create_directory(root + "/folder");
    // Nothing ever opens the other end, so a plain blocking open of the pipe would hang: the
    // refusal has to come without waiting for a partner. If the pipe could not be made, its cases
    // would meet a missing file instead, hence the ASSERT.
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
    const std::string dash = "zel: -: zel reads and writes archives at offsets, never through "
                             "standard input or output (./- names a file called -)\n";
    const std::string pipe = ": not a regular file but a pipe, a device or a socket; zel reads "
                             "and writes archives at offsets\n";
    // The first five rows give "-" to each command that takes an archive, whether it reads or
    // writes it. The pipe is likewise tried for both reading and writing.
    const Refusal cases[] = {
        {{"list", "-"}, dash},
        {{"test", "-"}, dash},
        {{"extract", "-"}, dash},
        {{"create", "-", "f.txt"}, dash},
        {{"update", "-", "f.txt"}, dash},
        {{"list", "missing.zel"}, "zel: missing.zel: no such file\n"},
        {{"extract", "folder"}, "zel: folder: a folder, not an archive\n"},
        {{"test", "fifo"}, "zel: fifo" + pipe},
        {{"create", "fifo", "f.txt"}, "zel: fifo" + pipe},
    };
    for (const Refusal& c : cases) expectRefused(c);
    // The empty folder and the pipe are still there but do not count as files in this list. A
    // create that took "-" for an ordinary name would have added an entry.
    EXPECT_EQ(filesBelow(root), (std::vector<std::string>{"f.txt"})) << "no file named -";
    // A file of that name is named as a path.
    EXPECT_EQ(zel({"create", "./-", "f.txt"}).exitCode, 0);
    EXPECT_NE(zel({"list", "./-"}).out.find("f.txt"), std::string::npos);
}

TEST_F(ZelCliTest, UsageErrorsSayWhatIsWrongInPlainWords) {
    put("a.zel", buildZel({storedItem("one", bytesOf("1"))}));
    const Refusal cases[] = {
        {{}, "zel: no command given; the commands are list, test, extract, create and update (see "
             "'zel help')\n"},
        {{"lsit", "a.zel"}, "zel: 'lsit' is not a zel command; did you mean 'list'?\n"},
        {{"extarct", "a.zel"}, "zel: 'extarct' is not a zel command; did you mean 'extract'?\n"},
        {{"help", "tset"}, "zel: 'tset' is not a zel command; did you mean 'test'?\n"},
        {{"frobnicate"}, "zel: 'frobnicate' is not a zel command (see 'zel help')\n"},
        {{"a.zel"}, "zel: 'a.zel' is not a zel command; did you mean 'zel list a.zel'?\n"},
        {{"-k", "list"}, "zel: unknown option '-k'; the command comes first (see 'zel help')\n"},
        {{"list"}, "zel: list needs an ARCHIVE: zel list [--json | --null] ARCHIVE... (see 'zel help list')\n"},
        {{"x", "-v"}, "zel: extract needs an ARCHIVE: zel extract [OPTIONS] ARCHIVE [NAME...] (see "
                      "'zel help extract')\n"},
        {{"create", "new.zel"}, "zel: create needs an ARCHIVE and at least one PATH: zel create "
                                "[OPTIONS] ARCHIVE PATH... (see 'zel help create')\n"},
        {{"list", "--jsno", "a.zel"}, "zel: list: unknown option '--jsno'; did you mean '--json'?\n"},
        {{"x", "--bogus", "a.zel"}, "zel: extract: unknown option '--bogus' (see 'zel help extract')\n"},
        {{"x", "a.zel", "-o"}, "zel: extract: -o, --output-dir needs a value (DIR) (see 'zel help "
                               "extract')\n"},
        {{"list", "--json=x", "a.zel"}, "zel: list: --json takes no value (see 'zel help list')\n"},
        {{"u", "--level", "12", "a.zel", "f"}, "zel: update: --level takes a number from 0 to 9, not "
                                               "'12'\n"},
        {{"help", "list", "test"}, "zel: help takes one command (see 'zel help')\n"},
    };
    for (const Refusal& c : cases) expectRefused(c);
    EXPECT_EQ(filesBelow(root), (std::vector<std::string>{"a.zel"}));
}

// The part of the overview that one command's heading starts.
std::string sectionOf(const std::string& help, const std::string& command) {
    // The line feed in front ties the match to the start of a line, and the space behind keeps a
    // longer word from matching.
    const size_t start = help.find("\nzel " + command + " ");
    // A section ends at its first blank line. If there is none, end is npos and substr takes the
    // rest of the text. If the heading is missing, start + 1 wraps to 0; the end found then means
    // nothing, and the next line returns an empty string without using it.
    const size_t end = help.find("\n\n", start + 1);
    return start == std::string::npos ? "" : help.substr(start, end - start);
}

TEST_F(ZelCliTest, HelpListsEachCommandWithItsOptions) {
    const ProcessResult overview = zel({"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    EXPECT_EQ(overview.err, "");
    EXPECT_EQ(zel({"help"}).out, overview.out);
    EXPECT_EQ(zel({"-h"}).out, overview.out);
    struct Command {
        const char* name;
        const char* alias;
        std::vector<std::string> options;  // in its section of the overview and in its own help
        // Options that must not stand in this command's section of the overview. They belong to
        // other commands, so a section that ran on into its neighbour would show here.
        std::vector<std::string> absent;
    };
    // Shared by create and update. The create row names the elements one by one because it adds
    // --force, and a braced list cannot take in a whole vector.
    const std::vector<std::string> pack = {"-C, --directory DIR", "-0 ... -9, --level N",
                                           "-h, --dereference", "-j, --jobs N",
                                           "--exclude PATTERN", "-T, --files-from FILE"};
    const Command commands[] = {
        {"list", "l", {"--json"}, {"--output-dir", "--jobs"}},
        {"test", "t", {"-j, --jobs N"}, {"--json"}},
        {"extract", "x", {"-o, --output-dir DIR", "-k, --keep", "-v, --verbose", "--raw-names", "-j, --jobs N",
                          "-O, --to-stdout", "-n, --dry-run", "--exclude PATTERN"},
         {"--level", "--files-from"}},
        {"create", "c", {pack[0], pack[1], pack[2], pack[3], pack[4], pack[5], "-f, --force"}, {"--keep"}},
        {"update", "u", pack, {"--force"}},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        const std::string section = sectionOf(overview.out, c.name);
        // In an empty section every search for an absent option would succeed, so the test stops
        // here.
        ASSERT_FALSE(section.empty()) << overview.out;
        // The reference for the two runs below: "help NAME", "NAME --help" and "ALIAS --help" must
        // print the same text.
        const ProcessResult own = zel({"help", c.name});
        EXPECT_EQ(own.exitCode, 0);
        EXPECT_EQ(zel({c.name, "--help"}).out, own.out);
        EXPECT_EQ(zel({c.alias, "--help"}).out, own.out);
        EXPECT_EQ(own.out.rfind(std::string("Usage: zel ") + c.name + " ", 0), 0u) << own.out;
        for (const std::string& option : c.options) {
            EXPECT_NE(section.find(option), std::string::npos) << option << " in" << section;
            EXPECT_NE(own.out.find(option), std::string::npos) << option << " in\n" << own.out;
        }
        for (const std::string& option : c.absent)
            EXPECT_EQ(section.find(option), std::string::npos) << option << " in" << section;
    }
    // -0 ... -9 take one line; after create and update -h follows links.
    EXPECT_EQ(overview.out.find("\n  -5"), std::string::npos) << overview.out;
    EXPECT_EQ(zel({"x", "-h"}).out, zel({"help", "extract"}).out);
    // Here -h is --dereference, so the command line has no ARCHIVE and no PATH and ends as a usage
    // error.
    EXPECT_EQ(zel({"create", "-h"}).exitCode, 2);
    for (const char* part : {"\nEnvironment:\n", "LC_ALL, LC_CTYPE, LANG", "\nExit status:\n",
                             "\nExamples:\n", "zel update -C game new.zel ."})
        EXPECT_NE(overview.out.find(part), std::string::npos) << part;
}

TEST_F(ZelCliTest, LongOptionsDoWhatTheShortOnesDo) {
    writeTree(root + "/src", {{"a.txt", textBytes(5000, 1)}, {"sub/b.txt", textBytes(300, 2)},
                              {"-dash", bytesOf("d")}});
    // The target is relative to the folder that holds the link, so it leads to src/a.txt wherever
    // the scratch folder is.
    fs::create_symlink("a.txt", root + "/src/link");
    // The same archive, byte for byte, whichever spelling.
    struct Pair {
        std::vector<std::string> shortForm;
        std::vector<std::string> longForm;
    };
    // The rows cover a value as the next word (-C src), joined to the short option (-Csrc) and
    // after an equals sign (--directory=src). The last one also changes the order of the options.
    const Pair pairs[] = {
        {{"-C", "src", "-3"}, {"--directory", "src", "--level", "3"}},
        {{"-Csrc", "-0"}, {"--directory=src", "--level=0"}},
        {{"-C", "src", "-h"}, {"--dereference", "--directory", "src"}},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(joined(p.longForm));
        std::vector<std::string> s = {"create", "s.zel", "."};
        std::vector<std::string> l = {"c", "l.zel", "."};
        // begin() + 1 is the place after the command and before the archive; the first pair
        // becomes "create -C src -3 s.zel .".
        s.insert(s.begin() + 1, p.shortForm.begin(), p.shortForm.end());
        l.insert(l.begin() + 1, p.longForm.begin(), p.longForm.end());
        const ProcessResult rs = zel(s);
        EXPECT_EQ(zel(l).exitCode, rs.exitCode);
        EXPECT_EQ(bytes("s.zel"), bytes("l.zel"));
        // Each archive is updated from the same folder with its own spelling, so two equal
        // archives must still be equal afterwards.
        EXPECT_EQ(zel({"update", "-C", "src", "s.zel", "sub"}).exitCode, 0);
        EXPECT_EQ(zel({"update", "--directory", "src", "l.zel", "sub"}).exitCode, 0);
        EXPECT_EQ(bytes("s.zel"), bytes("l.zel"));
    }
    // extract: the same names printed, the same files kept and written.
    put("o1/a.txt", bytesOf("mine"));
    put("o2/a.txt", bytesOf("mine"));
    // Each output folder already holds an a.txt, which gives -k something to keep. The two runs
    // need separate folders: in a shared one, the second would find every file of the first and
    // keep them all. Equal output also means that the printed names do not contain the output
    // folder.
    const ProcessResult rs = zel({"x", "-o", "o1", "-k", "-v", "s.zel"});
    const ProcessResult rl = zel({"extract", "--output-dir", "o2", "--keep", "--verbose", "l.zel"});
    EXPECT_EQ(rs.exitCode, 0);
    EXPECT_EQ(rl.exitCode, 0);
    EXPECT_EQ(rs.out, rl.out);
    EXPECT_NE(rs.out.find("kept a.txt\n"), std::string::npos) << rs.out;
    EXPECT_EQ(readTree(root + "/o1").size(), 4u);
    // The archive's a.txt is 5000 bytes of other text, so "mine" shows that --keep left the file
    // alone.
    EXPECT_EQ(fileText(root + "/o2/a.txt"), "mine");
    EXPECT_EQ(fileText(root + "/o2/sub/b.txt"), fileText(root + "/src/sub/b.txt"));
    // After -- a name that starts with '-' is a PATH.
    EXPECT_EQ(zel({"create", "-C", "src", "d.zel", "--", "-dash"}).exitCode, 0);
    EXPECT_NE(zel({"list", "d.zel"}).out.find("  -dash\n"), std::string::npos);
}

TEST_F(ZelCliTest, NamesTheLocaleCannotExpressSaySo) {
    const std::vector<std::string> ascii = {"LC_ALL=C"};
    put("src/表示.txt", bytesOf("j"));
    ProcessResult r = zel({"create", "j.zel", "-C", "src", "."}, ascii);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "zel: 表示.txt: this name is no text in ASCII (the C locale); "
                     "a UTF-8 locale (LC_ALL, LC_CTYPE or LANG) reads it\n");

    // A name that is no code page 932 text is another matter.
    put("j.zel", buildZel({storedItem(toCp932("表示.txt"), bytesOf("1")), storedItem(toCp932("ソ"), bytesOf("2")),
                           storedItem("a\x81", bytesOf("3"))}));
    const std::string broken = ": the name is no code page 932 text (--raw-names keeps its bytes)\n";
    r = zel({"x", "-o", "u", "j.zel"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "zel: a\xEF\xBF\xBD" + broken);
    EXPECT_EQ(filesBelow(root + "/u"), (std::vector<std::string>{"ソ", "表示.txt"}));

    // The C locale's charset is called ASCII, whatever glibc names it; any
    // other charset by its own name.
    std::vector<std::string> latin1 = {"LC_ALL=en_US.ISO-8859-1"};
    const auto made = localeEnvironment("en_US.ISO-8859-1", "en_US", "ISO-8859-1");
    if (!made) {
        ASSERT_FALSE(runningInCi()) << "no en_US.ISO-8859-1 locale, and localedef cannot make one";
        latin1.clear();
    } else {
        latin1.insert(latin1.end(), made->begin(), made->end());
    }
    const struct {
        std::vector<std::string> environment;
        std::string charset;
    } locales[] = {{ascii, "ASCII (the C locale)"}, {latin1, "the locale's charset (ISO-8859-1)"}};
    for (const auto& locale : locales) {
        if (locale.environment.empty()) continue;
        SCOPED_TRACE(locale.charset);
        const std::string cannotShow = "zel: warning: " + locale.charset +
                                       " cannot show some names; they show '?' for what it lacks. A "
                                       "UTF-8 locale (LC_ALL, LC_CTYPE or LANG) shows them\n";
        const std::string cannotExpress = ": " + locale.charset +
                                          " cannot express this name; a UTF-8 locale (LC_ALL, LC_CTYPE "
                                          "or LANG) can (--raw-names keeps its bytes)\n";
        r = zel({"list", "j.zel"}, locale.environment);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find("  ??.txt\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, cannotShow) << "once, whatever the number of names";
        fs::remove_all(root + "/c");
        r = zel({"x", "-o", "c", "j.zel"}, locale.environment);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, cannotShow + "zel: ??.txt" + cannotExpress + "zel: ?" + cannotExpress + "zel: a?" + broken);
    }
}

// Runs bash with the completion script loaded, completing the words (the
// last one being completed); what it offers, one per line. HOME is the
// scratch folder cwd, and environment adds more settings.
std::string bashCompletes(const std::string& cwd, const std::vector<std::string>& words,
                          const std::vector<std::string>& environment = {}) {
    ProcessCall call{.program = "/bin/bash",
                     .argv = {"bash", "-c",
                              "source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _zel; "
                              "printf '%s\\n' \"${COMPREPLY[@]}\"",
                              ZEL_COMPLETIONS_DIR "/zel.bash"},
                     .cwd = cwd,
                     .environment = {"LC_ALL=C.UTF-8", "HOME=" + cwd,
                                     "PATH=" + fs::path(ZEL_PATH).parent_path().string() + ":/usr/bin:/bin"}};
    call.environment.insert(call.environment.end(), environment.begin(), environment.end());
    call.argv.insert(call.argv.end(), words.begin(), words.end());
    const ProcessResult r = runProcess(call);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

// Names that would be code in a shell: a command after ';', a command
// substitution, a space, an escape byte, and a backslash between folders.
// Completing each in both shells and running the line runs no code, and
// zel gets the name as it knows it (extract -n says it once, escaped).
const struct HostileName {
    std::string name;    // the record's name
    std::string prefix;  // what is typed before the completion
    std::string bash;    // what the bash completion offers
    std::string shown;   // what zel extract -n then says
} HOSTILE_NAMES[] = {
    {"x;touch PWN", "x", "x\\;touch\\ PWN", "x;touch PWN"},
    {"y$(touch PWN2)", "y", "y\\$\\(touch\\ PWN2\\)", "y$(touch PWN2)"},
    {"a b.txt", "a", "a\\ b.txt", "a b.txt"},
    {"esc\x1bq", "e", "$'esc\\Eq'", "esc\\x1bq"},
    {"d\\e;f", "d", "d/e\\;f", "d\\e;f"},
};

Bytes hostileArchive() {
    std::vector<ZelItem> items;
    for (const HostileName& h : HOSTILE_NAMES) items.push_back(storedItem(h.name, bytesOf(h.prefix)));
    return buildZel(items);
}

TEST_F(ZelCliTest, CompletedNamesNeverRunAsCodeInBash) {
    put("z.zel", hostileArchive());
    for (const HostileName& h : HOSTILE_NAMES) {
        SCOPED_TRACE(h.shown);
        const std::string offered = bashCompletes(root, {"zel", "extract", "-n", "z.zel", h.prefix});
        EXPECT_EQ(offered, h.bash + "\n");
        // The line as it stands once the completion is in, run by bash.
        const ProcessResult r = runProcess(
            {.program = "/bin/bash",
             .argv = {"bash", "-c", "zel extract -n z.zel " + offered.substr(0, offered.size() - 1)},
             .cwd = root,
             .environment = {"LC_ALL=C.UTF-8",
                             "PATH=" + fs::path(ZEL_PATH).parent_path().string() + ":/usr/bin:/bin"}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, h.shown + "\n");
    }
    EXPECT_EQ(filesBelow(root), std::vector<std::string>{"z.zel"}) << "no code ran";
}

// The zsh that the completion tests type in; empty without one.
std::string zshProgram() {
    for (const char* zsh : {"/usr/bin/zsh", "/bin/zsh"})
        if (fs::exists(zsh)) return zsh;
    return "";
}

// Types each line in an interactive zsh with the completion loaded, which
// zsh's zpty module runs in a pseudo-terminal with HOME at the scratch
// folder cwd: TAB completes the line's last word, then `end` follows (Enter
// runs the line; Ctrl-T prints it as "LINE:" and the line, and drops it
// unrun). What the terminal showed.
ProcessResult zshTypes(const std::string& zsh, const std::string& cwd, const std::vector<std::string>& lines,
                       const std::string& end, const std::vector<std::string>& environment = {}) {
    writeFileBytes(cwd + "/drive.zsh", bytesOf(R"zsh(zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PS1='%% '; fpath=($COMPLETIONS \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z "show() { zle -I; print -r -- \"LINE:\$BUFFER\"; BUFFER=; }; zle -N show; bindkey '^T' show"
end=$1
shift
for line in "$@"; do
  zpty -w -n z "$line"$'\t'"$end"
done
zpty -w z "print END\$((6*7))"
shown=
for i in {1..300}; do
  if zpty -r -t z piece; then shown+=$piece; [[ $shown == *END42* ]] && break; else sleep 0.1; fi
done
zpty -d z
print -r -- "$shown"
)zsh"));
    std::vector<std::string> argv = {"zsh", "-f", "drive.zsh", end};
    argv.insert(argv.end(), lines.begin(), lines.end());
    ProcessCall call{.program = zsh,
                     .argv = argv,
                     .cwd = cwd,
                     .environment = {"LC_ALL=C.UTF-8", "HOME=" + cwd, "COMPLETIONS=" ZEL_COMPLETIONS_DIR,
                                     "PATH=" + fs::path(ZEL_PATH).parent_path().string() + ":/usr/bin:/bin"}};
    call.environment.insert(call.environment.end(), environment.begin(), environment.end());
    const ProcessResult r = runProcess(call);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("END42"), std::string::npos) << r.out;
    fs::remove(cwd + "/drive.zsh");
    return r;
}

// The zsh completion, typed in an interactive zsh: each name is typed up to
// its first byte, TAB completes it and Enter runs the line. Without zsh the
// test has nothing to drive; in CI that fails.
TEST_F(ZelCliTest, CompletedNamesNeverRunAsCodeInZsh) {
    const std::string zsh = zshProgram();
    if (zsh.empty()) {
        ASSERT_FALSE(runningInCi()) << "zsh is needed in CI";
        GTEST_SKIP() << "zsh is not installed";
    }
    put("z.zel", hostileArchive());
    std::vector<std::string> lines;
    for (const HostileName& h : HOSTILE_NAMES) lines.push_back("zel extract -n z.zel " + h.prefix);
    const ProcessResult r = zshTypes(zsh, root, lines, "\r");
    for (const HostileName& h : HOSTILE_NAMES) {
        SCOPED_TRACE(h.shown);
        EXPECT_NE(r.out.find("\n" + h.shown + "\r\n"), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.out.find("no such entry"), std::string::npos) << r.out;
    EXPECT_EQ(filesBelow(root), std::vector<std::string>{"z.zel"}) << "no code ran";
}

// The archive's path as typed is read as the shell would read it, by hand:
// ~ and $VAR expanded, quotes taken away, and nothing else run or expanded,
// so that a path of $(...) or `...` names the file of that very name.
TEST_F(ZelCliTest, CompletionsReadTheArchivePathAsTheShellWouldButRunNothing) {
    const Bytes game = buildZel({storedItem("text\\intro.txt", bytesOf("1")), storedItem("logo.bmp", bytesOf("2"))});
    const std::vector<std::string> archives = {"games/game.zel", "$(touch PWN).zel", "`touch PWN2`.zel"};
    for (const std::string& archive : archives) put(archive, game);
    const std::vector<std::string> environment = {"GAMES=" + root + "/games"};
    const struct {
        std::string typed;  // the archive's word on the command line
        bool names;         // whether it names an archive
    } cases[] = {
        {"~/games/game.zel", true},
        {"$GAMES/game.zel", true},
        {"${GAMES}/game.zel", true},
        {"\"$GAMES\"/'game.zel'", true},
        {"~/games/\"game\".zel", true},
        {"$(touch PWN).zel", true},
        {"\\$\\(touch\\ PWN\\).zel", true},
        {"`touch PWN2`.zel", true},
        {"'$GAMES/game.zel'", false},
        {"\\~/games/game.zel", false},
        {"${GAMES:-x}/game.zel", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(bashCompletes(root, {"zel", "extract", c.typed, "l"}, environment), c.names ? "logo.bmp\n" : "\n");
    }
    const std::string zsh = zshProgram();
    if (zsh.empty()) {
        ASSERT_FALSE(runningInCi()) << "zsh is needed in CI";
    } else {
        std::vector<std::string> lines;
        for (const auto& c : cases) lines.push_back("zel extract " + c.typed + " l");
        const ProcessResult r = zshTypes(zsh, root, lines, "\x14", environment);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed);
            const std::string line = "LINE:zel extract " + c.typed + (c.names ? " logo.bmp " : " l") + "\r\n";
            EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
        }
    }
    EXPECT_EQ(filesBelow(root), (std::vector<std::string>{"$(touch PWN).zel", "`touch PWN2`.zel", "games/game.zel"}))
        << "no code ran";
}

TEST_F(ZelCliTest, ShellCompletionsOfferCommandsOptionsAndNames) {
    put("game.zel", buildZel({storedItem("text\\intro.txt", bytesOf("1")), storedItem("logo.bmp", bytesOf("2"))}));
    put("mod/new.txt", bytesOf("n"));
    put("notes.txt", bytesOf("x"));
    struct Case {
        std::vector<std::string> words;
        std::string offered;
    };
    const Case cases[] = {
        {{"zel", "l"}, "list\n"},
        {{"zel", ""}, "list\ntest\nextract\ncreate\nupdate\nhelp\n--help\n--version\n"},
        {{"zel", "x", "--o"}, "--output-dir\n"},
        {{"zel", "create", "--l"}, "--level\n"},
        {{"zel", "update", "--d"}, "--directory\n--dereference\n--dry-run\n"},
        {{"zel", "t", "--j"}, "--jobs\n"},
        {{"zel", "extract", "-j", "4", "game.zel", "l"}, "logo.bmp\n"},
        {{"zel", "help", "u"}, "update\n"},
        {{"zel", "list", ""}, "mod\ngame.zel\n"},
        {{"zel", "extract", "-o", "out", "game.zel", "t"}, "text/intro.txt\n"},
        {{"zel", "update", "-C", "mod", "game.zel", "n"}, "new.txt\n"},
        {{"zel", "create", "-C", "m"}, "mod\n"},
        {{"zel", "x", "--to"}, "--to-stdout\n"},
        {{"zel", "u", "--f"}, "--files-from\n"},
        {{"zel", "c", "-T", "no"}, "notes.txt\n"},
        {{"zel", "x", "--exclude", "x", "game.zel", "l"}, "logo.bmp\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.words));
        EXPECT_EQ(bashCompletes(root, c.words), c.offered);
    }

    // zsh reads its script, when zsh is here.
    if (const std::string zsh = zshProgram(); !zsh.empty()) {
        const ProcessResult z = runProcess({.program = zsh, .argv = {"zsh", "-n", ZEL_COMPLETIONS_DIR "/_zel"}});
        EXPECT_EQ(z.exitCode, 0) << z.err;
    }

    // cmake --install puts them into BASH_COMPLETION_DIR and
    // ZSH_COMPLETION_DIR, below the prefix when they are relative; all of
    // it lands below DESTDIR, in the scratch folder.
    const ProcessResult installed =
        runProcess({.program = CMAKE_COMMAND_PATH,
                    .argv = {"cmake", "--install", UNZEL_BINARY_DIR, "--prefix", "/prefix"},
                    .environment = {"DESTDIR=" + root + "/stage"}});
    ASSERT_EQ(installed.exitCode, 0) << installed.err;
    const auto installedAt = [](const fs::path& folder) {
        return "stage" / (folder.is_absolute() ? folder.relative_path() : "prefix" / folder);
    };
    EXPECT_EQ(bytes(installedAt(BASH_COMPLETION_DIR) / "zel"), readFileBytes(ZEL_COMPLETIONS_DIR "/zel.bash").value());
    EXPECT_EQ(bytes(installedAt(ZSH_COMPLETION_DIR) / "_zel"), readFileBytes(ZEL_COMPLETIONS_DIR "/_zel").value());
}

}  // namespace
