// Makes the sample videos and animated textures of data/ with FFmpeg's encoders.
// Usage: videogen <data folder>
#include "clip_writer.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: videogen <data folder>\n");
        return 2;
    }
    const std::filesystem::path data = argv[1];
    struct Output {
        const char* name;
        videogen::ClipSpec spec;
    };
    // Half a second each: the two logo videos before the menu stay short.
    videogen::ClipSpec logo;
    logo.fps = 16;
    logo.frames = 8;
    videogen::ClipSpec logo2 = logo;
    logo2.colours = { 0x202020, 0xF0F0F0 };
    logo2.toneHz = 660;
    videogen::ClipSpec water;
    water.width = 64;
    water.height = 64;
    water.fps = 8;
    water.frames = 8;
    water.colours = { 0x1040A0, 0x2060C0, 0x3080E0, 0x2060C0 };
    water.toneHz = 0;
    const Output outputs[] = {
        { "video/logo.avi", logo },
        { "video/logo2.avi", logo2 },
        { "textures/anim/water.avi", water },
    };
    for (const Output& o : outputs) {
        const std::filesystem::path path = data / o.name;
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (!videogen::WriteClip(path.string(), o.spec))
            return 1;
    }
    return 0;
}
