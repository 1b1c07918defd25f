// create's and update's decisions: what each record of the new archive is
// made of (a file to pack, or an old record to copy), worked out before any
// worker starts. Whether a file still holds its old record's bytes is
// fileHoldsRecord's (zel/payload.h).
#pragma once

#include <cstdint>
#include <vector>

#include "core/archive_file.h"
#include "zel/inputs.h"
#include "core/payload.h"

// What update does with a record of the new archive: pack a file (with the
// prefix of the old record it replaces, if any), or copy an old record. A
// file that holds exactly its old record's bytes keeps that record.
struct PackItem {
    const PackInput* input;            // null: record is copied as it is
    const DirectoryRecord* oldRecord;  // the record copied or replaced; null for a new one
};

// What became of an item, for the lines of -v, the summary and the warnings.
enum ItemOutcome : uint8_t {
    OUTCOME_UNTOUCHED,  // no PATH named it: copied
    OUTCOME_UNCHANGED,  // its file holds the record's bytes: copied
    OUTCOME_REPLACED,
    OUTCOME_ADDED,
};

// Every record of the new archive, in order: the old ones (old may be null,
// for create) copied or replaced, then the new inputs. False after a
// message when a record to copy lies outside the old archive.
bool planItems(const ZelArchive* old, const Inputs& inputs, std::vector<PackItem>* items);

// create --like: the inputs whose names original has, in the order of
// their records' offsets (the order of the payloads), each with its record,
// which its file keeps when it holds the record's bytes; then the other
// inputs in their order. *directoryOrder gives the directory: original's
// order of those records, then the others.
bool planLike(const ZelArchive& original, const Inputs& inputs, std::vector<PackItem>* items,
              std::vector<size_t>* directoryOrder);

// The bytes that packing an item reads, for the progress line: its file's,
// or the copied payload's.
uint64_t itemBytes(const PackItem& item);
