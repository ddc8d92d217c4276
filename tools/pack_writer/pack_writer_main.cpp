// pack_writer <source folder> <output folder>
// Packs every file below the source folder; names are the paths relative to it, in the game's lower-case form.
#include "pack_writer.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <source folder> <output folder>\n", argv[0]);
        return 2;
    }
    std::vector<pack_writer::PackSource> files = pack_writer::CollectFolder(argv[1]);
    std::string error;
    if (!pack_writer::WritePacks(argv[2], files, {}, &error)) {
        std::fprintf(stderr, "pack_writer: %s\n", error.c_str());
        return 1;
    }
    std::printf("pack_writer: %zu files packed into %s\n", files.size(), argv[2]);
    return 0;
}
