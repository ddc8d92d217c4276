// The world lights' shadow caches: one per light of the main map, with the Nak models that can throw a shadow
// into the light's reach. Built at the end of a level load, kept up to date each game tick as models move,
// consulted by the shadow passes. Main thread, or the ClipThread's tick while the main thread waits.
#include "core/config.h"
#include "core/frame_timing.h"
#include "effects/level_start.h"
#include "effects/shadow_passes.h"
#include "effects/world_lights.h"
#include "render/console_vars.h"
#include "render/mesh.h"
#include "world/level_map.h"
#include "world/nak_model_table.h"
#include "world/nak_models.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace gfx;

namespace {

std::vector<std::unique_ptr<PSMLightCashe>> Cashes;
// Where each Nak model was, and how large, when it was last sorted into the caches.
struct CheckedPlace {
    Vector3 position;
    Vector3 halfSize;
};
std::vector<CheckedPlace> Checked;

constexpr float kMovedSq = 2500.0f; // 50 units
constexpr float kResizedSq = 100.0f; // 10 units
constexpr float kLightMovedSq = 100.0f;

bool HelperKind(int32_t kind)
{
    return kind == 17 || kind == 18 || kind == 19 || kind == 22 || kind == 23 || kind == 25;
}

float LengthSq(const Vector3& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// |model - light| - bounding radius within the light's reach (and the light not the sun).
bool InReach(const MapLight& light, const Vector3& position, float radius)
{
    if (light.bytes[worldlight::kKind] == worldlight::kDirectional)
        return false;
    const Vector3 d = position - LightVec(light, worldlight::kPosition);
    return LightFloat(light, worldlight::kAttenEnd) >= std::sqrt(LengthSq(d)) - radius;
}

void SetUp(PSMLightCashe& c, const MapLight& light)
{
    c = PSMLightCashe();
    c.excluded = light.bytes[worldlight::kRemoved];
    if (c.excluded)
        return;
    c.faceCount = light.bytes[worldlight::kKind] == worldlight::kPoint ? 6 : 1;
}

} // namespace

void PSMLightCashe::AddCaster(int32_t nak)
{
    if (!HasCaster(nak))
        casters.push_back(nak);
}

void PSMLightCashe::RemoveCaster(int32_t nak)
{
    const auto it = std::find(casters.begin(), casters.end(), nak);
    if (it != casters.end())
        casters.erase(it);
}

bool PSMLightCashe::HasCaster(int32_t nak) const
{
    return std::find(casters.begin(), casters.end(), nak) != casters.end();
}

bool NakCastsShadow(int32_t nak)
{
    NakModel* r = GetNakModel(nak);
    if (!r || !r->active() || !r->loaded() || !r->drawFlag() || r->bytes[nakoff::kExcluded]
        || r->get<int32_t>(nakoff::kLatePass) != 0)
        return false;
    const Mesh* mesh = GetMesh(r->meshIndex());
    return mesh && mesh->drawEnabled && !HelperKind(mesh->objectType);
}

PSMLightCashe* GetPSMLightCashe(int32_t lightIndex)
{
    // A light without a cache (one past the list, or a level loaded before the shader renderer was chosen) has
    // none: its shadow passes run without one.
    if (lightIndex < 0 || size_t(lightIndex) >= Cashes.size())
        return nullptr;
    return Cashes[size_t(lightIndex)].get();
}

void ResetPSMLightCashe(PSMLightCashe* cache)
{
    if (!cache)
        return;
    cache->started = 0;
    cache->idle = 0;
    cache->moving = 0;
}

void RefreshLightCasters(int32_t lightIndex)
{
    PSMLightCashe* c = GetPSMLightCashe(lightIndex);
    const MapLight* light = GetWorldLight(lightIndex);
    if (!c || !light)
        return;
    for (int n = 0; n < NakModelCount; ++n) {
        if (!NakCastsShadow(n))
            continue;
        const NakModel& r = *GetNakModel(n);
        const Vector3 half = r.halfExtent();
        if (InReach(*light, r.position(), std::sqrt(LengthSq(half))))
            c->AddCaster(n);
        else
            c->RemoveCaster(n);
    }
}

void UpdateMovedCasters(bool force)
{
    if (Checked.size() != size_t(std::max(NakModelCount, 0)))
        Checked.assign(size_t(std::max(NakModelCount, 0)), CheckedPlace());
    const int32_t lights = WorldLightCount();
    for (int n = 0; n < NakModelCount; ++n) {
        if (!NakCastsShadow(n))
            continue;
        const NakModel& r = *GetNakModel(n);
        const Vector3 position = r.position(), half = r.halfExtent();
        CheckedPlace& was = Checked[size_t(n)];
        if (!force && LengthSq(position - was.position) <= kMovedSq && LengthSq(half - was.halfSize) <= kResizedSq)
            continue;
        was = { position, half };
        const float radius = std::sqrt(LengthSq(half));
        for (int32_t k = 0; k < lights; ++k) {
            const MapLight* light = GetWorldLight(k);
            PSMLightCashe* c = GetPSMLightCashe(k);
            if (!light || !c || !light->bytes[worldlight::kShadows])
                continue;
            if (!force && !light->bytes[worldlight::kFrameVisible])
                continue;
            if (InReach(*light, position, radius))
                c->AddCaster(n);
            else
                c->RemoveCaster(n);
        }
    }
}

PSMLightCashe* PrepareLightCasheForPass(int32_t lightIndex)
{
    PSMLightCashe* c = GetPSMLightCashe(lightIndex);
    const MapLight* light = GetWorldLight(lightIndex);
    if (!c || !light)
        return nullptr;
    const Vector3 position = LightVec(*light, worldlight::kPosition);
    if (!c->started) {
        RefreshLightCasters(lightIndex);
        c->started = 1;
        c->lastPosition = position;
        c->lastMoveTime = GameTime;
        c->moveThresholdSq = kLightMovedSq;
    } else if (LengthSq(position - c->lastPosition) > c->moveThresholdSq) {
        RefreshLightCasters(lightIndex);
        c->lastPosition = position;
        c->lastMoveTime = GameTime;
        c->moving = 1;
    } else if (c->moving && GameTime - c->lastMoveTime > 1.0f) {
        c->moving = 0;
    }
    return c;
}

void InitPSMLightCashe(int slot)
{
    if (RendererMode != 1 || slot != 0)
        return;
    Cashes.clear();
    for (int32_t i = 0; i < WorldLightCount(); ++i) {
        auto c = std::make_unique<PSMLightCashe>();
        if (const MapLight* light = GetWorldLight(i))
            SetUp(*c, *light);
        Cashes.push_back(std::move(c));
    }
    Checked.clear();
    UpdateMovedCasters(true);
}

void DeletePSMLightCashe()
{
    Cashes.clear();
    Checked.clear();
}

void AddPSMLightCashe(int32_t lightIndex)
{
    const MapLight* light = GetWorldLight(lightIndex);
    // Caches exist only for the lights of a level loaded with the shader renderer, one per light in order.
    if (!light || RendererMode != 1 || size_t(lightIndex) != Cashes.size())
        return;
    auto c = std::make_unique<PSMLightCashe>();
    SetUp(*c, *light);
    Cashes.push_back(std::move(c));
    RefreshLightCasters(lightIndex);
}

void UpdatePSMLightCashes(int mode)
{
    UpdateMovedCasters(mode != 0);
}
