// Temporary files in a held folder, the same on every system: the first
// free candidate name that the system does not take for the name it stands
// for.
#include "platform/temp_name.h"

#include <cstring>

#include "platform/folders.h"
#include "platform/paths.h"

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether the system takes the candidate (digits, lower-case letters and
// '~') and name for one file name.
bool sameFileName(const char* candidate, const char* name) {
    if (!SYSTEM_NAMES_IGNORE_CASE) return std::strcmp(candidate, name) == 0;
    for (; *candidate != '\0' && *name != '\0'; ++candidate, ++name)
        if (asciiLower(*candidate) != asciiLower(*name)) return false;
    return *candidate == *name;
}

}  // namespace

FileHandle* createTemporaryIn(FolderHandle* folder, const char* avoid, size_t maxLength,
                              char* tempName, bool readable) {
    if (maxLength == 0) return nullptr;
    const size_t length = maxLength < TEMP_NAME_LENGTH ? maxLength : TEMP_NAME_LENGTH;
    for (uint32_t i = 0; i < TEMP_NAME_ATTEMPTS; ++i) {
        temporaryName(tempName, length, nextTemporaryAttempt++);
        if (sameFileName(tempName, avoid)) continue;
        bool nameTaken = false;
        FileHandle* file = readable ? createScratchIn(folder, tempName, &nameTaken)
                                    : createFileIn(folder, tempName, &nameTaken);
        if (file != nullptr || !nameTaken) return file;
    }
    return nullptr;
}

bool placeTemporaryIn(FolderHandle* folder, const char* temp, const char* name) {
    if (!exchangeIn(folder, temp, name)) return renameIn(folder, temp, name);
    removeIn(folder, temp);
    return true;
}
