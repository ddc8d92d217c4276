// The environment-bump wave pass: its frame sequence, loaded with every level.

#include "effects/ebm_waves.h"

#include "effects/level_start.h"
#include "render/texture_tables.h"

int32_t EBMWaveTexture = -1;

void InitEBMFx()
{
    EBMWaveTexture
        = CreateMdlTexture("textures/volna/volna0000.bmp", 0, 0.0f, 0, gfx::FMT_A8R8G8B8, false, false, 0, false);
}
