// zel extract's decisions. Before any worker starts: which records the
// NAMEs and the --exclude patterns select, and for each selected record its
// path below the output folder (or why it has none) and the earlier record
// it must wait for. Then, on the workers, what becomes of each record, in
// one function that the run and the dry run both call: the run acts on
// the output folder (zel/extract_files.h), the dry run only looks at it and
// keeps what the run's earlier records would have made, so that it says
// exactly what the run would.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "core/archive_file.h"
#include "core/payload.h"
#include "core/workers.h"
#include "core/extract_options.h"

// No item: a record that waits for none.
constexpr int64_t NO_ITEM = -1;

// A selected record as worked out before the workers start.
struct RecordPlan {
    size_t index;               // in the directory
    std::string path;           // below the output folder, '/' between components; empty on an error
    std::string error;          // why it fails before any file is touched
    std::vector<size_t> keys;   // each folder of path among the paths of the run, then its file
    int64_t after;              // the item that must be done first, or NO_ITEM
};

// A record's name (code page 932 bytes) as it means it: its components
// joined by '\\', whichever separators and how many of them it uses.
std::string meantNameOf(const std::string& nameBytes);

// The folder that extract writes into when no -o names one: the archive's
// file name without its extension.
std::string defaultOutputFolder(const std::string& archive);

// The records that the NAMEs select, in directory order, none that an
// --exclude pattern leaves out: every record without NAMEs; else those a
// NAME names, and for a NAME that names none, every record below the
// folder it names (as tar and 7z take a folder). *nameUsed tells which
// NAMEs selected any record.
std::vector<size_t> selectRecords(const ExtractOptions& options, const ZelArchive& archive,
                                  std::vector<bool>* nameUsed);

// Works out the path of every record of records (their indices, in their
// order) and what it waits for; *pathCount gets the number of distinct
// paths, by which the keys count.
std::vector<RecordPlan> planRecords(const ExtractOptions& options, const ZelArchive& archive,
                                    const std::vector<size_t>& records, size_t* pathCount);

// The most sub-folders that one record's path holds open at once.
uint32_t deepestFolders(const std::vector<RecordPlan>& plans);

enum ExtractOutcome : int32_t {
    EXTRACT_WRITTEN,
    EXTRACT_KEPT,     // -k: a file of that name stays
    EXTRACT_SKIPPED,  // an earlier record of exactly this name wrote the file
    EXTRACT_FAILED,
};

// A record's outcome, waiting for its turn to be told.
struct ExtractSlot {
    int32_t outcome;
    std::string shownName;
    std::string error;
    bool unshown;  // a name in it brings the warning that the locale cannot show it
};

// Where a record's way down its path stands: the folder reached (in a dry
// run null below a folder that the run would make), and the sub-folders
// held open on the way, so that none can be swapped for a link meanwhile.
struct FolderWalk {
    FolderHandle* folder;
    std::vector<FolderHandle*> held;
};

struct ExtractRun;

// What a record meets and does on its way, the run's or the dry run's.
// key is the path's among the run's paths.
struct ExtractActs {
    // Goes into the sub-folder part (the run makes it when missing); false
    // when it is a link or no folder.
    bool (*enter)(ExtractRun* run, FolderWalk* walk, const std::string& part, size_t key);
    // What is at name in the walk's folder.
    EntryKind (*kindOf)(ExtractRun* run, FolderWalk* walk, const std::string& name, size_t key);
    // Writes the record's bytes as name (the dry run decodes them into
    // nothing); false with the reason in *error.
    bool (*write)(ExtractRun* run, FolderWalk* walk, const std::string& name, size_t key,
                  const DirectoryRecord& record, EntryBuffers* buffers, std::string* error);
};

// The dry run's acts: the output folder looked at, read-only.
extern const ExtractActs LOOKING_ACTS;

// Tells a record's outcome in its turn, in the directory's order, on the
// worker that holds the turn.
struct ExtractTell {
    void (*tell)(void* context, const ExtractRun& run, uint64_t item, const ExtractSlot& slot);
    void* context;
};

struct ExtractRun {
    const ExtractOptions* options;
    const ZelArchive* archive;
    const ExtractActs* acts;
    FolderHandle* output;              // null in a dry run whose output folder would be made
    std::vector<RecordPlan> plans;     // the selected records, in order: the items
    std::vector<int64_t> fileWriters;  // by path: the item that wrote its file, or NO_ITEM
    // The dry run's: by path, a folder that an earlier record would have made.
    std::vector<std::atomic<bool>> madeFolders;
    WorkerRun<ExtractSlot, EntryBuffers> workers;
    ExtractTell tell;
    size_t failed;
};

// The dry run's output folder, as makeOutputFolder would find it: true
// with *output open when it is a folder, or null when it would be made;
// false when it could not be.
bool lookAtOutputFolder(const std::string& path, FolderHandle** output);

// What becomes of one record whose path is known, once every record it
// waits for is done: its outcome, with the reason in slot->error when it
// failed.
int32_t extractRecord(ExtractRun* run, uint32_t worker, uint64_t item, ExtractSlot* slot);
