// Names for temporary files, shared by both platforms' folder services.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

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

// The length of the temporary name for a file in a folder whose path (with
// its last separator) takes folderLength bytes, when the whole path must fit
// in pathSize bytes with its NUL: TEMP_NAME_LENGTH where there is room, else
// what is left, which a final name that fits always leaves.
inline size_t temporaryNameLength(size_t folderLength, size_t pathSize) {
    const size_t room = pathSize > folderLength + 1 ? pathSize - folderLength - 1 : 0;
    return room < TEMP_NAME_LENGTH ? room : TEMP_NAME_LENGTH;
}

// Candidates of earlier temporary files, so that a run does not try the
// same names again and again; atomic, for threads that write at once.
inline std::atomic<uint32_t> nextTemporaryAttempt{0};

struct FileHandle;
struct FolderHandle;

// Creates a new temporary file in folder, under a free name of at most
// maxLength bytes (1 to TEMP_NAME_LENGTH) that the system does not take for
// avoid, and writes that name with its NUL into tempName (maxLength + 1
// bytes); with readable it is a scratch file (createScratchIn). Null when
// no candidate could be created.
FileHandle* createTemporaryIn(FolderHandle* folder, const char* avoid, size_t maxLength,
                              char* tempName, bool readable = false);

// Gives the temporary file temp in folder the name name, so that name leads
// to the old file or the new one at every moment. Where the system can, the
// two names are exchanged (exchangeIn) and the old file is then removed
// under temp: a rename over an existing name makes some file systems write
// the new file out at once (ext4), an exchange does not. Elsewhere temp is
// renamed over name (renameIn). True when name holds the new file; false
// when it could not take the name, temp then still holding it. The caller
// guards temp until this returns: between the exchange and the removal
// temp names the old file, which an interrupt then removes.
bool placeTemporaryIn(FolderHandle* folder, const char* temp, const char* name);
