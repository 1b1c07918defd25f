// Whether a file already holds an entry's bytes, compared within the arena:
// an entry extracted again over the file of an earlier run leaves that file
// as it is.
#pragma once

#include <cstdint>

struct FolderHandle;

// The block that a file is compared through: the largest piece of the
// ladder in archive/arena_budget.h that the arena has room for, its size in
// *size; null and 0 when not even the smallest fits.
uint8_t* takeComparePiece(uint32_t* size);

// True when the regular file name in folder, never opened through a link,
// holds exactly the length bytes at bytes: its size first, then its bytes a
// piece at a time through a block of takeComparePiece, given back before
// this returns. False when they differ, when the file cannot be opened or
// read, and when no piece fits.
bool fileHoldsBytes(FolderHandle* folder, const char* name, const uint8_t* bytes, uint32_t length);
