// Render-target model textures: model textures that the game draws into while it runs (the GUI switches
// to them). Records live until shut-down; the device-object handling re-creates their textures after a reset.
#pragma once

#include "render/texture_tables.h"

#include <cstdint>

// Appends a record for model-texture slot `slot` to RenderTargetTextures, holding its level-0 surface and
// size. Null (nothing appended) when the slot holds no texture.
RenderTargetTexture* AddRenderTargetTexture(int32_t slot);
// Makes the record's surface render target 0, keeping the current one; false when already active or unusable.
bool ActivateRenderTarget(RenderTargetTexture* target);
// Puts the kept render target back; nothing when the record is not active.
void DeactivateRenderTarget(RenderTargetTexture* target);
// Shut-down, once nothing draws into them any more: releases each record's surface and frees the records.
// The slots' textures stay with the model-texture table.
void ReleaseRenderTargetTextures();
