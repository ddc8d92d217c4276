// What the rain, lightning, splash, occlusion-map and snow files share. Main thread.
#pragma once

#include "effects/render_passes.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"
#include "platform/gfx/math/vector_math.h"
#include "render/effect_textures.h"

#include <cstdint>

// The renderer's 32-bit quad index list holds this many quads; longer runs of quads are drawn in slices.
constexpr uint32_t kQuadIndexCapacity = 2778;
// The shared corner stream holds 65,536 corners: at most this many drops or flakes.
constexpr uint32_t kMaxRainDrops = 16384;
constexpr uint32_t kMaxSnowFlakes = 32768;
// A query result that is not ready after this many polls counts as no pixels.
constexpr int kMaxQueryPolls = 1000000;

namespace weather {

// GameRand() / 32767 (0..1) and (GameRand() - GameRand()) / 65534 (-0.5..0.5).
float Random01();
float RandomHalf();
gfx::Vector3 Normalised(const gfx::Vector3& v);
// normalise(view direction x, 0, view direction z).
gfx::Vector3 HorizontalViewDirection();
gfx::Vector3 ViewPositionVector();
// True while the level wind blows.
bool LevelWindActive();

// The fog-less effect of "pshaders/effects.psh" and its parameters by name.
gfx::Effect* SceneEffect();
void SetVector(const char* name, const gfx::Vector4& v);
void SetMatrix(const char* name, const gfx::Matrix& m);
bool SetTechnique(const char* name);
// Begins the current technique and its one pass; false (nothing begun) without them.
bool BeginEffect();
void EndEffect();
void Commit();

// The position-only stream 0 with the shared corner stream and quad index buffer; false without them.
bool BindQuadStreams(gfx::VertexBuffer* positions, uint32_t stride);
// One indexed draw per slice of the quad index list.
void DrawQuads(uint32_t quads);
// "ZoneMat", "smax" and "smin" (with the zone's fade in w) of the shelter volume.
void SetSurfaceFade(const RainEffect& r);

} // namespace weather

// The occlusion map's textures for the device's depth-texture kind (part of RainEffect::Init).
void CreateOcclusionTextures(RainEffect& r);
// One corner of a splash sprite: position, opaque white, size 15 and the frame shown.
struct SplashVertex {
    float x, y, z;
    uint32_t colour;
    float size;
    float frame;
};
constexpr uint32_t kSplashVertexBytes = sizeof(SplashVertex);
static_assert(kSplashVertexBytes == 24);
// Ages the playing splashes in list order and writes four corners for each into out (null: none written), until
// the shared 65,536-byte buffer could take no more (682 splashes); later splashes neither age nor draw. The count.
uint32_t AgeAndWriteSplashes(RainEffect& r, SplashVertex* out);

// The snow's "Lights" array (8 slots of 4 vectors): the sun, the flashlight's beam, then the nearest visible spot
// world lights; the number of slots used.
int BuildSnowLights(gfx::Vector4 out[32]);

// The occlusion map's view x projection looking down from size above the centre (from the centre itself below a
// shelter's top), and that matrix times the texture bias of a map of mapSize texels ("ShadowTrans").
gfx::Matrix OcclusionMapViewProjection(const gfx::Vector3& centre, float size, bool fromZoneTop);
gfx::Matrix OcclusionMapTexMatrix(const gfx::Matrix& viewProj, int32_t mapSize);
// Binds the occlusion map's depth texture to a stage with the sampling of its kind.
void BindOcclusionMap(const RainEffect& r, uint32_t stage);
// Switches the four-sample depth fetch of stage 0 off again after a draw that read the map.
void EndOcclusionMapRead();
