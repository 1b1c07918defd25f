// zel's command line: subcommands as in tar and git, GNU-style options.
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "platform/interrupts.h"
#include "platform/names.h"
#include "zel/report.h"
#include "zel/zel.h"

namespace {

// Adds -0 ... -9, the compression level, to a packing subcommand.
void addLevelFlags(CLI::App* command, int32_t* level) {
    for (int32_t n = 0; n <= 9; ++n) {
        const std::string flag = "-" + std::to_string(n);
        command->add_flag_callback(flag, [level, n]() { *level = n; },
                                   n == 0   ? "store every entry uncompressed"
                                   : n == 9 ? "compress best (the default)"
                                            : "compression level " + std::to_string(n));
    }
}

void addPackOptions(CLI::App* command, PackOptions* options, const char* archiveHelp) {
    addLevelFlags(command, &options->level);
    // -h follows links, as in tar; help is --help alone here.
    command->set_help_flag("--help", "Print this help message and exit");
    command->add_flag("-h,--dereference", options->dereference,
                      "follow symbolic links (they are passed over otherwise)");
    command->add_option("-C", options->baseDir,
                        "read the PATHs in DIR; entry names are relative to it")
        ->type_name("DIR");
    command->add_option("archive", options->archive, archiveHelp)->required()->type_name("ARCHIVE");
    command->add_option("paths", options->paths, "files, and folders with every file below them")
        ->required()
        ->type_name("PATH...");
}

}  // namespace

int main(int argc, char** argv) {
    useSystemLocale();
    // A file being written when an interrupt comes is removed.
    watchInterrupts();
    std::vector<std::string> arguments = programArguments(argc, argv);

    CLI::App app{"zel: list, test, extract, create and update zel archives (\"KZRA\")", "zel"};
    app.set_version_flag("--version", "zel " ZEL_VERSION);
    app.require_subcommand(1);
    app.footer("Exit codes: 0 all done, 1 some records failed (or create or update passed over a "
               "link), 2 the archive could not be read or written, or a wrong command line.");

    ListOptions list{};
    CLI::App* listCommand = app.add_subcommand("list", "show the records of an archive");
    listCommand->alias("l");
    listCommand->add_flag("--json", list.json, "print one JSON document");
    listCommand->add_option("archive", list.archive, "the archive")->required()->type_name("ARCHIVE");

    std::string testArchive;
    CLI::App* testCommand = app.add_subcommand("test", "check every record of an archive");
    testCommand->alias("t");
    testCommand->add_option("archive", testArchive, "the archive")->required()->type_name("ARCHIVE");

    ExtractOptions extract{};
    CLI::App* extractCommand = app.add_subcommand("extract", "extract records into a folder");
    extractCommand->alias("x");
    extractCommand->add_option("-o", extract.outputDir,
                               "extract into DIR (default: the archive's base name)")
        ->type_name("DIR");
    extractCommand->add_flag("-k", extract.keepExisting, "keep existing files");
    extractCommand->add_flag("-v", extract.verbose, "print each name");
    extractCommand->add_flag("--raw-names", extract.rawNames,
                             "use the names' bytes unchanged, as unzel does");
    extractCommand->add_option("archive", extract.archive, "the archive")
        ->required()
        ->type_name("ARCHIVE");
    extractCommand->add_option("names", extract.names, "only these names (* and ? match)")
        ->type_name("NAME...");

    PackOptions create{{}, 9, {}, {}, false, false};
    CLI::App* createCommand = app.add_subcommand("create", "make a new archive");
    createCommand->alias("c");
    addPackOptions(createCommand, &create, "the archive to write");
    createCommand->add_flag("-f,--force", create.force,
                            "replace OUTPUT even when it is no zel archive");

    PackOptions update{{}, 9, {}, {}, false, false};
    CLI::App* updateCommand =
        app.add_subcommand("update", "replace records of the same name, append new ones");
    updateCommand->alias("u");
    addPackOptions(updateCommand, &update, "the archive to update");

    // CLI11 takes the arguments without the program name, last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend() - 1);
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string where = "zel";
        for (const CLI::App* command : app.get_subcommands()) where += " " + command->get_name();
        reportLine(std::string(e.what()) + " (see '" + where + " --help')");
        return EXIT_ARCHIVE_OR_USAGE;
    }

    if (listCommand->parsed()) return runList(list);
    if (testCommand->parsed()) return runTest(testArchive);
    if (extractCommand->parsed()) return runExtract(extract);
    if (createCommand->parsed()) return runCreate(create);
    return runUpdate(update);
}
