// World lights: the lasting lights of a level (the map's own, those of Nak models and those scripts add),
// kept as the 548-byte light records of the main map's light list. The index in that list is the light's
// identity for scripts, triggers and the shadow caches.
#pragma once

#include "platform/gfx/math/vector_math.h"
#include "world/level_map.h"

#include <cstdint>
#include <vector>

// Field offsets of the light record. The position sits at 0x04 and the base colour at 0x28, where the level
// compiler writes them and the map loader reads the position (and copies it to 0x104, the current colour,
// which the light update rewrites each frame).
namespace worldlight {
constexpr size_t kEnabled = 0x00, kShadows = 0x01, kKind = 0x02, kPosition = 0x04, kUseAttenuation = 0x14;
constexpr size_t kAttenStart = 0x18, kAttenEnd = 0x1c, kCosHalfCone = 0x24, kBaseColor = 0x28, kDirection = 0x34;
constexpr size_t kEffect = 0x44, kEffectPhase = 0x48, kEffectSpeed = 0x4c, kEffectIntensity = 0x50;
constexpr size_t kSoundVoice = 0xdc, kHasSound = 0xe8, kSoundInverted = 0xe9, kSunPlane = 0xec, kSpecular = 0xfc;
constexpr size_t kAttenEndSq = 0x100, kCurrentColor = 0x104, kRemoved = 0x114, kNoSpecular = 0x115;
constexpr size_t kShadowFar = 0x118, kVolumetric = 0x11c, kVolumeStrength = 0x120, kVolumeRange = 0x124;
constexpr size_t kRotationAngles = 0x128, kRotationSpeed = 0x134, kOrientation = 0x140, kNakLightFlag = 0x18c;
constexpr size_t kShadeQuality = 0x18d, kFixedIntensity = 0x1a8, kHasMesh = 0x1c6, kMeshIndex = 0x1c8;
constexpr size_t kMeshScale = 0x1cc, kOwnerNak = 0x1f0, kFrameVisible = 0x1f4, kViewDistance = 0x1f8;
constexpr size_t kFaceVisible = 0x1fc, kFlickerTimer = 0x204, kFlickerT = 0x208, kFlickerRate = 0x20c;
constexpr size_t kFlickerFrom = 0x210, kFlickerTarget = 0x214, kQueryReady = 0x21c, kQueryIssued = 0x21d;
constexpr size_t kQueryResult = 0x220;

constexpr uint8_t kPoint = 0, kDirectional = 1, kSpot = 2;
constexpr uint8_t kNoEffect = 0xff;
} // namespace worldlight

// Typed access to a light record's fields.
inline float LightFloat(const MapLight& l, size_t offset)
{
    return RecordGet<float>(l.bytes, offset);
}
inline void SetLightFloat(MapLight& l, size_t offset, float v)
{
    RecordSet(l.bytes, offset, v);
}
inline gfx::Vector3 LightVec(const MapLight& l, size_t offset)
{
    return { LightFloat(l, offset), LightFloat(l, offset + 4), LightFloat(l, offset + 8) };
}
inline void SetLightVec(MapLight& l, size_t offset, const gfx::Vector3& v)
{
    SetLightFloat(l, offset, v.x);
    SetLightFloat(l, offset + 4, v.y);
    SetLightFloat(l, offset + 8, v.z);
}
template <typename T> inline T LightGet(const MapLight& l, size_t offset)
{
    return RecordGet<T>(l.bytes, offset);
}
template <typename T> inline void LightSet(MapLight& l, size_t offset, T v)
{
    RecordSet(l.bytes, offset, v);
}

// The main map's light, or null for an index out of range.
[[nodiscard]] MapLight* GetWorldLight(int32_t index);
[[nodiscard]] int32_t WorldLightCount();

// The intensity byte (0..255 as a float before truncation) of a light effect for one frame; advances the
// phase and speed of the pulse and fade kinds. The smooth flickers (0 and 2) are not handled here.
float WorldLightEffectValue(uint8_t effect, float& phase, float& speed, float frameFactor, uint8_t fixedIntensity);

// The per-frame update of the slot's map-object flicker and light effects (main thread, before drawing).
void UpdateMapLights(LevelMap* map);
// Appends a point (spot 0) or spot light to the main map; its index.
int32_t AddWorldLight(uint8_t spot, const gfx::Vector3& position, const gfx::Vector3& angles, uint32_t colour,
    float attenStart, float attenEnd, float fovDegrees, uint8_t shadows, uint8_t shadeQuality, uint8_t specular,
    uint8_t effectPlusOne);

// A saved game's world lights take the place of the running ones: records of kMapLightSize bytes, whose run-time
// tail (from maplight::kQuery) is ignored. Each light gets an occlusion query with nothing in flight, and the
// shadow caches are built again for the new list.
void RestoreWorldLights(const std::vector<std::vector<uint8_t>>& records);

// Level load, after the scene: one world light for each live Nak model that carries a light.
void InitAttachedNakMdLights();

// The script's light description.
struct LightDesc {
    uint8_t type = 0;
    float a = 0, r = 0, g = 0, b = 0;
    float atten_start = 0, atten_end = 0, fov = 0;
    uint8_t shadows = 0, shade_quality = 0, specular = 0, dinamic = 0;
};
int32_t AddScriptWorldLight(const LightDesc& desc, const gfx::Vector3& position, const gfx::Vector3& angles);
// Both ignore an index past the list.
void SetScriptLightPosition(uint32_t index, const gfx::Vector3& position);
void SetWorldLightEffect(uint32_t index, uint8_t effect);
// Sets the effect of every light inside the PVolume.
void SetWorldLightEffectInVolume(int volume, uint8_t effect);
