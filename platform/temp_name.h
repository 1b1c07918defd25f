// Names for temporary files, shared by both platforms' file services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/filesystem.h"

// Longest temporary file name, without its NUL.
constexpr size_t TEMP_NAME_LENGTH = 8;
// Names tried before creating a temporary file is given up.
constexpr uint32_t TEMP_NAME_ATTEMPTS = 64;

// Writes the attempt's candidate name of exactly length bytes (1 to
// TEMP_NAME_LENGTH) and its NUL into out. Longer names start with '~' and
// count in base 36; a one-byte name is one of 37 characters. No candidate
// ends in a dot or a space, and none is a device name anywhere.
inline void temporaryName(char* out, size_t length, uint32_t attempt) {
    static constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz~";
    constexpr uint32_t BASE = 36;
    if (length == 1) {
        out[0] = DIGITS[attempt % (BASE + 1)];
    } else {
        out[0] = '~';
        uint32_t value = attempt;
        for (size_t i = length - 1; i >= 1; --i) {
            out[i] = DIGITS[value % BASE];
            value /= BASE;
        }
    }
    out[length] = '\0';
}

// Bytes of path up to and including its last separator ('\\' or '/'); the
// trail byte of a double-byte character is never taken for one.
inline size_t folderPartLength(const char* path, bool (*isLeadByte)(uint8_t)) {
    size_t folder = 0;
    size_t i = 0;
    while (path[i] != '\0') {
        if (isLeadByte(uint8_t(path[i])) && path[i + 1] != '\0') {
            i += 2;
            continue;
        }
        if (path[i] == '\\' || path[i] == '/') folder = i + 1;
        ++i;
    }
    return folder;
}

// The length of the temporary name for a file in a folder whose path (with
// its last separator) takes folderLength bytes, when the whole path must fit
// in pathSize bytes with its NUL: TEMP_NAME_LENGTH where there is room, else
// what is left, which a final name that fits always leaves.
inline size_t temporaryNameLength(size_t folderLength, size_t pathSize) {
    const size_t room = pathSize > folderLength + 1 ? pathSize - folderLength - 1 : 0;
    return room < TEMP_NAME_LENGTH ? room : TEMP_NAME_LENGTH;
}

// Candidates of earlier temporary files, so that a run does not try the
// same names again and again.
inline uint32_t nextTemporaryAttempt = 0;

// Creates a new file in the folder of finalPath under the first candidate
// name that is free, through tryCreate (which creates path exclusively, or
// returns null and tells whether the name was taken). tempPath (tempSize
// bytes) receives the file's path. Null when no candidate could be created.
inline FileHandle* createUnderFreeName(const char* finalPath, char* tempPath, size_t tempSize,
                                       bool (*isLeadByte)(uint8_t),
                                       FileHandle* (*tryCreate)(const char* path, bool* nameTaken)) {
    const size_t folder = folderPartLength(finalPath, isLeadByte);
    const size_t nameLength = temporaryNameLength(folder, tempSize);
    if (nameLength == 0) return nullptr;
    std::memcpy(tempPath, finalPath, folder);
    for (uint32_t i = 0; i < TEMP_NAME_ATTEMPTS; ++i) {
        temporaryName(tempPath + folder, nameLength, nextTemporaryAttempt++);
        bool nameTaken = false;
        FileHandle* file = tryCreate(tempPath, &nameTaken);
        if (file != nullptr || !nameTaken) return file;
    }
    return nullptr;
}
