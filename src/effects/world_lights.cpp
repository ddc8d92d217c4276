// World lights: the per-frame light effects (flicker, pulse, fades, on/off), the same flicker of emissive
// map objects, and the lights that scripts add.
#include "effects/world_lights.h"

#include "core/app_window.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "effects/frame_effects.h"
#include "effects/level_start.h"
#include "effects/shadow_passes.h"
#include "persons/mesh_table.h"
#include "sound/sound.h"
#include "world/nak_model_table.h"
#include "world/pvolumes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace worldlight;
using gfx::Vector3;

namespace {

// Keeps the lights of LevelMaps[0] and works out their brightness each frame. UpdateMapLights
// first flickers the map's materials, then turns each remaining light's effect into one intensity
// byte, which drives its current colour, its sound and, in one renderer mode, the device light.
// Lights come from scripts, from Nak models and from saved records. A light's index in the list is
// its identity, so removed lights are flagged and skipped rather than erased, and new ones go at
// the end. Restoring a save replaces the list and then rebuilds the shadow caches.
constexpr float kLightPi = 3.14159265358979f;

// The game generator's 15-bit value scaled to 0..1.
float Random01()
{
    return float(GameRand()) / 32767.0f;
}

// Map-object fields of the 852-byte record.
constexpr size_t kObjFlickerEnabled = 0x102, kObjLit = 0x138, kObjIntensity = 0x139, kObjFlickerMode = 0x13a;
constexpr size_t kObjFlickerPhase = 0x13c, kObjFlickerSpeed = 0x140, kObjBaseIntensity = 0x328;

// One frame of the triangle wave over [low, 1] (effect 3) or [0, 1] with a repeated step (effect 1).
float Pulse(float& phase, float& speed, float frameFactor, bool clampToLimits)
{
    // The value is taken before the step, so a change of phase shows one call later.
    const float v = phase * 255.0f;
    phase += speed * frameFactor;
    // Here the phase is held between 0.4 and 1, giving 102 to 255. From phase 0.98 at speed 0.05
    // and factor 1, the step to 1.03 is cut to 1 and the speed turns negative.
    if (clampToLimits) {
        if (phase > 1.0f) {
            speed = -speed;
            phase = 1.0f;
        } else if (phase < 0.4f) {
            speed = -speed;
            phase = 0.4f;
        }
    } else if (phase < 0.0f || phase > 1.0f) {
        // Stepping again with the speed reversed undoes the step: 0.98 goes to 1.03 and back to
        // 0.98. A phase that began inside 0..1 therefore stays there, and the same value shows for
        // two calls at the turn.
        speed = -speed;
        phase += speed * frameFactor;
    }
    return v;
}

uint8_t IntensityByte(float v)
{
    // Truncated, modulo 256.
    return uint8_t(int32_t(v) & 0xff);
}

// Modes 1 to 4 behave like light effects 0 to 3, one number lower, while modes 5 to 10 are passed
// on with their number unchanged. Modes 1 and 3 take a fresh random value each frame, without the
// smoothing that lights get.
void UpdateMapObjects(LevelMap& map, float frameFactor)
{
    for (MapMaterial& o : map.materials) {
        const uint8_t mode = o.Byte(kObjFlickerMode);
        if (!o.Byte(kObjFlickerEnabled) || !o.Byte(kObjLit) || mode < 1 || mode > 10)
            continue;
        float phase = o.Float(kObjFlickerPhase);
        float speed = o.Float(kObjFlickerSpeed);
        float v = 0.0f;
        switch (mode) {
        case 1:
            v = (0.6f + 0.4f * Random01()) * 255.0f;
            break;
        case 2:
            v = Pulse(phase, speed, frameFactor, false);
            break;
        case 3:
            v = Random01() * 255.0f;
            break;
        case 4:
            v = Pulse(phase, speed, frameFactor, true);
            break;
        default:
            v = WorldLightEffectValue(mode, phase, speed, frameFactor, 255);
            break;
        }
        o.SetFloat(kObjFlickerPhase, phase);
        o.SetFloat(kObjFlickerSpeed, speed);
        // The base intensity scales the result: 255 * 0.5 is stored as 127. Only the low eight
        // bits are kept, so the product has to stay below 256 to keep its meaning.
        o.Byte(kObjIntensity) = uint8_t(int32_t(v * o.Float(kObjBaseIntensity)) & 0xff);
    }
}

// The smooth flickers (effects 0 and 2): towards a new random target every 1/30 of a frame unit.
float SmoothFlicker(MapLight& l, uint8_t effect, float frameFactor)
{
    SetLightFloat(l, kFlickerRate, 0.25f);
    const float timer = LightFloat(l, kFlickerTimer) - frameFactor;
    SetLightFloat(l, kFlickerTimer, timer);
    // With frameFactor 1 the timer runs out on every call, so the light goes a quarter of the way
    // to a new target each time: from 100 towards 200 gives 125, and 125 becomes the next start.
    // The 0.25 is the same value as the stored kFlickerRate, and the two have to change together.
    const float t = std::min(1.0f, LightFloat(l, kFlickerT) + 0.25f * frameFactor);
    SetLightFloat(l, kFlickerT, t);
    const float from = LightFloat(l, kFlickerFrom);
    const float v = std::trunc((LightFloat(l, kFlickerTarget) - from) * t + from);
    if (timer > 0.0f)
        return v;
    SetLightFloat(l, kFlickerFrom, v);
    SetLightFloat(l, kFlickerT, 0.0f);
    SetLightFloat(l, kFlickerTimer, 0.0333f);
    const float r = Random01();
    // Effect 0 stays in the bright range of 153 to 255; effect 2 uses the whole range from 0 to
    // 255.
    SetLightFloat(l, kFlickerTarget, effect == 0 ? (0.6f + 0.4f * r) * 255.0f : r * 255.0f);
    return v;
}

void UpdateLight(MapLight& l, uint32_t index, float frameFactor)
{
    // The rotation advances before the effect is looked at, so lights without an effect turn as
    // well.
    SetLightVec(l, kRotationAngles, LightVec(l, kRotationAngles) + LightVec(l, kRotationSpeed) * frameFactor);
    const uint8_t effect = l.bytes[kEffect];
    // The early return leaves the sound request, the stored intensity and the device light as they
    // were.
    if (effect == kNoEffect) {
        SetLightVec(l, kCurrentColor, LightVec(l, kBaseColor));
        return;
    }
    float v;
    if (effect == 0 || effect == 2) {
        v = SmoothFlicker(l, effect, frameFactor);
    } else {
        float phase = LightFloat(l, kEffectPhase);
        float speed = LightFloat(l, kEffectSpeed);
        if (effect > 11) // no rule: the intensity stays what it was
            v = float(LightGet<uint32_t>(l, kEffectIntensity) & 0xff);
        else
            v = WorldLightEffectValue(effect, phase, speed, frameFactor, l.bytes[kFixedIntensity]);
        SetLightFloat(l, kEffectPhase, phase);
        SetLightFloat(l, kEffectSpeed, speed);
    }
    const uint8_t byte = IntensityByte(v);
    // The byte is repeated in the three low bytes, so 0x80 becomes 0x808080. Effects above 11 read
    // the low byte back, which is how their intensity holds from frame to frame.
    LightSet<uint32_t>(l, kEffectIntensity, uint32_t(byte) * 0x010101u);
    const int32_t voice = LightGet<int32_t>(l, kSoundVoice);
    // The sound follows the truncated byte: a value of 0.9 counts as dark. An inverted sound is
    // asked to play only while the light is dark.
    if (l.bytes[kHasSound] && voice != -1)
        if (SoundSample* sample = GetSoundSample(voice))
            sample->playRequested = l.bytes[kSoundInverted] ? byte == 0 : byte != 0;
    // The colour is always worked out from the base colour, so dimming does not build up over
    // frames.
    const Vector3 colour = LightVec(l, kBaseColor) * (float(byte) / 255.0f);
    SetLightVec(l, kCurrentColor, colour);
    if (RendererMode == 0 && D3DDevice) {
        gfx::Light device;
        // The device light is read first because only its diffuse colour is replaced; its number
        // is the light's index in the list.
        if (gfx::Succeeded(D3DDevice->GetLight(index, &device))) {
            device.diffuse.r = colour.x;
            device.diffuse.g = colour.y;
            device.diffuse.b = colour.z;
            D3DDevice->SetLight(index, &device);
        }
    }
}

} // namespace

MapLight* GetWorldLight(int32_t index)
{
    auto& lights = LevelMaps[0].lights;
    if (index < 0 || size_t(index) >= lights.size())
        return nullptr;
    return lights[size_t(index)].get();
}

// Removed lights and empty slots are counted too, so callers have to check what GetWorldLight
// returns.
int32_t WorldLightCount()
{
    return int32_t(LevelMaps[0].lights.size());
}

// The caller has to store phase and speed back, or pulses and fades would not move. Effects 0 and
// 2 would fall into the default and give full brightness, which is why UpdateLight sends them to
// SmoothFlicker.
float WorldLightEffectValue(uint8_t effect, float& phase, float& speed, float frameFactor, uint8_t fixedIntensity)
{
    switch (effect) {
    case 1:
        return Pulse(phase, speed, frameFactor, false);
    case 3:
        return Pulse(phase, speed, frameFactor, true);
    case 5:
        // For effects 5 and 6 speed is a chance, drawn again on each call and not scaled by
        // frameFactor. At 0.1, effect 5 is dark on about one call in ten and effect 6 is lit on
        // about one in ten.
        return Random01() <= speed ? 0.0f : 255.0f;
    case 6:
        return Random01() <= speed ? 255.0f : 0.0f;
    case 8:
        return 0.0f;
    case 9:
        // The fades stop at their end and stay there, as the effect number does not change. Phase
        // 0.5 at speed 0.1 and factor 1 gives 0.6, which returns 153.
        phase = std::min(1.0f, phase + speed * frameFactor);
        return phase * 255.0f;
    case 10:
        phase = std::max(0.0f, phase - speed * frameFactor);
        return phase * 255.0f;
    case 11:
        return float(fixedIntensity);
    default: // 4, 7
        return 255.0f;
    }
}

void UpdateMapLights(LevelMap* map)
{
    if (!map)
        return;
    const float frameFactor = FrameTiming.speedFactor;
    UpdateMapObjects(*map, frameFactor);
    for (size_t i = 0; i < map->lights.size(); ++i) {
        MapLight* l = map->lights[i].get();
        if (l && !l->bytes[kRemoved])
            UpdateLight(*l, uint32_t(i), frameFactor);
    }
}

// Angles are in radians, with x as pitch, y as yaw and z as roll, while fovDegrees is the full
// cone in degrees. The top byte of colour is not used. The returned index is the light's handle
// for the setters below.
int32_t AddWorldLight(uint8_t spot, const Vector3& position, const Vector3& angles, uint32_t colour, float attenStart,
    float attenEnd, float fovDegrees, uint8_t shadows, uint8_t shadeQuality, uint8_t specular, uint8_t effectPlusOne)
{
    auto& lights = LevelMaps[0].lights;
    auto light = std::make_unique<MapLight>();
    MapLight& l = *light;
    if (D3DDevice)
        D3DDevice->CreateQuery(gfx::QUERYTYPE_OCCLUSION, &l.query);
    // The argument is one higher than the effect: 0 wraps to 255, which is kNoEffect, and 1
    // selects effect 0.
    l.bytes[kEffect] = uint8_t(effectPlusOne - 1);
    l.bytes[kEnabled] = 1;
    l.bytes[kKind] = spot ? kSpot : kPoint;
    SetLightVec(l, kPosition, position);
    gfx::Matrix r;
    gfx::MatrixRotationYawPitchRoll(&r, angles.y, angles.x, angles.z);
    const Vector3 up { 0.0f, 1.0f, 0.0f };
    Vector3 direction;
    // kDirection is the up axis turned by the angles. The visibility test looks along its
    // negative, so a spot with zero angles shines straight down.
    gfx::Vec3TransformNormal(&direction, &up, &r);
    SetLightVec(l, kDirection, direction);
    SetLightFloat(l, kAttenEnd, attenEnd);
    SetLightFloat(l, kAttenStart, attenStart);
    SetLightFloat(l, kShadowFar, attenEnd);
    // Half the full angle is stored as a cosine: 90 degrees gives cos(45) = 0.707.
    SetLightFloat(l, kCosHalfCone, std::cos(fovDegrees * 0.5f * kLightPi / 180.0f));
    l.bytes[kShadeQuality] = shadeQuality;
    l.bytes[kShadows] = shadows;
    l.bytes[kSpecular] = specular;
    const Vector3 base { float((colour >> 16) & 255) / 255.0f, float((colour >> 8) & 255) / 255.0f,
        float(colour & 255) / 255.0f };
    SetLightVec(l, kBaseColor, base);
    SetLightVec(l, kCurrentColor, base);
    SetLightFloat(l, kAttenEndSq, attenEnd * attenEnd);
    l.bytes[kFixedIntensity] = 255;
    lights.push_back(std::move(light));
    const int32_t index = int32_t(lights.size() - 1);
    AddPSMLightCashe(index);
    return index;
}

int32_t AddScriptWorldLight(const LightDesc& desc, const Vector3& position, const Vector3& angles)
{
    // Each channel is truncated and cut to eight bits, so 127.9 becomes 127 and 256 becomes 0.
    // Going through int32_t first keeps small negative values defined, since converting a negative
    // float straight to unsigned is not.
    const uint32_t colour = (uint32_t(int32_t(desc.a)) << 24) | ((uint32_t(int32_t(desc.r)) & 255) << 16)
        | ((uint32_t(int32_t(desc.g)) & 255) << 8) | (uint32_t(int32_t(desc.b)) & 255);
    return AddWorldLight(desc.type, position, angles, colour, desc.atten_start, desc.atten_end, desc.fov, desc.shadows,
        desc.shade_quality, desc.specular, desc.dinamic);
}

void SetScriptLightPosition(uint32_t index, const Vector3& position)
{
    // The limit keeps a large unsigned index from turning negative in the cast: 0xffffffff becomes
    // 0x7fffffff, which lies past the list and is ignored.
    if (MapLight* l = GetWorldLight(int32_t(std::min<uint32_t>(index, 0x7fffffff))))
        SetLightVec(*l, kPosition, position);
}

// Unlike AddWorldLight, this takes the effect number itself, with 0xff for none. Phase and speed
// are kept, so a fade starts from whatever phase the light had.
void SetWorldLightEffect(uint32_t index, uint8_t effect)
{
    if (MapLight* l = GetWorldLight(int32_t(std::min<uint32_t>(index, 0x7fffffff))))
        l->bytes[kEffect] = effect;
}

void SetWorldLightEffectInVolume(int volume, uint8_t effect)
{
    if (volume < 0 || size_t(volume) >= PVolumes.size())
        return;
    for (auto& light : LevelMaps[0].lights) {
        if (!light || light->bytes[kRemoved])
            continue;
        // Only the light's position is tested; a light outside the volume whose reach extends into
        // it is left alone.
        const Vector3 p = LightVec(*light, kPosition);
        const float point[3] = { p.x, p.y, p.z };
        if (IsPointInPVolume(point, uint32_t(volume)))
            light->bytes[kEffect] = effect;
    }
}

namespace {

// The light description of a Nak model record.
namespace naklight {
// Byte offsets into the Nak model record. They have their own namespace because names such as
// kSpot and kEffect also exist in worldlight with other values: kSpot is an offset here and a
// light kind there.
constexpr size_t kPitch = 0x188, kYaw = 0x18c, kRoll = 0x190, kHasLight = 0x7a0, kSpot = 0x7a1, kAttenStart = 0x7a4;
constexpr size_t kAttenEnd = 0x7a8, kConeDegrees = 0x7ac, kOffset = 0x7b0, kColour = 0x7bc, kRotationSpeed = 0x7c0;
constexpr size_t kLightPitch = 0x7cc, kLightYaw = 0x7d0, kLightRoll = 0x7d4, kHasMesh = 0x7e0, kMeshScale = 0x7e8;
constexpr size_t kMeshName = 0x7f4, kMeshNameEnd = 0x874, kOffsetSum = 0x874, kFlagA = 0x880, kFlagB = 0x881;
constexpr size_t kEffect = 0x882, kLightIndex = 0x884;
} // namespace naklight

bool LiveNak(const NakModel& n)
{
    return n.bytes[0] && n.bytes[1] && n.bytes[600] && n.bytes[2360] == 0;
}

} // namespace

void RestoreWorldLights(const std::vector<std::vector<uint8_t>>& records)
{
    auto& lights = LevelMaps[0].lights;
    // With 12 running lights and 10 saved ones, lights 10 and 11 go in the resize below, so their
    // queries are released first.
    for (std::size_t i = records.size(); i < lights.size(); ++i)
        if (lights[i] && lights[i]->query) {
            lights[i]->query->Release();
            lights[i]->query = nullptr;
        }
    lights.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!lights[i])
            lights[i] = std::make_unique<MapLight>();
        MapLight& l = *lights[i];
        // A light that stays in the list keeps the query it already has; only new or query-less
        // ones get one created.
        if (!l.query && D3DDevice)
            D3DDevice->CreateQuery(gfx::QUERYTYPE_OCCLUSION, &l.query);
        // The copy stops at the record's end or at kQuery, whichever comes first, and the rest is
        // zeroed so that no query state from the save is taken over.
        std::memcpy(l.bytes, records[i].data(), std::min<std::size_t>(records[i].size(), maplight::kQuery));
        std::memset(l.bytes + maplight::kQuery, 0, kMapLightSize - maplight::kQuery);
    }
    // The caches go by light index, so they are rebuilt only once the list has its final length
    // and contents.
    DeletePSMLightCashe();
    InitPSMLightCashe(0);
}

// Meant to run once per load: a second run would append another light for each model and add the
// offset to kOffsetSum again.
void InitAttachedNakMdLights()
{
    namespace nl = naklight;
    auto& lights = LevelMaps[0].lights;
    for (int i = 0; i < NakModelCount && NakModels; ++i) {
        NakModel& n = NakModels[i];
        if (!LiveNak(n) || !n.bytes[nl::kHasLight])
            continue;
        // The list's current size is the index this light will get, as nothing else is added
        // before the push_back below. With kOwnerNak it links model and light both ways.
        n.set<int32_t>(nl::kLightIndex, int32_t(lights.size()));
        auto light = std::make_unique<MapLight>();
        MapLight& l = *light;
        if (D3DDevice)
            D3DDevice->CreateQuery(gfx::QUERYTYPE_OCCLUSION, &l.query);
        LightSet<int32_t>(l, kOwnerNak, i);
        l.bytes[worldlight::kEffect] = n.bytes[nl::kEffect];
        l.bytes[kEnabled] = 1;
        l.bytes[kKind] = n.bytes[nl::kSpot] ? worldlight::kSpot : kPoint;
        gfx::Matrix lightRotation, modelRotation, move;
        gfx::MatrixRotationYawPitchRoll(
            &lightRotation, n.get<float>(nl::kLightYaw), n.get<float>(nl::kLightPitch), n.get<float>(nl::kLightRoll));
        gfx::MatrixRotationYawPitchRoll(
            &modelRotation, n.get<float>(nl::kYaw), n.get<float>(nl::kPitch), n.get<float>(nl::kRoll));
        // With row vectors the left matrix applies first: the light's own rotation, then the
        // model's, then the move. With zero angles, offset (0, 10, 0) on a model at (100, 0, 50)
        // ends up at (100, 10, 50). The direction uses r alone, so the position does not affect
        // it.
        const gfx::Matrix r = lightRotation * modelRotation;
        const Vector3 position = n.position();
        gfx::MatrixTranslation(&move, position.x, position.y, position.z);
        const gfx::Matrix w = r * move;
        const Vector3 offset = n.vec3(nl::kOffset);
        Vector3 world, direction;
        gfx::Vec3TransformCoord(&world, &offset, &w);
        const Vector3 up { 0.0f, 1.0f, 0.0f };
        gfx::Vec3TransformNormal(&direction, &up, &r);
        SetLightVec(l, kPosition, world);
        SetLightVec(l, kDirection, direction);
        n.setVec3(nl::kOffsetSum, n.vec3(nl::kOffsetSum) + offset);
        const float attenEnd = n.get<float>(nl::kAttenEnd);
        SetLightFloat(l, worldlight::kAttenEnd, attenEnd);
        SetLightFloat(l, worldlight::kAttenStart, n.get<float>(nl::kAttenStart));
        SetLightFloat(l, kShadowFar, attenEnd);
        SetLightFloat(l, kCosHalfCone, std::cos(n.get<float>(nl::kConeDegrees) * 0.5f * kLightPi / 180.0f));
        SetLightVec(l, worldlight::kRotationSpeed, n.vec3(nl::kRotationSpeed));
        l.bytes[kNakLightFlag] = n.bytes[nl::kFlagA];
        l.bytes[kShadeQuality] = n.bytes[nl::kFlagB];
        l.bytes[kShadows] = 1;
        l.bytes[kSpecular] = 1;
        // The colour bytes lie in the order blue, green, red, so red is read from the third.
        const Vector3 base { float(n.bytes[nl::kColour + 2]) / 255.0f, float(n.bytes[nl::kColour + 1]) / 255.0f,
            float(n.bytes[nl::kColour]) / 255.0f };
        SetLightVec(l, kBaseColor, base);
        SetLightVec(l, kCurrentColor, base);
        SetLightFloat(l, kAttenEndSq, attenEnd * attenEnd);
        l.bytes[kFixedIntensity] = l.bytes[worldlight::kEffect] == 8 ? 0 : 255;
        l.bytes[worldlight::kHasMesh] = n.bytes[nl::kHasMesh];
        SetLightVec(l, worldlight::kMeshScale, n.vec3(nl::kMeshScale) * 0.01f);
        if (l.bytes[worldlight::kHasMesh]) {
            // The name is cut inside its room.
            char name[nl::kMeshNameEnd - nl::kMeshName + 1] = {};
            // The array is one byte longer than the name's 128-byte room and starts zeroed, so a
            // name that fills the room still ends in a null.
            std::memcpy(name, n.bytes + nl::kMeshName, nl::kMeshNameEnd - nl::kMeshName);
            const int32_t mesh = LoadMesh(name, 0);
            LightSet<int32_t>(l, kMeshIndex, mesh);
            // A mesh that fails to load clears the flag, so the light does not claim a mesh with
            // index -1.
            if (mesh == -1)
                l.bytes[worldlight::kHasMesh] = 0;
        }
        lights.push_back(std::move(light));
    }
}
