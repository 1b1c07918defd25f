// zel extract: the archive's bytes into a folder of the user's choice, with
// unzel's refusal rules and its safe writes: folders held open on the way,
// each file written beside its name and put in place only once its bytes
// have proven true, and no two records written into one file.
//
// Records are extracted on several workers at once, with the outcome of
// one worker: before any starts, every record's path is worked out, and a
// record that meets an earlier one's path (the same file, a file where the
// other needs a folder, one folder under two spellings) waits until that
// one is done, so that the first record of a name always wins. A record
// whose path has a name like those of the temporary files waits until all
// before it are done, and all after it wait for it. Lines and messages come
// out in the directory's order (zel/workers.h).
//
// With -O the entries' bytes go to standard output instead, in the same
// order; with -n the run only says what it would do.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "archive/entry_names.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/interrupts.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "zel/archive_file.h"
#include "zel/files.h"
#include "zel/patterns.h"
#include "zel/payload.h"
#include "zel/progress.h"
#include "zel/report.h"
#include "zel/workers.h"
#include "zel/zel.h"

namespace {

bool isSeparator(uint8_t b) { return b == '\\' || b == '/'; }

// The name's components between separators, empty ones left out; a trail
// byte 0x5C of a double-byte character is no separator.
std::vector<std::string> componentsOf(const std::string& name) {
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i < name.size(); ++i) {
        const uint8_t b = uint8_t(name[i]);
        if (characterBytes(name.data(), name.size(), i, isCp932LeadByte) == 2) {
            part += name[i];
            part += name[++i];
        } else if (isSeparator(b)) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += name[i];
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of(BACKSLASH_SEPARATES ? "/\\" : "/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// Creates the folder and its parents; true when it is a folder afterwards.
// The output folder itself may be a link: that is the user's choice.
bool makeOutputFolder(const std::string& path) {
    for (size_t i = 1; i < path.size(); ++i)
        if (isSystemSeparator(path[i])) makeDirectory(path.substr(0, i).c_str());
    makeDirectory(path.c_str());
    return pathTargetKind(path.c_str()) == PATH_DIRECTORY;
}

// The file that an entry's bytes go to.
struct FileSink {
    FileHandle* file;
    bool failed;
};

bool writePiece(void* context, const uint8_t* bytes, uint32_t length) {
    FileSink* sink = static_cast<FileSink*>(context);
    sink->failed = !writeAll(sink->file, bytes, length);
    return !sink->failed;
}

constexpr char FOLDER_IN_THE_WAY[] = "a folder of that name is in the way";

// Files open at once while extracting: each worker's output file (a
// replacement is started only once the new file could not be) and the
// archive; a guard for each output file.
constexpr uint32_t EXTRACT_HANDLES_PER_JOB = 1;
constexpr uint32_t EXTRACT_HANDLES_SHARED = 1;
constexpr uint32_t EXTRACT_GUARDS_PER_JOB = 1;
static_assert(EXTRACT_HANDLES_PER_JOB * MAX_JOBS + EXTRACT_HANDLES_SHARED <= FILE_HANDLE_LIMIT,
              "every worker of the largest run gets its output file");
static_assert(EXTRACT_GUARDS_PER_JOB * MAX_JOBS <= GUARD_LIMIT,
              "every worker of the largest run gets its output file's guard");

// Writes the entry's bytes, as they are read, into the file name of folder:
// a new file when the name is free, else a temporary file beside it that
// takes the name once the bytes have proven true. On a failure the new or
// temporary file is gone and whatever was at the name is untouched. The
// name is only looked at when it cannot be created: a look-up of a missing
// name waits for the folder's lock behind every other worker's creation.
bool writeEntry(FolderHandle* folder, const char* name, const ZelArchive& archive,
                const DirectoryRecord& record, EntryBuffers* buffers, std::string* error) {
    Replacement replacement;
    if (!startNewFile(folder, name, &replacement)) {
        if (entryKindIn(folder, name) == ENTRY_FOLDER) {
            *error = FOLDER_IN_THE_WAY;
            return false;
        }
        if (!startReplacement(folder, name, &replacement)) {
            *error = "cannot create a file in its folder";
            return false;
        }
    }
    FileSink sink{replacement.file, false};
    const PayloadReport report =
        readEntry(archive, record, buffers, EntrySink{writePiece, &sink}, false);
    const bool sound = report.fault == FAULT_NONE;
    switch (finishReplacement(&replacement, sound, false)) {
    case REPLACE_DONE: return true;
    case REPLACE_WRITE_FAILED: *error = "cannot write the file"; return false;
    case REPLACE_NAME_FAILED: *error = "cannot replace the file of that name"; return false;
    default: *error = sink.failed ? "cannot write the file" : report.detail; return false;
    }
}

// Orders paths as the system tells file names apart, so that two paths of
// one file meet in one place.
bool systemNameBefore(const std::string& a, const std::string& b) {
    return compareSystemNames(a.c_str(), b.c_str()) < 0;
}

// The name's components joined by '\\': the name as the record means it,
// whichever separators and how many of them it uses.
std::string joinedComponents(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : "\\") + part;
    return joined;
}

void closeAll(std::vector<FolderHandle*>* held) {
    for (FolderHandle* folder : *held) closeFolder(folder);
    held->clear();
}

constexpr int64_t NO_ITEM = -1;
// Records taken ahead of the first one whose outcome is not told yet, per
// worker.
constexpr uint32_t EXTRACT_WINDOW_PER_JOB = 64;

// A selected record as worked out before the workers start.
struct RecordPlan {
    size_t index;       // in the directory
    std::string path;   // below the output folder, '/' between components; empty on an error
    std::string error;  // why it fails before any file is touched
    size_t fileKey;     // its path among the paths of the run
    int64_t after;      // the item that must be done first, or NO_ITEM
};

// The path of a record below the output folder, each component in the
// system's charset, or false with the reason in *error.
bool localPath(const ExtractOptions& options, const std::string& name, std::string* path,
               std::string* error) {
    if (name.empty()) {
        *error = "the record has an empty name";
        return false;
    }
    if (entryNameIsRefused(name.c_str(), isCp932LeadByte, SYSTEM_RESERVES_DEVICE_NAMES)) {
        *error = "refused: " + refusedNamesText(SYSTEM_RESERVES_DEVICE_NAMES);
        return false;
    }
    path->clear();
    for (const std::string& part : componentsOf(name)) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(part.data());
        std::string local;
        const bool converted = options.rawNames ? rawToLocal(bytes, part.size(), &local)
                                                : cp932ToLocal(bytes, part.size(), &local);
        // A converted component must stay one component.
        if (!converted || local.empty() || local.find('/') != std::string::npos ||
            (BACKSLASH_SEPARATES && local.find('\\') != std::string::npos) || local == "." ||
            local == "..") {
            *error = unwritableNameReason(part, options.rawNames);
            return false;
        }
        *path += (path->empty() ? "" : "/") + local;
    }
    if (path->empty()) {
        *error = "the record has an empty name";
        return false;
    }
    return true;
}

// The items that used one path (a folder or a file, as the system tells
// names apart) so far.
struct PathUses {
    size_t key;
    int64_t last;         // the last item that used it
    int64_t lastFile;     // the last item whose file it is
    int64_t lastFolder;   // the last item that needs it as a folder
    std::string spelled;  // the bytes that lastFolder spells it with
    int64_t otherFolder;  // the last item that needs it as a folder spelled otherwise
};
using PathMap = std::map<std::string, PathUses, bool (*)(const std::string&, const std::string&)>;

// Item uses path as a folder or as its file; returns the latest earlier item
// whose use of the same path must be done first: any use of the path of a
// file, and a folder only when it is spelled otherwise (it is made as the
// first one spells it).
int64_t usePath(PathMap* paths, const std::string& path, bool asFile, int64_t item,
                size_t* key) {
    auto found = paths->find(path);
    if (found == paths->end())
        found = paths->emplace(path, PathUses{paths->size(), NO_ITEM, NO_ITEM, NO_ITEM, {},
                                               NO_ITEM})
                    .first;
    PathUses& uses = found->second;
    *key = uses.key;
    int64_t before = NO_ITEM;
    if (asFile) {
        before = uses.last;
        uses.lastFile = item;
    } else {
        const bool same = uses.lastFolder != NO_ITEM && uses.spelled == path;
        before = std::max(uses.lastFile, same ? uses.otherFolder : uses.lastFolder);
        if (!same) uses.otherFolder = uses.lastFolder;
        uses.lastFolder = item;
        uses.spelled = path;
    }
    uses.last = item;
    return before;
}

// Whether a component could be the name of one of the temporary files that
// other workers make meanwhile (they start with '~').
bool likeTemporaryName(const std::string& component) {
    return component.size() == TEMP_NAME_LENGTH && component[0] == '~';
}

// Works out every selected record's path and what it waits for; returns
// the number of distinct paths.
size_t planRecords(const ExtractOptions& options, const ZelArchive& archive,
                   std::vector<RecordPlan>* plans) {
    PathMap paths(systemNameBefore);
    int64_t barrier = NO_ITEM;
    for (size_t i = 0; i < plans->size(); ++i) {
        RecordPlan& plan = (*plans)[i];
        const int64_t item = int64_t(i);
        plan.after = barrier;
        if (!localPath(options, recordNameBytes(archive.records[plan.index]), &plan.path,
                       &plan.error))
            continue;
        bool temporaryLike = false;
        size_t key = 0;
        for (size_t end = plan.path.find('/'), start = 0;; end = plan.path.find('/', start)) {
            const bool last = end == std::string::npos;
            const std::string component =
                plan.path.substr(start, last ? std::string::npos : end - start);
            temporaryLike = temporaryLike || likeTemporaryName(component);
            const std::string prefix = last ? plan.path : plan.path.substr(0, end);
            plan.after = std::max(plan.after, usePath(&paths, prefix, last, item, &key));
            if (last) break;
            start = end + 1;
        }
        plan.fileKey = key;
        if (temporaryLike) {
            plan.after = item - 1;
            barrier = item;
        }
    }
    return paths.size();
}

enum ExtractOutcome : int32_t {
    EXTRACT_WRITTEN,
    EXTRACT_KEPT,     // -k: a file of that name stays
    EXTRACT_SKIPPED,  // an earlier record of exactly this name wrote the file
    EXTRACT_FAILED,
};

// A record's outcome, waiting for its turn to be told.
struct ExtractSlot {
    int32_t outcome;
    std::string shownName;
    std::string error;
    bool unshown;  // a name in it brings the warning that the locale cannot show it
};

struct ExtractRun {
    const ExtractOptions* options;
    const ZelArchive* archive;
    FolderHandle* output;
    std::vector<RecordPlan> plans;      // the selected records, in order: the items
    std::vector<int64_t> fileWriters;   // by path: the item that wrote its file, or NO_ITEM
    std::vector<EntryBuffers> buffers;  // by worker
    std::vector<ExtractSlot> slots;     // by item % window
    uint32_t window;
    size_t failed;
};

// The record's name as it means it.
std::string meantName(const ZelArchive& archive, const RecordPlan& plan) {
    return joinedComponents(componentsOf(recordNameBytes(archive.records[plan.index])));
}

std::string meantName(const ExtractRun* run, int64_t item) {
    return meantName(*run->archive, run->plans[size_t(item)]);
}

// Extracts one record whose path is known; its outcome, with the reason in
// slot->error when it failed.
int32_t extractPlanned(ExtractRun* run, uint32_t worker, int64_t item, ExtractSlot* slot) {
    std::string* error = &slot->error;
    const RecordPlan& plan = run->plans[size_t(item)];
    const DirectoryRecord& record = run->archive->records[plan.index];
    // Sub-folders are made inside the output folder only, and each is opened
    // from its parent, never through a link; they stay open, so that none can
    // be swapped for a link while the file is written.
    std::vector<FolderHandle*> held;
    FolderHandle* folder = run->output;
    size_t start = 0;
    for (size_t end = plan.path.find('/'); end != std::string::npos;
         end = plan.path.find('/', start)) {
        const std::string part = plan.path.substr(start, end - start);
        start = end + 1;
        if (entryKindIn(folder, part.c_str()) == ENTRY_MISSING) makeSubfolder(folder, part.c_str());
        FolderHandle* sub = openSubfolder(folder, part.c_str());
        if (sub == nullptr) {
            closeAll(&held);
            *error = "its sub-folder is a link or no folder";
            return EXTRACT_FAILED;
        }
        held.push_back(sub);
        folder = sub;
    }
    const std::string last = plan.path.substr(start);
    const int64_t earlier = run->fileWriters[plan.fileKey];
    int32_t outcome = EXTRACT_FAILED;
    if (earlier != NO_ITEM && meantName(run, earlier) == meantName(run, item)) {
        outcome = EXTRACT_SKIPPED;
    } else if (earlier != NO_ITEM) {
        // Another name that the system takes for the same file: the case of
        // its letters, or another code of the same character.
        *error = "it names the file of the earlier record " +
                 shownNameOf(meantName(run, earlier), &slot->unshown) + ", whose bytes stay";
    } else if (run->options->keepExisting && entryKindIn(folder, last.c_str()) != ENTRY_MISSING) {
        outcome = EXTRACT_KEPT;
    } else if (!payloadInsideFile(*run->archive, record)) {
        // An entry that cannot be produced leaves any file of its name alone.
        *error = entryKindIn(folder, last.c_str()) == ENTRY_FOLDER
                     ? FOLDER_IN_THE_WAY
                     : "its payload runs past the end of the archive";
    } else if (writeEntry(folder, last.c_str(), *run->archive, record, &run->buffers[worker],
                          error)) {
        run->fileWriters[plan.fileKey] = item;
        outcome = EXTRACT_WRITTEN;
    }
    closeAll(&held);
    return outcome;
}

void extractItem(void* context, WorkQueue* queue, uint32_t worker, uint64_t item) {
    ExtractRun* run = static_cast<ExtractRun*>(context);
    const RecordPlan& plan = run->plans[item];
    ExtractSlot& slot = run->slots[item % run->window];
    slot.unshown = false;
    slot.shownName = shownNameOf(recordNameBytes(run->archive->records[plan.index]), &slot.unshown);
    slot.error = plan.error;
    slot.outcome = EXTRACT_FAILED;
    if (plan.error.empty() && (plan.after == NO_ITEM || awaitFinished(queue, uint64_t(plan.after))))
        slot.outcome = extractPlanned(run, worker, int64_t(item), &slot);
    parkItem(queue, worker, item);
}

// Tells a record's outcome in its turn.
bool tellOutcome(void* context, uint32_t, uint64_t item) {
    ExtractRun* run = static_cast<ExtractRun*>(context);
    const ExtractSlot& slot = run->slots[item % run->window];
    const bool verbose = run->options->verbose;
    if (slot.unshown) warnOfUnshownNames();
    switch (slot.outcome) {
    case EXTRACT_WRITTEN:
        if (verbose) printLine(slot.shownName);
        break;
    case EXTRACT_KEPT:
        if (verbose) printLine("kept " + slot.shownName);
        break;
    case EXTRACT_SKIPPED:
        reportProblem(slot.shownName, "a later record of this name is skipped; the first one's "
                                      "bytes stay, as with unzel");
        break;
    default:
        reportProblem(slot.shownName, slot.error);
        ++run->failed;
        break;
    }
    // What is read from now on counts towards the next record.
    if (item + 1 < run->plans.size())
        progressStep(run->archive->records[run->plans[item + 1].index].storedSize);
    return true;
}

// The records that the NAMEs select, in directory order, none that an
// --exclude pattern leaves out: every record without NAMEs; else those a
// NAME names, and for a NAME that names none, every record below the
// folder it names (as tar and 7z take a folder). *nameUsed tells which
// NAMEs selected any record.
std::vector<size_t> selectRecords(const ExtractOptions& options, const ZelArchive& archive,
                                  std::vector<bool>* nameUsed) {
    const size_t count = archive.records.size();
    std::vector<std::string> texts(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string name = recordNameBytes(archive.records[i]);
        texts[i] = cp932ToDisplay(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    }
    std::vector<bool> selected(count, options.names.empty());
    nameUsed->assign(options.names.size(), false);
    for (size_t p = 0; p < options.names.size(); ++p) {
        const std::string& name = options.names[p];
        for (size_t i = 0; i < count; ++i) {
            if (!nameMatches(name, texts[i])) continue;
            selected[i] = true;
            (*nameUsed)[p] = true;
        }
        if ((*nameUsed)[p]) continue;
        std::string folder = name;
        while (!folder.empty() && isSeparator(uint8_t(folder.back()))) folder.pop_back();
        if (folder.empty()) continue;
        for (size_t i = 0; i < count; ++i) {
            const std::string& text = texts[i];
            for (size_t end = 1; end < text.size() && !selected[i]; ++end) {
                if (!isSeparator(uint8_t(text[end])) || !nameMatches(folder, text.substr(0, end)))
                    continue;
                selected[i] = true;
                (*nameUsed)[p] = true;
            }
        }
    }
    std::vector<size_t> chosen;
    for (size_t i = 0; i < count; ++i)
        if (selected[i] && !excludedBy(options.excludes, texts[i])) chosen.push_back(i);
    return chosen;
}

// -n: what a run would do to each record, in its order, with the lines and
// messages that the run gives; nothing is written.
size_t sayWhatWouldBeDone(const ExtractOptions& options, const ZelArchive& archive,
                          const std::vector<RecordPlan>& plans, size_t pathCount) {
    std::vector<int64_t> writers(pathCount, NO_ITEM);
    size_t failed = 0;
    for (size_t item = 0; item < plans.size(); ++item) {
        const RecordPlan& plan = plans[item];
        const DirectoryRecord& record = archive.records[plan.index];
        const std::string name = shownName(recordNameBytes(record));
        const int64_t earlier = plan.error.empty() ? writers[plan.fileKey] : NO_ITEM;
        std::string error = plan.error;
        if (error.empty() && earlier != NO_ITEM &&
            meantName(archive, plans[size_t(earlier)]) == meantName(archive, plan)) {
            reportProblem(name, "a later record of this name would be skipped; the first one's "
                                "bytes stay, as with unzel");
            continue;
        }
        if (error.empty() && earlier != NO_ITEM)
            error = "it names the file of the earlier record " +
                    shownName(meantName(archive, plans[size_t(earlier)])) + ", whose bytes stay";
        else if (error.empty() && !payloadInsideFile(archive, record))
            error = "its payload runs past the end of the archive";
        if (!error.empty()) {
            reportProblem(name, error);
            ++failed;
            continue;
        }
        writers[plan.fileKey] = int64_t(item);
        const std::string path = options.outputDir + "/" + plan.path;
        if (options.keepExisting && pathKind(path.c_str()) != PATH_MISSING) printLine("kept " + name);
        else printLine(name);
    }
    return failed;
}

// Runs the work over the records (their indices, in its items' order) with
// progress in their payloads' bytes; the number of items finished.
uint64_t runOverRecords(const ZelArchive& archive, const std::vector<size_t>& records,
                        const OrderedWork& work) {
    uint64_t total = 0;
    for (const size_t index : records) total += archive.records[index].storedSize;
    startProgress(total);
    if (!records.empty()) progressStep(archive.records[records[0]].storedSize);
    const uint64_t finished = runOrdered(work);
    endProgress();
    return finished;
}

// -O: entries of at most PARKED_OUTPUT_SIZE bytes are read on the workers
// into their slots and written in their turn; a larger one waits for its
// turn and is read straight to standard output. The parked bytes take at
// most window * PARKED_OUTPUT_SIZE (plus a chunk each that a damaged stream
// may give past its size) whatever the entries' sizes.
constexpr uint32_t PARKED_OUTPUT_SIZE = ENTRY_CHUNK_SIZE;
constexpr uint32_t OUTPUT_WINDOW_PER_JOB = 4;

struct OutputSlot {
    Bytes bytes;           // a parked entry's bytes, as far as they were read
    PayloadReport report;  // how the read ended
    std::string shownName;
    bool unshown;
};

struct OutputRun {
    const ExtractOptions* options;
    const ZelArchive* archive;
    std::vector<size_t> records;        // the selected records: the items
    std::vector<EntryBuffers> buffers;  // by worker
    std::vector<OutputSlot> slots;      // by item % window
    uint32_t window;
    size_t failed;
    bool unwritable;  // standard output took not all the bytes: the run stops
};

bool parkBytes(void* context, const uint8_t* bytes, uint32_t length) {
    Bytes* parked = static_cast<Bytes*>(context);
    const size_t had = parked->size();
    if (!resizeBytes(parked, had + length)) return false;
    std::copy(bytes, bytes + length, parked->data() + had);
    return true;
}

bool writeBytesOut(void* context, const uint8_t* bytes, uint32_t length) {
    OutputRun* run = static_cast<OutputRun*>(context);
    run->unwritable = run->unwritable || !writeOutputBytes(bytes, length);
    return !run->unwritable;
}

// Ends an item in its turn: its parked bytes out, then its name (-v) or
// what went wrong on standard error. False stops the run once standard
// output cannot be written.
bool tellOutput(void* context, uint32_t, uint64_t item) {
    OutputRun* run = static_cast<OutputRun*>(context);
    OutputSlot& slot = run->slots[item % run->window];
    if (slot.unshown) warnOfUnshownNames();
    if (!slot.bytes.empty()) writeBytesOut(run, slot.bytes.data(), uint32_t(slot.bytes.size()));
    slot.bytes = Bytes();
    if (run->unwritable) {
        reportProblem("standard output", "cannot be written; extracting stops at " + slot.shownName);
        ++run->failed;
        return false;
    }
    if (slot.report.fault != FAULT_NONE) {
        // The bytes before the fault are out already, as with unzip -p.
        reportProblem(slot.shownName, slot.report.detail);
        ++run->failed;
    } else if (run->options->verbose) {
        printText(TEXT_ERRORS, slot.shownName + "\n");
    }
    if (item + 1 < run->records.size())
        progressStep(run->archive->records[run->records[item + 1]].storedSize);
    return true;
}

void outputItem(void* context, WorkQueue* queue, uint32_t worker, uint64_t item) {
    OutputRun* run = static_cast<OutputRun*>(context);
    const DirectoryRecord& record = run->archive->records[run->records[item]];
    OutputSlot& slot = run->slots[item % run->window];
    slot.unshown = false;
    slot.shownName = shownNameOf(recordNameBytes(record), &slot.unshown);
    slot.bytes.clear();
    if (!payloadInsideFile(*run->archive, record)) {
        slot.report = PayloadReport{FAULT_RANGE, "its payload runs past the end of the archive"};
        return parkItem(queue, worker, item);
    }
    const uint64_t size = entrySize(record);
    const bool turn = tryTurn(queue, item);
    if (!turn && size <= PARKED_OUTPUT_SIZE) {
        slot.report = readEntry(*run->archive, record, &run->buffers[worker],
                                EntrySink{parkBytes, &slot.bytes}, false);
        if (slot.report.fault == FAULT_STOPPED) slot.report.detail = "no memory for its bytes";
        return parkItem(queue, worker, item);
    }
    if (!turn && !awaitTurn(queue, item)) return;
    slot.report = readEntry(*run->archive, record, &run->buffers[worker],
                            EntrySink{writeBytesOut, run}, false);
    endTurn(queue, worker, item, tellOutput(run, worker, item));
}

// -O: the selected entries' bytes to standard output in directory order;
// the number of records that failed, or -1 after a message when the run
// could not be done.
int64_t writeToOutput(const ExtractOptions& options, const ZelArchive& archive,
                      std::vector<size_t> records) {
    OutputRun run{&options, &archive, std::move(records), {}, {}, 0, 0, false};
    const uint64_t count = run.records.size();
    const uint32_t jobs = jobsFor(options.jobs, count);
    run.buffers = workersEntryBuffers(jobs, false);
    run.window = jobs * OUTPUT_WINDOW_PER_JOB;
    run.slots.resize(run.window);
    const uint64_t finished = runOverRecords(
        archive, run.records, OrderedWork{count, jobs, run.window, &run, outputItem, tellOutput});
    // What the run told of already.
    if (run.unwritable) return -1;
    if (!flushOutputBytes()) {
        reportProblem("standard output", "cannot be written");
        return -1;
    }
    if (finished != count) {
        reportProblem(options.archive, "no memory for extracting its records");
        return -1;
    }
    return int64_t(run.failed);
}

// Extracts the selected records into the output folder; the number that
// failed, or -1 after a message when the run could not be done.
int64_t extractRecords(const ExtractOptions& options, const ZelArchive& archive,
                       const std::vector<size_t>& records) {
    FolderHandle* output =
        makeOutputFolder(options.outputDir) ? openFolder(options.outputDir.c_str()) : nullptr;
    if (output == nullptr) {
        reportProblem(options.outputDir, "cannot create the folder");
        return -1;
    }
    ExtractRun run{&options, &archive, output, {}, {}, {}, {}, 0, 0};
    for (const size_t index : records) run.plans.push_back(RecordPlan{index, {}, {}, 0, NO_ITEM});
    run.fileWriters.assign(planRecords(options, archive, &run.plans), NO_ITEM);
    const uint64_t count = run.plans.size();
    const uint32_t jobs = jobsFor(options.jobs, count);
    run.buffers = workersEntryBuffers(jobs, false);
    run.window = jobs * EXTRACT_WINDOW_PER_JOB;
    run.slots.resize(run.window);
    const uint64_t finished = runOverRecords(
        archive, records, OrderedWork{count, jobs, run.window, &run, extractItem, tellOutcome});
    closeFolder(output);
    if (finished != count) {
        reportProblem(options.archive, "no memory for extracting its records");
        return -1;
    }
    return int64_t(run.failed);
}

}  // namespace

int runExtract(const ExtractOptions& given) {
    ExtractOptions options = given;
    if (options.outputDir.empty()) options.outputDir = baseNameOf(options.archive);
    if (options.outputDir.empty() && !options.toStdout) {
        reportProblem(options.archive, "no base name to name the folder after; give -o DIR");
        return EXIT_ARCHIVE_OR_USAGE;
    }
    ZelArchive archive{};
    if (!openArchiveOrReport(options.archive, &archive)) return EXIT_ARCHIVE_OR_USAGE;
    std::vector<bool> nameUsed;
    const std::vector<size_t> records = selectRecords(options, archive, &nameUsed);
    int64_t failed = 0;
    if (options.dryRun) {
        std::vector<RecordPlan> plans;
        for (const size_t index : records) plans.push_back(RecordPlan{index, {}, {}, 0, NO_ITEM});
        const size_t paths = planRecords(options, archive, &plans);
        failed = int64_t(sayWhatWouldBeDone(options, archive, plans, paths));
    } else if (options.toStdout) {
        failed = writeToOutput(options, archive, records);
    } else {
        failed = extractRecords(options, archive, records);
    }
    closeZelArchive(&archive);
    if (failed < 0) return EXIT_ARCHIVE_OR_USAGE;
    for (size_t p = 0; p < options.names.size(); ++p) {
        if (nameUsed[p]) continue;
        reportProblem(options.names[p], "no such entry in the archive");
        ++failed;
    }
    return failed == 0 ? EXIT_ALL_DONE : EXIT_RECORDS_FAILED;
}
