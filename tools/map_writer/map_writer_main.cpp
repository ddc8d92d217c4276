// map_writer <data folder>: writes the sample level's map, camera path and textures below the data folder.
#include "map_writer.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: map_writer <data folder>\n");
        return 2;
    }
    if (!mapfile::WriteSampleData(argv[1])) {
        std::fprintf(stderr, "map_writer: could not write the sample map below %s\n", argv[1]);
        return 1;
    }
    return 0;
}
