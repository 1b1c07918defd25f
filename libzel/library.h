// The library's own records behind the opaque handles of zel.h, and how its
// calls hand a failure to the caller: a status, a fault and zel's words in
// the caller's zel_error.
#pragma once

#include <string>
#include <vector>

#include "core/archive_file.h"
#include "core/payload.h"
#include "libzel/zel.h"
#include "platform/threads.h"

struct zel_archive {
    ZelArchive archive;
    // Buffer sets for reads not in use, taken and given back under lock, so
    // that reads on several threads at once have one each.
    Monitor* lock;
    std::vector<EntryBuffers*> spare;
};

// Fills *error (when not null) and returns status.
int failWith(zel_error* error, int32_t status, const std::string& message,
             int32_t fault = ZEL_FAULT_NONE);

// ZEL_OK, with *error emptied.
int succeed(zel_error* error);

// The status of a payload's fault: ZEL_E_DAMAGED, or ZEL_E_STOPPED,
// ZEL_E_MEMORY and ZEL_E_IO for what no damage makes.
int32_t statusOfFault(const PayloadReport& report);

// A record's failure, "NAME: REASON", as zel says it.
int failForRecord(zel_error* error, const zel_archive* archive, uint32_t index,
                  const PayloadReport& report);

// A buffer set for one read, made when none is spare (null without memory),
// and given back after it.
EntryBuffers* takeBuffers(zel_archive* archive);
void giveBackBuffers(zel_archive* archive, EntryBuffers* buffers);

// The record at index, or null after ZEL_E_ARGUMENT.
const DirectoryRecord* recordAt(const zel_archive* archive, uint32_t index, zel_error* error);

// The entry name (code page 932 bytes) that create gives the UTF-8 text,
// or false with the reason in *reason.
bool entryNameOfText(const char* text, std::string* bytes, std::string* reason);

// The name as zel shows it in messages.
std::string shownRecordName(const DirectoryRecord& record);

// Runs body, which returns a status; std::bad_alloc, the one exception that
// the library meets (its containers'), becomes ZEL_E_MEMORY.
template <typename Body>
int guarded(zel_error* error, Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return failWith(error, ZEL_E_MEMORY, "no memory");
    }
}
