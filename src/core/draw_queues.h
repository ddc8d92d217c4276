// Per-frame queues of draw requests filled during the update and drawn later in the frame.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <vector>

struct Mesh;

struct DrawableObject {
    int32_t kind = 0; // 0 plain, 1 tinted, 2 translucent, 3 drawn by an effect pass with culling
    int32_t meshIndex = -1; // -1: nothing to draw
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

    // Draws the mesh at `world` in its rest pose with this record's visibility and overlay; the mesh's
    // draw switch is on again afterwards. Nothing for mesh index -1. Main thread, as all draws here.
    void draw();
    // draw() with the mesh colour a grey of tintLevel in all four channels; the colour is restored.
    void drawTinted();
    // draw() with the mesh colour alpha over white (0 when hidden); the colour is restored.
    void drawAlpha();
    // draw() with the pass parameter (the shadow view's matrix) stored in the mesh.
    void drawWithEffect(const gfx::Matrix* parameter);
};

struct LaserAimBeam {
    float start[3] = {};
    float direction[3] = {}; // unit length
    float length = 0.0f;
    uint8_t flags = 0;
    float width = 0.0f; // half width of the quad
    uint32_t color = 0; // ARGB
    int32_t owner = 0;
};
static_assert(sizeof(LaserAimBeam) == 44);

extern std::vector<DrawableObject> drawableObjects;
extern std::vector<LaserAimBeam> LaserAimBeams;

// The records of kind 1, tinted, in queue order; they stay queued.
void DrawTintedDrawableObjects();
// The records of kind 2, translucent, in queue order; then the queue is emptied.
void DrawAlphaDrawableObjects();
// The records of kind 3 inside the main view frustum, with EffectTable slot 0's shadow technique begun.
void DrawEffectDrawableObjects(const gfx::Matrix* parameter);

// A vertex of the beam stream: position and ARGB colour.
struct LaserBeamVertex {
    float x, y, z;
    uint32_t color;
};
static_assert(sizeof(LaserBeamVertex) == 16);

// The quad of a beam seen from the camera: S - w, S + w, E - w, E + w, where w is the width across the
// beam, perpendicular to it and to the view of its point nearest the camera.
void BuildLaserBeamQuad(const LaserAimBeam& beam, const gfx::Vector3& camera, LaserBeamVertex out[4]);

// Scroll offsets of the beams' noise texture, moved every frame that draws beams.
extern float LaserNoiseScroll[3];

// The draw that the queues hand their meshes to: DrawMesh without person or extra arguments.
// Tests watch the per-draw state through it.
using QueuedMeshDrawFunction = void (*)(Mesh* mesh);
extern QueuedMeshDrawFunction QueuedMeshDraw;
