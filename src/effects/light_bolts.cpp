// Light bolts: decoding of the scene records, the wander of their end points and their on/off cycle.
#include "effects/light_bolts.h"

#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/game_rand.h"
#include "effects/emitter_drawing.h"
#include "effects/frame_effects.h"
#include "effects/trigger_effects.h"
#include "render/texture_tables.h"
#include "world/ground_queries.h"
#include "world/level_map.h"

#include <algorithm>
#include <cmath>

std::vector<LightBolt> LightBolts;
ElectricArc ElectricArcPool[kElectricArcCount];

namespace {

float SymmetricRandom()
{
    const int a = GameRand();
    const int b = GameRand();
    return float(a - b) / 65534.0f;
}

void ReadFloats(const uint8_t* r, size_t offset, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = RecordGet<float>(r, offset + size_t(i) * 4);
}

BoltAppearancePair ReadPair(const uint8_t* r, size_t offset)
{
    return { r[offset], RecordGet<float>(r, offset + 4) };
}

LightBolt DecodeBolt(const uint8_t* r)
{
    LightBolt b;
    b.held = r[0];
    b.enabled = r[1];
    ReadFloats(r, 4, b.start, 3);
    ReadFloats(r, 16, b.end, 3);
    b.pair2 = ReadPair(r, 40);
    b.pair3 = ReadPair(r, 48);
    b.alwaysOn = r[56];
    b.onTime = RecordGet<float>(r, 60);
    b.offTime = RecordGet<float>(r, 64);
    b.onJitter = RecordGet<float>(r, 68);
    b.offJitter = RecordGet<float>(r, 72);
    b.isOn = r[76];
    b.pair1 = ReadPair(r, 84);
    b.colour = RecordGet<uint32_t>(r, 96);
    b.appearance = RecordGet<float>(r, 392);
    for (int i = 0; i < 3; ++i)
        b.appearanceValues[i] = RecordGet<uint32_t>(r, 396 + size_t(i) * 4);
    b.appearanceCount = RecordGet<int32_t>(r, 408);
    b.motionKind = r[412];
    ReadFloats(r, 416, b.motionLimit, 3);
    ReadFloats(r, 428, b.motionSpeed, 3);
    ReadFloats(r, 440, b.offset, 3);
    b.timer = RecordGet<float>(r, 452);
    for (int i = 0; i < 3; ++i)
        b.motionReverse[i] = r[456 + i];
    return b;
}

void MoveBolt(LightBolt& b, float frame)
{
    for (int a = 0; a < 3; ++a) {
        const float d = b.motionSpeed[a] * frame, limit = b.motionLimit[a];
        float& o = b.offset[a];
        if (b.motionKind == 1) {
            o += d;
            if (o > limit)
                o = -limit;
            if (o < -limit)
                o = limit;
        } else if (b.motionKind == 2) {
            o += b.motionReverse[a] ? -d : d;
            if (o > limit) {
                o = limit;
                b.motionReverse[a] = !b.motionReverse[a];
            } else if (o < -limit) {
                o = -limit;
                b.motionReverse[a] = !b.motionReverse[a];
            }
        }
    }
}

// No pass of the renderer reads the arc records; the live ones are shown as a chain of glowing sprites of the
// frame (drawn with the emitters), kinked a little differently each frame so that the arc crackles. A fixed
// wobble of the game time, not the game's random sequence, makes the kinks: showing an arc draws no random number.
constexpr int kArcSpritesPerFrame = 96;

void ShowElectricArcs()
{
    static int32_t glow = -2;
    if (glow == -2)
        glow = CreateMdlTexture("textures/glow1.dds", 0, 0.0f, 0, gfx::FMT_UNKNOWN, false, false, 0, true);
    int left = kArcSpritesPerFrame;
    for (int i = 0; i < kElectricArcCount && left > 0; ++i) {
        const ElectricArc& a = ElectricArcPool[i];
        if (a.life <= 0.0f)
            continue;
        const float d[3] = { a.end[0] - a.start[0], a.end[1] - a.start[1], a.end[2] - a.start[2] };
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const int n = std::min(std::clamp(int(length / 10.0f), 2, 24), left);
        left -= n;
        for (int k = 0; k < n; ++k) {
            const float t = float(k) / float(n - 1);
            // Kinks across the arc, none at its ends.
            const float kink = (k == 0 || k == n - 1) ? 0.0f : 3.0f * std::sin(GameTime * 37.0f + float(k * 7 + i));
            const float p[3]
                = { a.start[0] + d[0] * t + kink, a.start[1] + d[1] * t, a.start[2] + d[2] * t + kink * 0.5f };
            AddBillboardSprite(p, a.colour, 4.0f, glow);
        }
    }
}

} // namespace

void LoadLightBolts(const std::vector<std::vector<uint8_t>>& records)
{
    LightBolts.clear();
    LightBolts.reserve(records.size());
    for (const std::vector<uint8_t>& r : records) {
        uint8_t full[460] = {};
        std::copy_n(r.begin(), std::min<size_t>(r.size(), sizeof full), full);
        LightBolts.push_back(DecodeBolt(full));
    }
    ClearElectricArcs();
}

void ClearElectricArcs()
{
    for (ElectricArc& a : ElectricArcPool)
        a.life = 0.0f;
}

void AddLightBoltArc(int32_t bolt)
{
    if (bolt < 0 || size_t(bolt) >= LightBolts.size())
        return;
    ElectricArc* arc = std::find_if(
        std::begin(ElectricArcPool), std::end(ElectricArcPool), [](const ElectricArc& a) { return a.life <= 0.0f; });
    if (arc == std::end(ElectricArcPool))
        return;
    const LightBolt& b = LightBolts[size_t(bolt)];
    const gfx::Vector3 start { b.start[0] + b.offset[0], b.start[1] + b.offset[1], b.start[2] + b.offset[2] };
    gfx::Vector3 end { b.end[0] + b.offset[0], b.end[1] + b.offset[1], b.end[2] + b.offset[2] };
    gfx::Vector3 hit;
    if (RaycastBetween(start, end, &hit, 3, nullptr, nullptr, nullptr))
        end = hit;
    arc->life = FrameUnits;
    arc->start[0] = start.x;
    arc->start[1] = start.y;
    arc->start[2] = start.z;
    arc->end[0] = end.x;
    arc->end[1] = end.y;
    arc->end[2] = end.z;
    arc->colour = b.colour;
    arc->appearance = b.appearance;
    arc->pair1 = b.pair1;
    arc->pair2 = b.pair2;
    arc->pair3 = b.pair3;
    arc->appearanceCount = b.appearanceCount;
    std::copy_n(b.appearanceValues, 3, arc->appearanceValues);
}

void UpdateLightBolts()
{
    const float frame = FrameUnits;
    // An arc lasts the frame it was made for; left alive, the pool would fill after 512 frames of arcs and the
    // bolts would show nothing until the next level.
    for (ElectricArc& a : ElectricArcPool)
        if (a.life > 0.0f)
            a.life -= frame;
    for (size_t i = 0; i < LightBolts.size(); ++i) {
        LightBolt& b = LightBolts[i];
        if (!b.enabled || b.held)
            continue;
        MoveBolt(b, frame);
        if (b.alwaysOn) {
            AddLightBoltArc(int32_t(i));
            continue;
        }
        b.timer -= frame;
        if (b.isOn) {
            if (b.timer <= 0.0f) {
                b.isOn = 0;
                b.timer = b.offTime + SymmetricRandom() * b.offJitter;
            }
            AddLightBoltArc(int32_t(i)); // the frame that ends an on phase still has its arc
        } else if (b.timer <= 0.0f) {
            b.isOn = 1;
            b.timer = b.onTime + SymmetricRandom() * b.onJitter;
        }
    }
    ShowElectricArcs();
}

bool SetLightBoltEnabled(int32_t index, uint8_t enabled)
{
    if (index < 0 || size_t(index) >= LightBolts.size())
        return false;
    LightBolts[size_t(index)].enabled = enabled;
    return true;
}
