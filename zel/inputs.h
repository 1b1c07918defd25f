// The files that zel create and zel update pack, found from the PATH
// arguments: each with the entry name it gets, checked before anything is
// written, so that no input can surprise (a name that code page 932 changes,
// two files for one name, the archive itself, a link out of the tree).
#pragma once

#include <string>
#include <vector>

#include "platform/identity.h"
#include "zel/commands.h"

struct PackInput {
    std::string path;       // where it is read from
    std::string shown;      // the name relative to DIR, as the user wrote it
    std::string name;       // code page 932 bytes, '\\' separators, 1 to 16 bytes
    FileIdentity identity;  // the file it was when it was found
    uint64_t size;          // its size then, for the progress line
};

struct Inputs {
    std::vector<PackInput> files;  // in the order of the arguments, folders in byte order of names
    bool linksPassedOver;          // a symbolic link was not followed: the exit code is 1
};

// The entry name that a path relative to DIR gives ('/' separates, and on
// Windows '\\' too): code page 932 bytes with '\\' separators, 1 to 16 of
// them, that come back from code page 932 unchanged. False with the reason
// in *reason.
bool entryNameOf(const std::string& relative, std::string* bytes, std::string* reason);

// The PATHs of each -T list (a file, or "-" for standard input), one a
// line ("\r\n" or "\n" ending it, empty lines passed over, a UTF-8 byte
// order mark dropped), appended to *paths. False after a message when a
// list cannot be read or holds a NUL byte.
bool takeLists(const std::vector<std::string>& lists, std::vector<std::string>* paths);

// Finds the files that options.paths name, each file once; a file whose
// identity is one of excluded (the archive and its temporary file) is never
// taken. False, after a message for each, when any cannot be packed: nothing
// may be written then.
bool gatherInputs(const PackOptions& options, const std::vector<FileIdentity>& excluded,
                  Inputs* inputs);
