// Materials of the build: one entry per distinct texture and property set, with the texture loaded once
// for the blended kinds and an alpha probe that tells a cut-out from a graded opacity map.
#include "core/LogMgr.h"
#include "devtools/map_compiler.h"
#include "platform/gfx/d3dx_tex.h"

#include <cstring>
#include <strings.h>

namespace devtools {

namespace {

// The texture file of a material path: its extension replaced by "dds".
std::string DerivedTextureName(const std::string& path)
{
    const size_t sep = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
        return {};
    return path.substr(0, dot + 1) + "dds";
}

// Two-level alpha stays alpha tested (255); anything else is alpha blended (4).
uint8_t ProbeAlpha(gfx::Texture* texture)
{
    gfx::SurfaceDesc desc;
    gfx::LockedRect locked;
    if (gfx::Failed(texture->GetLevelDesc(0, &desc))
        || gfx::Failed(texture->LockRect(0, &locked, nullptr, gfx::LOCK_READONLY)))
        return 4;
    bool transparent = false, opaque = false;
    for (uint32_t y = 0; y < desc.height; ++y) {
        const uint32_t* row
            = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) + y * locked.pitch);
        for (uint32_t x = 0; x < desc.width; ++x) {
            const uint32_t a = row[x] >> 24;
            if (a < 8) {
                transparent = true;
            } else if (a > 248) {
                opaque = true;
            } else {
                texture->UnlockRect(0);
                return transparent && opaque ? 255 : 4;
            }
        }
    }
    texture->UnlockRect(0);
    return transparent && opaque ? 255 : 4;
}

bool SameProperties(const MapMaterial& a, const MapMaterial& b)
{
    return a.culling == b.culling && a.blendKind == b.blendKind && a.flags == b.flags && a.selfIllum == b.selfIllum
        && a.scrollU == b.scrollU && a.scrollV == b.scrollV && a.specularKind == b.specularKind
        && a.specularLevel == b.specularLevel;
}

} // namespace

MapMaterial& ClearCandidateMaterial(MapBuildContext& ctx)
{
    const size_t at = ctx.BuildMaterialCount;
    if (ctx.BuildMaterialTable.size() <= at)
        ctx.BuildMaterialTable.resize(at + 1);
    ctx.BuildMaterialTable[at] = MapMaterial {};
    return ctx.BuildMaterialTable[at];
}

int32_t AddBuildMaterial(MapBuildContext& ctx, const char* texturePath, uint16_t count)
{
    if (ctx.BuildMaterialTable.size() <= count)
        ctx.BuildMaterialTable.resize(static_cast<size_t>(count) + 1);
    MapMaterial& cand = ctx.BuildMaterialTable[count];
    if (cand.flags >= 0) {
        for (uint16_t i = 0; i < count; ++i) {
            const MapMaterial& e = ctx.BuildMaterialTable[i];
            if (strcasecmp(e.texturePath, texturePath) == 0 && SameProperties(cand, e))
                return i;
        }
    }
    // The count is 16 bits wide: the entry that would wrap it is refused.
    if (count >= kMaxBuildMaterials - 1) {
        BuildMessage("Map build stopped", "Error Materials>65535", true);
        return -1;
    }
    std::snprintf(cand.texturePath, sizeof(cand.texturePath), "%s", texturePath);
    if (cand.blendKind != 0 && cand.blendKind != 5 && ctx.device) {
        const std::string file = DerivedTextureName(texturePath);
        if (!file.empty()) {
            gfx::TextureLoad load;
            load.mipLevels = 1;
            load.format = gfx::FMT_A8R8G8B8;
            load.pool = gfx::POOL_MANAGED;
            if (gfx::Failed(gfx::CreateTextureFromFile(ctx.device, file.c_str(), load, nullptr, cand.texture.put()))) {
                LOG_WARNING("Map build: texture %s of material %s cannot be loaded", file.c_str(), texturePath);
                cand.texture.reset();
            }
            if (cand.texture && cand.blendKind == 255)
                cand.blendKind = ProbeAlpha(cand.texture.get());
        }
    }
    ctx.BuildMaterialCount = static_cast<uint16_t>(count + 1);
    return count;
}

int AddFireSource(MapBuildContext& ctx, const Vector3& position, float size, uint32_t color, uint32_t kind)
{
    for (int i = 0; i < kFireSlots; ++i) {
        FireSlot& f = ctx.fires[static_cast<size_t>(i)];
        if (f.active)
            continue;
        f = FireSlot {};
        f.position = position;
        f.active = static_cast<uint8_t>(kind & 0xFF);
        f.hasSubPoints = kind > 100 ? 1 : 0;
        f.size = size;
        f.color = color;
        f.flag560 = 1;
        // The flame sound (kinds from 200) is not started: the level build loads no sound samples.
        f.voice = -1;
        return i;
    }
    return -1;
}

} // namespace devtools
