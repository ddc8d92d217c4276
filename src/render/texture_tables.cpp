/*
 * Keeps fixed tables of model, map and environment cube textures, which callers address by slot
 * index, with -1 for none. The create functions look a name up first and load the file into a free
 * slot only when no match is met; the set functions bind a slot to a sampler stage. A lazy model
 * texture moves between two states: binding it loads the file, and eviction drops the texture but
 * keeps the slot findable. Functions that fill or empty slots take one recursive lock, because
 * some of them call each other. Pinned model slots outlive the general release.
 */
#include "render/texture_tables.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "effects/render_target_textures.h"
#include "platform/gfx/d3dx_tex.h"
#include "render/console_vars.h"
#include "render/level_start.h"
#include "render/resource_loaders.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>

std::vector<std::unique_ptr<RenderTargetTexture>> RenderTargetTextures;
MdlTexture MdlTextures[kMdlTextureSlots];
int32_t MdlTextureCount = 0;
MapTexture* MapTextures[kMapTextureSlots] = {};
EnvCubeTexture EnvCubeTextures[kEnvCubeTextureSlots];
// Entries are indices into MdlTextures; ReleaseAllTextures sets an entry back to -1 when it frees
// the texture that entry points at.
int32_t InterfaceTextures[kInterfaceTextureSlots]
    = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
gfx::Texture* GrayTexture = nullptr;
// Filled on the first call of SetMipDebugTexture, which tests only entry 0 for -1, so the three
// entries have to be reset together.
int32_t MipDebugTextures[3] = { -1, -1, -1 };

namespace {

// The tables are filled by the load thread while the main thread binds and evicts: one lock for all three.
std::recursive_mutex g_tableMutex;

// Same order as MipDebugTextures: the first stands for a height of 2048, the second for 1024, the
// third for other heights.
constexpr const char* kMipDebugNames[3] = { "textures/mip_map0.dds", "textures/mip_map1.dds", "textures/mip_map2.dds" };

void Fail(const char* line, const std::string& name)
{
    StartupLog(line);
    StartupLog(name);
}

// Cuts the text to capacity - 1 characters and terminates it. The capacity must be at least 1,
// since 0 would wrap round in the subtraction.
void CopyName(char* dst, size_t capacity, const std::string& text)
{
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

// Ignores case. The lengths are compared first, so that a name which is merely the beginning of
// the other does not match.
bool NameMatches(const char* name, const std::string& key)
{
    return std::strlen(name) == key.size() && strncasecmp(name, key.c_str(), key.size()) == 0;
}

// A lazy slot counts even without a texture, so an evicted texture is found again under its old
// index.
bool TakesPartInLookups(const MdlTexture& slot)
{
    return slot.texture || slot.lazy;
}
// A slot marked loaded but holding no texture, as after a failed load, is neither free nor found
// by name: searches step over it until it is released.
bool IsFree(const MdlTexture& slot)
{
    return !slot.texture && !slot.loaded && !slot.lazy;
}

void ReleaseTexture(gfx::Texture*& texture)
{
    if (texture)
        texture->Release();
    texture = nullptr;
}

// The extension is given with its dot and compared from the last dot of the name, ignoring case.
bool HasExtension(const std::string& name, const char* extension)
{
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && strcasecmp(name.c_str() + dot, extension) == 0;
}

// Texture compression is in effect when the device takes DXT1 and the option is on.
bool CompressionInEffect()
{
    return FormatSupport.dxt1 != 0 && TextureCompression != 0;
}

// On failure width and height keep the caller's values, so callers that go on regardless set them
// to 0 beforehand.
bool LevelSize(gfx::Texture* texture, uint32_t level, uint32_t& width, uint32_t& height)
{
    gfx::SurfaceDesc desc;
    if (!texture || gfx::Failed(texture->GetLevelDesc(level, &desc)))
        return false;
    width = desc.width;
    height = desc.height;
    return true;
}

// Copies a level of one texture into a level of another without filtering (top-left part when sizes differ).
bool CopyLevel(gfx::Texture* from, uint32_t fromLevel, gfx::Texture* to, uint32_t toLevel)
{
    gfx::Ref<gfx::Surface> source, dest;
    if (gfx::Failed(from->GetSurfaceLevel(fromLevel, source.put()))
        || gfx::Failed(to->GetSurfaceLevel(toLevel, dest.put())))
        return false;
    return gfx::Succeeded(gfx::LoadSurfaceFromSurface(dest.get(), nullptr, source.get(), nullptr, gfx::kFilterNone, 0));
}

// Replaces s's texture by its bump-difference encoding; false (texture released) when that cannot be made.
bool MakeBumpDifference(MdlTexture& s)
{
    // The slot gives up its texture before anything can fail; on an error it is then left empty
    // rather than with the unencoded image.
    gfx::Texture* loaded = s.texture;
    s.texture = nullptr;
    uint32_t width = 0, height = 0;
    gfx::Image image, argb;
    gfx::Ref<gfx::Texture> target;
    // Below pixel shader level 20 the differences go into a two-byte signed format, otherwise into
    // the first two bytes of a four-byte pixel.
    const bool v8u8 = PixelShaderLevel < 20;
    bool ok = RenderTargetsEnabled && D3DDevice && LevelSize(loaded, 0, width, height)
        && gfx::Succeeded(D3DDevice->CreateTexture(
            width, height, 1, 0, v8u8 ? gfx::FMT_V8U8 : gfx::FMT_X8R8G8B8, gfx::POOL_MANAGED, target.put(), nullptr));
    // Whatever the file's format, the heights are read from level 0 as 4-byte pixels.
    ok = ok && gfx::ReadTextureImage(loaded, image) && gfx::ConvertImage(image, gfx::ImageFormat::A8R8G8B8, argb);
    if (ok) {
        gfx::LockedRect locked;
        ok = gfx::Succeeded(target->LockRect(0, &locked, nullptr, 0));
        if (ok) {
            EncodeBumpDifference(argb.Data(0, 0), argb.RowPitchOf(0), width, height, v8u8,
                static_cast<uint8_t*>(locked.bits), size_t(locked.pitch));
            target->UnlockRect(0);
        }
    }
    // Released on success and failure alike, and only here, after its pixels have been read into
    // the image.
    loaded->Release();
    if (!ok)
        return false;
    s.texture = target.detach();
    return true;
}

// Copies level 0 of GrayTexture into the lower half of the levels, so that detail fades to neutral grey.
void FadeDetailToGray(MdlTexture& s)
{
    if (!GrayTexture)
        return;
    // With 9 levels, 9 / 2 = 4, so levels 4 to 8 become grey and 0 to 3 keep the detail. A texture
    // with a single level turns grey entirely.
    const uint32_t n = s.texture->GetLevelCount();
    for (uint32_t level = n / 2; level < n; ++level)
        CopyLevel(GrayTexture, 0, s.texture, level);
}

} // namespace

// Writes for each pixel the height step to its right and lower neighbours. The height is byte 0 of
// a 4-byte source pixel; the output takes 2 bytes per pixel for v8u8 and 4 otherwise, so a dst row
// must hold at least that many times width.
void EncodeBumpDifference(
    const uint8_t* src, size_t srcPitch, uint32_t width, uint32_t height, bool v8u8, uint8_t* dst, size_t dstPitch)
{
    auto h = [&](uint32_t x, uint32_t y) { return src[y * srcPitch + size_t(x) * 4]; };
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t here = h(x, y);
            // Stays equal to here for the very last pixel of the image, which has no follower; its
            // du is then 0.
            uint8_t right = here;
            if (x + 1 < width)
                right = h(x + 1, y);
            else if (y + 1 < height)
                right = h(0, y + 1); // the next row's first pixel, as the rows run on in memory
            // The bottom row has no row below it and gets a dv of 0.
            const uint8_t below = y + 1 < height ? h(x, y + 1) : here;
            // The subtraction wraps to a byte: heights 10 and 12 give 254, which a signed format
            // reads as -2.
            const uint8_t du = uint8_t(here - right), dv = uint8_t(here - below);
            uint8_t* out = dst + y * dstPitch + size_t(x) * (v8u8 ? 2 : 4);
            out[0] = du;
            out[1] = dv;
            if (!v8u8)
                out[2] = out[3] = 0;
        }
    }
}

// Only the range is checked: a valid index returns its slot even when that slot is empty, so
// callers still have to test the texture.
MdlTexture* GetMdlTexture(int32_t index)
{
    if (index < 0 || index >= kMdlTextureSlots)
        return nullptr;
    return &MdlTextures[index];
}

// Null means either an index out of range or a slot that has no record yet.
MapTexture* GetMapTexture(int32_t index)
{
    if (index < 0 || index >= kMapTextureSlots)
        return nullptr;
    return MapTextures[index];
}

// Returns the slot of a texture already in the table, or loads the file into the first free slot,
// followed by its numbered animation frames in the slots directly after it, so frame f is at the
// returned index plus f. The result is -1 when the name has no dot or is too long, the table is
// full, no file exists or the bump encoding fails.
int32_t CreateMdlTexture(const char* fileName, uint8_t kind, float amplitude, uint32_t mipLevels, gfx::Format format,
    bool copyAlpha, bool lazy, uint8_t sizeShift, bool pinned)
{
    if (!fileName)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(g_tableMutex);
    std::string name = MakeNormalizedPath(fileName);
    if (name.size() > 511)
        name.resize(511);
    uint32_t mode = 0;
    // Values from 100 up select a special treatment instead of a level count, apart from the
    // render target value, which is handled further down. The load itself then asks for 0 levels,
    // meaning a full chain.
    if (mipLevels >= 100 && mipLevels != kMipLevelsRenderTarget) {
        mode = mipLevels;
        mipLevels = 0;
    }
    const size_t dot = name.find('.');
    if (dot == std::string::npos) {
        Fail("CreateMdlTexture failed", name);
        return -1;
    }
    const std::string prefix = name.substr(0, dot);
    // The name stored and searched for is the .ddc one if that file exists, otherwise the given
    // name cut to three characters after its first dot: "wall.tiff" becomes "wall.tif".
    std::string key = prefix + ".ddc";
    if (!ResFileExists(key.c_str()))
        key = name.substr(0, std::min(name.size(), dot + 4));
    // A key that does not fit with its terminator is refused rather than cut, because a cut name
    // would never match a later lookup.
    if (key.size() >= sizeof(MdlTexture::name)) {
        Fail("CreateMdlTexture failed", name);
        return -1;
    }

    int32_t t = -1;
    for (int32_t i = 0; i < kMdlTextureSlots; ++i) {
        const MdlTexture& slot = MdlTextures[i];
        if (TakesPartInLookups(slot)) {
            // Only kind and name are compared. A later request with another format, level count or
            // amplitude gets the texture as it was first made.
            if (slot.kind == kind && NameMatches(slot.name, key))
                return i;
        } else if (IsFree(slot)) {
            // The search ends at the first free slot, so only slots before it are compared.
            t = i;
            break;
        }
    }
    // A full table fails like a missing file instead of writing past its end.
    if (t < 0) {
        Fail("CreateMdlTexture failed", name);
        return -1;
    }

    std::string file;
    // The first existing file wins: .dds, then .ddc, then the key. The file loaded can therefore
    // differ from the name stored in the slot.
    for (const std::string& candidate : { prefix + ".dds", prefix + ".ddc", key })
        if (ResFileExists(candidate.c_str())) {
            file = candidate;
            break;
        }
    if (file.empty()) {
        Fail("CreateMdlTexture failed", name);
        return -1;
    }
    MdlTexture& first = MdlTextures[t];
    first.kind = kind;
    CopyName(first.name, sizeof first.name, key);
    const bool ddsLike = HasExtension(file, ".dds") || HasExtension(file, ".ddc");

    first.frameCount = 0;
    const bool renderTarget = mipLevels == kMipLevelsRenderTarget;
    uint32_t usage = 0;
    gfx::Pool pool = gfx::POOL_MANAGED;
    // A render target ignores the requested format and size reduction: it has one level and lives
    // in the default pool, since Direct3D does not allow render targets in the managed pool.
    if (renderTarget) {
        format = gfx::FMT_A8R8G8B8;
        mipLevels = 1;
        usage = gfx::USAGE_RENDERTARGET;
        pool = gfx::POOL_DEFAULT;
        sizeShift = 0;
    }

    int32_t framesWalked = 0;
    for (int32_t k = 0;; ++k) {
        const int32_t index = t + k;
        MdlTexture& s = MdlTextures[index];
        // The load below writes a new pointer into the slot, so a texture still held there would
        // be lost without this release.
        ReleaseTexture(s.texture);
        if (k > 0) {
            s.kind = kind;
            s.name[0] = '\0'; // frames after the first are reached through the first slot only
            s.frameCount = 0;
        }
        ++framesWalked;
        if (kind == 1) {
            // The file is loaded twice: one copy supplies the heights, the other has the same size
            // and levels and receives the normals.
            gfx::Texture* source = nullptr;
            ResD3DXCreateTextureFromFileExA(D3DDevice, file.c_str(), gfx::kTexDefaultNonPow2, gfx::kTexDefaultNonPow2,
                mipLevels, usage, gfx::FMT_X8R8G8B8, pool, gfx::kTexDefault, gfx::kTexDefault, 0, nullptr, nullptr,
                &source);
            ResD3DXCreateTextureFromFileExA(D3DDevice, file.c_str(), gfx::kTexDefaultNonPow2, gfx::kTexDefaultNonPow2,
                mipLevels, usage, gfx::FMT_X8R8G8B8, pool, gfx::kTexDefault, gfx::kTexDefault, 0, nullptr, nullptr,
                &s.texture);
            if (source && s.texture) {
                gfx::ComputeNormalMap(s.texture, source, 0, gfx::kChannelRed, amplitude);
                // The normal map computation writes its own alpha, so the file's alpha, byte 3 of
                // each pixel, is put back afterwards, on level 0 only.
                if (copyAlpha) {
                    gfx::LockedRect from, to;
                    uint32_t w = 0, h = 0;
                    if (LevelSize(s.texture, 0, w, h)
                        && gfx::Succeeded(source->LockRect(0, &from, nullptr, gfx::LOCK_READONLY))) {
                        if (gfx::Succeeded(s.texture->LockRect(0, &to, nullptr, 0))) {
                            for (uint32_t y = 0; y < h; ++y)
                                for (uint32_t x = 0; x < w; ++x)
                                    static_cast<uint8_t*>(to.bits)[y * to.pitch + x * 4 + 3]
                                        = static_cast<const uint8_t*>(from.bits)[y * from.pitch + x * 4 + 3];
                            s.texture->UnlockRect(0);
                        }
                        source->UnlockRect(0);
                    }
                }
                // Has to follow the alpha copy: the lower levels are rebuilt from level 0 and so
                // carry both its normals and its alpha.
                gfx::FilterTexture(s.texture, 0, gfx::kTexDefault);
                ++first.frameCount;
            }
            if (source)
                source->Release();
        } else if (ddsLike) {
            // A lazy request loads nothing here; the slot is only described, and SetMdlTexture
            // reads the file at the first bind.
            if (!lazy) {
                ResD3DXCreateTextureFromFileExScaled(D3DDevice, file.c_str(), gfx::kTexDefaultNonPow2,
                    gfx::kTexDefaultNonPow2, mipLevels, usage, format, pool, gfx::kTexDefault, gfx::kTexDefault, 0,
                    nullptr, nullptr, &s.texture, sizeShift);
                s.averageColor = 0xFFFFFFFFu;
            }
            ++first.frameCount;
        } else {
            gfx::Format loadFormat = format;
            // With compression in effect an unknown format becomes DXT1 and a stated one is kept;
            // without it the image is loaded as A8R8G8B8 whatever was asked. A render target keeps
            // the format set above.
            if (!renderTarget)
                loadFormat
                    = CompressionInEffect() ? (format == gfx::FMT_UNKNOWN ? gfx::FMT_DXT1 : format) : gfx::FMT_A8R8G8B8;
            ResD3DXCreateTextureFromFileExA(D3DDevice, file.c_str(), gfx::kTexDefaultNonPow2, gfx::kTexDefaultNonPow2,
                mipLevels, usage, loadFormat, pool, gfx::kTexDefault, gfx::kTexDefault, 0, nullptr, nullptr,
                &s.texture);
            s.averageColor = ComputeTextureAverageColor(s.texture, false);
            ++first.frameCount;
        }

        if (mode == kMipLevelsBumpDifference && s.texture && !MakeBumpDifference(s)) {
            s.loaded = false;
            Fail("CreateMdlTexture failed", name);
            return -1;
        }
        if (mode == kMipLevelsDetail && s.texture)
            FadeDetailToGray(s);

        s.renderTarget = renderTarget;
        if (renderTarget && s.texture)
            s.renderTargetRecord = AddRenderTargetTexture(index);
        s.pinned = pinned;
        // Set even when the load produced no texture, which keeps the slot from being taken as
        // free.
        s.loaded = !lazy;

        // Next frame: the three characters before the first "." become the frame number.
        const size_t fileDot = file.find('.');
        // "fire000.dds" is followed by "fire001.dds", then "fire002.dds", until a file is missing.
        // A name with fewer than three characters before its dot has no frames.
        if (fileDot == std::string::npos || fileDot < 3)
            break;
        char number[16];
        std::snprintf(number, sizeof number, "%3.3d", k + 1);
        // Frame 1000 would print four digits and no longer fit the three characters replaced, so
        // the sequence ends at 999.
        if (std::strlen(number) != 3)
            break;
        std::string next = file;
        next.replace(fileDot - 3, 3, number);
        if (!ResFileExists(next.c_str()))
            break;
        // Frames need consecutive slots. When the next one is taken or the table ends, the
        // animation is cut short and the frames loaded so far stay usable.
        if (index + 1 >= kMdlTextureSlots || MdlTextures[index + 1].loaded || MdlTextures[index + 1].lazy) {
            StartupLog("CreateAnimMdlTexture failed, Slot used");
            StartupLog(next);
            StartupLog(std::to_string(index + 1));
            break;
        }
        file = next;
    }

    // One past the last slot just written: slot 5 with 3 frames gives 8, up to the maximum.
    // EvictOldestMdlTexture looks no further than this count.
    MdlTextureCount = std::min(t + framesWalked, kMaxMdlTextureCount);
    // Only the first slot becomes lazy. It keeps the level count and format for the later load;
    // the size reduction is not stored and does not apply to that load.
    if (lazy) {
        first.lazyMipLevels = uint8_t(mipLevels);
        first.lazyFormat = int32_t(format);
        first.lazy = true;
        first.loaded = false;
    }
    return t;
}

// Binds a model texture, loading a lazy one first if it is not in memory. An empty slot binds
// null, while an index out of range is logged and leaves the stage as it was.
void SetMdlTexture(uint32_t stage, int32_t index)
{
    std::lock_guard<std::recursive_mutex> lock(g_tableMutex);
    MdlTexture* slot = GetMdlTexture(index);
    if (!slot) {
        LOG_ERROR("SetMdlTexture: no model texture %d", index);
        return;
    }
    if (slot->lazy && !slot->loaded) {
        ReleaseTexture(slot->texture);
        ResD3DXCreateTextureFromFileExA(D3DDevice, slot->name, gfx::kTexDefaultNonPow2, gfx::kTexDefaultNonPow2,
            slot->lazyMipLevels, 0, gfx::Format(uint32_t(slot->lazyFormat)), gfx::POOL_MANAGED, gfx::kTexDefault,
            gfx::kTexDefault, 0, nullptr, nullptr, &slot->texture);
        // After a failed load the slot stays unloaded, so the next bind tries the file again.
        slot->loaded = slot->texture != nullptr;
    }
    // EvictOldestMdlTexture measures idle time from this stamp.
    slot->lastUse = GameTime;
    if (D3DDevice)
        D3DDevice->SetTexture(stage, slot->texture);
}

// Frees one slot; further animation frames lie in slots of their own and need their own calls.
// Pinned slots are left alone.
void ReleaseMdlTexture(int32_t index)
{
    std::lock_guard<std::recursive_mutex> lock(g_tableMutex);
    MdlTexture* slot = GetMdlTexture(index);
    if (!slot || slot->pinned)
        return;
    if (slot->lazy && !slot->loaded) {
        ReleaseTexture(slot->texture); // a lazy request for a source image holds one already
        // With lazy cleared and no texture the slot is free, so the old name left in it is no
        // longer compared.
        slot->lazy = false;
        return;
    }
    slot->name[0] = '\0';
    ReleaseTexture(slot->texture);
    slot->loaded = false;
    slot->lazy = false;
}

// Drops at most one texture per call: the lazy, loaded one unused for longest, and only when its
// idle time exceeds kLazyTextureIdleSeconds. Textures that are not lazy are passed over because
// nothing would load them again on a bind.
void EvictOldestMdlTexture()
{
    std::lock_guard<std::recursive_mutex> lock(g_tableMutex);
    int32_t best = -1;
    float bestIdle = 0.0f;
    for (int32_t i = 0; i < std::min(MdlTextureCount, kMdlTextureSlots); ++i) {
        const MdlTexture& slot = MdlTextures[i];
        if (!slot.lazy || !slot.loaded)
            continue;
        const float idle = GameTime - slot.lastUse;
        if (best < 0 || idle > bestIdle) {
            best = i;
            bestIdle = idle;
        }
    }
    if (best >= 0 && bestIdle > kLazyTextureIdleSeconds) {
        ReleaseTexture(MdlTextures[best].texture);
        // The slot stays lazy and keeps its name, level count and format, which is what
        // SetMdlTexture needs to bring it back.
        MdlTextures[best].loaded = false;
    }
}

// Empties the three tables except for pinned model slots and returns the new model texture count.
int32_t ReleaseAllTextures()
{
    std::lock_guard<std::recursive_mutex> lock(g_tableMutex);
    for (MapTexture*& record : MapTextures) {
        if (!record)
            continue;
        ReleaseTexture(record->texture);
        delete record;
        record = nullptr;
    }
    int32_t count = 0;
    for (int32_t i = 0; i < kMdlTextureSlots; ++i) {
        MdlTexture& slot = MdlTextures[i];
        if (slot.pinned) {
            // The count must reach past the highest pinned slot: with slots 0 and 7 pinned it ends
            // as 8, with none as 0.
            count = i + 1;
            continue;
        }
        if (slot.lazy && !slot.loaded) {
            ReleaseTexture(slot.texture);
            slot.lazy = false;
            continue;
        }
        slot.name[0] = '\0';
        if (slot.texture) {
            ReleaseTexture(slot.texture);
            // Interface entries hold slot numbers, and a number left behind would show whichever
            // texture takes the slot next.
            for (int32_t& entry : InterfaceTextures)
                if (entry == i)
                    entry = -1;
        }
        slot.loaded = false;
        slot.lazy = false;
    }
    for (EnvCubeTexture& cube : EnvCubeTextures) {
        cube.name[0] = '\0';
        if (cube.texture)
            cube.texture->Release();
        cube.texture = nullptr;
    }
    MdlTextureCount = count;
    return count;
}

// Returns the slot of a map texture, loading it if needed; the three unnamed parameters have no
// effect. TextureQuality 0 loads the file unreduced in the given format. Otherwise the size is
// reduced in one of three ways, where reloadScaled takes precedence over dropTopMips.
int32_t CreateMapTexture(
    const char* fileName, gfx::Format format, uint32_t, uint32_t, uint32_t, bool dropTopMips, bool reloadScaled)
{
    const std::string name = fileName ? fileName : "";
    const size_t dot = name.find('.');
    if (dot == std::string::npos) {
        Fail("CreateMapTexture failed", name);
        return -1;
    }
    const std::string key = name.substr(0, std::min(name.size(), dot + 4));
    if (key.size() >= sizeof(MapTexture::name)) {
        Fail("CreateMapTexture failed", name);
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(g_tableMutex);
    int32_t target = -1;
    for (int32_t i = 0; i < kMapTextureSlots; ++i) {
        MapTexture* record = MapTextures[i];
        // A record whose texture is missing, as after a failed load, counts as free and is used
        // again.
        if (!record || !record->texture) {
            target = i;
            break;
        }
        if (NameMatches(record->name, key))
            return i;
    }
    if (target < 0) {
        Fail("CreateMapTexture failed", name);
        return -1;
    }
    if (!MapTextures[target])
        MapTextures[target] = new MapTexture();
    MapTexture& record = *MapTextures[target];
    CopyName(record.name, sizeof record.name, key);
    record.loaded = false;

    const int32_t quality = TextureQuality;
    const uint32_t fileSize = gfx::kTexDefaultNonPow2;
    if (quality == 0) {
        ResD3DXCreateTextureFromFileExA(D3DDevice, name.c_str(), fileSize, fileSize, 0, 0, format, gfx::POOL_MANAGED,
            gfx::kTexDefault, gfx::kTexDefault, 0, nullptr, nullptr, &record.texture);
    } else {
        // Loaded to learn the file's size and level count, and as the source of the levels when
        // the top ones are dropped.
        gfx::Texture* temporary = nullptr;
        ResD3DXCreateTextureFromFileExA(D3DDevice, name.c_str(), fileSize, fileSize, 0, 0, gfx::FMT_UNKNOWN,
            gfx::POOL_MANAGED, gfx::kTexDefault, gfx::kTexDefault, 0, nullptr, nullptr, &temporary);
        uint32_t width = 0, height = 0;
        if (temporary && LevelSize(temporary, 0, width, height)) {
            const uint32_t levels = temporary->GetLevelCount();
            // Each step halves both sides, never below 2: a 1024 wide texture is 256 at quality 2.
            // Values outside 1 to 3 keep the file's size.
            if (quality >= 1 && quality <= 3) {
                width = std::max(width >> quality, 2u);
                height = std::max(height >> quality, 2u);
            }
            if (reloadScaled) {
                ResD3DXCreateTextureFromFileExA(D3DDevice, name.c_str(), width, height, 0, 0, gfx::FMT_UNKNOWN,
                    gfx::POOL_MANAGED, gfx::kTexDefault, gfx::kTexDefault, 0, nullptr, nullptr, &record.texture);
            } else if (dropTopMips) {
                gfx::SurfaceDesc desc;
                temporary->GetLevelDesc(0, &desc);
                const uint32_t q = uint32_t(std::clamp(quality, 0, 31));
                // Ten levels at quality 2 keep eight, and source level 2 becomes level 0. At least
                // one level is created.
                const uint32_t kept = levels > q ? levels - q : 1;
                gfx::Texture* texture = nullptr;
                if (D3DDevice
                    && gfx::Succeeded(D3DDevice->CreateTexture(
                        width, height, kept, 0, desc.format, gfx::POOL_MANAGED, &texture, nullptr))) {
                    for (uint32_t j = q; j < levels; ++j)
                        CopyLevel(temporary, j, texture, j - q);
                    record.texture = texture;
                }
            } else {
                const bool compressed = CompressionInEffect();
                ResD3DXCreateTextureFromFileExA(D3DDevice, name.c_str(), width, height, 8, 0,
                    compressed ? gfx::FMT_DXT1 : gfx::FMT_R5G6B5, gfx::POOL_MANAGED,
                    compressed ? 0x70004u : gfx::kTexDefault, gfx::kTexDefault, 0, nullptr, nullptr, &record.texture);
            }
        }
        if (temporary)
            temporary->Release();
    }
    if (record.texture)
        record.loaded = true;
    // The index is returned even if the load failed; such a slot has no texture, and SetMapTexture
    // then binds null.
    return target;
}

// An index of -1 leaves the stage as it is without a message; other indices out of range are
// logged.
void SetMapTexture(uint32_t stage, int32_t index)
{
    if (index == -1)
        return;
    std::lock_guard<std::recursive_mutex> lock(g_tableMutex);
    if (index < 0 || index >= kMapTextureSlots) {
        LOG_ERROR("SetMapTexture: no map texture %d", index);
        return;
    }
    MapTexture* record = MapTextures[index];
    gfx::Texture* texture = record ? record->texture : nullptr;
    // With the mip display on, the substitute goes to stage 0 whatever stage was asked for.
    if (DrawMipmap != 0)
        SetMipDebugTexture(texture);
    else if (D3DDevice)
        D3DDevice->SetTexture(stage, texture);
}

// Forgets the indices without releasing the textures; the next SetMipDebugTexture asks
// CreateMdlTexture for them again.
void ResetMipmapDebugTexture()
{
    std::lock_guard<std::recursive_mutex> lock(g_tableMutex);
    for (int32_t& index : MipDebugTextures)
        index = -1;
}

void SetMipDebugTexture(gfx::Texture* texture)
{
    if (!texture)
        return;
    // Already held when the call comes from SetMapTexture, and taken again by the calls below,
    // which is why the lock has to be recursive.
    std::lock_guard<std::recursive_mutex> lock(g_tableMutex);
    if (MipDebugTextures[0] == -1)
        for (int i = 0; i < 3; ++i)
            MipDebugTextures[i]
                = CreateMdlTexture(kMipDebugNames[i], 0, 0.0f, 0, gfx::FMT_DXT1, false, false, 0, false);
    // If the size cannot be read the height stays 0, which selects the third texture.
    uint32_t width = 0, height = 0;
    LevelSize(texture, 0, width, height);
    const int32_t chosen = height == 2048 ? MipDebugTextures[0]
        : height == 1024                  ? MipDebugTextures[1]
                                          : MipDebugTextures[2];
    if (chosen != -1)
        SetMdlTexture(0, chosen);
}

int32_t CreateEnvCubeTexture(const char* fileName, uint32_t mipLevels)
{
    if (!fileName || !*fileName)
        return -1;
    const std::string name = fileName;
    std::lock_guard<std::recursive_mutex> lock(g_tableMutex);
    int32_t target = -1;
    // Runs on past free entries, unlike the model and map searches, so a cube stored after a gap
    // is still found.
    for (int32_t i = 0; i < kEnvCubeTextureSlots; ++i) {
        EnvCubeTexture& entry = EnvCubeTextures[i];
        if (entry.texture && NameMatches(entry.name, name))
            return i;
        if (!entry.texture && target < 0)
            target = i;
    }
    // Checked after the search, so a cube already in the table is returned without looking for its
    // file. The named file must exist even when a .dds beside it is loaded instead.
    if (target < 0 || name.size() >= sizeof(EnvCubeTexture::name) || !ResFileExists(fileName))
        return -1;
    EnvCubeTexture& entry = EnvCubeTextures[target];
    CopyName(entry.name, sizeof entry.name, name);
    const size_t dot = name.rfind('.');
    // "sky.bmp" gives "sky.dds". That file is preferred and keeps its own format, whereas other
    // files are converted to DXT1 or R5G6B5.
    const std::string dds = dot == std::string::npos ? std::string() : name.substr(0, dot + 1) + "dds";
    std::string file = name;
    gfx::Format format = CompressionInEffect() ? gfx::FMT_DXT1 : gfx::FMT_R5G6B5;
    if (!dds.empty() && ResFileExists(dds.c_str())) {
        file = dds;
        format = gfx::FMT_UNKNOWN;
    }
    ResCreateCubeTexture(D3DDevice, file.c_str(), gfx::kTexDefaultNonPow2, mipLevels, 0, format, gfx::POOL_MANAGED,
        gfx::kTexDefault, gfx::kTexDefault, 0, nullptr, nullptr, &entry.texture);
    if (!entry.texture) {
        entry.name[0] = '\0';
        return -1;
    }
    return target;
}

// Forgets map and cube textures without releasing them, so references still needed must be held
// elsewhere. The model table is not touched.
void ClearTextureTables()
{
    std::lock_guard<std::recursive_mutex> lock(g_tableMutex);
    for (MapTexture*& record : MapTextures) {
        delete record; // the record only; its texture is not released here
        record = nullptr;
    }
    for (EnvCubeTexture& entry : EnvCubeTextures) {
        entry.texture = nullptr;
        entry.name[0] = '\0';
    }
}

// Returns twice the mean colour of one small level, as opaque ARGB; white stands for a missing
// texture or a failed step.
uint32_t ComputeTextureAverageColor(gfx::Texture* texture, bool limitLevel)
{
    if (!texture)
        return 0xFFFFFFFFu;
    const uint32_t levels = texture->GetLevelCount();
    // The last level is the smallest and already an average of the image. With limitLevel a chain
    // of more than three levels is read at level 2 instead.
    uint32_t level = levels > 0 ? levels - 1 : 0;
    if (limitLevel && levels > 3)
        level = 2;
    uint32_t width = 0, height = 0;
    if (!LevelSize(texture, level, width, height) || !D3DDevice || width == 0 || height == 0)
        return 0xFFFFFFFFu;
    // The level is converted into a lockable A8R8G8B8 copy, so that compressed formats can be
    // summed by byte as well.
    gfx::Ref<gfx::Texture> copy;
    if (gfx::Failed(
            D3DDevice->CreateTexture(width, height, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_SYSTEMMEM, copy.put(), nullptr))
        || !CopyLevel(texture, level, copy.get(), 0))
        return 0xFFFFFFFFu;
    gfx::LockedRect locked;
    if (gfx::Failed(copy->LockRect(0, &locked, nullptr, gfx::LOCK_READONLY)))
        return 0xFFFFFFFFu;
    // Needs 64 bits: a 4096 by 4096 level of 255s, doubled below, comes to 8556380160.
    uint64_t sum[3] = { 0, 0, 0 };
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch);
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += row[x * 4 + c];
    }
    copy->UnlockRect(0);
    const uint64_t pixels = uint64_t(width) * height;
    uint32_t channel[3];
    // A mean of 100 becomes 200; from 128 upwards the result is held at 255.
    for (int c = 0; c < 3; ++c)
        channel[c] = uint32_t(std::min<uint64_t>(255, 2 * sum[c] / pixels));
    // The pixel bytes lie in the order blue, green, red, so channel 2 is the red one.
    return 0xFF000000u | channel[2] << 16 | channel[1] << 8 | channel[0];
}

// Takes over the caller's reference: the table keeps it, or it is released here when no entry is
// free, so the caller must not use the texture after a -1.
int32_t StoreEnvCubeTexture(gfx::CubeTexture* texture)
{
    if (!texture)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(g_tableMutex);
    for (int32_t i = 0; i < kEnvCubeTextureSlots; ++i) {
        if (!EnvCubeTextures[i].texture) {
            EnvCubeTextures[i].texture = texture;
            // CreateEnvCubeTexture refuses empty names, so a stored cube is reachable through its
            // index only.
            EnvCubeTextures[i].name[0] = '\0';
            return i;
        }
    }
    LOG_ERROR("%s", "StoreEnvCubeTexture: all environment cube entries are in use");
    texture->Release();
    return -1;
}
