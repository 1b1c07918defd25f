// zel's files by path: what the platform's files and folders services offer,
// for the std::string paths that zel works with.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"

// The names in the folder at path (not "." or ".."), in no particular
// order. False when it cannot be read.
bool listNames(const std::string& path, std::vector<std::string>* names);

// Opens the folder that path lies in (its folder part, or the current
// folder) and gives path's last component in *name. Null when the folder
// cannot be opened or path ends in a separator.
FolderHandle* openFolderOf(const std::string& path, std::string* name);
