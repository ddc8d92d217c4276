// What the map scene asks of the render passes: the map geometry pass, decals, dynamic lights and emitters.
// Emitters are not made yet; their bodies in effects/pending.cpp draw nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct LevelMap;
struct MapMaterial;

// Map material record fields of the geometry pass.
constexpr size_t kMapScrollSpeedU = 0x104, kMapScrollSpeedV = 0x108;
constexpr size_t kMapScrollOffsetU = 0x11c, kMapScrollOffsetV = 0x120;
// Overlay kind drawn with the decal depth bias; other non-zero kinds are drawn by the decal passes.
constexpr uint8_t kMapDecalBiased = 255;
// Stride of the map's second vertex stream in the shader renderer (packed normal, tangent, binormal).
constexpr uint32_t kMapTangentStride = 12;

void PrepareDynamicLights();
void CommitDynamicLights();
// Writes view x projection, the inverse-transposed view, the eye with 1 / zfar and zfar into every deferred effect.
void SetEffectViewConstants(int set);
// Draws the batches of the slot that the culling left visible into the G-buffer, each pixel with stencil value 2,
// and advances their materials' texture scroll. Main thread.
void RenderMapGeometry(LevelMap* map);
// Advances a material's scroll offsets by its speeds x frameFactor, wrapping them at +-1,000,000.
void AdvanceMapScroll(MapMaterial& material, float frameFactor);
// Expires and draws the decal pool (effects/decals.h).
void DrawDecals();
void UpdateEmitterCycles();
void RandomizeParticleDrift(float x, float y, float z);
void SimulateEmitters();
