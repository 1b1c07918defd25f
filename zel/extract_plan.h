// zel extract's decisions, made before any worker starts: which records
// the NAMEs and the --exclude patterns select, and for each selected record
// its path below the output folder (or why it has none) and the earlier
// record it must wait for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zel/archive_file.h"
#include "zel/zel.h"

// No item: a record that waits for none.
constexpr int64_t NO_ITEM = -1;

// A selected record as worked out before the workers start.
struct RecordPlan {
    size_t index;       // in the directory
    std::string path;   // below the output folder, '/' between components; empty on an error
    std::string error;  // why it fails before any file is touched
    size_t fileKey;     // its path among the paths of the run
    int64_t after;      // the item that must be done first, or NO_ITEM
};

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
// paths, by which fileKey counts.
std::vector<RecordPlan> planRecords(const ExtractOptions& options, const ZelArchive& archive,
                                    const std::vector<size_t>& records, size_t* pathCount);

// The most sub-folders that one record's path holds open at once.
uint32_t deepestFolders(const std::vector<RecordPlan>& plans);

// The record's name as it means it: its components joined by '\\',
// whichever separators and how many of them it uses.
std::string meantName(const ZelArchive& archive, const RecordPlan& plan);

// -n: what a run would do to each record, in its order, with the lines and
// messages that the run gives; nothing is written. The number of records
// that would fail.
size_t sayWhatWouldBeDone(const ExtractOptions& options, const ZelArchive& archive,
                          const std::vector<RecordPlan>& plans, size_t pathCount);
