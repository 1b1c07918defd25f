// What users must be able to trust, tried as an attacker and as an unlucky
// user would: a folder swapped for a link while the tools run, a replace
// that must never leave the name empty, names that look like temporary
// files, a damaged copy run over good files, names that would steer the
// terminal or name a folder, a payload cut by the archive's end, a file
// size limit and a closed pipe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/temp_name.h"
#include "tests/support/cp932.h"
#include "tests/support/decoder_inputs.h"
#include "tests/support/locales.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/tool_folders.h"
#include "tests/support/zel_run.h"
#include "tests/support/zel_writer.h"

namespace fs = std::filesystem;

namespace {

class TrustTest : public ToolFolders {
protected:
    // Runs unzel on archive (written as work/<base>.zel); the output folder
    // is bin/<prefix><base>, argument 0 being bin/<prefix>unzel.
    ProcessResult unzel(const Bytes& archive, const std::string& prefix = "",
                        const std::string& base = "a") {
        writeFileBytes(root + "/work/" + base + ".zel", archive);
        ProcessResult r =
            runProcess({.program = UNZEL_PATH,
                        .argv = {root + "/bin/" + prefix + "unzel", base + ".zel"},
                        .cwd = root + "/work"});
        EXPECT_EQ(r.exitCode, 0);
        return r;
    }
};

// Swaps the folder and the link at a and b back and forth until stopped.
void swapUntil(const std::string& a, const std::string& b, const std::atomic<bool>* stop,
               std::atomic<uint64_t>* swaps) {
    while (!stop->load()) {
        if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++*swaps;
    }
}

// A second user swaps sub-folder sub for a link to another folder, again
// and again, while the tool writes 1,500 entries below it: whatever lands
// must land inside the output folder, never where the link leads.
TEST_F(TrustTest, AFolderSwappedForALinkMeanwhileLeadsNothingOutside) {
    std::vector<ZelItem> items;
    for (int i = 0; i < 1500; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "sub\\f%04d", i);
        items.push_back(storedItem(name, bytesOf("entry")));
    }
    const Bytes archive = buildZel(items);
    for (const char* tool : {"unzel", "zel"}) {
        SCOPED_TRACE(tool);
        const std::string out = root + "/bin/a";
        removeTree(out);
        removeTree(root + "/outside");
        fs::create_directories(out + "/sub");
        fs::create_directories(root + "/outside");
        fs::create_symlink("../../outside", out + "/swap");
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> swaps{0};
        std::thread racer(swapUntil, out + "/sub", out + "/swap", &stop, &swaps);
        writeFileBytes(root + "/work/a.zel", archive);
        const ProcessResult r =
            std::string(tool) == "unzel"
                ? runProcess({.program = UNZEL_PATH,
                              .argv = {root + "/bin/unzel", "a.zel"},
                              .cwd = root + "/work",
                              .timeoutSeconds = 60})
                : runProcess(zelCall({"extract", "-o", out, "a.zel"}, root + "/work"));
        stop = true;
        racer.join();
        EXPECT_NE(r.exitCode, -1);
        EXPECT_GT(swaps.load(), 10u) << "the folder was swapped while the tool ran";
        EXPECT_TRUE(filesBelow(root + "/outside").empty())
            << filesBelow(root + "/outside").size() << " entries landed outside";
    }
}

// Replacing an existing file puts the new one in its place in one step
// (exchanged with the old one where the system can, else renamed over it):
// at no moment is the name empty, and what is removed is only ever a
// temporary name, the old file under it after an exchange.
TEST_F(TrustTest, ReplacingNeverUnlinksAFinalName) {
    unzel(buildZel({storedItem("keep.txt", bytesOf("old bytes")),
                    compressedItem("packed.bin", Bytes(3000, 'o'))}));
    writeFileBytes(root + "/work/a.zel", buildZel({storedItem("keep.txt", bytesOf("new bytes")),
                                                   compressedItem("packed.bin", Bytes(3000, 'p'))}));
    // strace starts the program by its path, which then is argument 0: a
    // copy in bin/ keeps the output folder in the scratch folder.
    fs::copy_file(UNZEL_PATH, root + "/bin/unzel");
    const std::string trace =
        runTraced({.program = root + "/bin/unzel", .argv = {"unzel", "a.zel"}, .cwd = root + "/work"},
                  "unlink,unlinkat,rename,renameat,renameat2", root + "/trace")
            .log;
    // Empty when strace is missing or traced nothing.
    if (trace.empty()) {
        if (std::getenv("CI") != nullptr) FAIL() << "strace is needed in CI";
        GTEST_SKIP() << "strace is not installed";
    }
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("unlink") == std::string::npos) continue;
        const size_t quote = line.find('"');
        ASSERT_NE(quote, std::string::npos) << line;
        EXPECT_EQ(line.compare(quote, 2, "\"~"), 0) << "only a temporary name: " << line;
    }
    for (const char* name : {"\"keep.txt\"", "\"packed.bin\""})
        EXPECT_NE(trace.find(std::string(", ") + name), std::string::npos)
            << "put in place under its name: " << trace;
    EXPECT_EQ(text("bin/a/keep.txt"), "new bytes");
    EXPECT_EQ(text("bin/a/packed.bin"), std::string(3000, 'p'));
    EXPECT_EQ(filesBelow(root + "/bin/a"), (std::vector<std::string>{"keep.txt", "packed.bin"}));
}

// What stands at a name before a second run, and what the run leaves there.
struct StandingFile {
    std::string name;
    Bytes entry;     // the archive's bytes
    Bytes existing;  // the file's before the run
    const char* kind;  // "file", "hard link" (to keep/NAME) or "symbolic link" (to keep/NAME)
};

// Extracting over the files of an earlier run: a regular file that holds
// its entry's bytes already is not written at all (its inode and time stay,
// a hard link to it keeps its other name), one that differs, even in its
// last byte alone, is replaced whole, and a hard link that differs is
// replaced while its other name keeps its bytes. A link is replaced
// whatever it leads to, never read. Both tools, with every line true.
TEST_F(TrustTest, ExtractingAgainRewritesOnlyWhatDiffers) {
    const Bytes lastNew = noiseBytes(9000, 8);
    Bytes lastOld = lastNew;
    lastOld.back() ^= 1;
    const StandingFile FILES[] = {
        {"same.txt", bytesOf("same bytes"), bytesOf("same bytes"), "file"},
        {"packed.bin", noiseBytes(20000, 7), noiseBytes(20000, 7), "file"},
        {"empty", {}, {}, "file"},
        {"last.txt", bytesOf("abcdefgh"), bytesOf("abcdefgX"), "file"},
        {"lastpacked", lastNew, lastOld, "file"},
        {"size.txt", bytesOf("new"), bytesOf("older bytes"), "file"},
        {"twin.txt", bytesOf("twin"), bytesOf("twin"), "hard link"},
        {"linked.txt", bytesOf("linked"), bytesOf("old link"), "hard link"},
        {"symlink.txt", bytesOf("target"), bytesOf("target"), "symbolic link"},
    };
    std::vector<ZelItem> items;
    std::string lines;
    for (const StandingFile& f : FILES) {
        const bool packed = f.name.find("packed") != std::string::npos;
        items.push_back(packed ? compressedItem(f.name, f.entry) : storedItem(f.name, f.entry));
        lines += extracted(f.name);
    }
    const Bytes archive = buildZel(items);
    writeFileBytes(root + "/work/a.zel", archive);
    const std::string out = root + "/bin/a";
    for (const char* tool : {"unzel", "zel"}) {
        SCOPED_TRACE(tool);
        removeTree(out);
        removeTree(root + "/keep");
        fs::create_directories(out);
        fs::create_directories(root + "/keep");
        std::vector<FileIdentity> before;
        for (const StandingFile& f : FILES) {
            const Bytes& existing = f.existing;
            const std::string path = out + "/" + f.name;
            const std::string kept = root + "/keep/" + f.name;
            if (std::string(f.kind) == "file") {
                writeFileBytes(path, existing);
            } else {
                writeFileBytes(kept, existing);
                if (std::string(f.kind) == "hard link")
                    fs::create_hard_link(kept, path);
                else
                    fs::create_symlink(kept, path);
            }
            ASSERT_TRUE(ageFile(path));
            before.push_back(identityOf(path));
        }
        const ProcessResult r =
            std::string(tool) == "unzel"
                ? runProcess({.program = UNZEL_PATH, .argv = {root + "/bin/unzel", "a.zel"},
                              .cwd = root + "/work"})
                : runZel({"extract", "-v", "-o", out, "a.zel"}, root + "/work");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        if (std::string(tool) == "unzel") {
            EXPECT_EQ(r.out, lines + closing("a"));
        }
        for (size_t i = 0; i < std::size(FILES); ++i) {
            const StandingFile& f = FILES[i];
            SCOPED_TRACE(f.name);
            const std::string path = out + "/" + f.name;
            EXPECT_EQ(readFileBytes(path), f.entry);
            EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::regular);
            const FileIdentity after = identityOf(path);
            const bool untouched = f.entry == f.existing && std::string(f.kind) != "symbolic link";
            EXPECT_EQ(after.inode == before[i].inode, untouched);
            if (untouched) {
                EXPECT_EQ(after.modifiedSeconds, OLD_FILE_TIME) << "not written";
                EXPECT_EQ(after.links, before[i].links);
            }
            if (std::string(f.kind) != "file") {
                EXPECT_EQ(readFileBytes(root + "/keep/" + f.name), f.existing) << "the other name";
            }
        }
        std::vector<std::string> names;
        for (const StandingFile& f : FILES) names.push_back(f.name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(filesBelow(out), names) << "no temporary file is left";
    }
}

// The calls by which the programs change what a folder holds.
constexpr const char* CHANGING_CALLS[] = {"openat", "write", "close", "renameat2", "renameat",
                                          "unlinkat"};

// Re-extraction stopped at every call that changes the folder, one call of
// one kind at a time: by SIGKILL (the program has no say) and by SIGTERM
// (its interrupt removes what it guards). Whatever moment it comes, every
// name holds its old bytes or its new ones, never neither; after SIGKILL a
// temporary file is the only thing left behind, after SIGTERM not even
// that. A run that is not stopped replaces every
// file that differs, the same size or not.
TEST_F(TrustTest, NoSignalAtAnyMomentLosesAnOldFile) {
    if (!straceInstalled()) {
        if (std::getenv("CI") != nullptr) FAIL() << "strace is needed in CI";
        GTEST_SKIP() << "strace is not installed";
    }
    const std::vector<TreeFile> OLD = {{"a.txt", bytesOf("old a, longer")},
                                       {"b.bin", Bytes(3000, 'r')},
                                       {"c.txt", bytesOf("same")},
                                       {"d.bin", noiseBytes(5000, 9)}};
    Bytes dNew = OLD[3].bytes;
    dNew.back() ^= 1;
    const std::vector<TreeFile> NEW = {{"a.txt", bytesOf("new a")},
                                       {"b.bin", Bytes(3000, 'q')},
                                       {"c.txt", bytesOf("same")},
                                       {"d.bin", dNew}};
    writeFileBytes(root + "/work/a.zel",
                   buildZel({storedItem("a.txt", NEW[0].bytes), compressedItem("b.bin", NEW[1].bytes),
                             storedItem("c.txt", NEW[2].bytes), compressedItem("d.bin", NEW[3].bytes)}));
    // strace starts unzel by its path, argument 0: a copy in bin/.
    fs::copy_file(UNZEL_PATH, root + "/bin/unzel");
    const std::string out = root + "/bin/a";
    const ProcessCall calls[] = {
        {.program = root + "/bin/unzel", .argv = {"unzel", "a.zel"}, .cwd = root + "/work"},
        zelCall({"extract", "-j", "1", "-o", out, "a.zel"}, root + "/work")};
    uint32_t stopped = 0;
    for (const ProcessCall& call : calls) {
        for (const char* signal : {"KILL", "TERM"}) {
            for (const char* systemCall : CHANGING_CALLS) {
                bool ranToTheEnd = false;
                for (uint32_t n = 1; n <= 400 && !ranToTheEnd; ++n) {
                    SCOPED_TRACE(testing::Message() << call.argv[0] << " SIG" << signal << " at "
                                                    << systemCall << " #" << n);
                    removeTree(out);
                    writeTree(out, OLD);
                    const ProcessResult r = runSignalledAt(call, systemCall, n, signal);
                    ranToTheEnd = r.signal == 0;
                    if (ranToTheEnd) {
                        EXPECT_EQ(r.exitCode, 0) << r.err;
                        EXPECT_EQ(readTree(out), NEW);
                        continue;
                    }
                    ++stopped;
                    std::vector<TreeFile> left = readTree(out);
                    for (const TreeFile& f : left) {
                        if (f.path[0] == '~') {
                            EXPECT_STREQ(signal, "KILL") << f.path << " is left";
                            continue;
                        }
                        const auto holds = [&](const std::vector<TreeFile>& files) {
                            return std::find(files.begin(), files.end(), f) != files.end();
                        };
                        EXPECT_TRUE(holds(OLD) || holds(NEW)) << f.path << " holds neither old nor new bytes";
                    }
                    for (const TreeFile& f : OLD)
                        EXPECT_TRUE(std::any_of(left.begin(), left.end(),
                                                [&](const TreeFile& g) { return g.path == f.path; }))
                            << f.path << " is gone";
                }
                EXPECT_TRUE(ranToTheEnd);
            }
        }
    }
    EXPECT_GT(stopped, 100u) << "the runs were stopped at many moments";
}

// Entries named like the temporary files that replace them: the temporary
// name never equals the entry's own, also where the path leaves room for a
// one-byte temporary name only.
TEST_F(TrustTest, NamesThatLookLikeTemporaryNamesAreReplacedWhole) {
    // bin/<deep>/ab/<name>: the tool's folder takes the 255 bytes that a
    // directory part may have, so the entries' folder part takes 258 bytes,
    // one-byte names fit, and temporary names there are one byte long: "0"
    // and "1" are the first of them.
    const size_t folderPart = root.size() + std::string("/bin/").size();
    std::string deep;
    while (folderPart + deep.size() < 255) deep += "d/";
    if (folderPart + deep.size() > 255) deep.replace(deep.size() - 2, 2, "/");
    ASSERT_EQ(folderPart + deep.size(), 255u) << "pick another scratch depth";
    fs::create_directories(root + "/bin/" + deep);
    struct Case {
        std::string where;
        std::string base;
        std::vector<std::string> names;
    } CASES[] = {{"", "a", {"~0000000", "~0000001"}}, {deep, "ab", {"0", "1"}}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.base);
        for (const char* bytes : {"one", "two"}) {
            std::vector<ZelItem> items;
            std::string lines;
            for (const std::string& name : c.names) {
                items.push_back(storedItem(name, bytesOf(bytes)));
                lines += extracted(name);
            }
            EXPECT_EQ(unzel(buildZel(items), c.where, c.base).out, lines + closing(c.base));
        }
        const std::string out = "bin/" + c.where + c.base;
        for (const std::string& name : c.names) EXPECT_EQ(text(out + "/" + name), "two");
        EXPECT_EQ(filesBelow(root + "/" + out), c.names);
    }
}

// A damaged copy of an archive run over the files of a good one: the good
// files keep their bytes and their lines say the entries failed; a damaged
// entry with no file in its place still leaves what could be delivered.
TEST_F(TrustTest, ADamagedCopyNeverReplacesGoodFiles) {
    const Bytes text5000(5000, 't');
    ZelItem good = compressedItem("data.bin", text5000);
    ZelItem damaged = good;
    damaged.payload.resize(PREFIX_SIZE + 12);
    ZelItem fresh = damaged;
    fresh.name = "fresh.bin";
    EXPECT_EQ(unzel(buildZel({good})).out, extracted("data.bin") + closing("a"));
    EXPECT_EQ(unzel(buildZel({damaged, fresh})).out,
              failedEntry("data.bin") + failedEntry("fresh.bin") + closing("a"));
    EXPECT_EQ(text("bin/a/data.bin"), std::string(5000, 't'));
    EXPECT_EQ(text("bin/a/fresh.bin").size(), 5000u) << "what was delivered, zeros after";
}

// Control bytes in names are shown as escapes: no name moves the cursor,
// clears the screen or forges a line of its own. The files keep their names.
TEST_F(TrustTest, NamesShowTheirControlBytesEscaped) {
    const ProcessResult r = unzel(buildZel({storedItem("x\n30 x", bytesOf("a")),
                                            storedItem("\x1b[2Jclear", bytesOf("b")),
                                            storedItem("tab\there\x7f", bytesOf("c"))}));
    EXPECT_EQ(r.out, extracted("x\\n30 x") + extracted("\\x1b[2Jclear") +
                         extracted("tab\\there\\x7f") + closing("a"));
    EXPECT_EQ(text("bin/a/x\n30 x"), "a");
    EXPECT_EQ(text("bin/a/\x1b[2Jclear"), "b");
}

// A name that ends in a separator names a folder, not a file: both programs
// refuse it through the one name rule, and neither writes x4 or x5 for it.
TEST_F(TrustTest, NamesEndingInASeparatorAreRefusedByBoth) {
    const Bytes archive = buildZel({storedItem("x4/", bytesOf("4")), storedItem("x5\\", bytesOf("5")),
                                    storedItem("ok", bytesOf("k"))});
    EXPECT_EQ(unzel(archive).out,
              failedEntry("x4/") + failedEntry("x5\\") + extracted("ok") + closing("a"));
    EXPECT_EQ(filesBelow(root + "/bin/a"), std::vector<std::string>{"ok"});

    const std::string refused =
        ": refused: a '..' component, a leading or trailing separator, or a colon\n";
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "run");
        std::vector<std::string> args = {"x", "-o", root + "/zel", "a.zel"};
        if (dryRun) args.insert(args.begin() + 1, "-n");
        const ProcessResult r = runProcess(zelCall(args, root + "/work"));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, dryRun ? "ok\n" : "");
        EXPECT_EQ(r.err, "zel: x4/" + refused + "zel: x5\\" + refused);
    }
    EXPECT_EQ(filesBelow(root + "/zel"), std::vector<std::string>{"ok"});
    const ProcessResult tested = runProcess(zelCall({"test", "a.zel"}, root + "/work"));
    // The payloads are sound: test's exit code says so, and it notes what
    // unzel refuses.
    EXPECT_EQ(tested.exitCode, 0);
    EXPECT_EQ(tested.err, "zel: warning: unzel on Windows refuses the name x4/\n"
                          "zel: warning: unzel on Windows refuses the name x5\\\n");
}

// A lead byte that no trail byte follows would join the first byte of what
// follows it into one character ("x\x81" and "を展開" show as "x≠W開"):
// in a Shift-JIS locale, where it leads, both programs show it as an escape
// in every line, the closing one's folder name too.
TEST_F(TrustTest, LoneLeadBytesAreShownAsEscapes) {
    const auto sjis = shiftJisEnvironment();
    if (!sjis) {
        ASSERT_FALSE(runningInCi()) << NO_SHIFT_JIS_LOCALE;
        GTEST_SKIP() << NO_SHIFT_JIS_LOCALE;
    }
    const std::vector<std::string> environment = *sjis;
    writeFileBytes(root + "/work/base\x81",
                   buildZel({storedItem("x\x81", bytesOf("1")), storedItem("ok\x81 ", bytesOf("2")),
                             storedItem("\x95\x5c\x81\x40", bytesOf("3")),
                             storedItem("..\\\x81", bytesOf("4"))}));
    const ProcessResult r = runProcess({.program = UNZEL_PATH,
                                        .argv = {root + "/bin/unzel", "base\x81"},
                                        .cwd = root + "/work",
                                        .environment = environment});
    EXPECT_EQ(r.out, extracted("x\\x81") + extracted("ok\\x81 ") + extracted("\x95\x5c\x81\x40") +
                         failedEntry("..\\\\x81") + closing("base\\x81"));
    EXPECT_EQ(text("bin/base\x81/x\x81"), "1");

    const ProcessResult z = runZel({"list", "x\x81"}, root + "/work", environment);
    EXPECT_EQ(z.exitCode, 2);
    EXPECT_EQ(z.err, "zel: x\\x81: no such file\n");
}

// A compressed payload that runs past the archive's end is decoded from the
// bytes the archive holds: a stored block whose 100 bytes lie beyond the end
// is cut short and fails (its bytes were once the zeros of the padding,
// written as the entry's), while a stream that ends inside the file, its
// trailer alone beyond, decodes as before. zel says both are damaged.
TEST_F(TrustTest, ACompressedPayloadPastTheArchivesEndIsCutThere) {
    const Bytes data(100, 'c');
    const Bytes stream = zlibCompress(data, 0, 10, 0);
    ASSERT_EQ(stream.size(), 2 + 5 + 100 + 4u) << "one stored block";
    const auto cutArchive = [&](const std::string& name, size_t cut) {
        Bytes archive = buildZel({storedItem("first", bytesOf("1")),
                                  ZelItem{name, compressedPayload(Bytes(PREFIX_SIZE, 0), stream),
                                          uint32_t(data.size()), {}, {}}});
        archive.resize(archive.size() - cut);
        return archive;
    };
    EXPECT_EQ(unzel(cutArchive("cut.txt", 104)).out,
              extracted("first") + failedEntry("cut.txt") + closing("a"));
    EXPECT_EQ(text("bin/a/cut.txt"), std::string(100, '\0')) << "its size, nothing decoded";
    EXPECT_EQ(unzel(cutArchive("ends.txt", 4)).out,
              extracted("first") + extracted("ends.txt") + closing("a"));
    EXPECT_EQ(text("bin/a/ends.txt"), std::string(100, 'c'));

    for (const char* command : {"test", "x"}) {
        SCOPED_TRACE(command);
        const ProcessResult r = runProcess(zelCall({command, "a.zel"}, root + "/work"));
        EXPECT_EQ(r.exitCode, 1);
        const std::string said = r.out + r.err;
        const size_t named = said.find("ends.txt: ");
        EXPECT_NE(named, std::string::npos) << said;
        EXPECT_NE(said.find("past the end of the archive", named), std::string::npos) << said;
    }
}

// The files below folder whose names look like the temporary files of
// either program ("~" and seven base-36 digits).
std::vector<std::string> temporaryFilesBelow(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& path : filesBelow(folder)) {
        const std::string name = fs::path(path).filename().string();
        if (name.size() == TEMP_NAME_LENGTH && name[0] == '~') found.push_back(path);
    }
    return found;
}

// Under a file size limit (ulimit -f) a write past it fails as one on a
// full disk does: the programs ignore SIGXFSZ themselves (the process runner
// leaves it at its default), each entry that does not fit fails with its
// line or message, its temporary file is gone, an existing file keeps its
// bytes and the run goes on. create and update give up the archive whole.
TEST_F(TrustTest, AFileSizeLimitFailsWritesAndEndsNothing) {
    constexpr uint64_t LIMIT = 16384;
    const Bytes big(40000, 'b');
    const Bytes archive = buildZel({storedItem("small", bytesOf("s")), storedItem("big", big),
                                    compressedItem("packed", noiseBytes(30000, 3)),
                                    storedItem("last", bytesOf("l"))});
    writeFileBytes(root + "/work/a.zel", archive);
    fs::create_directories(root + "/bin/a");
    writeFileBytes(root + "/bin/a/big", bytesOf("earlier"));
    const ProcessResult u = runProcess({.program = UNZEL_PATH,
                                        .argv = {root + "/bin/unzel", "a.zel"},
                                        .cwd = root + "/work",
                                        .fileSizeLimit = LIMIT});
    EXPECT_EQ(u.exitCode, 0);
    EXPECT_EQ(u.out, extracted("small") + failedEntry("big") + failedEntry("packed") +
                         extracted("last") + closing("a"));
    EXPECT_EQ(filesBelow(root + "/bin/a"), (std::vector<std::string>{"big", "last", "small"}));
    EXPECT_EQ(text("bin/a/big"), "earlier");

    fs::create_directories(root + "/zel");
    writeFileBytes(root + "/zel/big", bytesOf("earlier"));
    const ProcessResult x = runZel({"x", "-o", root + "/zel", "a.zel"}, root + "/work", {}, LIMIT);
    EXPECT_EQ(x.exitCode, 1);
    EXPECT_EQ(x.err, "zel: big: cannot write the file: File too large\n"
                     "zel: packed: cannot write the file: File too large\n");
    EXPECT_EQ(filesBelow(root + "/zel"), (std::vector<std::string>{"big", "last", "small"}));
    EXPECT_EQ(text("zel/big"), "earlier");

    writeTree(root + "/src", {{"small.txt", bytesOf("s")}, {"big.bin", noiseBytes(30000, 4)}});
    for (const char* command : {"create", "update"}) {
        SCOPED_TRACE(command);
        const ProcessResult r = runZel({command, "a.zel", "-C", root + "/src", "."}, root + "/work",
                                       {}, LIMIT);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("a.zel"), std::string::npos) << r.err;
        EXPECT_EQ(filesBelow(root + "/work"), std::vector<std::string>{"a.zel"});
        EXPECT_EQ(readFileBytes(root + "/work/a.zel"), archive);
    }
}

// What bash's PIPESTATUS says of the program at the head of
// `{ sleep 0.3; exec -a ARGUMENT0 PROGRAM...; } REDIRECT | :`, whose reader
// has gone before the program writes: the status as a shell sees it.
int32_t statusBeforeAClosedPipe(const std::string& argument0, const std::vector<std::string>& program,
                                const std::string& redirect, const std::string& cwd) {
    std::string line = "{ sleep 0.3; exec -a '" + argument0 + "'";
    for (const std::string& word : program) line += " '" + word + "'";
    line += "; } " + redirect + " | :; exit ${PIPESTATUS[0]}";
    const ProcessResult r =
        runProcess({.program = "/bin/bash", .argv = {"bash", "-c", line}, .cwd = cwd,
                    .environment = {"LC_ALL=C.UTF-8"}, .timeoutSeconds = 60});
    EXPECT_EQ(r.err, "") << "quietly";
    return r.exitCode;
}

// A closed pipe on zel's standard output or standard error ends it as
// SIGINT does: every temporary file is removed, nothing else is touched, and
// the shell sees 141. unzel, whose run always ends with its closing message
// and key wait, goes on: every entry is written, its lines unseen.
TEST_F(TrustTest, AClosedPipeEndsZelCleanlyAndStopsNoEntryOfUnzel) {
    std::vector<TreeFile> plain;
    std::vector<TreeFile> dotted;  // names that unzel refuses on Windows: a warning each
    for (int i = 0; i < 1500; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%05d.txt", i);
        plain.push_back({name, bytesOf(name)});
        std::snprintf(name, sizeof name, "f%05d.", i);
        dotted.push_back({name, bytesOf(name)});
    }
    writeTree(root + "/plain", plain);
    writeTree(root + "/dotted", dotted);
    const std::string work = root + "/work";
    EXPECT_EQ(statusBeforeAClosedPipe("zel", {ZEL_PATH, "create", "-v", "p.zel", "-C", "../plain", "."},
                                      "2>/dev/null", work),
              128 + SIGPIPE);
    EXPECT_EQ(statusBeforeAClosedPipe("zel", {ZEL_PATH, "create", "d.zel", "-C", "../dotted", "."},
                                      "2>&1 >/dev/null", work),
              128 + SIGPIPE);
    EXPECT_TRUE(filesBelow(work).empty()) << filesBelow(work).size() << " files left";

    ASSERT_EQ(runZel({"create", "p.zel", "-C", "../plain", "."}, work).exitCode, 0);
    EXPECT_EQ(statusBeforeAClosedPipe("zel", {ZEL_PATH, "x", "-v", "-o", "out", "p.zel"}, "2>/dev/null",
                                      work),
              128 + SIGPIPE);
    EXPECT_TRUE(temporaryFilesBelow(work + "/out").empty());
    for (const std::string& name : filesBelow(work + "/out")) EXPECT_EQ(text("work/out/" + name), name);

    std::vector<ZelItem> items;
    for (size_t i = 0; i < 1000; ++i) items.push_back(storedItem(plain[i].path, plain[i].bytes));
    writeFileBytes(work + "/u.zel", buildZel(items));
    EXPECT_EQ(statusBeforeAClosedPipe(root + "/bin/unzel", {UNZEL_PATH, "u.zel"}, "", work), 0);
    EXPECT_EQ(statusBeforeAClosedPipe(root + "/bin/unzel", {UNZEL_PATH}, "", work), 0);
    EXPECT_EQ(statusBeforeAClosedPipe(root + "/bin/unzel", {UNZEL_PATH, "missing.zel"}, "", work), 0);
    EXPECT_EQ(filesBelow(root + "/bin/u").size(), 1000u);
    EXPECT_TRUE(temporaryFilesBelow(root + "/bin/u").empty());
}

// zel list checks every payload's range against the archive's size: an
// archive cut short is still listed whole, in every form, and each record
// that it no longer holds is named, with exit code 1.
TEST_F(TrustTest, ListingACutArchiveNamesWhatItLacks) {
    Bytes archive = buildZel({storedItem("whole", bytesOf("1")), storedItem("cut.txt", Bytes(100, 'c')),
                              storedItem("gone", bytesOf("2"))});
    const size_t size = archive.size();
    archive.resize(size - 50);
    writeFileBytes(root + "/work/cut.zel", archive);
    writeFileBytes(root + "/work/good.zel", buildZel({storedItem("good", bytesOf("g"))}));
    const std::string said =
        "zel: cut.txt: payload of 100 bytes at offset " + std::to_string(size - 101) +
        " runs past the end of the archive (" + std::to_string(size - 50) + " bytes)\n"
        "zel: gone: payload of 1 bytes at offset " + std::to_string(size - 1) +
        " runs past the end of the archive (" + std::to_string(size - 50) + " bytes)\n";
    const struct {
        std::vector<std::string> args;
        std::string shows;
    } cases[] = {{{"list", "cut.zel"}, "3 records, 102 bytes, 102 packed\n"},
                 {{"list", "--json", "cut.zel"}, "\"name\":\"gone\""},
                 {{"list", "--null", "cut.zel"}, std::string("whole\0cut.txt\0gone\0", 19)},
                 {{"list", "good.zel", "cut.zel"}, "good.zel:\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const ProcessResult r = runProcess(zelCall(c.args, root + "/work"));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find(c.shows), std::string::npos) << r.out;
        EXPECT_EQ(r.err, said);
    }
    EXPECT_EQ(runProcess(zelCall({"list", "good.zel"}, root + "/work")).exitCode, 0);
}

}  // namespace
