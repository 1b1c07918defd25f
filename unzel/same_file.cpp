// Comparing an existing file with an entry's bytes, a piece at a time in a
// block of the arena.
#include "unzel/same_file.h"

#include <cstring>

#include "archive/arena_budget.h"
#include "arena/arena.h"
#include "platform/files.h"
#include "platform/folders.h"

uint8_t* takeComparePiece(uint32_t* size) {
    // A failed request leaves the arena as it was, so each smaller step
    // finds the room that the larger one did not.
    for (uint32_t piece = COMPARE_PIECE_MAX; piece >= COMPARE_PIECE_MIN; piece /= COMPARE_PIECE_STEP) {
        if (uint8_t* block = arenaAlloc(piece)) {
            *size = piece;
            return block;
        }
    }
    *size = 0;
    return nullptr;
}

bool fileHoldsBytes(FolderHandle* folder, const char* name, const uint8_t* bytes, uint32_t length) {
    FileHandle* file = openRegularIn(folder, name);
    if (file == nullptr) return false;
    bool same = fileSize(file) == length;
    uint32_t size = 0;
    uint8_t* piece = same && length != 0 ? takeComparePiece(&size) : nullptr;
    if (length != 0 && piece == nullptr) same = false;
    for (uint32_t at = 0; same && at < length;) {
        const uint32_t n = length - at < size ? length - at : size;
        same = readAt(file, at, piece, n) == n && std::memcmp(piece, bytes + at, n) == 0;
        at += n;
    }
    arenaFree(piece);
    closeFile(file);
    return same;
}
