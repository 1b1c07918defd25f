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
#endif

static int writeOut(void* context, const uint8_t* bytes, size_t length) {
    return fwrite(bytes, 1, length, (FILE*)context) == length ? 0 : 1;
}

int main(int argc, char** argv) {
    zel_archive* archive = NULL;
    zel_error error;
    uint32_t index = 0;
    int status = ZEL_OK;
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
