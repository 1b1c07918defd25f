// The pull reader: the core's readEntry pushes an entry's bytes a chunk at
// a time and cannot be resumed, so it runs on a thread of the reader's own.
// Its sink hands each chunk over in place, without copying it: it waits
// until the caller has read the whole chunk (the chunk stays valid until the
// sink returns) or the reader is closed, which makes the sink refuse the
// bytes and readEntry stop. The reader holds the buffers of one read and
// nothing more, whatever the entry's size.
#include <cstring>

#include "libzel/library.h"

struct zel_reader {
    zel_archive* archive;
    const DirectoryRecord* record;
    uint32_t index;
    bool strict;
    EntryBuffers* buffers;
    Monitor* monitor;
    Thread* thread;
    // Under monitor: the part of the chunk not read yet, the decode's end
    // and its report, and the caller's wish to stop.
    const uint8_t* bytes;
    uint32_t left;
    bool done;
    bool closing;
    PayloadReport report;
};

namespace {

bool handOver(void* context, const uint8_t* bytes, uint32_t length) {
    zel_reader* reader = static_cast<zel_reader*>(context);
    enterMonitor(reader->monitor);
    reader->bytes = bytes;
    reader->left = length;
    wakeMonitor(reader->monitor);
    while (reader->left != 0 && !reader->closing) waitInMonitor(reader->monitor);
    const bool taken = !reader->closing;
    reader->left = 0;
    leaveMonitor(reader->monitor);
    return taken;
}

void decode(void* context) {
    zel_reader* reader = static_cast<zel_reader*>(context);
    PayloadReport report = readEntry(reader->archive->archive, *reader->record, reader->buffers,
                                     EntrySink{.take = handOver, .context = reader}, reader->strict);
    enterMonitor(reader->monitor);
    reader->report = std::move(report);
    reader->done = true;
    wakeMonitor(reader->monitor);
    leaveMonitor(reader->monitor);
}

void freeReader(zel_reader* reader) {
    giveBackBuffers(reader->archive, reader->buffers);
    freeMonitor(reader->monitor);
    delete reader;
}

}  // namespace

extern "C" {

ZEL_API int zel_reader_open(zel_archive* archive, uint32_t index, uint32_t flags,
                            zel_reader** out, zel_error* error) {
    return guarded(error, [&]() -> int {
        if (out == nullptr) return failWith(error, ZEL_E_ARGUMENT, "zel_reader_open: a NULL reader");
        *out = nullptr;
        const DirectoryRecord* record = recordAt(archive, index, error);
        if (record == nullptr) return ZEL_E_ARGUMENT;
        if ((flags & ~ZEL_STRICT) != 0) return failWith(error, ZEL_E_ARGUMENT, "zel_reader_open: unknown flags");
        zel_reader* reader = new (std::nothrow) zel_reader{.archive = archive,
                                                           .record = record,
                                                           .index = index,
                                                           .strict = (flags & ZEL_STRICT) != 0,
                                                           .buffers = takeBuffers(archive),
                                                           .monitor = makeMonitor(),
                                                           .thread = nullptr,
                                                           .bytes = nullptr,
                                                           .left = 0,
                                                           .done = false,
                                                           .closing = false,
                                                           .report = {}};
        if (reader == nullptr || reader->buffers == nullptr || reader->monitor == nullptr ||
            !prepareEntryBuffers(reader->buffers, reader->strict)) {
            if (reader != nullptr) freeReader(reader);
            return failWith(error, ZEL_E_MEMORY, "no memory for a reader");
        }
        reader->thread = startThread(decode, reader);
        if (reader->thread == nullptr) {
            freeReader(reader);
            return failWith(error, ZEL_E_MEMORY, "no thread for a reader");
        }
        *out = reader;
        return succeed(error);
    });
}

ZEL_API int zel_reader_read(zel_reader* reader, void* buffer, size_t capacity, size_t* got,
                            zel_error* error) {
    if (reader == nullptr || got == nullptr || (buffer == nullptr && capacity != 0))
        return failWith(error, ZEL_E_ARGUMENT, "zel_reader_read: a NULL reader, buffer or count");
    *got = 0;
    if (capacity == 0) return succeed(error);
    enterMonitor(reader->monitor);
    while (reader->left == 0 && !reader->done) waitInMonitor(reader->monitor);
    if (reader->left != 0) {
        const uint32_t n = capacity < reader->left ? uint32_t(capacity) : reader->left;
        std::memcpy(buffer, reader->bytes, n);
        reader->bytes += n;
        reader->left -= n;
        *got = n;
        if (reader->left == 0) wakeMonitor(reader->monitor);
        leaveMonitor(reader->monitor);
        return succeed(error);
    }
    const PayloadReport report = reader->report;
    leaveMonitor(reader->monitor);
    return guarded(error, [&]() -> int {
        if (report.fault != FAULT_NONE) return failForRecord(error, reader->archive, reader->index, report);
        return succeed(error);
    });
}

ZEL_API void zel_reader_close(zel_reader* reader) {
    if (reader == nullptr) return;
    enterMonitor(reader->monitor);
    reader->closing = true;
    wakeMonitor(reader->monitor);
    leaveMonitor(reader->monitor);
    joinThread(reader->thread);
    freeReader(reader);
}

}  // extern "C"
