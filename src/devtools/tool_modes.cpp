/*
 * Turns command-line switches into one tool run and an exit code. ReadToolModeSwitches stores the
 * choice in the globals below, and RunToolMode later reads them, so the parsing has to come first.
 * The animation tools run without a graphics device; the texture converter and the map cleaning
 * share one that is created for the run and stands in for the global D3DDevice meanwhile. Details
 * of a refusal go to the log through Refuse, and ReportToolFailure then prints the closing line
 * and supplies the exit code.
 */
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
// Kept apart instead of being refused during parsing, so that RunToolMode can report it like any
// other failure.
std::string ToolModeUnknownFormat;

void ReadToolModeSwitches(const std::vector<std::string>& args)
{
    // Takes the next argument as the path unless it is absent or starts with "-". Moving i forward
    // through the reference keeps the loop from reading the path again as a switch. The path is
    // made absolute here, so a later change of the current folder does not alter its meaning.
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
            // For "-converttextures tex dxt5" pathAfter has moved i to "tex", so this looks at
            // "dxt5". A name such as "DXT9" is consumed too, but lands in ToolModeUnknownFormat.
            if (i + 1 < args.size() && args[i + 1].rfind('-', 0) != 0) {
                if (devtools::ConverterSelectionForName(args[i + 1]) >= 0)
                    ToolModeFormat = args[++i];
                else
                    ToolModeUnknownFormat = args[++i];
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
    // Handed back through the parameter so that the caller holds the adapter as long as the
    // device.
    adapter = gfx::Ref<gfx::Adapter>(gfx::CreateAdapter(gfx::BackendFromEnvironment()));
    if (!adapter)
        return device;
    // The OpenGL back end draws into the tool window; the recording one needs none.
    os::Window& window = os::MainWindowObject();
    // An existing main window is reused; a second one is not made.
    if (!window.Exists())
        window.Create({ "Texture tools", 0, 0, 400, 150, true });
    gfx::PresentParameters pp;
    pp.deviceWindow = window.Exists() ? window.NativeHandle() : nullptr;
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 64;
    pp.backBufferFormat = gfx::FMT_X8R8G8B8;
    pp.windowed = true;
    // On failure the reference is cleared, so the caller needs to test for null alone.
    if (gfx::Failed(adapter->CreateDevice(
            0, gfx::DEVTYPE_HAL, pp.deviceWindow, gfx::CREATE_SOFTWARE_VERTEXPROCESSING, &pp, device.put())))
        device.reset();
    return device;
}

// The tool's own refusal: one line on standard error (and in the log); the exit code 1.
int Refuse(const char* tool, const std::string& why)
{
    LOG_ERROR("%s: %s", tool, why.c_str());
    return 1;
}

// Logs the reason for a refusal but leaves the closing line on standard error to the caller. The
// path was fixed at parsing, whereas the working folder is the one current at this moment.
bool ArgumentInside(const char* tool)
{
    if (ToolModeArgument.empty()) {
        Refuse(tool, "no path given");
        return false;
    }
    if (!devtools::IsInsideFolder(ToolModeArgument, os::CurrentDir())) {
        Refuse(tool, ToolModeArgument + " lies outside the working folder " + os::CurrentDir() + "; refused");
        return false;
    }
    return true;
}

} // namespace

int ReportToolFailure(const char* tool, const std::string& what)
{
    // There may be no log manager, in which case the line says "none" in place of the file name.
    const LogMgr* log = LogMgr::Instance();
    std::fprintf(stderr, "%s failed: %s (the log: %s)\n", tool, what.c_str(), log ? log->FileName().c_str() : "none");
    return 1;
}

// Runs one tool per call. If several switches were given, the animation modes come first, then the
// converter, then the map cleaning.
int RunToolMode()
{
    if (AnimationToolMode == 1) {
        if (!ArgumentInside("Animation build"))
            return ReportToolFailure("Animation build", ToolModeArgument);
        if (!os::DirExists(ToolModeArgument)) {
            Refuse("Animation build", ToolModeArgument + " is not a folder");
            return ReportToolFailure("Animation build", ToolModeArgument);
        }
        std::string summary;
        if (!devtools::BuildAnimationFile(ToolModeArgument, &summary))
            return ReportToolFailure("Animation build", ToolModeArgument);
        std::printf("Animation build: %s\n", summary.c_str());
        return 0;
    }
    if (AnimationToolMode == 2) {
        std::string summary;
        // The path check comes first and short-circuits, so CompactAnimationFile is not called for
        // a path outside the folder.
        if (!ArgumentInside("Animation compaction") || !devtools::CompactAnimationFile(ToolModeArgument, &summary))
            return ReportToolFailure("Animation compaction", ToolModeArgument);
        std::printf("Animation compaction: %s\n", summary.c_str());
        return 0;
    }
    if (TextureConverterMode) {
        // Checked before anything is made: a mistyped folder or format must change nothing.
        const char* tool = "Texture converter";
        if (!ToolModeUnknownFormat.empty()) {
            Refuse(tool, "unknown format " + ToolModeUnknownFormat + " (DXT1, DXT3, DXT5, 32bit or 16bit)");
            return ReportToolFailure(tool, ToolModeArgument);
        }
        if (!ArgumentInside(tool))
            return ReportToolFailure(tool, ToolModeArgument);
        // The command line names the folder to convert: a file or a missing path would stand for the folder
        // that holds it, whose BMPs the user did not name.
        if (!os::DirExists(ToolModeArgument)) {
            Refuse(tool,
                ToolModeArgument + (os::FileExists(ToolModeArgument) ? " is a file, not a folder" : " does not exist"));
            return ReportToolFailure(tool, ToolModeArgument);
        }
    }
    // Declared before the device so that it is destroyed after it.
    gfx::Ref<gfx::Adapter> adapter;
    gfx::Ref<gfx::Device> device = CreateToolDevice(adapter);
    if (!device) {
        LOG_ERROR("Texture tools: the device cannot be created");
        return ReportToolFailure(TextureConverterMode ? "Texture converter" : "Map cleaning", "no device");
    }
    // The global is replaced for the length of the run and put back before the local reference
    // releases the device; otherwise it would be left dangling.
    gfx::Device* previous = D3DDevice;
    D3DDevice = device.get();
    int result = 0;
    if (TextureConverterMode) {
        // The format given on the command line counts when the dialog returns false. It was
        // checked during parsing, so the lookup cannot give -1 here: "dxt5" gives 2 and then
        // FMT_DXT5. With neither, ConverterTextureFormat stays as it is.
        if (!devtools::TextureConverterDialogProc() && !ToolModeFormat.empty())
            devtools::ConverterTextureFormat
                = devtools::ConverterFormatForSelection(devtools::ConverterSelectionForName(ToolModeFormat));
        const int n = devtools::ConvertTextures(devtools::ConverterTextureFormat, ToolModeArgument, device.get());
        if (n < 0)
            result = ReportToolFailure("Texture converter", ToolModeArgument);
        else
            std::printf("Texture converter: %d textures written below %s\n", n, ToolModeArgument.c_str());
    } else if (MapCleanMode) {
        // Finding nothing to delete is a success too, so the exit code stays 0.
        const int n = devtools::CleanMapTextures();
        std::printf("Map cleaning: %d files deleted\n", n);
    }
    D3DDevice = previous;
    return result;
}
