// The small files the menu and the start-up read, each through the game's own reader: the option pages' defaults
// files ("saves/configVideo.cfg", "saves/configControl.cfg") as the "default" button loads them into the built
// menu, the credits roll ("txt/credits.txt"), the start level ("startLevel.txt", read with the command line),
// the movie frame name ("txt/video.txt") and the texts of a comic page. The same bytes go to every file.
#include "core/config.h"
#include "core/file_system.h"
#include "core/game_main.h"
#include "core/level_flow.h"
#include "fuzz_support.h"
#include "gui/ScripInterfaceManager.h"
#include "menu/credits.h"
#include "menu/game_menu.h"
#include "platform/gfx/dds.h"
#include "platform/gfx/image.h"
#include "platform/os/paths.h"
#include "recording_device.h"
#include "render/captures.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<ScripInterfaceManager> g_gui;

const char* const kFiles[] = { "saves/configVideo.cfg", "saves/configControl.cfg", "txt/credits.txt", "startLevel.txt",
    "txt/video.txt", "screens/comic01.txt" };

// The repository's data folder seen from the working folder, except the files this target writes: its
// top-level entries and the files of txt/ as links.
void LinkRepositoryData()
{
    namespace fs = std::filesystem;
    const fs::path data(ENGINE_DATA_DIR);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data)) {
        const std::string name = entry.path().filename().string();
        if (name == "saves" || name == "txt" || name == "startLevel.txt")
            continue;
        fs::create_directory_symlink(entry.path(), name, ec);
        if (ec)
            fs::create_symlink(entry.path(), name, ec);
    }
    fs::create_directories("txt", ec);
    fs::create_directories("saves", ec);
    // Never a link where the target writes: the write would go through it into the repository.
    for (const auto& entry : fs::directory_iterator(data / "txt")) {
        const fs::path name = fs::path("txt") / entry.path().filename();
        if (std::find(std::begin(kFiles), std::end(kFiles), name.generic_string()) == std::end(kFiles))
            fs::create_symlink(entry.path(), name, ec);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateWorkDir();
    LinkRepositoryData();
    // The comic page's picture: a plain 4 x 4 texture.
    gfx::Image picture;
    picture.Create(gfx::ImageType::Texture, gfx::ImageFormat::X8R8G8B8, 4, 4, 1, 1);
    std::vector<uint8_t> dds;
    gfx::EncodeDds(picture, dds);
    if (!fuzz::WriteFile("screens/comic01.dds", dds.data(), dds.size())) {
        std::fprintf(stderr, "fuzz: cannot write the comic page\n");
        std::abort();
    }
    GetFileSystem()->UsePacks() = 0;
    os::RefreshPathIndex();
    fuzz::InstallRecordingDevice();
    ScreenWidth = 1024;
    ScreenHeight = 768;
    g_gui = std::make_unique<ScripInterfaceManager>();
    LoadConfig();
    if (!CGameMenu::Get()) {
        std::fprintf(stderr, "fuzz: no menu\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const char* name : kFiles)
        if (!fuzz::WriteFile(name, data, size))
            return 0;
    os::RefreshPathIndex();

    SetConfigDefaults();
    ScreenWidth = 1024;
    ScreenHeight = 768;
    CGameMenu* menu = CGameMenu::Get();
    menu->LoadDefaultVideo();
    menu->LoadDefaultControls();

    StartCredits();
    std::u16string line;
    for (int i = 0; i < 64 && ReadCreditsLine(line); ++i) { }
    for (int i = 0; i < 4; ++i)
        DrawCredits();
    StopCredits();

    CheckCommandLineParams({});

    // The frame name is only formed: without a device no file is written wherever the name points.
    std::strcpy(MovieFramePattern, "sshoots/move000000.bmp");
    LoadMovieFramePattern();
    gfx::Device* device = D3DDevice;
    D3DDevice = nullptr;
    SaveMovieFrame();
    D3DDevice = device;

    LoadComicPage("screens/comic00.dds", 1);
    ComicTexts.clear();
    return 0;
}
