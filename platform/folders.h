// Folders that files are written into, held open while they are used, so
// that what a name leads to cannot change under the program: every folder
// below a starting folder is opened from its parent's handle, one name at a
// time, and never through a symbolic link or a reparse point; files are
// created, renamed and removed by their name in such a handle.
//
// Names are single path components in the system's file-name charset (the
// bytes themselves on POSIX, UTF-8 on Windows; see platform/names.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"
#include "platform/temp_name.h"

// FOLDER_HANDLE_LIMIT (platform/capacity.h): the folders that can be open
// at the same time. Any thread may open and close them.
struct FolderHandle;

// What a name in a folder is, links not followed.
enum EntryKind : int32_t {
    ENTRY_MISSING,
    ENTRY_FILE,       // a regular file
    ENTRY_FOLDER,     // a folder itself
    ENTRY_LINK,       // a symbolic link or a reparse point
    ENTRY_OTHER,      // a FIFO, a device, a socket
};

// Opens the folder at path (links on the way are followed: the path is the
// user's), or null when it is no folder or no handle is free.
FolderHandle* openFolder(const char* path);

// Opens the sub-folder name of parent, or null when name is missing, a link
// or reparse point, or no folder. While it is open its name cannot be made
// to lead elsewhere: on POSIX the handle keeps naming the folder it opened,
// on Windows the folder cannot be renamed or removed.
FolderHandle* openSubfolder(FolderHandle* parent, const char* name);

// Creates the sub-folder name of parent; true when name is a plain folder
// afterwards (made now or before).
bool makeSubfolder(FolderHandle* parent, const char* name);

void closeFolder(FolderHandle* folder);

EntryKind entryKindIn(FolderHandle* folder, const char* name);

// The same, with a regular file's size in *size (0 for any other kind), in
// one look at the name.
EntryKind entryKindIn(FolderHandle* folder, const char* name, uint64_t* size);

// Creates the file name in folder for writing, exclusively: never an
// existing name, never through a link. *nameTaken tells, on a failure,
// whether something of that name exists.
FileHandle* createFileIn(FolderHandle* folder, const char* name, bool* nameTaken);

// As createFileIn, for a file that the program also reads back through the
// handle (its own scratch file, never a file of the user's).
FileHandle* createScratchIn(FolderHandle* folder, const char* name, bool* nameTaken);

// Temporary files in a folder: createTemporaryIn (platform/temp_name.h).

// Gives the file from in folder the name to, replacing a file or a link of
// that name (the link itself) so that the name leads to the old file or the
// new one at every moment. A folder of that name is never replaced: false
// then, and from keeps its name.
bool renameIn(FolderHandle* folder, const char* from, const char* to);

// Exchanges the names from and to in folder in one step, where the system
// can: each then leads to what the other led to, so that to never lacks a
// file. Only files and links are exchanged, never a folder. False, with
// both names as they were, where the system or its file system has no such
// step (Windows; Linux before 3.15, some file systems) or refuses it (to
// missing, a folder).
bool exchangeIn(FolderHandle* folder, const char* from, const char* to);

// Removes the file (or link) name in folder.
bool removeIn(FolderHandle* folder, const char* name);

// Opens the regular file name in folder for reading (see openRegularFile),
// never through a link.
FileHandle* openRegularIn(FolderHandle* folder, const char* name);

// Calls each with every name in folder but "." and "..", in no particular
// order. False when the folder cannot be read.
bool listFolder(FolderHandle* folder, void (*each)(void* context, const char* name), void* context);

// Makes the folder's names (a rename into it) reach the disk. True where
// the system has nothing to do for it.
bool syncFolder(FolderHandle* folder);
