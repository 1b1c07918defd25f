// The tool's entry point and its extraction loop.
#pragma once

// Writes every directory record into the folder named baseName in the drive
// and directory of toolPath, one line per record.
void extractAll(const char* toolPath, const char* baseName);

// The whole run: messages, extraction and the key wait. Always returns 0.
int runUnzel(int argc, char** argv);
