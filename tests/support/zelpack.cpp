// zelpack OUTPUT [-s | -c] FILE...
// Packs files into a zel archive, each under its file name: after -s files are
// stored as they are (the default), after -c compressed with a 1,024-byte
// window.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tests/support/zel_writer.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zelpack OUTPUT [-s | -c] FILE...\n");
        return 2;
    }
    std::vector<ZelItem> items;
    bool compress = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "-s") == 0 || std::strcmp(argv[i], "-c") == 0) {
            compress = argv[i][1] == 'c';
            continue;
        }
        const auto data = readFileBytes(argv[i]);
        const std::string name = std::filesystem::path(argv[i]).filename().string();
        if (!data || name.size() > 15) {
            std::fprintf(stderr, "zelpack: cannot pack %s\n", argv[i]);
            return 1;
        }
        items.push_back(compress && !data->empty() ? compressedItem(name, *data, 9, 10)
                                                   : storedItem(name, *data));
    }
    writeFileBytes(argv[1], buildZel(items));
    return 0;
}
