// The legacy renderer's full-screen environment-bump wave pass. Its frame sequence is loaded with every level;
// nothing switches the pass on, so it never draws.
#pragma once

#include <cstdint>

// First model-texture slot of the wave frames; -1 before the first level and when they are missing.
extern int32_t EBMWaveTexture;
