// What unzel could not extract, in words: its arena's limits and its name
// rule on Windows, for zel's warnings and test's notes and for the library.
#pragma once

#include <cstdint>
#include <string>

#include "archive/format.h"

// The most bytes that unzel holds for an entry like record beside count
// records (a stored entry's bytes, a compressed one's unpacked and packed
// bytes together), found by bisection over its budget so that the figure
// follows the budget.
uint64_t unzelEntryLimit(uint64_t count, const DirectoryRecord& record, uint64_t archiveSize);

// Why unzel cannot open an archive of count records, or empty when it can.
std::string unzelCountProblem(uint64_t count);

// Why unzel cannot extract the record, one of count records in an archive
// of archiveSize bytes, within its arena, with the figures (the record
// shown as name); empty when it can (or when it cannot open the archive at
// all).
std::string unzelEntryProblem(uint64_t count, const DirectoryRecord& record, uint64_t archiveSize,
                              const std::string& name);

// Why unzel on Windows refuses the name (code page 932 bytes), shown as
// shownName; empty when it takes it.
std::string unzelNameProblem(const std::string& nameBytes, const std::string& shownName);
