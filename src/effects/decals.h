// Decals: imprints laid onto the static level surfaces (map faces and static mesh triangles), clipped and
// triangulated once at creation into a fixed pool, and drawn per kind in one batch by the map scene pass.
// CreateDecal runs on the game tick (ClipThread when used) and on the main thread; drawing on the main thread.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <atomic>
#include <cstdint>

constexpr int kDecalPoolSize = 1024;
constexpr int kDecalVertexSlots = 128;
// Gathering stops once a decal holds this many vertices (a face adds at most 12).
constexpr uint32_t kDecalGatherStop = 110;
// Vertices of one kind's batch buffer; a batch never grows to kDecalBatchLimit or beyond.
constexpr uint32_t kDecalBatchVertices = 66660;
constexpr uint32_t kDecalBatchLimit = 66650;

// One vertex of a decal polygon, as the decal vertex declaration reads it.
struct DecalVertex {
    float position[3];
    float u, v;
    uint32_t normal, tangent, binormal; // packed by PackNormalToColor
};
static_assert(sizeof(DecalVertex) == 32);

struct Decal {
    uint8_t used = 0;
    uint8_t kind = 0;
    float position[3] = {};
    float size = 0.0f; // half the side of the square
    float sizeSquared = 0.0f;
    float created = 0.0f; // GameTime
    float life = 0.0f; // seconds
    // Raised only after the vertices are written, so a drawing pass never copies unwritten ones.
    std::atomic<uint32_t> vertexCount { 0 };
    DecalVertex vertices[kDecalVertexSlots];
};

extern Decal DecalPool[kDecalPoolSize];
// One more than the highest pool index that may be in use.
extern std::atomic<uint32_t> DecalCount;

// Pure steps of the decal geometry.
// 0x00RRGGBB from x, y, z, each (c + 1) x 127.5 truncated.
[[nodiscard]] uint32_t PackNormalToColor(const gfx::Vector3& v);
// The decal's u axis (a) and v axis (b) on a surface of that normal: on floors and ceilings u follows +X; on
// walls v points down the wall.
void BuildDecalBasis(const gfx::Vector3& normal, gfx::Vector3* a, gfx::Vector3* b);

struct DecalClipVertex {
    gfx::Vector3 position;
    float u = 0.0f, v = 0.0f;
};
// Sutherland-Hodgman step against one edge of the unit square (0: u >= 0, 1: u <= 1, 2: v >= 0, 3: v <= 1);
// stops once `limit` or more vertices are out. Returns the count written to `out` (room for limit + 1).
int ClipPolygonToEdge(const DecalClipVertex* in, int count, DecalClipVertex* out, int limit, int edge);
// Projects the square of half side `size` centred at `position` onto the polygon (corners in polygon order,
// 3 or 4, unit `normal`), clips it and writes the pieces as quads: 0, 4, 8 or 12 vertices into `out`.
int ClipDecalToFace(const gfx::Vector3* corners, int cornerCount, const gfx::Vector3& normal,
    const gfx::Vector3& position, float size, DecalVertex* out);

// Lays a decal (see scene_effects.h for the caller's view). Returns the kind made, 0 when none was made.
uint8_t CreateDecal(
    gfx::Vector3* position, const gfx::Vector3* direction, float size, int kind, int type, int cellColumn, int cellRow);
// Flags all entries unused and empties the pool.
void ClearDecals();

// The kind records: textures, atlas grid and the frame's batch buffer. Kinds 2 and 3 draw through record 0.
constexpr int kDecalKindCount = 64;
// Creates kind `kind`'s textures and batch buffer (releasing the old buffer); returns -1.
int SetDecalKind(int kind, const char* colourName, const char* normalName, const char* parallaxName,
    const char* cubeName, int columns, int rows, uint8_t twoPass);
// Expires and draws the pool into the current targets (map scene pass, main thread).
void DrawDecals();
