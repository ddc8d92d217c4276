/*
 * Keeps records that pair a model-texture slot with the level-0 surface of its texture, and swaps
 * that surface in and out as render target 0. Activating a record remembers the target bound
 * before it and deactivating puts that one back, so the calls come in pairs and nested ones need
 * undoing in reverse order. The final release deactivates each record before its surface goes.
 */
#include "effects/render_target_textures.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "render/device_objects.h"

RenderTargetTexture* AddRenderTargetTexture(int32_t slot)
{
    MdlTexture* entry = GetMdlTexture(slot);
    if (!entry || !entry->texture) {
        LOG_ERROR("AddRenderTargetTexture: model texture slot %d holds no texture", slot);
        return nullptr;
    }
    auto* record = RenderTargetTextures.emplace_back(std::make_unique<RenderTargetTexture>()).get();
    record->slot = slot;
    if (entry->texture->GetSurfaceLevel(0, &record->surface) == gfx::GFX_OK)
        ++SurfaceObjectCount;
    gfx::SurfaceDesc desc;
    if (entry->texture->GetLevelDesc(0, &desc) == gfx::GFX_OK) {
        record->width = int32_t(desc.width);
        record->height = int32_t(desc.height);
    }
    return record;
}

bool ActivateRenderTarget(RenderTargetTexture* target)
{
    gfx::Device* d = D3DDevice;
    if (!target || target->active || !d || !target->surface)
        return false;
    target->active = true;
    // GetRenderTarget adds a reference to the old target, which the record holds until
    // DeactivateRenderTarget releases it.
    if (d->GetRenderTarget(0, &target->previous) != gfx::GFX_OK)
        target->previous = nullptr;
    d->SetRenderTarget(0, target->surface);
    return true;
}

void DeactivateRenderTarget(RenderTargetTexture* target)
{
    if (!target || !target->active)
        return;
    target->active = false;
    if (target->previous) {
        if (D3DDevice)
            D3DDevice->SetRenderTarget(0, target->previous);
        target->previous->Release();
        target->previous = nullptr;
    }
}

void ReleaseRenderTargetTextures()
{
    for (const auto& record : RenderTargetTextures) {
        if (!record)
            continue;
        DeactivateRenderTarget(record.get());
        if (record->surface) {
            record->surface->Release();
            record->surface = nullptr;
            --SurfaceObjectCount;
        }
        MdlTexture* entry = GetMdlTexture(record->slot);
        // Cleared only while the slot still points at this record, so another record's link
        // survives.
        if (entry && entry->renderTargetRecord == record.get())
            entry->renderTargetRecord = nullptr;
    }
    RenderTargetTextures.clear();
}
