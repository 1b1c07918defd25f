// The name rule for entry names, shared by unzel and zel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/codepage.h"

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
