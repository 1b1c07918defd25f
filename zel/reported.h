// The core's calls that fail with a reason (core/), each with its message
// printed as zel says it: "zel: SUBJECT: REASON".
#pragma once

#include <string>
#include <vector>

#include "core/archive_file.h"
#include "core/archive_writer.h"
#include "core/workers.h"

// openArchive (core/archive_file.h); false after a message naming the path.
bool openArchiveOrReport(const std::string& path, ZelArchive* archive);

// True when path may name an archive to write; false after a message.
bool archiveToWriteOrReport(const std::string& path);

// True when the command fits room with one worker; else false after a
// message that names subject and says the limit.
bool oneWorkerFits(const DescriptorNeeds& needs, const DescriptorRoom& room,
                   const std::string& subject);

// Opens the archive that rewriteArchive is to replace, once the files it
// holds open at once fit the limit of open files; false after a message.
bool openArchiveToRewrite(const std::string& path, ZelArchive* archive);

// The message of the writer's last failure (w->error), about its archive.
void reportWriter(const ArchiveWriter* w);

// The message for an archive that could not be written, on the thread
// whose write failed.
void reportArchiveWrite(const ArchiveWriter* w);

// placeRecord and writeDirectory (core/archive_writer.h), false after the
// writer's message.
bool placeOrReport(ArchiveWriter* w, const DirectoryRecord& record);
bool writeDirectoryOrReport(ArchiveWriter* w, const std::vector<size_t>* order = nullptr);
