// Drawing of the frame's camera-facing sprites and of the smoke emitters' particles: the shader path (one 36-byte
// corner vertex per sprite corner, expanded by the particle techniques of the scene effect) and the fixed-function
// path (quads built here), each in the main pass and the glow pass. DrawEmitters (frame_passes.h) is the entry.
// Main thread.
#pragma once

#include "effects/smoke_emitters.h"
#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <memory>
#include <vector>

// A sprite of one frame; items are kept for the whole run and reused when `used` is 0.
struct BillboardSprite {
    uint8_t used = 0;
    float position[3] = {};
    uint32_t color = 0; // ARGB
    float size = 0.0f; // half-width
    int32_t texture = -1; // MdlTexture slot, -1 none
};
extern std::vector<std::unique_ptr<BillboardSprite>> BillboardSprites;

// Queues a sprite for this frame (taking the first unused item or a new one).
void AddBillboardSprite(const float* position, uint32_t color, float size, int32_t texture);
// Draws every queued sprite additively with the first item's texture and empties the list.
void DrawBillboardSprites();
// The shader path of DrawEmitters.
void DrawEmittersShader(uint8_t glow);
// Puts the first level projector that reaches the emitter's box on texture stage 1 (fixed-function path).
void ApplyProjectorToEmitter(int slot);

// ---- the pieces of the drawing, also used by the tests ----

// The shader path's vertex: four per sprite, expanded by the vertex program.
struct EmitterCornerVertex {
    float position[3];
    uint32_t color; // ARGB
    uint32_t corner; // ARGB: corner 1 green 255, corner 2 red 255, corner 3 both
    float size, angle, blend; // blend: flipbook fraction between the two cells
    uint32_t cells; // low 16 bits: row x 256 + column of the current frame; high 16 bits: the next frame
};
static_assert(sizeof(EmitterCornerVertex) == 36);
// The fixed-function path's vertex (its texture coordinates come from the shared corner stream).
struct EmitterQuadVertex {
    float position[3];
    uint32_t color;
};
static_assert(sizeof(EmitterQuadVertex) == 16);

constexpr uint32_t kEmitterShaderBufferBytes = 2359296;
constexpr uint32_t kEmitterFixedBufferBytes = 524288;
constexpr uint32_t kSpriteBufferBytes = 8192;
constexpr uint32_t kSpritesPerDraw = kSpriteBufferBytes / (4 * sizeof(EmitterQuadVertex)); // 128
constexpr uint32_t kMaxQuadsPerDraw = 16666; // the shared quad index buffer
constexpr int kRibbonSamplesPerKey = 20;

// Source and destination blend factors of a blend type; false (previous blend kept) outside 0..12.
struct EmitterBlend {
    uint32_t source, destination;
};
[[nodiscard]] bool EmitterBlendFor(uint8_t blendType, EmitterBlend* out);

// The particle's ARGB colour: the high bytes of its 8.8 channels; blue, green and red scaled by the two tint
// colours (x * t / 256, truncated) when `tinted` and the particle carries a tint; alpha 6 when `alphaSix`.
[[nodiscard]] uint32_t ParticleColor(const SmokeParticle& particle, bool tinted, bool alphaSix);
// A flipbook cell: (frame div columns) x 256 + (frame mod columns); 0 for no columns.
[[nodiscard]] uint32_t FlipbookCell(uint32_t frame, uint32_t columns);
// Both cells of a particle's frame packed as the vertex holds them, and the blend fraction between them.
[[nodiscard]] uint32_t FlipbookCells(float frame, uint32_t columns, uint32_t last, float* fraction);
// The particle technique (scene-effect cell) of a pass: 103/104, 114/115 (flipbook) or 111/112 (glow); the
// billboard variant (+1) unless the style is 2 (cylinder).
[[nodiscard]] int ParticleTechnique(bool glow, bool flipbook, uint8_t drawStyle);
// The colour-scale vector of a pass and colour scale.
[[nodiscard]] gfx::Vector4 ColorScaleVector(bool glow, uint8_t colorScale);
// The four corner vertices of one sprite.
void WriteCornerVertices(EmitterCornerVertex out[4], const gfx::Vector3& position, uint32_t color, float size,
    float angle, float blend, uint32_t cells);
// The fixed-function quad corners: (-s, -s), (-s, s), (s, -s), (s, s) turned by angle about the view axis and
// placed facing the camera (rows 0 and 1 of the billboard matrix are its side and up axes).
void BillboardCorners(
    const gfx::Matrix& billboard, const gfx::Vector3& position, float size, float angle, gfx::Vector3 out[4]);
// Style 1: stretched along the motion (normalised when longer than 1), across the camera's side axis.
void StretchedCorners(const gfx::Vector3& position, const gfx::Vector3& motion, float size, const gfx::Vector3& side,
    gfx::Vector3 out[4]);

// One sprite of a ribbon (draw style 3).
struct RibbonSprite {
    gfx::Vector3 position;
    uint32_t color;
    float size, angle;
};
// The ribbon through the particles: the first particle with k ticks left (k = 1, 2, ... below lifeTicks, at most
// maxKeys keys) is a key coloured as ParticleColor gives; with two or more keys, 20 samples per key along the
// spline. Answers the sprite count.
int SampleRibbon(const SmokeParticle* particles, uint32_t count, uint32_t lifeTicks, uint32_t maxKeys, bool tinted,
    bool alphaSix, std::vector<RibbonSprite>& out);

// Whether the pass draws the emitter at all (step 1 of the selection): the glow pass needs glowOnly, glowMode or
// writeAlpha; the main pass skips glowMode 2 and glowOnly emitters.
[[nodiscard]] bool EmitterInPass(const SmokeEmitter& emitter, bool glow);
// The view test of one emitter (step 3): owned ones follow their owner; free-standing ones pass when always
// visible or when `inView`; a failing one records the time it first left the view.
[[nodiscard]] bool EmitterVisible(SmokeEmitter& emitter, bool inView, float gameTime);
