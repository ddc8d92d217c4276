// Per-frame queues of draw requests filled during the update and drawn later in the frame.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/math/vector_math.h"

struct DrawableObject {
    int32_t kind = 0;        // 0 plain, 1 tinted, 2 translucent, 3 drawn by an effect pass with culling
    int32_t meshIndex = -1;  // -1: nothing to draw
    gfx::Matrix world;
    uint8_t reserved[2] = {};
    uint8_t tintLevel = 0;
    uint8_t alpha = 0;
    uint8_t hidden = 0;
    uint8_t overlayOn = 0;
    uint32_t overlayColor = 0;
    float overlaySize = 0.0f;
    float boundsMin[3] = {};
    float boundsMax[3] = {};

    // Stores the mesh and the world matrix and clears everything else (kind 0).
    void set(int32_t mesh, const gfx::Matrix& worldMatrix);
};

struct LaserAimBeam {
    float start[3] = {};
    float direction[3] = {};
    float length = 0.0f;
    uint8_t flags = 0;
    float width = 0.0f;
    uint32_t color = 0;
    int32_t owner = 0;
};

extern std::vector<DrawableObject> drawableObjects;
extern std::vector<LaserAimBeam> LaserAimBeams;
