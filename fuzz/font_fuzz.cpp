// The game font's scan of the UTF-16 text files for the characters its atlas needs, as a font is made on the
// device: the bytes go to a text file it scans ("txt/dialogs.txt") and to one of the news notes, then a font of
// the repository's face is made and drawn once with a few of the characters found.
#include "core/app_window.h"
#include "core/config.h"
#include "fuzz_support.h"
#include "platform/os/paths.h"
#include "recording_device.h"
#include "render/game_font.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateWorkDir();
    std::error_code ec;
    std::filesystem::copy_file(std::filesystem::path(ENGINE_DATA_DIR) / "font.ttf", "font.ttf", ec);
    os::RefreshPathIndex();
    fuzz::InstallRecordingDevice();
    ScreenWidth = 1024;
    ScreenHeight = 768;
    // Registers the face for this process, as the game's first font does.
    if (addGameFont("font.ttf", 10, false, false, false) < 0) {
        std::fprintf(stderr, "fuzz: no game font\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const char* name : { "txt/dialogs.txt", "txt/notes/news19.txt" })
        if (!fuzz::WriteFile(name, data, size))
            return 0;
    os::RefreshPathIndex();

    CGameFont font("font", 10, 0);
    if (font.InitDeviceObjects(D3DDevice) != gfx::GFX_OK || font.RestoreDeviceObjects() != gfx::GFX_OK)
        return 0;
    std::u16string text;
    for (size_t i = 2; i + 1 < size && text.size() < 64; i += 2)
        if (char16_t c = char16_t(data[i] | (data[i + 1] << 8)); c != 0)
            text += c;
    float width = 0, height = 0;
    font.GetTextExtent(text.c_str(), &width, &height);
    return 0;
}
