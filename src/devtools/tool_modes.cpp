#include "devtools/tool_modes.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "devtools/anim_tools.h"
#include "devtools/texture_tools.h"
#include "devtools/tool_paths.h"
#include "devtools/tool_settings.h"
#include "platform/gfx/device.h"
#include "platform/os/os.h"
#include "platform/os/window.h"

#include <cstdio>
#include <filesystem>

int32_t MapCleanMode = 0;
uint8_t TextureConverterMode = 0;
uint8_t AnimationToolMode = 0;
std::string ToolModeArgument;
std::string ToolModeFormat;

void ReadToolModeSwitches(const std::vector<std::string>& args)
{
    auto pathAfter = [&](size_t& i) {
        if (i + 1 < args.size() && args[i + 1].rfind('-', 0) != 0)
            ToolModeArgument = std::filesystem::absolute(args[++i]).lexically_normal().string();
    };
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-buildanim") {
            AnimationToolMode = 1;
            pathAfter(i);
        } else if (args[i] == "-compactanim") {
            AnimationToolMode = 2;
            pathAfter(i);
        } else if (args[i] == "-cleanmaps") {
            MapCleanMode = 1;
        } else if (args[i] == "-converttextures") {
            TextureConverterMode = 1;
            pathAfter(i);
            if (i + 1 < args.size() && args[i + 1].rfind('-', 0) != 0) {
                if (devtools::ConverterSelectionForName(args[i + 1]) >= 0)
                    ToolModeFormat = args[++i];
                else
                    LOG_ERROR("Texture converter: unknown format %s (DXT1, DXT3, DXT5, 32bit or 16bit); DXT1 is used",
                        args[++i].c_str());
            }
        }
    }
}

bool ToolModeSet()
{
    return MapCleanMode || TextureConverterMode || AnimationToolMode;
}

namespace {

// The device of the texture tools: the renderer's back end at a small back buffer.
gfx::Ref<gfx::Device> CreateToolDevice(gfx::Ref<gfx::Adapter>& adapter)
{
    gfx::Ref<gfx::Device> device;
    adapter = gfx::Ref<gfx::Adapter>(gfx::CreateAdapter(gfx::BackendFromEnvironment()));
    if (!adapter)
        return device;
    // The OpenGL back end draws into the tool window; the recording one needs none.
    os::Window& window = os::MainWindowObject();
    if (!window.Exists())
        window.Create({ "Texture tools", 0, 0, 400, 150, true });
    gfx::PresentParameters pp;
    pp.deviceWindow = window.Exists() ? window.NativeHandle() : nullptr;
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 64;
    pp.backBufferFormat = gfx::FMT_X8R8G8B8;
    pp.windowed = true;
    if (gfx::Failed(adapter->CreateDevice(
            0, gfx::DEVTYPE_HAL, pp.deviceWindow, gfx::CREATE_SOFTWARE_VERTEXPROCESSING, &pp, device.put())))
        device.reset();
    return device;
}

bool ArgumentInside(const char* tool)
{
    if (ToolModeArgument.empty()) {
        LOG_ERROR("%s: no path given", tool);
        std::fprintf(stderr, "%s: no path given\n", tool);
        return false;
    }
    if (!devtools::IsInsideFolder(ToolModeArgument, os::CurrentDir())) {
        LOG_ERROR("%s: %s lies outside the working folder %s; refused", tool, ToolModeArgument.c_str(),
            os::CurrentDir().c_str());
        std::fprintf(stderr, "%s: %s lies outside the working folder\n", tool, ToolModeArgument.c_str());
        return false;
    }
    return true;
}

} // namespace

int RunToolMode()
{
    if (AnimationToolMode == 1) {
        if (!ArgumentInside("Animation build") || !os::DirExists(ToolModeArgument))
            return 1;
        return devtools::BuildAnimationFile(ToolModeArgument) ? 0 : 1;
    }
    if (AnimationToolMode == 2) {
        if (!ArgumentInside("Animation compaction"))
            return 1;
        return devtools::CompactAnimationFile(ToolModeArgument) ? 0 : 1;
    }
    gfx::Ref<gfx::Adapter> adapter;
    gfx::Ref<gfx::Device> device = CreateToolDevice(adapter);
    if (!device) {
        LOG_ERROR("Texture tools: the device cannot be created");
        return 1;
    }
    gfx::Device* previous = D3DDevice;
    D3DDevice = device.get();
    int result = 0;
    if (TextureConverterMode) {
        if (!devtools::TextureConverterDialogProc() && !ToolModeFormat.empty())
            devtools::ConverterTextureFormat
                = devtools::ConverterFormatForSelection(devtools::ConverterSelectionForName(ToolModeFormat));
        if (!ArgumentInside("Texture converter"))
            result = 1;
        else {
            const int n = devtools::ConvertTextures(devtools::ConverterTextureFormat, ToolModeArgument, device.get());
            std::printf("Texture converter: %d textures written\n", n < 0 ? 0 : n);
            result = n < 0 ? 1 : 0;
        }
    } else if (MapCleanMode) {
        const int n = devtools::CleanMapTextures();
        std::printf("Map cleaning: %d files deleted\n", n);
    }
    D3DDevice = previous;
    return result;
}
