// What the effect-driven map draw reads of a map material record. The record's own fields give the alpha test,
// the environment cube and the scroll offsets; the rest of the renderer's material description has no layout
// of its own here, so glow, relief, specular and parallax colours keep their plain defaults.
#include "world/map_material_inputs.h"

#include "world/level_map.h"

namespace {
constexpr uint8_t kAlphaTestedKind = 2;
constexpr size_t kScrollOffsetU = 0x11c, kScrollOffsetV = 0x120;
} // namespace

bool GetMapMaterialEffectInputs(const LevelMap* map, int32_t material, MapMaterialEffectInputs* out)
{
    if (!map || !out || material < 0 || size_t(material) >= map->materials.size())
        return false;
    const MapMaterial& m = map->materials[size_t(material)];
    MapMaterialEffectInputs in;
    in.alphaTest = m.Byte(mapmat::kAlphaKind) == kAlphaTestedKind ? 1 : 0;
    const uint8_t env = m.Byte(mapmat::kEnvKind);
    const int32_t envIndex = m.Int(mapmat::kEnvIndex);
    if ((env == 1 || env == 3) && envIndex > 0) {
        in.secondKind = 1;
        in.secondTexture = envIndex;
    }
    in.du = m.Float(kScrollOffsetU);
    in.dv = m.Float(kScrollOffsetV);
    *out = in;
    return true;
}
