/* zel_cat ARCHIVE NAME: writes one entry's bytes to standard output, as
 * `zel extract -O ARCHIVE NAME` does, through libzel. Build it against the
 * installed library:
 *
 *     cc -o zel_cat zel_cat.c $(pkg-config --cflags --libs zel)
 */
#include <stdio.h>
#include <zel.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>
#include <shellapi.h>

/* libzel takes UTF-8 on Windows: the arguments from the wide command line,
 * never through the ANSI code page. */
static char** utf8Arguments(int* argc) {
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), argc);
    char** utf8 = wide != NULL ? calloc((size_t)*argc + 1, sizeof *utf8) : NULL;
    int i;
    for (i = 0; utf8 != NULL && i < *argc; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, NULL, 0, NULL, NULL);
        utf8[i] = malloc((size_t)size);
        if (utf8[i] == NULL) return NULL;
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8[i], size, NULL, NULL);
    }
    return utf8;
}
#endif

static int writeOut(void* context, const uint8_t* bytes, size_t length) {
    return fwrite(bytes, 1, length, (FILE*)context) == length ? 0 : 1;
}

int main(int argc, char** argv) {
    zel_archive* archive = NULL;
    zel_error error;
    uint32_t index = 0;
    int status = ZEL_OK;
#ifdef _WIN32
    argv = utf8Arguments(&argc);
    if (argv == NULL) return 2;
#endif
    if (argc != 3) {
        fprintf(stderr, "usage: zel_cat ARCHIVE NAME\n");
        return 2;
    }
#ifdef _WIN32
    /* The bytes as they are, never with CRLF line ends. */
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (zel_open(argv[1], &archive, &error) != ZEL_OK) {
        fprintf(stderr, "zel_cat: %s\n", error.message);
        return 2;
    }
    status = zel_find(archive, argv[2], &index, &error);
    if (status == ZEL_OK) status = zel_read(archive, index, 0, writeOut, stdout, &error);
    if (status == ZEL_OK && fflush(stdout) != 0) {
        fprintf(stderr, "zel_cat: standard output cannot be written\n");
        status = ZEL_E_IO;
    } else if (status != ZEL_OK) {
        fprintf(stderr, "zel_cat: %s\n", error.message);
    }
    zel_close(archive);
    return status == ZEL_OK ? 0 : 1;
}
