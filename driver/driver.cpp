/*
 * Unpacks a whole archive into a folder named after it, placed beside the tool's own path.
 * runUnzel opens the archive first, since extractAll takes no archive argument and walks the
 * shared directory table. Each record's name must pass the refusal check and fit the path buffer
 * before its entry is read and written out. Skipped records print nothing, and the return value is
 * 0 even on failure, so only the messages tell the outcome.
 */
#include "driver/driver.h"

#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "arena/arena.h"
#include "driver/messages.h"
#include "driver/path_rule.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/filesystem.h"

namespace {

// Joins the parts into out (PATH_BUFFER_SIZE bytes). False when the result
// does not fit.
bool joinPath(char* out, const char* drive, const char* directory, const char* baseName,
              const char* entryName) {
    const int n = entryName == nullptr
                      ? std::snprintf(out, PATH_BUFFER_SIZE, "%s%s%s", drive, directory, baseName)
                      : std::snprintf(out, PATH_BUFFER_SIZE, "%s%s%s\\%s", drive, directory,
                                      baseName, entryName);
    // snprintf returns the length the full text needs, so a result equal to PATH_BUFFER_SIZE has
    // already lost its last character to the terminator.
    return n >= 0 && n < int(PATH_BUFFER_SIZE);
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// Splits the name at either separator and tests each component as it ends. For "a\..\b" the second
// component starts at 2 and ends at 4, is two dots, and is refused; "..." has length 3 and passes.
bool entryNameIsRefused(const char* name, bool (*isLeadByte)(uint8_t)) {
    if (isSeparator(name[0])) return true;
    size_t componentStart = 0;
    size_t i = 0;
    for (;;) {
        const char c = name[i];
        if (c == '\0' || isSeparator(c)) {
            if (i - componentStart == 2 && name[componentStart] == '.' &&
                name[componentStart + 1] == '.')
                return true;
            if (c == '\0') return false;
            componentStart = ++i;
            continue;
        }
        if (c == ':') return true;
        // The second byte of a double-byte character can equal a backslash, so the pair is stepped
        // over whole. A lead byte just before the terminator advances by one, or the scan would
        // run past the end.
        i += isLeadByte(uint8_t(c)) && name[i + 1] != '\0' ? 2 : 1;
    }
}

void extractAll(const char* toolPath, const char* baseName) {
    PathParts tool;
    splitPath(toolPath, &tool, isAnsiLeadByte);
    // A directory part that had to be cut names another folder: nothing is
    // written then, as for any path that does not fit.
    const bool pathsFit = tool.directoryWasCut == 0;

    char path[PATH_BUFFER_SIZE];
    if (pathsFit && joinPath(path, tool.drive, tool.directory, baseName, nullptr))
        makeDirectory(path);

    const int32_t count = directoryCount();
    for (int32_t i = 0; i < count; ++i) {
        char name[NAME_SIZE + 1];
        recordName(&directory[i], name);
        if (!pathsFit || entryNameIsRefused(name, isAnsiLeadByte) ||
            !joinPath(path, tool.drive, tool.directory, baseName, name))
            continue;

        // The entry is read before its file is created, so a loose file that
        // is this very output file is not emptied first.
        uint32_t length = 0;
        int32_t damaged = 0;
        uint8_t* bytes = readEntry(name, &length, &damaged);
        std::FILE* out = createFileForWriting(path);
        if (out == nullptr) {
            arenaFree(bytes);
            continue;
        }
        // A null result still leaves an empty file, and damaged bytes are written too; both are
        // reported as failed.
        if (bytes != nullptr) {
            std::fwrite(bytes, 1, length, out);
            arenaFree(bytes);
        }
        std::fclose(out);
        const bool complete = bytes != nullptr && damaged == 0;
        printMessage(complete ? MESSAGE_EXTRACTED : MESSAGE_ENTRY_FAILED, name);
    }
    printMessage(MESSAGE_BLANK_LINE, nullptr);
}

int runUnzel(int argc, char** argv) {
    if (argc < 2) {
        printMessage(MESSAGE_NO_ARCHIVE, nullptr);
        waitForKey();
        return 0;
    }
    if (openArchive(argv[1]) == 0) {
        printMessage(MESSAGE_NOT_ZEL, nullptr);
        printMessage(MESSAGE_FAILED, nullptr);
        waitForKey();
        return 0;
    }
    // Static because argv[1] is pointed into it below and stays so after the return.
    static PathParts archive;
    splitPath(argv[1], &archive, isAnsiLeadByte);
    argv[1] = archive.baseName;
    extractAll(argv[0] != nullptr ? argv[0] : "", archive.baseName);
    printMessage(MESSAGE_DONE, archive.baseName);
    waitForKey();
    return 0;
}
