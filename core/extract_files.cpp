// zel extract's writes: sub-folders made inside the output folder only and
// each opened from its parent, and files written through a new name or a
// temporary one.
#include "core/extract_files.h"

#include "platform/paths.h"
#include "platform/system_error.h"
#include "core/messages.h"

namespace {

// The file that an entry's bytes go to.
struct FileSink {
    FileHandle* file;
    // Holds the result of the latest piece, so that writeEntry can tell a write that failed from
    // an entry whose bytes are at fault.
    bool failed;
};

bool writePiece(void* context, const uint8_t* bytes, uint32_t length) {
    FileSink* sink = static_cast<FileSink*>(context);
    sink->failed = !writeAll(sink->file, bytes, length);
    return !sink->failed;
}

}  // namespace

void keepOutputFolderReason(int32_t firstError, int32_t finalError) {
    // A firstError of 0 means that no folder on the way failed, so finalError is kept even when it
    // says that something is missing.
    keepSystemError(systemErrorMeansMissing(finalError) && firstError != 0 ? firstError : finalError);
}

bool makeOutputFolder(const std::string& path) {
    int32_t firstError = 0;
    // Starts at 1 so that a leading separator gives no empty parent. For "out/a/b" the loop makes
    // "out" and "out/a"; the whole path is made after it.
    for (size_t i = 1; i < path.size(); ++i) {
        if (!isSystemSeparator(path[i])) continue;
        const std::string part = path.substr(0, i);
        // A folder that exists already makes makeDirectory fail too, so only a part that is no
        // folder afterwards counts. The loop goes on regardless: the last folder decides the
        // result.
        if (!makeDirectory(part.c_str()) && pathTargetKind(part.c_str()) != PATH_DIRECTORY &&
            firstError == 0)
            firstError = lastSystemError();
    }
    if (makeDirectory(path.c_str())) return true;
    const int32_t finalError = lastSystemError();
    if (pathTargetKind(path.c_str()) == PATH_DIRECTORY) return true;
    keepOutputFolderReason(firstError, finalError);
    return false;
}

FolderHandle* enterSubfolder(FolderHandle* folder, const std::string& part,
                             std::vector<FolderHandle*>* held) {
    // The result of makeSubfolder is not looked at, because another worker may make the same
    // folder between the look and the call. Whether openSubfolder succeeds decides.
    if (entryKindIn(folder, part.c_str()) == ENTRY_MISSING) makeSubfolder(folder, part.c_str());
    FolderHandle* sub = openSubfolder(folder, part.c_str());
    if (sub != nullptr) held->push_back(sub);
    return sub;
}

// The output folder is never in held, so it stays open for the other records. Clearing the list
// keeps a second call from closing a handle twice.
void closeAll(std::vector<FolderHandle*>* held) {
    for (FolderHandle* folder : *held) closeFolder(folder);
    held->clear();
}

namespace {

// The key goes unused in these three acts: the folder on disk itself shows what earlier records
// made, which the dry run has to look up by key.
bool enterOrMake(ExtractRun*, FolderWalk* walk, const std::string& part, size_t) {
    walk->folder = enterSubfolder(walk->folder, part, &walk->held);
    return walk->folder != nullptr;
}

EntryKind kindIn(ExtractRun*, FolderWalk* walk, const std::string& name, size_t) {
    return entryKindIn(walk->folder, name.c_str());
}

bool writeInFolder(ExtractRun* run, FolderWalk* walk, const std::string& name, size_t,
                   const DirectoryRecord& record, EntryBuffers* buffers, std::string* error) {
    return writeEntry(walk->folder, name.c_str(), *run->archive, record, buffers, error);
}

}  // namespace

const ExtractActs WRITING_ACTS = {.enter = enterOrMake, .kindOf = kindIn, .write = writeInFolder};

DescriptorNeeds extractDescriptorNeeds(bool toStdout, uint32_t deepestFolders) {
    if (toStdout)
        return DescriptorNeeds{.shared = EXTRACT_HANDLES_SHARED, .before = 0, .perJob = 0, .perJobOfMany = 0};
    // With "a/b/c.txt" as the deepest path, deepestFolders is 2, so each worker needs 1 + 2 = 3
    // and the run shares 1 + 1 = 2.
    return DescriptorNeeds{.shared = EXTRACT_HANDLES_SHARED + EXTRACT_FOLDERS_SHARED,
                           .before = 0,
                           .perJob = EXTRACT_HANDLES_PER_JOB + deepestFolders,
                           .perJobOfMany = 0};
}

namespace {

// True when the regular file name in folder, never opened through a link,
// holds exactly the record's bytes, read through the worker's check piece.
bool holdsEntry(FolderHandle* folder, const char* name, const ZelArchive& archive,
                const DirectoryRecord& record, EntryBuffers* buffers) {
    FileHandle* file = openRegularIn(folder, name);
    if (file == nullptr) return false;
    const uint64_t size = fileSize(file);
    // The size comes first, so a file of another length is never read. A buffer that cannot be had
    // counts as a difference, and the file is then replaced.
    const bool same = size == entrySize(record) && resizeBytes(&buffers->checkPiece, FILE_PIECE_SIZE) &&
                      fileHoldsRecord(archive, record, file, size, buffers->checkPiece.data(), buffers);
    closeFile(file);
    return same;
}

}  // namespace

bool writeEntry(FolderHandle* folder, const char* name, const ZelArchive& archive,
                const DirectoryRecord& record, EntryBuffers* buffers, std::string* error) {
    Replacement replacement;
    if (!startNewFile(folder, name, &replacement)) {
        // A file that holds the entry's bytes already is left as it is.
        uint64_t size = 0;
        const EntryKind kind = entryKindIn(folder, name, &size);
        if (kind == ENTRY_FILE && size == entrySize(record) &&
            holdsEntry(folder, name, archive, record, buffers))
            return true;
        // Caught before a replacement is started, so that the error names the folder and not a
        // system reason.
        if (kind == ENTRY_FOLDER) {
            *error = FOLDER_IN_THE_WAY;
            return false;
        }
        // The name may even be missing here, since startNewFile can fail for other reasons than a
        // taken name; if this fails as well, the system's reason is reported.
        if (!startReplacement(folder, name, &replacement)) {
            *error = withSystemReason(CANNOT_CREATE_FILE);
            return false;
        }
    }
    FileSink sink{.file = replacement.file, .failed = false};
    // Pieces reach the new or temporary file before the entry as a whole is proven, so the report
    // has to be passed to finishReplacement before the name may keep them.
    const PayloadReport report =
        readEntry(archive, record, buffers, EntrySink{.take = writePiece, .context = &sink}, false);
    const bool sound = report.fault == FAULT_NONE;
    switch (finishReplacement(&replacement, sound, false)) {
    case REPLACE_DONE: return true;
    case REPLACE_WRITE_FAILED: *error = withSystemReason("cannot write the file"); return false;
    case REPLACE_NAME_FAILED: *error = withSystemReason("cannot replace the file of that name"); return false;
    // Reached when the entry was not sound: a failed piece gives the system's reason, otherwise
    // the payload's own fault is told.
    default: *error = sink.failed ? withSystemReason("cannot write the file") : report.detail; return false;
    }
}
