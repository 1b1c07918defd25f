// zel extract's run into a folder: every selected record decided first
// (core/extract_plan.h), then extracted on several workers at once with
// the outcome of one worker, each told in the directory's order. The
// command prints what it tells; the library hands it to its caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/archive_file.h"
#include "core/extract_options.h"
#include "core/extract_plan.h"
#include "platform/descriptors.h"

// Extracts the records (their indices, in directory order) into
// options.outputDir, or with options.dryRun looks at what that would do,
// and tells each record's outcome. The number that failed, or -1 when the
// run could not be done, with what it concerns in *subject (the archive or
// the output folder) and why in *error.
int64_t extractIntoFolder(const ExtractOptions& options, const ZelArchive& archive,
                          const std::vector<size_t>& records, const DescriptorRoom& room,
                          const ExtractTell& tell, std::string* subject, std::string* error);
