// unzel's run: the messages, the output folder, and one file per directory
// record, written through folders held open from the output folder down.
#include "unzel/driver.h"

#include <cstdio>
#include <cstring>

#include "archive/entry_names.h"
#include "arena/arena.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/interrupts.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "platform/shown_names.h"
#include "platform/temp_name.h"
#include "unzel/archive.h"
#include "unzel/messages.h"
#include "unzel/path_split.h"
#include "unzel/same_file.h"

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

// A joined path that fits its buffer always fits the native one: UTF-8
// takes at most three bytes for each ANSI byte.
static_assert(NATIVE_PATH_SIZE == 3 * PATH_BUFFER_SIZE);

// Bytes of the path up to and including its last separator.
size_t folderPartLength(const char* path) {
    const size_t length = std::strlen(path);
    size_t folder = 0;
    for (size_t i = 0; i < length;) {
        const size_t width = characterBytes(path, length, i, isAnsiLeadByte);
        if (width == 1 && isPathSeparator(path[i])) folder = i + 1;
        i += width;
    }
    return folder;
}

// Folders held for one entry name: its sub-folders, of which a name that
// the rule takes has at most ENTRY_SUBFOLDER_LIMIT.
constexpr uint32_t HELD_FOLDER_LIMIT = ENTRY_SUBFOLDER_LIMIT;
// What one entry holds at once fits the platform's pools: the output folder
// and these; the archive, a loose file being read and the file being
// written; the file's guard. Its last component, the longest name guarded,
// takes at most three bytes for each of its ANSI bytes in UTF-8.
static_assert(1 + HELD_FOLDER_LIMIT <= FOLDER_HANDLE_LIMIT);
static_assert(3 <= FILE_HANDLE_LIMIT);
static_assert(1 <= GUARD_LIMIT);
static_assert(3 * NAME_SIZE <= GUARD_NAME_LIMIT);

// The sub-folders of an entry's name, held open from the output folder down
// while its file is written.
struct HeldFolders {
    FolderHandle* folders[HELD_FOLDER_LIMIT];
    uint32_t count;
};

void closeHeld(HeldFolders* held) {
    while (held->count > 0) closeFolder(held->folders[--held->count]);
}

// Opens the folders of name below the output folder, one component at a
// time and never through a link, and leaves the last component's native
// name in last. False when a folder is missing, no plain folder, or a name
// does not convert; the folders opened so far stay in held either way.
bool openEntryFolders(FolderHandle* output, const char* name, HeldFolders* held,
                      FolderHandle** folder, char* last, size_t lastSize) {
    *folder = output;
    const size_t length = std::strlen(name);
    size_t start = 0;
    for (size_t i = 0;; ) {
        const bool end = i == length;
        const size_t width = end ? 0 : characterBytes(name, length, i, isAnsiLeadByte);
        if (!end && !(width == 1 && isPathSeparator(name[i]))) {
            i += width;
            continue;
        }
        char component[NAME_SIZE + 1];
        std::memcpy(component, name + start, i - start);
        component[i - start] = '\0';
        if (end) return component[0] != '\0' && ansiToNative(component, last, lastSize);
        // A doubled separator names no folder of its own, as the system
        // reads such paths.
        if (component[0] != '\0') {
            if (held->count == HELD_FOLDER_LIMIT) return false;
            char native[NATIVE_PATH_SIZE];
            if (!ansiToNative(component, native, sizeof native)) return false;
            FolderHandle* sub = openSubfolder(*folder, native);
            if (sub == nullptr) return false;
            held->folders[held->count++] = sub;
            *folder = sub;
        }
        start = ++i;
    }
}

// Writes bytes into the file name, new in folder, and closes it. True when
// every byte is in it; otherwise it is gone again. *nameTaken tells that the
// name was not free.
bool writeNewFile(FolderHandle* folder, const char* name, const uint8_t* bytes, uint32_t length,
                  bool* nameTaken) {
    // No interrupt comes between the file's creation and its guard.
    beginCreating();
    FileHandle* out = createFileIn(folder, name, nameTaken);
    const int32_t guard = out != nullptr ? guardFile(folder, name) : -1;
    endCreating();
    if (out == nullptr) return false;
    const bool written = writeAll(out, bytes, length);
    const bool closed = closeFile(out);
    if (!written || !closed) removeIn(folder, name);
    releaseGuard(guard);
    return written && closed;
}

// Replaces what is at name in folder by a file of bytes: written to a new
// temporary file of at most tempLength bytes of name first, which then takes
// the name in one step. On a failure the temporary file is gone and name
// still leads to what it led to. The guard covers the temporary name until
// it is gone, whichever file it names.
bool replaceWhole(FolderHandle* folder, const char* name, size_t tempLength, const uint8_t* bytes,
                  uint32_t length) {
    char temp[TEMP_NAME_LENGTH + 1];
    beginCreating();
    FileHandle* out = createTemporaryIn(folder, name, tempLength, temp);
    const int32_t guard = out != nullptr ? guardFile(folder, temp) : -1;
    endCreating();
    if (out == nullptr) return false;
    const bool written = writeAll(out, bytes, length);
    const bool closed = closeFile(out);
    const bool placed = written && closed && placeTemporaryIn(folder, temp, name);
    if (!placed) removeIn(folder, temp);
    releaseGuard(guard);
    return placed;
}

// Produces one record's file in the output folder. True only when the file
// holds all of the entry's true bytes.
bool extractRecord(FolderHandle* output, const PathParts& tool, const char* baseName,
                   const char* name) {
    char path[PATH_BUFFER_SIZE];
    if (output == nullptr || entryNameIsRefused(name, isAnsiLeadByte, SYSTEM_RESERVES_DEVICE_NAMES) ||
        !joinPath(path, tool.drive, tool.directory, baseName, name))
        return false;

    // The bytes come first: an entry that cannot be produced leaves any file
    // of its name alone. A loose file that is this very output file is read
    // before anything replaces it.
    uint32_t length = 0;
    bool damaged = false;
    uint8_t* bytes = readEntry(name, &length, &damaged);
    if (bytes == nullptr) return false;

    HeldFolders held{{}, 0};
    FolderHandle* folder = nullptr;
    char last[NATIVE_PATH_SIZE];
    bool written = false;
    if (openEntryFolders(output, name, &held, &folder, last, sizeof last)) {
        // A new file is written in place at once. An existing file that
        // holds the entry's bytes already stays as it is; any other is
        // replaced whole, and never by a damaged entry's bytes. The
        // temporary name keeps the whole path within the path buffer.
        bool nameTaken = false;
        written = writeNewFile(folder, last, bytes, length, &nameTaken);
        if (nameTaken && !damaged) {
            uint64_t size = 0;
            const EntryKind kind = entryKindIn(folder, last, &size);
            written = kind == ENTRY_FILE && size == length && fileHoldsBytes(folder, last, bytes, length);
            if (!written && kind != ENTRY_FOLDER)
                written = replaceWhole(
                    folder, last, temporaryNameLength(folderPartLength(path), PATH_BUFFER_SIZE),
                    bytes, length);
        }
    }
    closeHeld(&held);
    arenaFree(bytes);
    return written && !damaged;
}

// True when the first earlier record that names the same file on this
// system has another name (in another case, on Windows): that record's file
// stays, and this record fails. A record of exactly the first one's name is
// written again from the first record, as always.
bool collidesWithEarlier(int32_t index, const char* name) {
    if (!SYSTEM_NAMES_IGNORE_CASE) return false;
    for (int32_t j = 0; j < index; ++j) {
        char earlier[NAME_SIZE + 1];
        recordName(&directory[j], earlier);
        if (ansiNamesNameOneFile(earlier, name)) return std::strcmp(earlier, name) != 0;
    }
    return false;
}

}  // namespace

void extractAll(const char* toolPath, const char* baseName) {
    PathParts tool;
    splitPath(toolPath, &tool, isAnsiLeadByte);

    // A directory part that had to be cut names another folder: nothing is
    // written then, and every record fails. The output folder is held for
    // the whole run; every entry's folders are opened from it.
    char path[PATH_BUFFER_SIZE];
    char native[NATIVE_PATH_SIZE];
    FolderHandle* output = nullptr;
    if (!tool.directoryWasCut && joinPath(path, tool.drive, tool.directory, baseName, nullptr) &&
        ansiToNative(path, native, sizeof native)) {
        makeDirectory(native);
        output = openFolder(native);
    }

    const int32_t count = directoryCount();
    for (int32_t i = 0; i < count; ++i) {
        char name[NAME_SIZE + 1];
        recordName(&directory[i], name);
        const bool extracted =
            !collidesWithEarlier(i, name) && extractRecord(output, tool, baseName, name);
        char shown[shownNameSize(NAME_SIZE)];
        showName(name, std::strlen(name), isAnsiLeadByte, shown, sizeof shown);
        printMessage(extracted ? MESSAGE_EXTRACTED : MESSAGE_ENTRY_FAILED, shown);
    }
    closeFolder(output);
    printMessage(MESSAGE_BLANK_LINE, nullptr);
}

int runUnzel(int argc, char** argv) {
    // A closed standard output stops no entry and no message: the run goes on
    // to its end and its key wait, its lines unseen.
    watchInterrupts(CLOSED_PIPE_IGNORED);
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
    // The base name is shown as the names are.
    static char shown[shownNameSize(PART_LIMIT)];
    showName(archive.baseName, std::strlen(archive.baseName), isAnsiLeadByte, shown, sizeof shown);
    printMessage(MESSAGE_DONE, shown);
    waitForKey();
    return 0;
}
