// Lightning while it rains: a directional flash light from a random side of the level that tints the fog, a
// bolt picture on the horizon during the flash and a thunder clap when it ends.
#include "core/app_window.h"
#include "core/frame_timing.h"
#include "effects/console_vars.h"
#include "effects/weather.h"
#include "effects/weather_private.h"
#include "effects/world_lights.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "sound/sound.h"
#include "world/level_description.h"
#include "world/level_map.h"
#include "world/scene_tables.h"

#include <algorithm>
#include <cmath>

using namespace gfx;
using namespace weather;

namespace {

// The particle corner declaration of the emitter drawing (36-byte vertices).
constexpr int kBoltDeclSlot = 34;

// One corner of the bolt picture. All four vertices carry the same centre and differ only in the
// corner value, so the quad gets its extent from corner and halfWidth when it is drawn.
struct BoltVertex {
    float position[3];
    uint32_t colour;
    uint32_t corner; // red: horizontal, green: vertical corner (0 or 255)
    float halfWidth;
    float spare[2];
    int32_t cells;
};
// The struct size is the stream stride, so a changed field would shift each vertex after the first
// against the declaration.
static_assert(sizeof(BoltVertex) == 36);

// A whole number in [0, n), drawn as the AI's random numbers are.
int RandomBelow(int n)
{
    if (n <= 0)
        return 0;
    // The cast truncates, so with n = 4 a draw of 0.99 gives 3. A draw of exactly 1 would give 4,
    // which the next line brings back to 3.
    const int v = int(Random01() * float(n));
    return v >= n ? n - 1 : v;
}

// A new index in [0, count) that differs from the last one; with fewer than two to choose from, the first.
int OtherIndex(int count, int last)
{
    if (count < 2)
        return 0;
    int i = RandomBelow(count);
    // Redraws until the index changes. This needs at least two choices, which the early return
    // above ensures; a last index of -1 matches no draw, so the first one stands.
    while (i == last)
        i = RandomBelow(count);
    return i;
}

uint8_t Channel(uint32_t c, int shift)
{
    return uint8_t((c >> shift) & 0xFF);
}

} // namespace

// Runs in two states. During a flash it flickers the light and the fog, then ends the flash with
// thunder once the duration is over; between flashes it keeps the light off and waits for a chance
// to start the next one. flashStart holds the start of the current state's wait in both.
void RainEffect::UpdateLightning()
{
    MapLight* light = GetWorldLight(flashLight);
    const float t = GameTime;
    if (flashActive) {
        float u = Random01();
        // The floor keeps the flicker from falling below a quarter of the flash colour.
        if (u < 0.25f)
            u = 0.25f;
        const float flash[3] = { float(Channel(flashColour, 16)) / 255.0f, float(Channel(flashColour, 8)) / 255.0f,
            float(Channel(flashColour, 0)) / 255.0f };
        if (light) {
            light->bytes[worldlight::kEnabled] = 1;
            const Vector3 c(flash[0] * u, flash[1] * u, flash[2] * u);
            // Both colours are written because a light query copies the base colour over the
            // current one for lights without an effect, which would otherwise undo the flicker.
            SetLightVec(*light, worldlight::kCurrentColor, c);
            SetLightVec(*light, worldlight::kBaseColor, c);
        }
        uint32_t& fog = LevelLoader.fogColour;
        uint32_t tinted = 0;
        for (int ch = 0; ch < 3; ++ch) {
            const int shift = 16 - 8 * ch;
            const float c = float(Channel(fog, shift)) / 255.0f;
            // Moves the fog from its present value towards the flash colour by the share u: from
            // 0.2 towards 1.0 with u = 0.5 gives 0.6. As the result is stored back, the tint
            // builds up over successive updates until savedFog is restored.
            const float v = (flash[ch] - c) * u + c;
            tinted |= uint32_t(uint8_t(v * 255.0f)) << shift;
        }
        fog = tinted;
        if (t - flashStart > flashDuration) {
            if (light)
                light->bytes[worldlight::kEnabled] = 0;
            flashStart = t;
            flashActive = 0;
            // The previous clap is cut off before another is chosen; -1 means there was none to
            // stop.
            if (currentThunder != -1)
                StopSample(thunder[currentThunder]);
            currentThunder = OtherIndex(thunderCount, currentThunder);
            PlayVoice(thunder[currentThunder], 0, 1, 0.0f);
            fog = savedFog;
        }
        return;
    }
    if (light)
        light->bytes[worldlight::kEnabled] = 0;
    // The random number is drawn only after the interval has passed. Each later call then has a
    // one in ten chance, so a flash starts after about ten more calls on average, at irregular
    // times.
    if (!(t - flashStart > flashInterval) || !(Random01() < 0.1f) || DisableSun != 0 || SunBlockedByVolume != 0)
        return;
    // The fog must be saved before the first tint, since this copy is what the end of the flash
    // puts back.
    savedFog = LevelLoader.fogColour;
    flashStart = t;
    flashActive = 1;
    flashDuration = Random01() * 0.5f + 1.0f;
    const LevelMap* map = GetLevelMap(kMainMapSlot);
    Vector3 c, position;
    if (map) {
        c = Vector3((map->boxMin[0] + map->boxMax[0]) * 0.5f, (map->boxMin[1] + map->boxMax[1]) * 0.5f,
            (map->boxMin[2] + map->boxMax[2]) * 0.5f);
        const float h = (map->boxMax[0] - map->boxMin[0]) * 0.5f;
        const float a = Random01() * 6.2831855f;
        // The light sits at a random angle on a circle around the map's centre, at twice the
        // height of the box top. A box from -1000 to 3000 in x gives centre 1000 and radius 2000;
        // the z extent does not affect the radius.
        position = Vector3(c.x + std::sin(a) * h, 2.0f * map->boxMax[1], c.z + std::cos(a) * h);
    }
    currentBolt = OtherIndex(boltCount, currentBolt);
    if (light) {
        SetLightVec(*light, worldlight::kPosition, position);
        // The direction runs from the map's centre to the light, since world lights store it
        // pointing back at the light.
        SetLightVec(*light, worldlight::kDirection, Normalised(position - c));
    }
}

void RainEffect::DrawLightningBolt()
{
    Device* d = D3DDevice;
    if (sheltered || (WeatherKind != 1 && activeDrops == 0) || !flashActive || !d || !ScratchVertexBuffer
        || !QuadIndexBuffer)
        return;
    const MapLight* light = GetWorldLight(flashLight);
    if (!light)
        return;
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetVertexDeclaration(VertexDecls[kBoltDeclSlot]);
    d->SetStreamSource(0, ScratchVertexBuffer, 0, sizeof(BoltVertex));
    d->SetIndices(QuadIndexBuffer);
    // An index outside 0 to 7, or an entry of -1, binds no new picture.
    if (currentBolt >= 0 && currentBolt < 8 && bolts[currentBolt] != -1)
        SetMdlTexture(0, bolts[currentBolt]);
    const Vector3 eye(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
    const Vector3 lp = LightVec(*light, worldlight::kPosition);
    // Height is left out, so the bolt stands 5000 away on the level and 2000 above the eye
    // wherever the light is. It follows the camera and shows only the light's bearing.
    const Vector3 dir = Normalised(Vector3(lp.x - eye.x, 0.0f, lp.z - eye.z));
    const Vector3 centre = eye + dir * 5000.0f + Vector3(0.0f, 2000.0f, 0.0f);
    const Vector3 lc = LightVec(*light, worldlight::kCurrentColor);
    // The clamp comes before the cast because a float outside the byte's range has no defined
    // conversion.
    auto byte = [](float v) { return uint32_t(uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    const uint32_t colour = 0xFF000000u | byte(lc.x) << 16 | byte(lc.y) << 8 | byte(lc.z);
    void* data = nullptr;
    if (ScratchVertexBuffer->Lock(0, 4 * sizeof(BoltVertex), &data, VertexBufferLockFlags) < 0 || !data)
        return;
    auto* v = static_cast<BoltVertex*>(data);
    static const uint32_t kCorners[4] = { 0x00000000u, 0x0000FF00u, 0x00FF0000u, 0x00FFFF00u };
    for (int i = 0; i < 4; ++i)
        v[i] = { { centre.x, centre.y, centre.z }, colour, kCorners[i], 1000.0f, { 0.0f, 0.0f }, 0 };
    ScratchVertexBuffer->Unlock();
    const Vector3 f = HorizontalViewDirection();
    SetMatrix("InvView", InverseViewMatrix);
    // The centre is already in world space, so the product needs no world matrix.
    SetMatrix("WorldViewProj", ViewMatrix * ProjectionMatrix);
    SetVector("Modulate", Vector4(2.0f, 2.0f, 2.0f, 1.0f));
    SetVector("soft_param", Vector4(ZFar, 0.0f, -f.z, f.x));
    SetVector("AnimTex", Vector4(1.0f, 1.0f, -f.z, f.x));
    if (SetTechnique("LightingCylinder") && BeginEffect()) {
        d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4, 0, 2);
        EndEffect();
    }
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
}

int32_t ActiveLightningFlashLight()
{
    // The light index is reported only during a flash; -1 tells the caller that none is running.
    return Def_Rain.flashActive ? Def_Rain.flashLight : -1;
}
