// The radiosity bake of a built map: the map is loaded back with the game's loader, every lumel of every
// polygon lightmap looks at the level along its polygon's normal, and the mean colour of that small view is
// added to the lumel (or, in the ambient-occlusion build, replaces it with how open the view is). The views
// are drawn by the tool's device into a small render target and read back. Level-build worker thread.
#pragma once

#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <string>

struct HitWeights;

namespace devtools {

constexpr int kRadiosityViewSize = 64;

// State of the bake shared with the views.
extern int32_t RadiosityPass; // the pass being rendered, from 1
extern int32_t RadiositySecondPass; // 1 while RadiosityPass is above 1
extern int32_t RadiosityLitObject, RadiosityLitPolygon;
extern gfx::Vector3 RadiosityLitCorners[4];
extern uint32_t RadiosityLitCornerCount;
extern uint8_t RadiosityStaticPass;
extern float RadiosityFrameRate; // views per second, at least 1

// The render target, depth surface, read-back texture and weight mask of the views, made on the device (which
// becomes the program's device). False (logged) when one cannot be made; the bake then does not run.
bool CreateRadiosityResources(gfx::Device* device);
void ReleaseRadiosityResources();
bool RadiosityResourcesReady();

// One bake of the map built at `buildPath` (the build log's path; the map is the same name with ".map").
void RadiosityBaker(const std::string& buildPath);

// The sky set of a map file name: 0 day (name ends in "_d" before its extension), 1 night ("_n"), 2 indoor.
int RadiositySkySet(const std::string& mapPath);

// The textures the bake loads at its start: the shading ramp, the ambient-occlusion texture (laid over the
// ambient-occlusion views) and the top, front and back pictures of the map's sky set.
enum RadiosityTextureSlot {
    kRadiosityShade,
    kRadiosityAmbientOcclusion,
    kRadiositySkyTop,
    kRadiositySkyFront,
    kRadiositySkyBack,
    kRadiosityTextureSlots
};
// Loads them for the map through the file system on the views' device; a file that cannot be read is logged and
// its slot stays empty, the bake going on without it.
void LoadRadiosityTextures(const std::string& mapPath);
// The texture in the slot; null when it is not loaded or the slot is out of range.
[[nodiscard]] gfx::Texture* RadiosityTexture(int slot);

// The static models of the main map slot in world space, as the views draw them; once the map is loaded.
void PrepareRadiosityStaticModels();

// Renders the view from a lumel into the render target.
void RenderTexelView(gfx::Vector3 position, gfx::Vector3 normal);
void DrawRadiosityScene();
// The mean colour of the last view, packed 0x00RRGGBB; out (blue, green, red in 0..1) when given.
uint32_t ReadBackViewColour(float* out);
// Barycentric weights of the point in the triangle as seen in the axis code's plane (1 xy, 2 xz, 4 yz; another
// code keeps the last call's axes); true when inside. The weights land in `weights` in every case.
bool PointInTriangleWeights(
    const float point[3], const float a[3], const float b[3], const float c[3], int axisCode, HitWeights& weights);
// How alike two values are: the smaller over the larger, 1 when both are 0.
float ChannelRatio(float x, float y);

// The weight of the view pixel in row r, column c of an n x n view (0..255).
uint8_t RadiosityWeight(int row, int column, int n);

} // namespace devtools
