// zel test's checks over a whole archive: every record's payload read as
// zel test reads it (strictly, zlib beside unzel's decoder) on several
// workers at once, and each record's result told in the directory's order,
// with what keeps unzel from extracting it beside. The command prints the
// results; the library hands them to its caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/archive_file.h"
#include "core/payload.h"
#include "core/workers.h"

// Test holds the archive open; its workers read through it.
constexpr DescriptorNeeds TEST_DESCRIPTORS = {.shared = 1, .before = 0, .perJob = 0, .perJobOfMany = 0};

// A record's result, waiting for its turn to be told.
struct RecordCheck {
    PayloadReport report;  // FAULT_NONE: the payload gives the entry's true bytes
    std::string shownName;
    bool unshown;    // the locale's charset cannot show the name (shownNameOf)
    // What keeps unzel from extracting it (its arena, its name rule on
    // Windows), in the words of create's warnings; no failure.
    std::vector<std::string> notes;
    bool arenaNote;  // a note tells of its arena, which names the record
};

struct CheckTell {
    void (*tell)(void* context, uint64_t index, const RecordCheck& check);
    void* context;
};

// Checks every record on up to jobs workers (0: one per processor) and
// tells each result in turn. False when the run could not be done (no
// memory for it).
bool checkRecords(const ZelArchive& archive, uint32_t jobs, const CheckTell& tell);
