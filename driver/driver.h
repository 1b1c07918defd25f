// The tool's entry point and its extraction loop.
#pragma once

#include <cstdint>

// True when an entry name could lead out of the output folder: a ".."
// component, a leading separator, or a colon (drive letters, NTFS streams).
bool entryNameIsRefused(const char* name, bool (*isLeadByte)(uint8_t));

// Writes every directory record into the folder named baseName in the drive
// and directory of toolPath.
void extractAll(const char* toolPath, const char* baseName);

// The whole run: messages, extraction and the key wait. Always returns 0.
int runUnzel(int argc, char** argv);
