#include "unzel/driver.h"

#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "arena/arena.h"
#include "unzel/messages.h"
#include "unzel/path_split.h"
#include "archive/entry_names.h"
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
    return n >= 0 && n < int(PATH_BUFFER_SIZE);
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// True when every sub-folder that the entry's path passes through below the
// output folder is a folder itself, not a link to one. path is the whole
// output path; entryStart the position of the entry's name in it.
bool subfoldersArePlain(char* path, size_t entryStart, bool (*isLeadByte)(uint8_t)) {
    for (size_t i = entryStart; path[i] != '\0'; ++i) {
        if (isLeadByte(uint8_t(path[i])) && path[i + 1] != '\0') {
            ++i;
            continue;
        }
        if (!isSeparator(path[i])) continue;
        const char separator = path[i];
        path[i] = '\0';
        const bool plain = isPlainDirectory(path);
        path[i] = separator;
        if (!plain) return false;
    }
    return true;
}

// Writes the entry's bytes to a temporary file beside path and gives it the
// entry's name. True when the file at path now holds exactly these bytes; on
// a failure the temporary file is gone and whatever was at path stays.
bool writeWhole(const char* path, const uint8_t* bytes, uint32_t length) {
    char tempPath[PATH_BUFFER_SIZE];
    FileHandle* out = createTemporaryFile(path, tempPath, sizeof tempPath);
    if (out == nullptr) return false;
    const bool written = writeAll(out, bytes, length);
    const bool closed = closeFile(out);
    if (written && closed && replaceFile(tempPath, path)) return true;
    removeFile(tempPath);
    return false;
}

// Produces one record's file. True only when the file holds all of the
// entry's true bytes.
bool extractRecord(const PathParts& tool, const char* baseName, const char* name) {
    char path[PATH_BUFFER_SIZE];
    if (tool.directoryWasCut ||
        entryNameIsRefused(name, isAnsiLeadByte, SYSTEM_RESERVES_DEVICE_NAMES) ||
        !joinPath(path, tool.drive, tool.directory, baseName, name))
        return false;
    const size_t entryStart = std::strlen(path) - std::strlen(name);
    if (!subfoldersArePlain(path, entryStart, isAnsiLeadByte)) return false;

    // The bytes come first: an entry that cannot be produced leaves any file
    // of its name alone. A loose file that is this very output file is read
    // before anything replaces it.
    uint32_t length = 0;
    bool damaged = false;
    uint8_t* bytes = readEntry(name, &length, &damaged);
    if (bytes == nullptr) return false;
    // A damaged entry's file keeps what could be delivered, and its line
    // still says it failed.
    const bool written = writeWhole(path, bytes, length);
    arenaFree(bytes);
    return written && !damaged;
}

}  // namespace

void extractAll(const char* toolPath, const char* baseName) {
    PathParts tool;
    splitPath(toolPath, &tool, isAnsiLeadByte);

    // A directory part that had to be cut names another folder: nothing is
    // written then, and every record fails.
    char path[PATH_BUFFER_SIZE];
    if (!tool.directoryWasCut && joinPath(path, tool.drive, tool.directory, baseName, nullptr))
        makeDirectory(path);

    const int32_t count = directoryCount();
    for (int32_t i = 0; i < count; ++i) {
        char name[NAME_SIZE + 1];
        recordName(&directory[i], name);
        const bool extracted = extractRecord(tool, baseName, name);
        printMessage(extracted ? MESSAGE_EXTRACTED : MESSAGE_ENTRY_FAILED, name);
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
    static PathParts archive;
    splitPath(argv[1], &archive, isAnsiLeadByte);
    extractAll(argv[0] != nullptr ? argv[0] : "", archive.baseName);
    printMessage(MESSAGE_DONE, archive.baseName);
    waitForKey();
    return 0;
}
