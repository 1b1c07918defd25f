// What zel tells about records that unzel, whose arena and name rule zel
// does not share, could not extract: the warnings of create and update
// about the records they write, and the notes of test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/format.h"
#include "core/archive_file.h"
#include "core/unzel_limits.h"
#include "zel/pack_plan.h"
#include "zel/commands.h"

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
