// The shadow-map passes and shadow caches that the light passes call.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <vector>

struct LevelMap;

// The light view of one sun range (near and far distances of the sun object) and its shadow map; writes the
// shadow texture matrix.
void DrawSunShadowMap(int32_t lightIndex, uint8_t worldFlag, LevelMap* map, gfx::Matrix* shadowMatrix);
// The shadow map of a spot or point light at the resolution of the size class; writes the shadow matrix.
void DrawSpotShadowMap(
    int32_t lightIndex, uint8_t worldFlag, LevelMap* map, gfx::Matrix* shadowMatrix, uint8_t sizeClass);
void DrawOmniShadowMap(
    int32_t lightIndex, uint8_t worldFlag, LevelMap* map, gfx::Matrix* shadowMatrix, uint8_t sizeClass);
// Sun rays of the first sun range.
void DrawSunRays(int mode);
// The shadow cache of a world light added while the level runs.
void AddPSMLightCashe(int32_t lightIndex);
// The per-frame update of the world lights' shadow caches.
void UpdatePSMLightCashes(int mode);

// The shadow cache of a world light (one per world light, same index): the Nak models that can throw a
// shadow into the light's reach (its casters), kept up to date as models and lights move, and the state that
// tells the shadow passes whether the light rests. The scene pass keeps its idle byte and the GameTime stamp of
// its last frame: a cache idle for more than 30 s is emptied.
struct PSMLightCashe {
    uint8_t idle = 0;
    float stamp = 0.0f;
    uint8_t excluded = 0; // the light is left out of every light loop: no faces
    uint8_t faceCount = 0; // 6 for a point light, 1 for a spot or directional light, 0 when excluded
    uint8_t started = 0; // used by a shadow pass since the last reset
    uint8_t moving = 0;
    float lastMoveTime = 0.0f;
    gfx::Vector3 lastPosition;
    float moveThresholdSq = 100.0f;
    std::vector<int32_t> casters; // Nak model indices, each once

    void AddCaster(int32_t nak);
    void RemoveCaster(int32_t nak);
    [[nodiscard]] bool HasCaster(int32_t nak) const;
};
// The cache of world light `lightIndex`, null when it has none.
PSMLightCashe* GetPSMLightCashe(int32_t lightIndex);
// Empties one cache: the next shadow pass of its light starts as on its first use.
void ResetPSMLightCashe(PSMLightCashe* cache);
// Rebuilds the caster list of one light from every eligible Nak model.
void RefreshLightCasters(int32_t lightIndex);
// Re-tests the Nak models that moved 50 units (or changed size by 10) against the shadow-casting lights of the
// frame; with `force` every eligible model against every shadow-casting light.
void UpdateMovedCasters(bool force);
// A Nak model that may throw a shadow: in use, loaded, shown, not excluded, not drawn in the late group, with a
// mesh that is drawn and is no helper object of the level.
[[nodiscard]] bool NakCastsShadow(int32_t nak);
// Called by a shadow pass of a world light before it draws: refreshes the casters on first use and when the
// light moved more than 10 units. The cache, or null when the light has none.
PSMLightCashe* PrepareLightCasheForPass(int32_t lightIndex);
