#include "render/captures.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "menu/user_data_dir.h"
#include "platform/gfx/d3dx_tex.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "render/device_objects.h"
#include "render/start_up.h"
#include "render/texture_tables.h"

#include <cstdio>
#include <cstring>
#include <string>

char MovieFramePattern[512] = "sshoots/move000000.bmp";
int32_t ScreenshotNumber = 0;
int32_t MovieFrameNumber = 0;
int32_t CubeShotNumber = 0;
int32_t CaptureActive = 0;
int32_t EnvCubeBuildActive = 0;

namespace {

bool CanOpenForReading(const std::string& name)
{
    FILE* file = os::OpenFile(name, "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

// Render target 0 of the device as a BMP file; a failed write is logged.
bool SaveRenderTarget(const std::string& name, const char* caller)
{
    if (!D3DDevice) {
        LOG_ERROR("%s: no device for %s", caller, name.c_str());
        return false;
    }
    gfx::Ref<gfx::Surface> target;
    gfx::Result result = D3DDevice->GetRenderTarget(0, target.put());
    if (gfx::Succeeded(result))
        result = gfx::SaveSurfaceToFile(name.c_str(), gfx::ImageFileFormat::Bmp, target.get());
    if (gfx::Failed(result)) {
        LOG_ERROR("%s: cannot write %s", caller, name.c_str());
        return false;
    }
    return true;
}

std::string NumberedName(const std::string& prefix, int32_t number, const char* suffixFormat)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, suffixFormat, number);
    return prefix + digits;
}

} // namespace

void LoadMovieFramePattern()
{
    FILE* file = os::OpenFile("txt/video.txt", "rb");
    if (!file)
        return;
    char line[512];
    // The frames are written under this name: one that leaves the data folders is not taken (logged there).
    if (std::fgets(line, sizeof line, file) && !NameLeavesDataFolders(line))
        std::memcpy(MovieFramePattern, line, std::strlen(line) + 1);
    std::fclose(file);
}

bool TakeScreenshot()
{
    const std::string folder = GetUserDataDir() + "sshoots";
    os::CreateDirs(folder);
    int32_t number = ScreenshotNumber;
    std::string name = NumberedName(folder + "\\shot", number, "%6.6d.bmp");
    while (CanOpenForReading(name))
        name = NumberedName(folder + "\\shot", ++number, "%6.6d.bmp");
    ScreenshotNumber = number + 1;
    return SaveRenderTarget(name, "TakeScreenshot");
}

bool SaveMovieFrame()
{
    const char* dot = std::strchr(MovieFramePattern, '.');
    if (!dot)
        return false;
    // The number takes the six characters before the first "."; a shorter stem has no room for it.
    const size_t stem = size_t(dot - MovieFramePattern);
    if (stem < 6) {
        static bool reported = false;
        if (!reported)
            LOG_ERROR("SaveMovieFrame: the frame name \"%s\" has no room for a six-digit number", MovieFramePattern);
        reported = true;
        return false;
    }
    char digits[32];
    const int length = std::snprintf(digits, sizeof digits, "%6.6d.bmp", MovieFrameNumber);
    if (stem - 6 + size_t(length) >= sizeof MovieFramePattern)
        return false;
    std::memcpy(MovieFramePattern + stem - 6, digits, size_t(length) + 1);
    ++MovieFrameNumber;
    return SaveRenderTarget(MovieFramePattern, "SaveMovieFrame");
}

std::string NextCubeShotName()
{
    int32_t number = CubeShotNumber;
    std::string name = NumberedName("sshoots/cube", number, "%6.6d.dds");
    while (CanOpenForReading(name))
        name = NumberedName("sshoots/cube", ++number, "%6.6d.dds");
    CubeShotNumber = number + 1;
    return name;
}

int32_t StoreCapturedCube(gfx::CubeTexture* cube, const std::string& fileName)
{
    // A failed save or a failed reload is a failure: whatever the file held before is not reused.
    if (!cube || gfx::Failed(gfx::SaveTextureToFile(fileName.c_str(), gfx::ImageFileFormat::Dds, cube))) {
        LOG_ERROR("BuildCubeTex: cannot write %s", fileName.c_str());
        return -1;
    }
    gfx::TextureLoad load;
    load.width = load.height = gfx::kTexFromFile;
    load.mipLevels = 1;
    load.format = gfx::FMT_DXT1;
    load.pool = gfx::POOL_MANAGED;
    gfx::CubeTexture* loaded = nullptr;
    if (gfx::Failed(gfx::CreateCubeTextureFromFile(D3DDevice, fileName.c_str(), load, nullptr, &loaded))) {
        LOG_ERROR("BuildCubeTex: cannot read back %s", fileName.c_str());
        return -1;
    }
    return StoreEnvCubeTexture(loaded);
}

// The saved games' preview: the frame image scaled into ScrShootSurface, the screen's part of the scene picture.
// The shader renderer composes its frame in the scene colour target (and without it there is nothing to copy);
// the legacy renderer in FrameTarget with the render targets on, else straight into the back buffer.
void CopyScreenToScrShootSurface()
{
    if (!D3DDevice || !ScrShootSurface)
        return;
    gfx::Surface* source = nullptr;
    gfx::Rect screen;
    screen.right = int32_t(ScreenWidth);
    screen.bottom = int32_t(ScreenHeight);
    const gfx::Rect* part = &screen;
    if (RendererMode == 1) {
        if (gfx::Texture* scene = SceneTextures[kSceneTargetC])
            scene->GetSurfaceLevel(0, &source);
    } else if (RenderTargetsEnabled != 0 && FrameTarget) {
        FrameTarget->GetSurfaceLevel(0, &source);
    } else {
        D3DDevice->GetBackBuffer(0, 0, gfx::BACKBUFFER_TYPE_MONO, &source);
        part = nullptr;
    }
    if (!source)
        return;
    if (gfx::Failed(gfx::LoadSurfaceFromSurface(ScrShootSurface, nullptr, source, part, gfx::kTexDefault, 0)))
        LOG_ERROR("CopyScreenToScrShootSurface: the frame image could not be copied");
    source->Release();
}
