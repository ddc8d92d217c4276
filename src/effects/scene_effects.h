// Render-pass objects that the one-time scene set-up creates or empties.
#pragma once

// The 64 x 64 texture of random offsets of the projection passes; false when it cannot be made.
bool CreateRandomOffsetTexture();
void ClearDecals();
// Frees the 1024 fire-source records.
void ClearFireSources();
void ClearDynamicLights();
void InitDecalTypes();
// Room for count entries in the instancing batch.
void ReserveInstanceBatch(int count);
