// The checksums of entries' bytes, SHA-256 (platform/sha256.h) and CRC-32
// (zlib's), made as the bytes are read in fixed memory: a record's as
// extract would write them, or a file's. zel sum, list --sums and zel diff
// compute them on their workers; sumRecords runs over a whole archive and
// tells each record's sums in the directory's order.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sha256.h"
#include "core/archive_file.h"
#include "core/files.h"
#include "core/payload.h"

struct EntrySums {
    uint8_t sha256[SHA256_SIZE];
    uint32_t crc32;  // 0 unless asked for
    uint64_t size;   // the bytes summed
};

// What a worker sums with, made before the threads start.
struct SumWorker {
    EntryBuffers entry;
    Bytes piece;  // a file's bytes, FILE_PIECE_SIZE
    Sha256* sha;
};

// A worker's state (setUpWorkers, zel/workers.h): false when the system
// gives no SHA-256 state or no memory.
bool prepareSumWorker(SumWorker* worker, const bool* withCrc);
void endSumWorker(SumWorker* worker);

// The sums of the record's bytes, read as extract reads them: FAULT_NONE
// with *sums filled, else why the payload gives no true bytes (in zel
// test's words). withCrc adds the CRC-32.
PayloadReport sumRecord(const ZelArchive& archive, const DirectoryRecord& record, SumWorker* worker,
                        bool withCrc, EntrySums* sums);

// The sums of length bytes of a file from offset; false when they cannot
// all be read.
bool sumRange(FileHandle* file, uint64_t offset, uint64_t length, SumWorker* worker, bool withCrc,
              EntrySums* sums);

// Digits in lower case, two a byte.
std::string hexOf(const uint8_t* bytes, size_t length);

// A record's sums as sumRecords tells them.
struct RecordSum {
    PayloadReport report;
    EntrySums sums;
};

// Sums every record of archive on up to jobs workers (0: one per processor)
// and calls tell(context, index, sum) for each in the directory's order,
// on whichever thread holds the turn. False after a message when the run
// could not be done.
bool sumRecords(const ZelArchive& archive, uint32_t jobs, bool withCrc,
                void (*tell)(void* context, uint64_t index, const RecordSum& sum), void* context);
