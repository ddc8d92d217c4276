#include "core/ClipThread.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/console.h"
#include "core/console_vars.h"
#include "core/game_main.h"
#include "core/load_thread.h"
#include "devtools/map_build_tool.h"
#include "devtools/tool_modes.h"
#include "menu/game_menu.h"
#include "platform/font/font.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "platform/os/threads.h"
#include "platform/os/window.h"
#include "platform/physics/physics.h"
#include "render/captures.h"
#include "render/game_font.h"
#include "render/start_up.h"
#include "render/video.h"
#include "sound/music.h"
#include "weapons/ItemBelt.h"

#include <cstdio>
#include <cstring>

namespace {

os::Thread g_soundLoaderThread;

void StartLoadThread()
{
    LoadThreadControl.thread.Start("load", LoadThreadMain);
}

void StartSoundLoaderThread()
{
    g_soundLoaderThread.Start("sound loader", SoundLoaderThread);
}

// The working folder is the data tree. An installed game keeps its data beside the executable; a
// build tree does not, and is started from the data folder (run.sh), so only move when the data is there.
void EnterDataFolder()
{
    const std::string exeDir = os::ExecutableDir();
    if (os::DirExists(exeDir + "txt") || os::DirExists(exeDir + "scripts"))
        os::SetCurrentDir(exeDir);
}

bool PhysicsPresent()
{
    phys::SdkDesc desc;
    desc.hwPageSize = 65536;
    desc.hwPageMax = 256;
    desc.hwConvexMax = 2048;
    desc.flags = 0;
    phys::PhysicsSdk* sdk = phys::CreatePhysicsSdk(phys::kSdkVersion, nullptr, desc);
    if (!sdk)
        return false;
    sdk->release();
    return true;
}

int InitFonts()
{
    // The font scale follows the configured screen: s = (h / w + 0.2) * (w / 1024).
    const float w = ScreenWidth > 0 ? ScreenWidth : 640.0f;
    const float h = ScreenHeight > 0 ? ScreenHeight : 480.0f;
    const float s = (h / w + 0.2f) * (w / 1024.0f);
    // The private font file of the working folder; the fonts below ask for its face "font".
    font::AddPrivateFont(os::CurrentDir() + "/font.ttf");
    const uint32_t largeSize = static_cast<uint32_t>(15 * s);
    MainFont = new CGameFont("font", largeSize, 0);
    GameFonts[0] = new CGameFont("font", static_cast<uint32_t>(13 * s), 0);
    GameFonts[1] = new CGameFont("font", 10, 0);
    ConsoleLineHeight = static_cast<int32_t>(8 * s + largeSize);
    for (CGameFont* f : { MainFont, GameFonts[0], GameFonts[1] }) {
        if (gfx::Failed(f->InitDeviceObjects(D3DDevice)) || gfx::Failed(f->RestoreDeviceObjects()))
            return -1;
    }
    return 0;
}

// Stops the worker threads however WinMain returns: a start-up step that fails returns at once, and
// threads still waiting for work would otherwise hold up the exit.
struct WorkerThreadsStopper {
    ~WorkerThreadsStopper()
    {
        StopClipThread();
        StopLoadThread();
        StopSoundLoaderThread();
        os::ShutdownWindowSystem();
    }
};

} // namespace

int WinMain(const std::vector<std::string>& args)
{
    os::MarkMainThread();
    os::SetMessageSink([](const std::string& text) { StartupLog(text); });
    os::SetStallReporter([](const std::string& text) { LogWrite(kLogCritical, text, __FILE__, __LINE__, true); });
    CreateStartupLog();
    StartupLog("CheckCommandLineParams Start");
    CheckCommandLineParams(args);
    StartupLog("CheckCommandLineParams Ok");
    StartLoadThread();
    StartSoundLoaderThread();
    const WorkerThreadsStopper stopWorkers;
    EnterDataFolder();
    // The tools run from a terminal: what goes wrong is said there too, not only in the HTML log.
    if ((MapBuildMode || ToolModeSet()) && LogMgr::Instance())
        LogMgr::Instance()->SetEchoToStandardError(true);
    if (MapBuildMode)
        return RunMapBuildTool();
    if (ToolModeSet())
        return RunToolMode();

    StartupLog("InitApp Start");
    if (InitApp() != 0)
        return 0;
    StartupLog("InitApp Ok");

    PhysXOption = 1;
    if (!PhysicsPresent()) {
        StartupLog("Not Found PhysX Driver");
        os::MessageBox("Error", "Not Found PhysX Driver");
        return 0;
    }

    LoadMovieFramePattern();

    StartupLog("Init Direct Input Start");
    if (InitDirectInput() < 0 || AcquireInput() < 0) {
        os::MessageBox("Error", "Error init mouse");
        return kExitFail;
    }
    StartupLog("Init Direct Input Ok");

    StartupLog("Init font Start");
    if (InitFonts() < 0) {
        os::MessageBox("Error", "Error init font");
        return kExitFail;
    }
    StartupLog("Init font Ok");

    StartupLog("App_OneTimeSceneInit Start");
    if (App_OneTimeSceneInit() != 0)
        return 0;
    StartupLog("App_OneTimeSceneInit Ok");

    DeletePdaTemp();
    DeleteItemBeltTemp();
    if (!LoadLevelOption)
        StartPlayVideo("video/logo.avi");
    if (!IsVideoPlaying()) {
        RestoreMusicPosition();
        RestoreAmbientPosition();
        SetMusicVolume(MusicVolume);
        SetAmbientVolume(MusicVolume);
    } else {
        SetMusicVolume(0);
        SetAmbientVolume(0);
    }

    // The worker threads are stopped on the way out (stopWorkers) instead of staying blocked until the process ends.
    return RunMessageLoop();
}
