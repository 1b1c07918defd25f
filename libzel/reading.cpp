// Reading through the library: archives opened by path or descriptor, their
// records, and an entry's bytes decoded by the core's readEntry, to a
// callback or into a buffer.
#include <algorithm>
#include <cstring>

#include "core/extract_plan.h"
#include "core/messages.h"
#include "libzel/library.h"
#include "platform/names.h"

namespace {

// The archive's handle around an archive read, or a status.
int adoptArchive(ZelArchive* opened, zel_archive** out, zel_error* error) {
    // Takes over opened on both paths: on failure it is closed here, on success its contents move
    // into the handle. The callers therefore return straight after this call and do not close it
    // themselves.
    zel_archive* archive = new (std::nothrow) zel_archive{};
    // The monitor is made only when the handle exists, so the one test of lock below covers both
    // failures. Deleting a null archive there does nothing.
    Monitor* lock = archive != nullptr ? makeMonitor() : nullptr;
    if (lock == nullptr) {
        delete archive;
        closeZelArchive(opened);
        return failWith(error, ZEL_E_MEMORY, "no memory for the archive");
    }
    archive->archive = std::move(*opened);
    archive->lock = lock;
    *out = archive;
    return succeed(error);
}

// The status of a directory that could not be read.
int32_t statusOfDirectory(const std::string& reason) {
    // rfind with position 0 matches only at the start of the text: "no memory for X" gives
    // ZEL_E_MEMORY, while "X: no memory" gives ZEL_E_FORMAT. The wording of the reason thus
    // decides the status, so the two must change together.
    return reason.rfind("no memory", 0) == 0 ? ZEL_E_MEMORY : ZEL_E_FORMAT;
}

// Copies an entry's bytes into the caller's buffer; never past its end.
struct BufferSink {
    uint8_t* buffer;
    size_t capacity;
    // Bytes written so far, never above capacity; intoBuffer's subtraction relies on this.
    size_t used;
};

bool intoBuffer(void* context, const uint8_t* bytes, uint32_t length) {
    BufferSink* sink = static_cast<BufferSink*>(context);
    // Compared with the room left instead of adding to used, so that nothing can wrap. With
    // capacity 10 and used 8, a chunk of 3 is refused whole and used stays 8.
    if (length > sink->capacity - sink->used) return false;
    std::memcpy(sink->buffer + sink->used, bytes, length);
    sink->used += length;
    return true;
}

// Pairs the caller's callback with its own context, since an EntrySink carries just one context
// pointer.
struct CallerSink {
    zel_sink sink;
    void* context;
};

bool toCaller(void* context, const uint8_t* bytes, uint32_t length) {
    const CallerSink* caller = static_cast<const CallerSink*>(context);
    // The two conventions are opposite: the caller returns 0 to go on, an EntrySink returns true.
    return caller->sink(caller->context, bytes, length) == 0;
}

// Reads the record through a buffer set of the archive's into sink.
PayloadReport readThrough(zel_archive* archive, const DirectoryRecord& record, uint32_t flags,
                          const EntrySink& sink) {
    EntryBuffers* buffers = takeBuffers(archive);
    if (buffers == nullptr) return PayloadReport{.fault = FAULT_MEMORY, .detail = "no memory for its buffers"};
    PayloadReport report = readEntry(archive->archive, record, buffers, sink, (flags & ZEL_STRICT) != 0);
    // Given back whatever the report says, so a damaged entry does not cost the archive a buffer
    // set.
    giveBackBuffers(archive, buffers);
    return report;
}

// Finds the first record of the name in directory order, so of duplicates the earliest wins. On
// failure *index is left as it was.
int findName(const zel_archive* archive, const std::string& bytes, bool meant, uint32_t* index,
             zel_error* error) {
    const std::vector<DirectoryRecord>& records = archive->archive.records;
    // The exact pass runs over the whole directory first, so that a record with these very bytes
    // wins over an earlier one that matches only in its meant form.
    for (size_t i = 0; i < records.size(); ++i) {
        if (recordNameBytes(records[i]) != bytes) continue;
        *index = uint32_t(i);
        return succeed(error);
    }
    // "a/b" names the record "a\b", and "a//b" too, as zel extract takes them.
    if (meant) {
        const std::string wanted = meantNameOf(bytes);
        for (size_t i = 0; i < records.size(); ++i) {
            if (meantNameOf(recordNameBytes(records[i])) != wanted) continue;
            *index = uint32_t(i);
            return succeed(error);
        }
    }
    bool unshown = false;
    return failWith(error, ZEL_E_NOT_FOUND,
                    shownNameOf(bytes, &unshown) + ": no such entry in the archive");
}

}  // namespace

extern "C" {

ZEL_API int zel_open(const char* path, zel_archive** out, zel_error* error) {
    return guarded(error, [&]() -> int {
        if (path == nullptr || out == nullptr) return failWith(error, ZEL_E_ARGUMENT, "zel_open: a NULL path or handle");
        *out = nullptr;
        std::string reason;
        FileHandle* file = openArchiveForReading(path, &reason);
        if (file == nullptr) return failWith(error, ZEL_E_OPEN, shown(path) + ": " + reason);
        ZelArchive opened{};
        if (!openArchiveFile(file, path, &opened, &reason))
            return failWith(error, statusOfDirectory(reason), shown(path) + ": " + reason);
        return adoptArchive(&opened, out, error);
    });
}

ZEL_API int zel_open_descriptor(intptr_t descriptor, const char* name, zel_archive** out,
                                zel_error* error) {
    return guarded(error, [&]() -> int {
        if (out == nullptr) return failWith(error, ZEL_E_ARGUMENT, "zel_open_descriptor: a NULL handle");
        *out = nullptr;
        // The name is optional and stands in for a path in the messages.
        const std::string path = name != nullptr ? name : "archive";
        FileHandle* file = openDuplicateOf(descriptor);
        if (file == nullptr)
            return failWith(error, ZEL_E_OPEN,
                            shown(path) + ": " + withSystemReason("no regular file open for reading"));
        std::string reason;
        ZelArchive opened{};
        if (!openArchiveFile(file, path, &opened, &reason))
            return failWith(error, statusOfDirectory(reason), shown(path) + ": " + reason);
        return adoptArchive(&opened, out, error);
    });
}

// Frees only the buffer sets lying in spare; one in use by a read is not there. Readers must be
// closed before this, because their threads read from the archive and freeReader hands buffers
// back to it. A writer that copies from the archive or was created like it also keeps pointers
// into it until zel_finish or zel_abort.
ZEL_API void zel_close(zel_archive* archive) {
    if (archive == nullptr) return;
    closeZelArchive(&archive->archive);
    for (EntryBuffers* buffers : archive->spare) delete buffers;
    freeMonitor(archive->lock);
    delete archive;
}

ZEL_API int zel_count(const zel_archive* archive, uint32_t* count, zel_error* error) {
    if (archive == nullptr || count == nullptr)
        return failWith(error, ZEL_E_ARGUMENT, "zel_count: a NULL archive or count");
    *count = uint32_t(archive->archive.records.size());
    return succeed(error);
}

ZEL_API int zel_record_at(const zel_archive* archive, uint32_t index, zel_record* out,
                          zel_error* error) {
    if (out == nullptr) return failWith(error, ZEL_E_ARGUMENT, "zel_record_at: a NULL record");
    const DirectoryRecord* r = recordAt(archive, index, error);
    if (r == nullptr) return ZEL_E_ARGUMENT;
    const ZelArchive& a = archive->archive;
    *out = zel_record{};
    out->index = index;
    // An unpacked size of 0 marks a stored payload, which is also how the writer records one. An
    // empty entry therefore counts as stored.
    out->method = r->unpackedSize == 0 ? ZEL_STORED : ZEL_DEFLATE;
    out->size = uint32_t(entrySize(*r));
    out->packed_size = r->storedSize;
    out->offset = r->offset;
    out->name_length = recordNameLength(*r);
    // The record was zeroed above, so the bytes of name behind name_length stay 0.
    std::memcpy(out->name, r->name, out->name_length);
    out->inside = payloadInsideFile(a, *r) ? 1 : 0;
    // The order of the tests matters: the read comes last, and only for a compressed payload that
    // is long enough and lies inside the file. A payload past the end is no failure here; the
    // caller sees it as inside 0.
    out->has_prefix = r->unpackedSize != 0 && r->storedSize >= PAYLOAD_PREFIX_SIZE && out->inside &&
                      readExactly(a.file, r->offset, out->prefix, PAYLOAD_PREFIX_SIZE);
    // A read that fails may have filled part of the prefix, so it is cleared again.
    if (!out->has_prefix) std::memset(out->prefix, 0, sizeof out->prefix);
    return succeed(error);
}

ZEL_API int zel_find(const zel_archive* archive, const char* name, uint32_t* index, zel_error* error) {
    return guarded(error, [&]() -> int {
        if (archive == nullptr || name == nullptr || index == nullptr)
            return failWith(error, ZEL_E_ARGUMENT, "zel_find: a NULL archive, name or index");
        std::string text = name;
        // Done while the text is still UTF-8, where a '/' byte is never part of a longer
        // character.
        std::replace(text.begin(), text.end(), '/', '\\');
        std::string bytes;
        // A name that code page 932 cannot express cannot be in the directory, so this is
        // ZEL_E_NOT_FOUND and not a bad argument.
        if (!utf8ToCp932(text, &bytes))
            return failWith(error, ZEL_E_NOT_FOUND,
                            shown(name) + ": no such entry in the archive (code page 932 cannot express it)");
        return findName(archive, bytes, true, index, error);
    });
}

ZEL_API int zel_find_bytes(const zel_archive* archive, const uint8_t* name, size_t length,
                           uint32_t* index, zel_error* error) {
    return guarded(error, [&]() -> int {
        if (archive == nullptr || (name == nullptr && length != 0) || index == nullptr)
            return failWith(error, ZEL_E_ARGUMENT, "zel_find_bytes: a NULL archive, name or index");
        // Passing false leaves out the second pass: here "a/b" does not find the record "a\b".
        return findName(archive, std::string(reinterpret_cast<const char*>(name), length), false, index,
                        error);
    });
}

// The sink receives chunks while the entry is still being decoded, so it may have taken bytes
// before a fault ends the read. They are known to be the whole entry only once ZEL_OK is returned.
ZEL_API int zel_read(zel_archive* archive, uint32_t index, uint32_t flags, zel_sink sink,
                     void* context, zel_error* error) {
    return guarded(error, [&]() -> int {
        const DirectoryRecord* r = recordAt(archive, index, error);
        if (r == nullptr) return ZEL_E_ARGUMENT;
        if (sink == nullptr || (flags & ~ZEL_STRICT) != 0)
            return failWith(error, ZEL_E_ARGUMENT, "zel_read: a NULL sink or unknown flags");
        // Lives on this frame, which is enough because the read ends before the function returns.
        CallerSink caller{.sink = sink, .context = context};
        const PayloadReport report =
            readThrough(archive, *r, flags, EntrySink{.take = toCaller, .context = &caller});
        if (report.fault != FAULT_NONE) return failForRecord(error, archive, index, report);
        return succeed(error);
    });
}

// *size has two meanings: with ZEL_E_BUFFER it is the size needed, after a read it is the count of
// bytes written. A null buffer with capacity 0 thus asks for the size; for an empty entry that
// call goes on to read and can succeed.
ZEL_API int zel_read_buffer(zel_archive* archive, uint32_t index, uint32_t flags, void* buffer,
                            size_t capacity, size_t* size, zel_error* error) {
    return guarded(error, [&]() -> int {
        const DirectoryRecord* r = recordAt(archive, index, error);
        if (r == nullptr) return ZEL_E_ARGUMENT;
        if (size == nullptr || (buffer == nullptr && capacity != 0) || (flags & ~ZEL_STRICT) != 0)
            return failWith(error, ZEL_E_ARGUMENT, "zel_read_buffer: a NULL size or buffer, or unknown flags");
        const uint64_t needed = entrySize(*r);
        *size = size_t(needed);
        // Checked before decoding, so a buffer that is too small is left untouched.
        if (needed > capacity)
            return failWith(error, ZEL_E_BUFFER,
                            shownRecordName(*r) + ": the entry takes " + std::to_string(needed) +
                                " bytes, the buffer holds " + std::to_string(capacity));
        BufferSink sink{.buffer = static_cast<uint8_t*>(buffer), .capacity = capacity, .used = 0};
        const PayloadReport report =
            readThrough(archive, *r, flags, EntrySink{.take = intoBuffer, .context = &sink});
        *size = sink.used;
        // After a fault *size tells how many bytes reached the buffer before it.
        if (report.fault != FAULT_NONE) return failForRecord(error, archive, index, report);
        return succeed(error);
    });
}

}  // extern "C"
