/*
 * Fills a mesh subset from a material record: scalar settings are copied, and the named textures
 * are loaded into slots of the shared MdlTextures table. The packed normal map is the costly part.
 * SetupMeshMaterial first looks for a cached DDS no older than its sources; failing that, it loads
 * the sources, hands their slots to BuildPackedBumpMap through the record, saves the result and
 * reloads it from the saved file. CreateNormalMapTexture does similar work for a single source
 * file, outside any material. Both packings store x in alpha and y in green.
 */
#include "render/mesh_materials.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "menu/user_data_dir.h"
#include "platform/gfx/d3dx_tex.h"
#include "platform/os/paths.h"
#include "render/mesh.h"
#include "render/resource_loaders.h"
#include "render/texture_tables.h"
#include "render/trigger_media.h"
#include "render/video.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace gfx;

// Handed to CreateMdlTexture for the packed normal maps loaded from cache files; the other loads
// here pass false in its place.
bool LazyNormalMaps = false;

namespace {

// Rows are stored without padding, so pixel (x, y) is argb[y * width + x].
struct Pixels {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb; // 0xAARRGGBB
};

// Accepts only the two 32-bit colour formats, and leaves out untouched when it returns false.
bool ReadLevel0(Texture* t, Pixels& out)
{
    SurfaceDesc d;
    if (!t || t->GetLevelDesc(0, &d) != GFX_OK || (d.format != FMT_A8R8G8B8 && d.format != FMT_X8R8G8B8))
        return false;
    LockedRect lr;
    if (t->LockRect(0, &lr, nullptr, 0) != GFX_OK || !lr.bits)
        return false;
    out.width = d.width;
    out.height = d.height;
    out.argb.resize(size_t(d.width) * d.height);
    // Copied row by row because the locked pitch may be larger than width * 4.
    for (uint32_t y = 0; y < d.height; ++y)
        std::memcpy(&out.argb[size_t(y) * d.width], static_cast<const uint8_t*>(lr.bits) + size_t(y) * lr.pitch,
            size_t(d.width) * 4);
    t->UnlockRect(0);
    return true;
}

// A DXT5 texture with a full chain holding the pixels (compressed by the surface copy), or null.
Texture* MakeDxt5(const Pixels& px)
{
    // An uncompressed staging copy in system memory, released by Ref on each return. The DXT5
    // texture is a raw pointer: error paths release it by hand, and on success the caller owns the
    // reference.
    Ref<Texture> plain;
    Texture* dxt = nullptr;
    if (!D3DDevice
        || D3DDevice->CreateTexture(px.width, px.height, 1, 0, FMT_A8R8G8B8, POOL_SYSTEMMEM, plain.put(), nullptr)
            != GFX_OK
        || D3DDevice->CreateTexture(px.width, px.height, 0, 0, FMT_DXT5, POOL_MANAGED, &dxt, nullptr) != GFX_OK)
        return nullptr;
    LockedRect lr;
    if (plain->LockRect(0, &lr, nullptr, 0) != GFX_OK || !lr.bits) {
        dxt->Release();
        return nullptr;
    }
    for (uint32_t y = 0; y < px.height; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch, &px.argb[size_t(y) * px.width],
            size_t(px.width) * 4);
    plain->UnlockRect(0);
    Ref<Surface> src, dst;
    plain->GetSurfaceLevel(0, src.put());
    dxt->GetSurfaceLevel(0, dst.put());
    if (LoadSurfaceFromSurface(dst.get(), nullptr, src.get(), nullptr, kTexDefault, 0) != GFX_OK) {
        dxt->Release();
        return nullptr;
    }
    // Has to follow the copy, since the smaller levels are filtered down from level 0.
    FilterTexture(dxt, 0, kTexDefault);
    return dxt;
}

bool Usable(int32_t slot)
{
    const MdlTexture* t = GetMdlTexture(slot);
    return t && t->texture && t->loaded;
}

// Empties a slot the packing made: texture released, flags cleared.
void EmptySlot(int32_t slot)
{
    MdlTexture* t = GetMdlTexture(slot);
    if (!t)
        return;
    if (t->texture)
        t->texture->Release();
    // Clearing the pointer along with the flags is what lets FreeMdlSlot hand this slot out again.
    t->texture = nullptr;
    t->pinned = t->lazy = t->loaded = false;
}

// A model slot that holds nothing and is not waiting for a lazy load.
int32_t FreeMdlSlot()
{
    for (int32_t i = 0; i < kMdlTextureSlots; ++i) {
        const MdlTexture& t = MdlTextures[i];
        // A lazy slot has no texture yet but is already taken, so all three fields must be clear.
        if (!t.texture && !t.loaded && !t.lazy)
            return i;
    }
    return -1;
}

// Maps a colour byte to a signed component: 128 gives 0, 255 gives 1 and 1 gives -1; 0 falls
// slightly below -1.
float Unit(uint32_t c)
{
    return (float(c) - 128.0f) / 127.0f;
}
// For 0xAARRGGBB, shift 24 selects alpha, 16 red, 8 green and 0 blue.
uint32_t Channel(uint32_t argb, int shift)
{
    return (argb >> shift) & 255u;
}

// Last write time of a data file on disk; false when it does not exist.
bool DiskTime(const char* name, std::filesystem::file_time_type& time)
{
    if (!name || !*name || !os::DataFileExists(name))
        return false;
    std::error_code ec;
    const std::string path = os::ResolvePath(name);
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    // The error_code overload does not throw; a failure shows up in ec and turns the result into
    // false.
    time = std::filesystem::last_write_time(path, ec);
    return !ec;
}

// Where a cache goes when the data folder cannot take it: the same relative name below "cache/" of
// the user data folder.
std::string UserCacheName(const char* cache)
{
    // Plain concatenation, so GetUserDataDir must end in a separator. The cache "a/b_mp.dds" ends
    // up as "cache/a/b_mp.dds" below that folder.
    return GetUserDataDir() + "cache/" + cache;
}

// Saves a built texture as a cache: beside its sources, else in the user data folder. The name saved
// under, or empty when neither could be written.
std::string SaveCache(const char* cache, Texture* texture)
{
    if (SaveTextureToFile(cache, ImageFileFormat::Dds, texture) == GFX_OK) {
        // Refreshed only after writing to the data folder; CacheTime looks up the user folder's
        // copy directly by its full path.
        os::RefreshPathIndex();
        return cache;
    }
    const std::string user = UserCacheName(cache);
    std::error_code ec;
    // The cache name may carry subfolders that do not exist yet below the user folder. Folders
    // already there are not an error.
    std::filesystem::create_directories(std::filesystem::path(user).parent_path(), ec);
    if (!ec && SaveTextureToFile(user.c_str(), ImageFileFormat::Dds, texture) == GFX_OK) {
        LOG_WARNING("cannot write %s beside its sources; cached in the user data folder", cache);
        return user;
    }
    return {};
}

// Disk time of a cache beside its sources or, failing that, in the user data folder; the name found.
bool CacheTime(const char* cache, std::filesystem::file_time_type& time, std::string& found)
{
    // The copy beside the sources wins whenever it exists, even if the user folder holds a newer
    // one.
    if (DiskTime(cache, time)) {
        found = cache;
        return true;
    }
    const std::string user = UserCacheName(cache);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(user, ec))
        return false;
    time = std::filesystem::last_write_time(user, ec);
    if (ec)
        return false;
    found = user;
    return true;
}

} // namespace

// Replaces everything from the first dot of the name: "wall.dds" with "_mp.dds" gives
// "wall_mp.dds", and so does "wall.old.dds". When there is no dot, or the name plus terminator
// does not fit, out is the empty string, which callers test through its first character. The
// capacity must be at least 1.
const char* PackedCacheName(const char* base, const char* suffix, char* out, int capacity)
{
    out[0] = 0;
    const char* dot = base ? std::strchr(base, '.') : nullptr;
    if (!dot)
        return out;
    const size_t stem = size_t(dot - base);
    if (stem + std::strlen(suffix) + 1 > size_t(capacity))
        return out;
    std::memcpy(out, base, stem);
    std::strcpy(out + stem, suffix);
    return out;
}

// Expects the source slots already stored in the record. Returns a new slot holding the packed
// DXT5, or -1 on failure. When the two sources differ in size it returns the normal map's own
// slot, which the caller must not treat as a built texture.
int32_t BuildPackedBumpMap(MeshMaterialRecord& material)
{
    const int32_t n = material.Int(mat::kNormalSlot), d = material.Int(mat::kDerivedSlot);
    Pixels np, dp;
    const bool nOk = Usable(n) && ReadLevel0(MdlTextures[n].texture, np);
    const bool dOk = Usable(d) && ReadLevel0(MdlTextures[d].texture, dp);
    // An unreadable normal map fails the build, whereas an unreadable derived map merely counts as
    // absent.
    if (Usable(n) && !nOk)
        return -1; // not a 32-bit colour format
    Pixels packed;
    if (nOk && dOk) {
        if (np.width != dp.width || np.height != dp.height) {
            LOG_ERROR("BuildPackedBumpMap(%s): the normal map and the height map differ in size", material.Name());
            return n;
        }
        // Packed from a copy: the normal-map slot is shared through find-or-load and keeps its pixels.
        packed = np;
        // Adds the two decoded normals and normalises the sum. Two flat pixels 0xFF8080FF give (0,
        // 0, 1), so x and y are stored as 128 and the inverted alpha is 0: the packed pixel is
        // 0x80008000. The z component is not stored.
        for (size_t i = 0; i < np.argb.size(); ++i) {
            const uint32_t a = np.argb[i], b = dp.argb[i];
            Vector3 v { Unit(Channel(a, 16)) + Unit(Channel(b, 16)), Unit(Channel(a, 8)) + Unit(Channel(b, 8)),
                Unit(Channel(a, 0)) + Unit(Channel(b, 0)) };
            Vec3Normalize(&v, &v);
            const uint32_t h = 255u - Channel(a, 24);
            const uint32_t g = uint32_t(std::clamp(v.y * 127.0f + 128.0f, 0.0f, 255.0f));
            const uint32_t x = uint32_t(std::clamp(v.x * 127.0f + 128.0f, 0.0f, 255.0f));
            packed.argb[i] = x << 24 | h << 16 | g << 8 | h;
        }
    } else if (nOk || dOk) {
        // With one source its x and y bytes move over unchanged, without normalising. If only the
        // derived map exists, red and blue are filled with 255.
        packed = nOk ? np : dp;
        for (uint32_t& p : packed.argb) {
            const uint32_t h = nOk ? 255u - Channel(p, 24) : 255u;
            p = Channel(p, 16) << 24 | h << 16 | Channel(p, 8) << 8 | h;
        }
    } else {
        return -1;
    }
    // Always a new slot: a second material with the same sources gets its own packed texture.
    const int32_t target = FreeMdlSlot();
    if (target < 0) {
        LOG_ERROR("BuildPackedBumpMap(%s): the model texture table is full", material.Name());
        return -1;
    }
    Texture* dxt = MakeDxt5(packed);
    if (!dxt)
        return -1;
    MdlTexture& slot = MdlTextures[target];
    // The table slot takes over the reference from MakeDxt5; EmptySlot is what gives it back.
    slot.texture = dxt;
    slot.loaded = true;
    slot.kind = 0;
    slot.name[0] = 0;
    slot.frameCount = 1;
    // The count is one past the highest slot used: filling slot 40 when the count is 30 raises it
    // to 41.
    MdlTextureCount = std::max(MdlTextureCount, target + 1);
    return target;
}

// Acts on one subset, but bump and anyRelief belong to the whole mesh. Once a failed normal map
// clears mesh.bump, later subsets skip their normal maps too. An invalid subset index changes
// nothing.
void SetupMeshMaterial(MeshMaterialRecord& material, Mesh& mesh, int32_t subset, bool pinned)
{
    if (subset < 0 || uint32_t(subset) >= mesh.subsetCount || !mesh.subsets)
        return;
    MeshSubset& s = mesh.subsets[subset];
    // Clamped before narrowing, since a setting of -1 would otherwise turn into 255.
    const uint8_t quality = uint8_t(std::clamp(TextureQuality, 0, 3));
    const uint8_t bumpQuality = uint8_t(std::clamp(BumpMapQuality, 0, 3));
    mesh.anyRelief |= material.Byte(mat::kRelief);
    // Reads a fixed 255 bytes whatever the name's length, so the record's name field must be at
    // least that long. The last byte is then set to end the string.
    std::memcpy(s.materialName, material.Name(), 255);
    s.materialName[255] = 0;
    s.reliefPresent = material.Byte(mat::kRelief);
    // The record holds thousandths: 500 becomes 0.5. The scroll speeds below use the same scale.
    s.heightScale = material.Float(mat::kHeightScale) * 0.001f;
    s.scrollSpeedU = material.Float(mat::kScrollU) * 0.001f;
    s.scrollSpeedV = material.Float(mat::kScrollV) * 0.001f;
    s.materialValue = material.Int(mat::kMaterialValue);
    s.selfIllum = material.Byte(mat::kSelfIllum);
    s.scrollOffsetU = s.scrollOffsetV = 0.0f;

    s.hasSecondTexture = 0;
    s.secondTexture = -1;
    // secondMode and secondParams are written only in this branch; without a second texture they
    // keep their former values, so readers must check hasSecondTexture first.
    if (material.Byte(mat::kHasSecond)) {
        s.hasSecondTexture = 1;
        s.secondMode = material.Byte(mat::kSecondMode);
        s.secondParams[0] = material.Float(mat::kSecondParams);
        s.secondParams[1] = material.Float(mat::kSecondParams + 4);
        s.secondTexture = CreateMdlTexture(material.Text(mat::kSecondTexture), 0, 0.0f,
            s.secondMode == 9 ? kMipLevelsDetail : 0, FMT_UNKNOWN, false, false, quality, pinned);
        // A failed load clears the flag, so a set flag implies a slot other than -1.
        if (s.secondTexture == -1)
            s.hasSecondTexture = 0;
    }

    // The selector counts from 1: 3 asks for index 2, and 0 means an ordinary texture.
    if (s.aviSelector)
        s.texture = CreateAviTexture(material.Name(), s.aviSelector - 1, pinned);
    else
        s.texture = CreateMdlTexture(material.Name(), 0, 0.0f, s.loadOption ? kMipLevelsRenderTarget : 0, FMT_UNKNOWN,
            false, false, mesh.fullTextureQuality ? 0 : quality, pinned);

    s.reliefTexture = -1;
    if (s.reliefPresent) {
        mesh.anyRelief = 1;
        s.reliefTexture
            = CreateMdlTexture(material.Text(mat::kHeightMap), 0, 0.0f, 0, FMT_DXT1, false, false, quality, pinned);
    }

    // Packed normal map: the cache first.
    const char* base = std::strlen(material.Text(mat::kHeightMap)) > 4 ? material.Text(mat::kHeightMap)
                                                                       : material.Text(mat::kNormalMap);
    char cache[300];
    int32_t result = -1;
    if (std::strchr(base, '.') && BumpEnabled && mesh.bump) {
        (void)PackedCacheName(base, "_mp.dds", cache, sizeof cache);
        // With packs in use the cache is requested by name first, without comparing file times.
        FileSystem* fs = GetFileSystem();
        if (fs && fs->UsePacks())
            result = CreateMdlTexture(cache, 0, 0.0f, 0, FMT_FROM_FILE, false, LazyNormalMaps, bumpQuality, pinned);
        if (result == -1) {
            std::filesystem::file_time_type cacheTime, heightTime, normalTime;
            std::string found;
            const bool haveCache = CacheTime(cache, cacheTime, found);
            // The cache is stale if it is older than either source on disk. Equal times count as
            // fresh, and a source missing from disk does not make it stale.
            const bool stale = haveCache
                && ((DiskTime(material.Text(mat::kHeightMap), heightTime) && cacheTime < heightTime)
                    || (DiskTime(material.Text(mat::kNormalMap), normalTime) && cacheTime < normalTime));
            if (haveCache && !stale)
                result = CreateMdlTexture(
                    found.c_str(), 0, 0.0f, 0, FMT_FROM_FILE, false, LazyNormalMaps, bumpQuality, pinned);
        }
    }
    s.normalMap = result;

    // Reached when there is no usable cache, when it is stale, or when loading it failed.
    if (result == -1 && BumpEnabled && mesh.bump) {
        // Loaded uncompressed, with one level and at quality 0, because BuildPackedBumpMap reads
        // the pixels back and accepts only 32-bit colour.
        const int32_t n
            = CreateMdlTexture(material.Text(mat::kNormalMap), 0, 0.0f, 1, FMT_A8R8G8B8, false, false, 0, pinned);
        // The minimum of 4 is written back to the record and used for the derived map. The
        // subset's heightScale was taken earlier and keeps the original value.
        if (material.Float(mat::kHeightScale) <= 4.0f)
            material.SetFloat(mat::kHeightScale, 4.0f);
        const int32_t d = CreateMdlTexture(material.Text(mat::kHeightMap), 1, material.Float(mat::kHeightScale), 1,
            FMT_A8R8G8B8, false, false, 0, pinned);
        // BuildPackedBumpMap takes its two inputs from these record fields, so they must be set
        // before the call.
        material.SetInt(mat::kNormalSlot, n);
        material.SetInt(mat::kDerivedSlot, d);
        if (n == -1 && d == -1) {
            mesh.bump = 0;
            s.normalMap = -1;
        } else {
            const int32_t built = BuildPackedBumpMap(material);
            s.normalMap = built;
            if (built == -1) {
                mesh.bump = 0;
            } else if (built != n && PackedCacheName(base, "_mp.dds", cache, sizeof cache)[0]) {
                MdlTexture& slot = MdlTextures[built];
                const std::string saved = SaveCache(cache, slot.texture);
                const int32_t reloaded = saved.empty() ? -1
                                                       : CreateMdlTexture(saved.c_str(), 0, 0.0f, 0, FMT_UNKNOWN, false,
                                                           LazyNormalMaps, bumpQuality, pinned);
                if (reloaded != -1) {
                    // The reloaded texture replaces the built one, whose slot is freed together
                    // with the derived map's. The normal map's slot stays, as other materials may
                    // share it.
                    EmptySlot(built);
                    if (d != -1 && d != n && MdlTextures[d].texture)
                        EmptySlot(d);
                    s.normalMap = reloaded;
                } else {
                    // No folder takes the cache: the built texture serves this load; the next load builds again.
                    LOG_WARNING("SetupMeshMaterial: cannot save the packed normal map %s; using the built one", cache);
                    // BuildPackedBumpMap knows nothing of pinning, so the flag is applied here
                    // when its slot remains in use.
                    slot.pinned = pinned;
                }
            }
        }
    }

    s.hasEnvCubeMap = material.Byte(mat::kHasCube);
    s.envCubeMap = -1;
    if (s.hasEnvCubeMap) {
        // Written only when the material has a cube map; otherwise the old mode stays, so
        // hasEnvCubeMap has to be tested before it.
        s.cubeMapMode = material.Byte(mat::kCubeMode);
        s.envCubeMap = CreateEnvCubeTexture(material.Text(mat::kCubeMap), 0);
    }
}

// Tries the packs, then a disk cache no older than the source, and otherwise rebuilds the cache
// file. The returned slot always comes from loading the cache by name, not from the texture built
// here. Names without a dot, or too long for the buffer, give -1.
int32_t CreateNormalMapTexture(const char* sourceName, bool pinned)
{
    if (!sourceName || std::strlen(sourceName) < 4 || !std::strchr(sourceName, '.'))
        return -1;
    char cache[300];
    if (!PackedCacheName(sourceName, "_pnrm.dds", cache, sizeof cache)[0])
        return -1;
    const uint8_t bumpQuality = uint8_t(std::clamp(BumpMapQuality, 0, 3));
    auto load = [&] {
        return CreateMdlTexture(cache, 0, 0.0f, 0, FMT_FROM_FILE, false, LazyNormalMaps, bumpQuality, pinned);
    };
    FileSystem* fs = GetFileSystem();
    if (fs && fs->UsePacks()) {
        const int32_t r = load();
        if (r != -1)
            return r;
    }
    std::filesystem::file_time_type cacheTime, sourceTime;
    // Both files must be on disk for this shortcut. If the source is missing, the code below has
    // nothing to pack and the final load still tries the cache.
    if (DiskTime(cache, cacheTime) && DiskTime(sourceName, sourceTime) && !(cacheTime < sourceTime))
        return load();
    Texture* source = nullptr;
    // One system-memory level in A8R8G8B8, a format ReadLevel0 can lock and accept.
    ResD3DXCreateTextureFromFileExA(D3DDevice, sourceName, kTexDefaultNonPow2, kTexDefaultNonPow2, 1, 0, FMT_A8R8G8B8,
        POOL_SYSTEMMEM, kTexDefault, kTexDefault, 0, nullptr, nullptr, &source);
    Pixels px;
    if (source && ReadLevel0(source, px)) {
        // Red moves to alpha, green stays, and the source alpha fills red and blue: 0x40C080FF
        // becomes 0xC0408040. Unlike in BuildPackedBumpMap, the alpha is not inverted.
        for (uint32_t& p : px.argb)
            p = Channel(p, 16) << 24 | Channel(p, 24) << 16 | Channel(p, 8) << 8 | Channel(p, 24);
        if (Texture* dxt = MakeDxt5(px)) {
            if (SaveTextureToFile(cache, ImageFileFormat::Dds, dxt) == GFX_OK)
                os::RefreshPathIndex();
            else
                LOG_WARNING("CreateNormalMapTexture: cannot save %s", cache);
            // The DXT5 texture existed only to be written to the file, so its reference ends here
            // whether or not the save worked.
            dxt->Release();
        }
    }
    if (source)
        source->Release();
    return load();
}

// The mesh record keeps no material-part table whose bytes a trigger could set: the trigger action that asks for
// it changes nothing and is answered with false.
bool SetMeshMaterialPartByte(int32_t, int32_t, uint8_t)
{
    return false;
}
