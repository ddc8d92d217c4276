/*
 * Turns data files into textures, cube maps, volumes, effects and shader text. The texture and
 * effect loaders go through WithResourceFile, which opens the file, lends its bytes to a lambda
 * and closes it again. For textures the lambda packs the arguments with MakeLoad and passes them
 * to the in-memory creator, which writes the caller's output pointer. These loaders return
 * nothing, so a caller learns the outcome from that pointer and has to null it beforehand where
 * the loader does not. CreateShader stands apart: it reads the disk itself and returns a result
 * code.
 */
#include "render/resource_loaders.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "platform/os/paths.h"

#include <cstdio>

namespace {

// Fields not set here, such as depth, keep the defaults of TextureLoad; the volume loader sets
// depth itself afterwards.
gfx::TextureLoad MakeLoad(uint32_t width, uint32_t height, uint32_t mipLevels, uint32_t usage, gfx::Format format,
    gfx::Pool pool, uint32_t filter, uint32_t mipFilter, gfx::Color colorKey)
{
    gfx::TextureLoad load;
    load.width = width;
    load.height = height;
    load.mipLevels = mipLevels;
    load.usage = usage;
    load.format = format;
    load.pool = pool;
    load.filter = filter;
    load.mipFilter = mipFilter;
    load.colorKey = colorKey;
    return load;
}

// Opens the file through the file system and hands its bytes to `use`. Without a file nothing is used, and
// `failLine` (when given) and the name go to the start-up log.
template <class Use> void WithResourceFile(const char* fileName, const char* failLine, Use use)
{
    FileSystem* fs = GetFileSystem();
    // A null name takes the same path as a file that cannot be opened.
    FsFile* file = fileName ? fs->Open(fileName, false) : nullptr;
    if (!file) {
        if (failLine) {
            StartupLog(failLine);
            StartupLog(fileName ? fileName : "");
        }
        return;
    }
    // The bytes are lent only until Close, so `use` must finish with them or copy them, as the
    // effect loader does into its string.
    use(file->Data(), size_t(file->size));
    fs->Close(file);
}

} // namespace

void ResD3DXCreateTextureFromFileExA(gfx::Device* /*device*/, const char* fileName, uint32_t width, uint32_t height,
    uint32_t mipLevels, uint32_t usage, gfx::Format format, gfx::Pool pool, uint32_t filter, uint32_t mipFilter,
    gfx::Color colorKey, gfx::ImageInfo* srcInfo, void* /*palette*/, gfx::Texture** outTexture)
{
    if (!outTexture)
        return;
    *outTexture = nullptr;
    // The lambda runs before this call returns, so it can capture the parameters by reference.
    WithResourceFile(fileName, "ResD3DXCreateTextureFromFileExA Failed", [&](const void* data, size_t size) {
        const gfx::TextureLoad load
            = MakeLoad(width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey);
        gfx::CreateTextureFromMemory(D3DDevice, data, size, load, srcInfo, outTexture);
    });
}

void ResD3DXCreateTextureFromFileExScaled(gfx::Device* /*device*/, const char* fileName, uint32_t width,
    uint32_t height, uint32_t mipLevels, uint32_t usage, gfx::Format format, gfx::Pool pool, uint32_t filter,
    uint32_t mipFilter, gfx::Color colorKey, gfx::ImageInfo* srcInfo, void* /*palette*/, gfx::Texture** outTexture,
    int32_t sizeShift)
{
    if (!outTexture)
        return;
    WithResourceFile(fileName, nullptr, [&](const void* data, size_t size) {
        // Other shifts load at the width and height passed in, as does a file whose image info
        // cannot be read. With shift 2 a 1024 by 512 image is requested at 256 by 128.
        if (sizeShift >= 1 && sizeShift <= 3) {
            gfx::ImageInfo info;
            if (gfx::Succeeded(gfx::GetImageInfoFromMemory(data, size, &info))) {
                width = info.width >> sizeShift;
                height = info.height >> sizeShift;
            }
        }
        const gfx::TextureLoad load
            = MakeLoad(width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey);
        gfx::CreateTextureFromMemory(D3DDevice, data, size, load, srcInfo, outTexture);
    });
}

void ResD3DXCreateCubeTextureFromFileEx(gfx::Device* /*device*/, const char* fileName, uint32_t size,
    uint32_t mipLevels, uint32_t usage, gfx::Format format, gfx::Pool pool, uint32_t filter, uint32_t mipFilter,
    gfx::Color colorKey, gfx::ImageInfo* srcInfo, void* /*palette*/, gfx::CubeTexture** outCubeTexture)
{
    if (!outCubeTexture)
        return;
    WithResourceFile(fileName, "ResD3DXCreateCubeTextureFromFileEx Failed", [&](const void* data, size_t bytes) {
        // Cube faces are square, so the one size serves as width and height.
        const gfx::TextureLoad load = MakeLoad(size, size, mipLevels, usage, format, pool, filter, mipFilter, colorKey);
        gfx::CreateCubeTextureFromMemory(D3DDevice, data, bytes, load, srcInfo, outCubeTexture);
    });
}

// Plain forward to the loader above, with the same log lines and untouched output on a missing
// file.
void ResCreateCubeTexture(gfx::Device* device, const char* fileName, uint32_t size, uint32_t mipLevels, uint32_t usage,
    gfx::Format format, gfx::Pool pool, uint32_t filter, uint32_t mipFilter, gfx::Color colorKey,
    gfx::ImageInfo* srcInfo, void* palette, gfx::CubeTexture** outCubeTexture)
{
    ResD3DXCreateCubeTextureFromFileEx(device, fileName, size, mipLevels, usage, format, pool, filter, mipFilter,
        colorKey, srcInfo, palette, outCubeTexture);
}

void ResCreateVolumeTexture(gfx::Device* /*device*/, const char* fileName, uint32_t mipLevels, gfx::Format format,
    gfx::Pool pool, gfx::VolumeTexture** outTexture)
{
    if (!outTexture)
        return;
    *outTexture = nullptr;
    WithResourceFile(fileName, "ResCreateVolumeTexture Failed", [&](const void* data, size_t size) {
        gfx::TextureLoad load = MakeLoad(gfx::kTexDefaultNonPow2, gfx::kTexDefaultNonPow2, mipLevels, 0, format, pool,
            gfx::kTexDefault, gfx::kTexDefault, 0);
        // The third dimension gets the same default as width and height; MakeLoad has no parameter
        // for it.
        load.depth = gfx::kTexDefaultNonPow2;
        gfx::CreateVolumeTextureFromMemory(D3DDevice, data, size, load, nullptr, outTexture);
    });
}

void ResD3DXCreateEffectFromFile(gfx::ProgramDevice* device, const char* fileName,
    const std::vector<gfx::EffectMacro>* defines, void* /*include*/, uint32_t /*flags*/, void* /*pool*/,
    std::unique_ptr<gfx::Effect>* outEffect)
{
    if (!outEffect)
        return;
    // The source is copied out, so the file is already closed when the effect is created.
    std::string source;
    // Tells a missing file from an empty one: an empty file still goes on to CreateFromSource.
    bool found = false;
    WithResourceFile(fileName, nullptr, [&](const void* data, size_t size) {
        source.assign(static_cast<const char*>(data), size);
        found = true;
    });
    if (!found)
        return;
    static const std::vector<gfx::EffectMacro> kNoMacros;
    std::unique_ptr<gfx::Effect> effect
        = gfx::Effect::CreateFromSource(device, source, fileName, defines ? *defines : kNoMacros, nullptr);
    // The caller's effect is replaced only on success, so a failed compile leaves the previous one
    // in place.
    if (effect)
        *outEffect = std::move(effect);
}

bool ResFileExists(const char* fileName)
{
    if (!fileName)
        return false;
    FileSystem* fs = GetFileSystem();
    if (fs->UsePacks())
        return fs->Exists(fileName);
    // Texture names come from maps and materials: the disk probe stays inside the data folders, as Exists does.
    if (NameLeavesDataFolders(fileName))
        return false;
    // Opening for reading is the test itself, so a file that exists but cannot be opened counts as
    // absent.
    FILE* file = os::OpenFile(fileName, "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

gfx::Result CreateShader(const char* fileName, const std::vector<gfx::EffectMacro>* defines, void* /*include*/,
    uint32_t /*flags*/, std::string* outShader, std::string* outErrors)
{
    const std::string name = fileName ? fileName : "";
    StartupLog("CreateShader");
    StartupLog(name);
    FILE* file = fileName ? os::OpenFile(name, "rb") : nullptr;
    if (!file) {
        StartupLog("File not found");
        StartupLog(name);
        return gfx::GFXERR_NOTFOUND;
    }
    // The macros go in first so that they are defined before the file's own text: name A with
    // definition 1 becomes the line "#define A 1".
    std::string text;
    if (defines)
        for (const gfx::EffectMacro& macro : *defines)
            text += "#define " + macro.name + " " + macro.definition + "\n";
    char buffer[16384];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    // Nothing is compiled here: GFX_OK says that the file was opened, not that its text is a valid
    // shader.
    if (outShader)
        *outShader = std::move(text);
    if (outErrors)
        outErrors->clear();
    return gfx::GFX_OK;
}

void SetDefaultSamplerStates()
{
    gfx::Device* device = D3DDevice;
    if (!device)
        return;
    // The option affects only minification on stages 0 and 1; stage 7 stays linear either way.
    const uint32_t minFilter = TextureFilter ? gfx::TEXF_ANISOTROPIC : gfx::TEXF_LINEAR;
    device->SetSamplerState(0, gfx::SAMP_MAGFILTER, gfx::TEXF_LINEAR);
    device->SetSamplerState(0, gfx::SAMP_MINFILTER, minFilter);
    device->SetSamplerState(0, gfx::SAMP_MIPFILTER, gfx::TEXF_LINEAR);
    device->SetSamplerState(1, gfx::SAMP_MAGFILTER, gfx::TEXF_LINEAR);
    device->SetSamplerState(1, gfx::SAMP_MINFILTER, minFilter);
    device->SetSamplerState(7, gfx::SAMP_MAGFILTER, gfx::TEXF_LINEAR);
    device->SetSamplerState(7, gfx::SAMP_MINFILTER, gfx::TEXF_LINEAR);
    device->SetSamplerState(7, gfx::SAMP_MIPFILTER, gfx::TEXF_LINEAR);
}
