// The core's failures as zel prints them.
#include "zel/reported.h"

#include "platform/descriptors.h"
#include "zel/report.h"

bool openArchiveOrReport(const std::string& path, ZelArchive* archive) {
    std::string error;
    if (openArchive(path, archive, &error)) return true;
    reportProblem(path, error);
    return false;
}

bool archiveToWriteOrReport(const std::string& path) {
    // An empty text means the path will do, so the same string serves as both verdict and message.
    const std::string error = archiveToWriteProblem(path);
    if (!error.empty()) reportProblem(path, error);
    return error.empty();
}

bool oneWorkerFits(const DescriptorNeeds& needs, const DescriptorRoom& room,
                   const std::string& subject) {
    const std::string problem = oneWorkerProblem(needs, room);
    if (!problem.empty()) reportProblem(subject, problem);
    return problem.empty();
}

bool openArchiveToRewrite(const std::string& path, ZelArchive* archive) {
    // The limit is checked before anything is opened: when that fails, && skips the open, *archive
    // stays as it was and one message is printed.
    return oneWorkerFits(REWRITE_DESCRIPTORS, descriptorRoom(DESCRIPTORS_AT_MOST), path) &&
           openArchiveOrReport(path, archive);
}

// Reads w->error, so call it only after a writer call has failed, as placeOrReport does.
void reportWriter(const ArchiveWriter* w) { reportProblem(*w->path, w->error); }

// Only the path comes from the writer here; w->error is not read.
void reportArchiveWrite(const ArchiveWriter* w) { reportProblem(*w->path, archiveWriteFailure()); }

bool placeOrReport(ArchiveWriter* w, const DirectoryRecord& record) {
    if (placeRecord(w, record)) return true;
    reportWriter(w);
    return false;
}

bool writeDirectoryOrReport(ArchiveWriter* w, const std::vector<size_t>* order) {
    // A null order, the default, is passed on unchanged.
    if (writeDirectory(w, order)) return true;
    reportWriter(w);
    return false;
}
