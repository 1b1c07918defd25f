// The name rule for entry names, shared by unzel and zel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/format.h"
#include "platform/codepage.h"

// Sub-folders that a name the rule takes can have: each takes a component
// of at least one byte and its separator, and the file's own name, the last
// component, at least one byte (a name that ends in a separator is
// refused): 7 in a record's 16 bytes.
constexpr uint32_t ENTRY_SUBFOLDER_LIMIT = (NAME_SIZE - 1) / 2;
static_assert(ENTRY_SUBFOLDER_LIMIT == 7);

// True when an entry name could lead out of the output folder: a ".."
// component, a leading separator, or a colon (drive letters, NTFS streams);
// or when it names a folder, not a file: a trailing separator. With
// deviceNamesReserved (Windows), also when a component names a device or
// ends in a dot or a space (see componentIsReservedName).
bool entryNameIsRefused(const char* name, LeadBytePredicate isLeadByte, bool deviceNamesReserved);

// True when a path component of length bytes is no plain file name on
// Windows: its part before the first dot, without trailing spaces, is CON,
// PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, CONIN$ or CONOUT$ in any case
// (such names open devices), or it ends in a dot or a space (which Windows
// drops, so the file would land under another name).
bool componentIsReservedName(const char* component, size_t length);
