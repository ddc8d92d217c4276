// The shadow-map passes and shadow caches that the light passes call.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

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

// The shadow cache of a world light (one per world light, same index). The scene pass keeps its idle byte and
// the GameTime stamp of its last frame: a cache idle for more than 30 s is emptied.
struct PSMLightCashe {
    uint8_t idle = 0;
    float stamp = 0.0f;
};
// The cache of world light `lightIndex`, null when it has none.
PSMLightCashe* GetPSMLightCashe(int32_t lightIndex);
// Empties one cache.
void ResetPSMLightCashe(PSMLightCashe* cache);
