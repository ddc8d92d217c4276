// Wound decals on persons' skinned meshes: triangles of the body near a hit that face the shooter get decal
// corners in bind pose, so the person's skinning poses them with the body.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <vector>

// One decal corner as the skinned decal techniques read it (48 bytes).
struct PersonDecalVertex {
    float position[3]; // bind pose, mesh space
    float u, v; // inside the decal atlas
    float column, row; // atlas cell
    float weights[4];
    uint32_t bones; // four bone indices, influence 0 lowest
};
static_assert(sizeof(PersonDecalVertex) == 48);

// The mesh data a wound decal is built from: skinned positions of this frame, bind-pose positions, 16-bit
// triangle indices and the skinning inputs (weights and bone indices may be null).
struct PersonDecalMesh {
    const gfx::Vector3* skinned = nullptr; // `skinnedStride` bytes apart
    uint32_t skinnedStride = sizeof(gfx::Vector3);
    const gfx::Vector4* bindPositions = nullptr;
    const gfx::Vector4* weights = nullptr;
    const uint32_t* boneIndices = nullptr;
    const uint16_t* indices = nullptr;
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
};

// A person's wound-decal request and what the decal pass has written for it so far.
struct PersonWoundDecal {
    gfx::Vector3 point; // world point of the decal
    gfx::Vector3 direction; // world direction (the reverse of the shot)
    float radius = 0.0f; // triangles with a corner closer than this are candidates
    float size = 0.0f; // the decal covers size / 4 on each side of the point
    uint32_t capacity = 0; // triangles the person's buffer holds (its mesh's triangle count)
    uint32_t count = 0; // triangles written
    std::vector<uint32_t> triangles; // mesh triangles that have received decal triangles
};

// Per person index; requests are stored by the bullet hits, the decal pass consumes them.
extern std::vector<PersonWoundDecal> PersonWoundDecals;
// The record of a person (made on first use); null for a negative index.
[[nodiscard]] PersonWoundDecal* GetPersonWoundDecal(int person);

// Selection and projection of one request in mesh space (`point`, `direction` already transformed); atlas cell
// `cell` (column = cell mod 4, row = cell div 4). Appends to state.triangles and returns the decal corners to
// write (three per triangle); empty when nothing is to be written. state.count is left to the caller.
std::vector<PersonDecalVertex> BuildPersonDecalTriangles(const PersonDecalMesh& mesh, const gfx::Vector3& point,
    const gfx::Vector3& direction, uint8_t cell, PersonWoundDecal& state);

// Builds a wound decal of that atlas cell on the person's skinned mesh at its pending hit point; called only for
// persons in view (person pass, main thread or the clip worker, never both at once).
void ApplyPersonWoundDecal(int person, uint8_t kind);
