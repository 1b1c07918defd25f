// The library's errors, names and shared helpers.
#include "libzel/library.h"

#include <algorithm>
#include <cstring>

#include "archive/entry_names.h"
#include "core/entry_name.h"
#include "core/extract_plan.h"
#include "core/messages.h"
#include "platform/codepage.h"
#include "platform/names.h"

namespace {

// An array, not a pointer, so that sizeof counts its 3 dots and the NUL, 4 bytes in all.
constexpr char CUT[] = "...";

// The longest start of message that fits ZEL_MESSAGE_SIZE with its NUL, cut
// before a character's continuation byte, with "..." after a cut.
void copyMessage(const std::string& message, char* out) {
    // Strictly less, since the NUL needs a byte too: a message of exactly ZEL_MESSAGE_SIZE bytes
    // is cut.
    if (message.size() < ZEL_MESSAGE_SIZE) {
        std::memcpy(out, message.c_str(), message.size() + 1);
        return;
    }
    // The message is at least ZEL_MESSAGE_SIZE long here, so message[keep], the first byte left
    // out, exists. While that byte is a continuation byte the cut moves back: between the bytes C3
    // A9 it moves before C3, and the whole character goes.
    size_t keep = ZEL_MESSAGE_SIZE - sizeof CUT;
    while (keep > 0 && (uint8_t(message[keep]) & 0xC0) == 0x80) --keep;
    std::memcpy(out, message.data(), keep);
    std::memcpy(out + keep, CUT, sizeof CUT);
}

// The argument is unused; it is there to fit the unpackable hook of NameCharset.
std::string unpackableText(const std::string&) {
    return "code page 932 cannot express this name, or it is no UTF-8 text";
}

// The rules entryNameOfText hands to entryNameIn: caller text is UTF-8, is converted to and from
// code page 932, and may separate folders with backslashes.
const NameCharset UTF8_NAMES = {.backslashSeparates = true,
                                .toCp932 = utf8ToCp932,
                                .fromCp932 = cp932ToUtf8,
                                .unpackable = unpackableText};

}  // namespace

// Returns the status it was given, so that a caller can fail in one return statement. error may be
// NULL; the status is then all that is reported.
int failWith(zel_error* error, int32_t status, const std::string& message, int32_t fault) {
    if (error != nullptr) {
        error->status = status;
        error->fault = fault;
        copyMessage(message, error->message);
    }
    return status;
}

// Clears all three fields, so a zel_error used again shows nothing of an earlier failure.
int succeed(zel_error* error) {
    if (error != nullptr) {
        error->status = ZEL_OK;
        error->fault = ZEL_FAULT_NONE;
        error->message[0] = '\0';
    }
    return ZEL_OK;
}

// A stop by the caller and a lack of memory say nothing about the record's bytes, so they get
// statuses of their own. Every other fault counts as damage, including one added later.
int32_t statusOfFault(const PayloadReport& report) {
    switch (report.fault) {
    case FAULT_NONE: return ZEL_OK;
    case FAULT_STOPPED: return ZEL_E_STOPPED;
    case FAULT_MEMORY: return ZEL_E_MEMORY;
    default: return ZEL_E_DAMAGED;
    }
}

// shownNameOf wants somewhere to put its flag; the value is dropped here.
std::string shownRecordName(const DirectoryRecord& record) {
    bool unshown = false;
    return shownNameOf(recordNameBytes(record), &unshown);
}

// index must already be in range, as after recordAt, because records is indexed without a test.
// The report must hold a fault: FAULT_NONE would come back as ZEL_OK.
int failForRecord(zel_error* error, const zel_archive* archive, uint32_t index,
                  const PayloadReport& report) {
    const int32_t status = statusOfFault(report);
    const std::string name = shownRecordName(archive->archive.records[index]);
    // The fault number goes out only beside ZEL_E_DAMAGED; with the other statuses it would repeat
    // what the status says.
    const int32_t fault = status == ZEL_E_DAMAGED ? report.fault : ZEL_FAULT_NONE;
    if (status == ZEL_E_STOPPED) return failWith(error, status, name + ": the caller stopped the read");
    return failWith(error, status, name + ": " + report.detail, fault);
}

// Takes the buffers given back last, or makes new ones after the lock is left. The result belongs
// to the caller until giveBackBuffers, and is NULL when there is no memory for it.
EntryBuffers* takeBuffers(zel_archive* archive) {
    enterMonitor(archive->lock);
    EntryBuffers* buffers = nullptr;
    if (!archive->spare.empty()) {
        buffers = archive->spare.back();
        archive->spare.pop_back();
    }
    leaveMonitor(archive->lock);
    return buffers != nullptr ? buffers : new (std::nothrow) EntryBuffers{};
}

void giveBackBuffers(zel_archive* archive, EntryBuffers* buffers) {
    if (buffers == nullptr) return;
    enterMonitor(archive->lock);
    bool kept = true;
    // push_back may have to grow the list. The exception is caught here so that the monitor is
    // still left; buffers that found no place are then deleted rather than leaked.
    try {
        archive->spare.push_back(buffers);
    } catch (const std::bad_alloc&) {
        kept = false;
    }
    leaveMonitor(archive->lock);
    if (!kept) delete buffers;
}

// The pointer leads into the archive's own records and must not be freed or used after the
// archive. On NULL the error is already filled in, with ZEL_E_ARGUMENT in both cases.
const DirectoryRecord* recordAt(const zel_archive* archive, uint32_t index, zel_error* error) {
    if (archive == nullptr) {
        failWith(error, ZEL_E_ARGUMENT, "no archive (NULL)");
        return nullptr;
    }
    if (index >= archive->archive.records.size()) {
        failWith(error, ZEL_E_ARGUMENT,
                 archive->archive.path + ": no record " + std::to_string(index) + " among its " +
                     std::to_string(archive->archive.records.size()));
        return nullptr;
    }
    return &archive->archive.records[index];
}

bool entryNameOfText(const char* text, std::string* bytes, std::string* reason) {
    return entryNameIn(UTF8_NAMES, text, bytes, reason);
}

extern "C" {

ZEL_API const char* zel_version(void) { return ZEL_VERSION; }

// The texts are string literals, so the caller never frees them, and an unknown number gets a text
// rather than NULL.
ZEL_API const char* zel_status_text(int32_t status) {
    switch (status) {
    case ZEL_OK: return "done";
    case ZEL_E_ARGUMENT: return "a bad argument";
    case ZEL_E_OPEN: return "cannot be opened";
    case ZEL_E_FORMAT: return "not a zel archive";
    case ZEL_E_DAMAGED: return "a damaged record";
    case ZEL_E_NAME: return "a refused name";
    case ZEL_E_NOT_FOUND: return "no such record";
    case ZEL_E_BUFFER: return "the buffer is too small";
    case ZEL_E_IO: return "cannot be read or written";
    case ZEL_E_MEMORY: return "no memory";
    case ZEL_E_LIMIT: return "beyond a limit";
    case ZEL_E_STOPPED: return "stopped by the caller";
    case ZEL_E_FAILED: return "some records failed";
    default: return "an unknown status";
    }
}

ZEL_API int zel_name_to_utf8(const uint8_t* name, size_t length, uint32_t flags, char* out,
                             size_t capacity, size_t* size, zel_error* error) {
    return guarded(error, [&]() -> int {
        // NULL is accepted where the length or capacity beside it is 0, which allows an empty name
        // and a call that only asks for the size.
        if ((name == nullptr && length != 0) || size == nullptr || (out == nullptr && capacity != 0) ||
            (flags & ~ZEL_NAME_LOSSY) != 0)
            return failWith(error, ZEL_E_ARGUMENT, "zel_name_to_utf8: a NULL pointer or unknown flags");
        std::string text;
        if ((flags & ZEL_NAME_LOSSY) != 0) {
            text = cp932ToUtf8Lossy(name, length);
        } else if (!cp932ToUtf8(name, length, &text)) {
            const std::string bytes(reinterpret_cast<const char*>(name), length);
            // Tells two refusals apart: bytes that are valid code page 932 but would convert back
            // to different bytes, and bytes that are no such text at all.
            return failWith(error, ZEL_E_NAME,
                            isCp932Text(bytes) ? "the name would not come back as the same bytes"
                                               : "the name is no code page 932 text");
        }
        *size = text.size();
        // *size is already set and leaves out the NUL, so a caller needs *size + 1 bytes: a text
        // of 5 bytes fits a capacity of 6, not 5.
        if (text.size() + 1 > capacity)
            return failWith(error, ZEL_E_BUFFER,
                            "the name takes " + std::to_string(text.size() + 1) + " bytes with its NUL");
        std::memcpy(out, text.c_str(), text.size() + 1);
        return succeed(error);
    });
}

ZEL_API int zel_name_from_utf8(const char* text, uint8_t* out, size_t capacity, size_t* size,
                               zel_error* error) {
    return guarded(error, [&]() -> int {
        if (text == nullptr || size == nullptr || (out == nullptr && capacity != 0))
            return failWith(error, ZEL_E_ARGUMENT, "zel_name_from_utf8: a NULL pointer");
        std::string bytes;
        std::string reason;
        if (!entryNameOfText(text, &bytes, &reason)) return failWith(error, ZEL_E_NAME, shown(text) + ": " + reason);
        *size = bytes.size();
        // No NUL is written here, unlike in zel_name_to_utf8: a name of 5 bytes fits a capacity of
        // 5, and the caller must go by *size.
        if (bytes.size() > capacity)
            return failWith(error, ZEL_E_BUFFER, "the name takes " + std::to_string(bytes.size()) + " bytes");
        std::memcpy(out, bytes.data(), bytes.size());
        return succeed(error);
    });
}

ZEL_API int zel_check_name(const uint8_t* name, size_t length, uint32_t flags, zel_error* error) {
    return guarded(error, [&]() -> int {
        if ((name == nullptr && length != 0) || (flags & ~ZEL_NAME_WINDOWS) != 0)
            return failWith(error, ZEL_E_ARGUMENT, "zel_check_name: a NULL name or unknown flags");
        const std::string bytes(reinterpret_cast<const char*>(name), length);
        const bool windows = (flags & ZEL_NAME_WINDOWS) != 0;
        // Must come before the next test, which takes a C string: with a NUL inside, c_str() would
        // end early and only the start of the name would be judged.
        if (bytes.empty() || bytes.size() > NAME_SIZE || bytes.find('\0') != std::string::npos)
            return failWith(error, ZEL_E_NAME, "an entry name has 1 to 16 bytes and no NUL");
        // windows goes to both the test and the text, so the message describes the set of rules
        // that was applied.
        if (entryNameIsRefused(bytes.c_str(), isCp932LeadByte, windows))
            return failWith(error, ZEL_E_NAME, "refused: " + refusedNamesText(windows));
        return succeed(error);
    });
}

}  // extern "C"
