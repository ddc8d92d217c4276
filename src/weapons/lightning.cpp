// The lightning list.
#include "weapons/lightning.h"

#include "core/app_window.h"
#include "platform/gfx/device.h"
#include "render/texture_tables.h"
#include "weapons/weapon_pools.h"

std::vector<std::unique_ptr<LightningRecord>> LightningEffects::records;
int32_t LightningEffects::texture = -1;

void LightningEffects::init()
{
    texture = CreateMdlTexture("textures/eff/ligh1.bmp", 0, 0.0f, 0, gfx::FMT_UNKNOWN, false, false, 0, true);
}

void LightningEffects::update()
{
    // Nothing adds a record, so there is nothing to draw: only the states are put back.
    if (!D3DDevice)
        return;
    D3DDevice->SetRenderState(gfx::RS_COLORWRITEENABLE, 7);
    D3DDevice->SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
    D3DDevice->SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    D3DDevice->SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    D3DDevice->SetTextureStageState(0, gfx::TSS_ALPHAARG1, gfx::TA_TEXTURE);
}

void UpdateLightningEffects()
{
    LightningEffects::update();
}
