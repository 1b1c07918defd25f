// What zel tells about records that unzel, whose arena and name rule zel
// does not share, could not extract: the warnings of create and update
// about the records they write, and the notes of test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/format.h"
#include "zel/archive_file.h"
#include "zel/pack_plan.h"
#include "zel/zel.h"

// The most bytes that unzel holds for an entry like record beside count
// records (a stored entry's bytes, a compressed one's unpacked and packed
// bytes together), found by bisection over its budget so that the figure
// follows the budget.
uint64_t unzelEntryLimit(uint64_t count, const DirectoryRecord& record, uint64_t archiveSize);

// Why unzel cannot open an archive of count records, or empty when it can.
std::string unzelCountProblem(uint64_t count);

// Why unzel cannot extract the record, one of count records in an archive
// of archiveSize bytes, within its arena, with the figures; empty when it
// can (or when it cannot open the archive at all).
std::string unzelEntryProblem(uint64_t count, const DirectoryRecord& record, uint64_t archiveSize);

// Why unzel on Windows refuses the name (code page 932 bytes), shown as
// shownName; empty when it takes it.
std::string unzelNameProblem(const std::string& nameBytes, const std::string& shownName);

// Warns about every record written now (writtenNow, by record; not one
// copied) that unzel could not extract within its arena, and about a
// record count it cannot open.
void warnAboutUnzel(const std::vector<DirectoryRecord>& records, const std::vector<bool>& writtenNow,
                    uint64_t archiveSize);

// Before anything is packed, about the records to be added: a PATH whose
// last parts name a record of old (the user meant -C with its leading
// folders), and, once per folder unless --no-unzel-warnings, entries in
// sub-folders, which unzel creates none of. With refuseMisplaced such a
// PATH is an error, not a warning: false after its message.
bool warnAboutNewRecords(const std::vector<PackItem>& items, const ZelArchive* old,
                         const PackOptions& options, bool refuseMisplaced);
