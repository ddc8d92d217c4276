// Render-pass objects that the one-time scene set-up creates or empties.
#pragma once

#include <cstdint>

namespace gfx {
class Texture;
}

// 64 x 64 V8U8 texture of random vectors (managed pool, lives for the whole run).
extern gfx::Texture* RandomVectorTexture;
// Makes a width x height V8U8 texture of random vectors into *out (replacing what it held); false, with
// a log line, when it cannot be made.
bool CreateRandomVectorTexture(uint32_t width, uint32_t height, gfx::Texture** out);

// The 64 x 64 texture of random offsets of the projection passes; false when it cannot be made.
bool CreateRandomOffsetTexture();
void ClearDecals();
// Frees the 1024 fire-source records.
void ClearFireSources();
void ClearDynamicLights();
void InitDecalTypes();
// Room for count entries in the instancing batch.
void ReserveInstanceBatch(int count);

namespace gfx {
struct Vector3;
}
// Lays a decal of the kind and type at the position along the direction (kinds 1 and 5 first trace to the
// surface and write the point found into *position). Returns the kind made (4 after a big-splat substitution),
// 0 when none was made (so kind 0 answers 0 either way). Game tick or main thread.
uint8_t CreateDecal(
    gfx::Vector3* position, const gfx::Vector3* direction, float size, int kind, int type, int cellColumn, int cellRow);
