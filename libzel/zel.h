/* libzel: reading, checking, extracting and writing zel archives (files
 * that begin with "KZRA") from C, C++ and other languages, with the reader,
 * the checks and the writer of the zel command.
 *
 * Conventions
 *   - Every call that can fail returns a zel_status (ZEL_OK is 0) and, when
 *     error is not NULL, fills *error with the status, the fault of a
 *     damaged record and a message in zel's words. error may be NULL.
 *   - Handles are opaque. A NULL handle gives ZEL_E_ARGUMENT; a handle
 *     that was closed, finished or aborted must not be used again.
 *   - Paths are the system's: bytes on POSIX, UTF-8 on Windows. Entry names
 *     given as text are UTF-8, with '/' or '\' between folders; in the
 *     archive they are code page 932 bytes, at most 16 of them.
 *   - Messages are UTF-8 on Windows and in the locale's charset on POSIX
 *     (names within them as zel shows them: control bytes escaped), at most
 *     ZEL_MESSAGE_SIZE - 1 bytes, cut at a character with "..." when
 *     longer.
 *
 * State and threads
 *   - The library keeps no global state but the fixed pools of the files and
 *     folders it holds open at once (ZEL_E_LIMIT when they are all taken:
 *     136 files and 528 folders in a process). It never prints, never
 *     installs a signal handler and never changes the locale: file names made from entry names (zel_extract) are in the
 *     charset of the process's locale (LC_CTYPE) on POSIX, as zel makes
 *     them, and UTF-16 on Windows.
 *   - The calls on one zel_archive may run at once on several threads:
 *     zel_count, zel_record_at, zel_find*, zel_read*, zel_reader_open,
 *     zel_test, zel_extract, and zel_add_copy of its records (the archive is
 *     read, never changed). zel_close must run alone, after every reader of
 *     the archive is closed and every writer that copies from it is done.
 *   - A zel_reader and a zel_writer are used by one thread at a time.
 *   - The name functions may run on any thread at any time.
 *   - zel_test and zel_extract with jobs other than 1 start worker threads
 *     for the call; a zel_reader has a decoding thread of its own. These
 *     threads run no code of the caller's but zel_tell, which runs on one of
 *     them, one call at a time, in the directory's order.
 *
 * Signals
 *   The library installs no handler. Files are written under a temporary
 *   name beside their destination and take its name in one step, so a
 *   destination holds its old bytes or its new ones at every moment; but a
 *   signal that ends the process while a call writes leaves that temporary
 *   file behind (a name of 8 bytes starting with '~' beside the archive or
 *   the extracted file; zel_create's writer has two beside the archive). A
 *   program that must not leave them ends its calls before it exits: a
 *   writer is aborted (zel_abort), a zel_extract returns once the record
 *   being written is done.
 */
#ifndef ZEL_H
#define ZEL_H

#include <stddef.h>
#include <stdint.h>

#define ZEL_VERSION_MAJOR 0
#define ZEL_VERSION_MINOR 1
#define ZEL_VERSION_PATCH 0
#define ZEL_VERSION "0.1.0"

#if defined(_WIN32)
#  if defined(ZEL_BUILDING)
#    define ZEL_API __declspec(dllexport)
#  elif defined(ZEL_STATIC)
#    define ZEL_API
#  else
#    define ZEL_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define ZEL_API __attribute__((visibility("default")))
#else
#  define ZEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version, ZEL_VERSION of the build that is loaded. */
ZEL_API const char* zel_version(void);

typedef enum zel_status {
    ZEL_OK = 0,
    ZEL_E_ARGUMENT = 1,  /* a NULL handle or pointer, an index past the records, a bad level or flag */
    ZEL_E_OPEN = 2,      /* a file cannot be opened: missing, a folder, no regular file, refused */
    ZEL_E_FORMAT = 3,    /* no zel archive: no KZRA signature, or a directory cut short */
    ZEL_E_DAMAGED = 4,   /* a payload does not give its entry's true bytes; error->fault says how */
    ZEL_E_NAME = 5,      /* a name refused: no code page 932 text, too long, the name rule, twice */
    ZEL_E_NOT_FOUND = 6, /* no record of that name */
    ZEL_E_BUFFER = 7,    /* the buffer is too small; *size holds the bytes needed */
    ZEL_E_IO = 8,        /* a file could not be read or written (a full disk, a file cut short) */
    ZEL_E_MEMORY = 9,    /* no memory */
    ZEL_E_LIMIT = 10,    /* beyond an archive (4 GiB, 2^31 - 1 records) or the library's handles */
    ZEL_E_STOPPED = 11,  /* a callback of the caller's stopped the call */
    ZEL_E_FAILED = 12    /* zel_test, zel_extract: some records failed, each told to zel_tell */
} zel_status;

/* Why a payload does not give its entry's true bytes (zel_error.fault). */
typedef enum zel_fault {
    ZEL_FAULT_NONE = 0,
    ZEL_FAULT_RANGE = 1,          /* outside the archive file, or it cannot be read */
    ZEL_FAULT_MEMORY = 2,         /* no memory for the buffers */
    ZEL_FAULT_SHORT = 3,          /* too short for its prefix and the zlib header */
    ZEL_FAULT_HEADER = 4,         /* a zlib header that unzel cannot decode */
    ZEL_FAULT_PAST_END = 5,       /* the stream reads past the end of its payload */
    ZEL_FAULT_BEFORE_START = 6,   /* a back-reference before the entry's first byte */
    ZEL_FAULT_BEYOND_WINDOW = 7,  /* a back-reference farther than the 1,024-byte window */
    ZEL_FAULT_STREAM = 8,         /* damaged data */
    ZEL_FAULT_SIZE = 9,           /* more or fewer bytes than the unpacked size */
    ZEL_FAULT_TRAILER = 10,       /* the Adler-32 trailer is missing or wrong */
    ZEL_FAULT_ZLIB_REJECTS = 11,  /* strict: zlib rejects what unzel's decoder takes */
    ZEL_FAULT_UNZEL_REFUSES = 12, /* strict: unzel's decoder refuses what zlib decodes */
    ZEL_FAULT_DIFFERENT = 13      /* strict: the two decoders give different bytes */
} zel_fault;

#define ZEL_MESSAGE_SIZE 1024

typedef struct zel_error {
    int32_t status;                  /* zel_status */
    int32_t fault;                   /* zel_fault of ZEL_E_DAMAGED, else ZEL_FAULT_NONE */
    char message[ZEL_MESSAGE_SIZE];  /* NUL-terminated; empty for ZEL_OK */
} zel_error;

/* The words for a status, "no such record" for ZEL_E_NOT_FOUND: static text. */
ZEL_API const char* zel_status_text(int32_t status);

/* ---- Reading ---------------------------------------------------------- */

typedef struct zel_archive zel_archive;

/* Opens the archive at path and reads its directory. */
ZEL_API int zel_open(const char* path, zel_archive** archive, zel_error* error);

/* Opens the archive in a regular file that the caller has open: a POSIX
 * file descriptor, or a Windows HANDLE cast to intptr_t, opened for
 * reading. The library reads through a duplicate of it (dup, DuplicateHandle),
 * so the caller keeps its own and may close it at once; name stands for the
 * archive in messages (NULL: "archive"). */
ZEL_API int zel_open_descriptor(intptr_t descriptor, const char* name, zel_archive** archive,
                                zel_error* error);

/* Closes the archive; NULL does nothing. */
ZEL_API void zel_close(zel_archive* archive);

ZEL_API int zel_count(const zel_archive* archive, uint32_t* count, zel_error* error);

#define ZEL_STORED 0
#define ZEL_DEFLATE 1
#define ZEL_NAME_SIZE 16
#define ZEL_PREFIX_SIZE 36

/* A directory record, as the archive holds it. */
typedef struct zel_record {
    uint32_t index;
    int32_t method;        /* ZEL_STORED or ZEL_DEFLATE */
    uint32_t size;         /* the entry's bytes once extracted */
    uint32_t packed_size;  /* the payload's bytes in the archive */
    uint32_t offset;       /* where the payload starts */
    uint32_t name_length;  /* 0 to 16 */
    int32_t inside;        /* 1 when the payload lies inside the archive file */
    int32_t has_prefix;    /* 1 for a compressed record whose prefix could be read */
    uint8_t name[20];      /* code page 932 bytes, NUL after the last */
    uint8_t prefix[ZEL_PREFIX_SIZE]; /* a compressed payload's first 36 bytes, else zeros */
} zel_record;

ZEL_API int zel_record_at(const zel_archive* archive, uint32_t index, zel_record* record,
                          zel_error* error);

/* The first record whose name is the text name (UTF-8; '/' and '\' both
 * separate), or the bytes name_bytes; ZEL_E_NOT_FOUND when none is. */
ZEL_API int zel_find(const zel_archive* archive, const char* name, uint32_t* index, zel_error* error);
ZEL_API int zel_find_bytes(const zel_archive* archive, const uint8_t* name_bytes, size_t length,
                           uint32_t* index, zel_error* error);

/* Flags of the reads: ZEL_STRICT checks as zel test does (zlib's decode
 * beside unzel's decoder, every rule of a standard decoder), else as zel
 * extract does. Both check the size, the Adler-32 trailer and that no
 * back-reference reaches before the entry's first byte or beyond the
 * 1,024-byte window. */
#define ZEL_STRICT 1u

/* Takes the entry's next bytes, in order; nonzero stops the read
 * (ZEL_E_STOPPED). bytes stays readable until it returns. */
typedef int (*zel_sink)(void* context, const uint8_t* bytes, size_t length);

/* Decodes the record to sink in constant memory (256 KB pieces, 1 MB at
 * most with ZEL_STRICT, whatever its size). ZEL_E_DAMAGED when the bytes are
 * not the entry's true bytes: the sink has then had the part before the
 * fault (whole 256 KB chunks of it). */
ZEL_API int zel_read(zel_archive* archive, uint32_t index, uint32_t flags, zel_sink sink,
                     void* context, zel_error* error);

/* Decodes the record into buffer. *size gets the bytes written; with
 * ZEL_E_BUFFER, the entry's size, and nothing is written (buffer may be
 * NULL with capacity 0 to ask for it). ZEL_E_DAMAGED as for zel_read, *size
 * then the bytes before the fault. */
ZEL_API int zel_read_buffer(zel_archive* archive, uint32_t index, uint32_t flags, void* buffer,
                            size_t capacity, size_t* size, zel_error* error);

/* A record's bytes pulled a piece at a time, in constant memory (the
 * buffers of zel_read, on a decoding thread of the reader's own that hands
 * over its chunks without copying them). */
typedef struct zel_reader zel_reader;

ZEL_API int zel_reader_open(zel_archive* archive, uint32_t index, uint32_t flags,
                            zel_reader** reader, zel_error* error);

/* Up to capacity next bytes into buffer; *got 0 at the end. ZEL_E_DAMAGED
 * once the bytes before a fault are read (and at every later call). */
ZEL_API int zel_reader_read(zel_reader* reader, void* buffer, size_t capacity, size_t* got,
                            zel_error* error);

/* Stops the decode, waits for its thread and frees the reader; NULL does
 * nothing. */
ZEL_API void zel_reader_close(zel_reader* reader);

/* ---- Checking and extracting ----------------------------------------- */

#define ZEL_WRITTEN 0  /* extract: the file holds the entry's bytes (written, or held already) */
#define ZEL_SOUND 0    /* test: the payload gives the entry's true bytes */
#define ZEL_KEPT 1     /* extract with ZEL_EXTRACT_KEEP: a file of that name stays */
#define ZEL_SKIPPED 2  /* extract: an earlier record of exactly this name wrote the file */
#define ZEL_FAILED 3   /* the record failed: message says why */

/* One record's result. The strings are valid during the call to zel_tell. */
typedef struct zel_result {
    uint32_t index;
    int32_t outcome;      /* test: ZEL_SOUND or ZEL_FAILED; extract: ZEL_WRITTEN ... ZEL_FAILED */
    int32_t fault;        /* zel_fault of a damaged payload */
    const char* name;     /* the name as zel shows it */
    const char* message;  /* why it failed, in zel test's or extract's words; "" */
    const char* notes;    /* test: what keeps unzel from extracting it, a line each; "" */
} zel_result;

/* Called for each record, in the directory's order. */
typedef void (*zel_tell)(void* context, const zel_result* result);

/* zel test: every record checked strictly, on jobs workers (0: one per
 * processor). ZEL_E_FAILED when some failed (*failed says how many; may be
 * NULL); tell may be NULL. */
ZEL_API int zel_test(zel_archive* archive, uint32_t jobs, zel_tell tell, void* context,
                     uint32_t* failed, zel_error* error);

#define ZEL_EXTRACT_KEEP 1u       /* keep what stands at a record's name (zel extract -k) */
#define ZEL_EXTRACT_RAW_NAMES 2u  /* the names' bytes as file names (zel extract --raw-names) */
#define ZEL_EXTRACT_DRY_RUN 4u    /* decode and look, write nothing (zel extract -n) */

/* zel extract into folder (made when missing): indices selects records
 * (NULL: every one; count ignored), with zel extract's name rule, its safe
 * writes (a temporary file that takes the name in one step, never through
 * a link, a file that holds the bytes already left as it is) and its
 * outcomes; jobs, tell, failed as for zel_test. */
ZEL_API int zel_extract(zel_archive* archive, const char* folder, const uint32_t* indices,
                        size_t count, uint32_t flags, uint32_t jobs, zel_tell tell, void* context,
                        uint32_t* failed, zel_error* error);

/* ---- Writing ------------------------------------------------------------ */

typedef struct zel_writer zel_writer;

/* The writer's own level for a record: the level its writer was made with. */
#define ZEL_LEVEL_DEFAULT (-1)

/* Fills buffer with up to capacity next bytes, *got 0 at the end; nonzero
 * stops the call (ZEL_E_STOPPED). */
typedef int (*zel_source)(void* context, uint8_t* buffer, size_t capacity, size_t* got);

/* A new archive at path, as zel create writes it: each record packed at its
 * level (0 stores, 1 to 9 compress; stored when that is not smaller), the
 * payloads in the order added into a scratch file beside the archive, and
 * at zel_finish the header and the directory, then the payloads copied
 * behind them (within the system where it can), into a temporary file that
 * takes the name in one step. Whatever held path stays until then. With
 * like (may be NULL; open until zel_finish), as zel create --like: the
 * directory follows like's order for the names it has, then the others in
 * the order added, and a record added with the bytes of like's record of
 * its name keeps that payload and prefix; a changed one keeps the prefix. */
ZEL_API int zel_create(const char* path, int32_t level, const zel_archive* like,
                       zel_writer** writer, zel_error* error);

/* The archive at path, to be changed as zel update changes it: every record
 * stays, in its place, unless removed, renamed or replaced; adding a name it
 * has replaces that record in its place (its bytes unchanged: its payload
 * and prefix as they are; else packed anew with its prefix), any other is
 * appended. zel_finish replaces the archive (with its access) in one
 * step. */
ZEL_API int zel_update(const char* path, int32_t level, zel_writer** writer, zel_error* error);

/* A record of the bytes given, pulled from source, or of the file at path. */
ZEL_API int zel_add_bytes(zel_writer* writer, const char* name, const void* bytes, size_t length,
                          int32_t level, zel_error* error);
ZEL_API int zel_add_source(zel_writer* writer, const char* name, zel_source source, void* context,
                           int32_t level, zel_error* error);
ZEL_API int zel_add_file(zel_writer* writer, const char* name, const char* path, int32_t level,
                         zel_error* error);

/* A copy of record index of from (open until zel_finish): payload and
 * prefix as they are, never decoded; under its own name bytes when name is
 * NULL. */
ZEL_API int zel_add_copy(zel_writer* writer, const char* name, const zel_archive* from,
                         uint32_t index, zel_error* error);

/* The prefix of a compressed record added to this writer (36 bytes):
 * written at zel_finish. A stored record has none (ZEL_E_ARGUMENT). */
ZEL_API int zel_set_prefix(zel_writer* writer, const char* name, const uint8_t* prefix,
                           zel_error* error);

/* Takes the record of that name out, or gives it another. */
ZEL_API int zel_remove(zel_writer* writer, const char* name, zel_error* error);
ZEL_API int zel_rename(zel_writer* writer, const char* name, const char* new_name, zel_error* error);

/* Writes the archive and gives it its name; whatever the outcome, the
 * writer is freed and no temporary file is left. After a failed add the
 * writer is spoiled: zel_finish fails and leaves path as it was. */
ZEL_API int zel_finish(zel_writer* writer, zel_error* error);

/* Drops the writer: its files are removed, path stays as it was; NULL does
 * nothing. */
ZEL_API void zel_abort(zel_writer* writer);

/* ---- Names ------------------------------------------------------------- */

/* Flags of zel_name_to_utf8: what has no character becomes U+FFFD, and
 * the call never fails for the name. */
#define ZEL_NAME_LOSSY 1u

/* Code page 932 bytes as UTF-8, into out (capacity bytes with the NUL;
 * *size gets the bytes without it, or those needed with ZEL_E_BUFFER).
 * ZEL_E_NAME when a byte or pair has no character, or when the text would
 * not come back as the same bytes (the IBM code of a character that NEC
 * codes too). */
ZEL_API int zel_name_to_utf8(const uint8_t* name, size_t length, uint32_t flags, char* out,
                             size_t capacity, size_t* size, zel_error* error);

/* The entry name that zel create gives the text (UTF-8, '/' or '\'
 * between folders): code page 932 bytes with '\' separators, 1 to 16 of
 * them, that come back unchanged, into out (ZEL_NAME_SIZE bytes suffice;
 * no NUL). ZEL_E_NAME with zel's reason otherwise. */
ZEL_API int zel_name_from_utf8(const char* text, uint8_t* out, size_t capacity, size_t* size,
                               zel_error* error);

/* Flags of zel_check_name: also the rules of unzel on Windows (device
 * names, a trailing dot or space). */
#define ZEL_NAME_WINDOWS 1u

/* ZEL_OK when unzel and zel extract take the name (code page 932 bytes),
 * ZEL_E_NAME when their name rule refuses it: a ".." component, a leading
 * or trailing separator, a colon, an empty name. */
ZEL_API int zel_check_name(const uint8_t* name, size_t length, uint32_t flags, zel_error* error);

#ifdef __cplusplus
}
#endif

#endif
