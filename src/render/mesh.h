// The mesh table and the per-draw state of a mesh that the queued game draws swap before each draw.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

constexpr int kMeshSlots = 1024;

struct Mesh {
    // Per-draw state, written by the caller before each DrawMesh.
    gfx::Matrix world = gfx::Matrix::Identity();
    uint8_t drawEnabled = 1; // 0 suppresses the mesh in this draw
    uint8_t overlayOn = 0; // the overlay pass of this draw
    uint32_t overlayColor = 0; // its texture factor (ARGB)
    float overlaySize = 0.0f; // its scale
    uint32_t colorOverride = 0; // ARGB, 0 none
    const gfx::Matrix* lightMatrix = nullptr; // the shadow pass's matrix of this draw

    // Back to the rest pose: blend rotations identity, offsets and blend weights 0, attachment and
    // morph state cleared, the mesh's own animation set current.
    void ResetToRestPose();
};

// Slots are null while free.
extern Mesh* Meshes[kMeshSlots];
extern int32_t MeshCount;

// The mesh of a slot; null for an out-of-range index or a free slot.
[[nodiscard]] Mesh* GetMesh(int32_t index);

// Poses and draws one mesh with its current per-draw state. Main thread.
void DrawMesh(Mesh* mesh, bool paletteChosen, bool poseIsCurrent, bool drawNow);
