// Writes the install copy "saves/config.cfg" of a data folder: every setting at its default, as the game
// holds it before any file is read, with every action bound to its default control. The file is only replaced when its
// bytes change, so that a rebuild does not make it look newer than the players' own copies (the game refreshes a user
// copy that is older than the install copy).
#include "core/config.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: config_defaults <data folder>\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path path = fs::path(argv[1]) / "saves" / "config.cfg";
    SetShippedDefaults();
    // The file system's use-packs byte starts at 1.
    const auto image = ConfigFileImage(0, 1);

    std::ifstream in(path, std::ios::binary);
    const std::vector<char> old { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    if (old.size() == image.size()
        && std::equal(old.begin(), old.end(), image.begin(), [](char a, uint8_t b) { return uint8_t(a) == b; }))
        return 0;

    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    const fs::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "config_defaults: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        std::fprintf(stderr, "config_defaults: cannot replace %s: %s\n", path.c_str(), error.message().c_str());
        return 1;
    }
    return 0;
}
