// zel extract's writes into the output folder, with unzel's safe writes:
// folders held open on the way, each file written beside its name and put
// in place only once its bytes have proven true.
#pragma once

#include <string>
#include <vector>

#include "archive/entry_names.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/interrupts.h"
#include "core/archive_file.h"
#include "core/extract_plan.h"
#include "core/payload.h"
#include "core/workers.h"

constexpr char FOLDER_IN_THE_WAY[] = "a folder of that name is in the way";
constexpr char CANNOT_CREATE_FILE[] = "cannot create a file in its folder";

// Files open at once while extracting: each worker's output file (a
// replacement is started only once the new file could not be) and the
// archive; a guard for each output file. Folders: the output folder, and
// each worker's sub-folders on the way to its file.
constexpr uint32_t EXTRACT_HANDLES_PER_JOB = 1;
constexpr uint32_t EXTRACT_HANDLES_SHARED = 1;
constexpr uint32_t EXTRACT_GUARDS_PER_JOB = 1;
constexpr uint32_t EXTRACT_FOLDERS_SHARED = 1;
static_assert(EXTRACT_HANDLES_PER_JOB * MAX_JOBS + EXTRACT_HANDLES_SHARED <= FILE_HANDLE_LIMIT,
              "every worker of the largest run gets its output file");
static_assert(EXTRACT_GUARDS_PER_JOB * MAX_JOBS <= GUARD_LIMIT,
              "every worker of the largest run gets its output file's guard");
static_assert(EXTRACT_FOLDERS_SHARED + ENTRY_SUBFOLDER_LIMIT * MAX_JOBS <= FOLDER_HANDLE_LIMIT,
              "every worker of the largest run holds the sub-folders of its path");

// What extracting into a folder holds open at once: the archive and the
// output folder, and each worker's file with the sub-folders on its way, as
// many as the deepest record's path has (-O: the archive alone).
DescriptorNeeds extractDescriptorNeeds(bool toStdout, uint32_t deepestFolders);

// The run's acts: the output folder written.
extern const ExtractActs WRITING_ACTS;

// Creates the folder and its parents; true when it is a folder afterwards.
// The output folder itself may be a link: that is the user's choice. When
// it is not a folder the system's reason is kept (platform/system_error.h):
// the last one's, or, when that says a folder on the way is missing, the
// reason of the first folder on the way that could not be made.
bool makeOutputFolder(const std::string& path);

// The reason that makeOutputFolder keeps: finalError, or firstError when
// finalError says a folder on the way is missing.
void keepOutputFolderReason(int32_t firstError, int32_t finalError);

// Makes (when missing) and opens the sub-folder part of folder, never
// through a link, and holds it in *held; null when it is a link or no
// folder.
FolderHandle* enterSubfolder(FolderHandle* folder, const std::string& part,
                             std::vector<FolderHandle*>* held);

// Closes the folders held on the way.
void closeAll(std::vector<FolderHandle*>* held);

// Writes the entry's bytes, as they are read, into the file name of folder:
// a new file when the name is free, else a temporary file beside it that
// takes the name once the bytes have proven true. A regular file at the
// name that holds the entry's bytes already (its size, then its bytes
// compared as the entry is read) is left as it is, and true is returned. On a failure the new or
// temporary file is gone and whatever was at the name is untouched, and
// *error says why. The name is only looked at when it cannot be created: a
// look-up of a missing name waits for the folder's lock behind every other
// worker's creation.
bool writeEntry(FolderHandle* folder, const char* name, const ZelArchive& archive,
                const DirectoryRecord& record, EntryBuffers* buffers, std::string* error);
