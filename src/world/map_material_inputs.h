// What the effect-driven map draw reads of one map material.
#pragma once

#include <cstdint>

struct LevelMap;

struct MapMaterialEffectInputs {
    uint8_t alphaTest = 0;
    uint8_t glowKind = 0; // 1 factor glow, 2 alpha glow
    uint8_t glowFactor = 0; // 0..255
    uint8_t secondKind = 0; // 1 environment cube, 4 relief height map
    int32_t secondTexture = -1; // EnvCubeTextures (kind 1) or MdlTextures (kind 4)
    uint8_t detailRelief = 0;
    int32_t detailReliefTexture = -1; // MdlTextures
    float reliefScale = 0.0f;
    float du = 0.0f, dv = 0.0f;
    float specularPower = 0.0f;
    uint8_t glowOverride = 0;
    float glowOverrideValue = 0.0f; // 0..255
    uint8_t parallaxHi[3] = {}; // blue, green, red
    uint8_t parallaxLo[3] = {};
    uint8_t backLight = 0;
};

// The inputs of material `material` of the map; false when the map has no such material.
[[nodiscard]] bool GetMapMaterialEffectInputs(const LevelMap* map, int32_t material, MapMaterialEffectInputs* out);
