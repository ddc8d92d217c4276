/*
 * Keeps the table of cursor textures together with the active slot, the two aim colours and the
 * pointer offsets. A slot is filled by SetCursorSlot, directly or through addCursor, and counts as
 * usable once record[0], the texture width, is not zero. setActiveCursor tests that width, so a
 * slot has to be loaded before it can be chosen. Drawing looks the texture up by its model-texture
 * slot on each call and skips a slot without one.
 */
#include "LUA/cursors.h"

#include "core/LogMgr.h"
#include "gui/SIElement.h"
#include "menu/Hud.h"
#include "platform/gfx/device.h"
#include "render/sprites.h"
#include "render/texture_tables.h"

#include <algorithm>

int32_t ActiveCursorSlot = 1;
uint32_t AimColour = 0xFFFFFFFFu;
uint32_t SelectAimColour = 0xFFFFFFFFu;
int32_t CursorOffsets[2] = {};

namespace {
CursorSlot g_cursors[kCursorSlots];

gfx::Texture* SlotTexture(int slot)
{
    const CursorSlot* c = GetCursorSlot(slot);
    if (!c)
        return nullptr;
    MdlTexture* t = GetMdlTexture(c->texture);
    return t ? t->texture : nullptr;
}

uint32_t Channel(float v)
{
    // Truncated toward zero; values outside the byte (or not a number) are held at its ends.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255u : uint32_t(v);
}
} // namespace

void SetCursorSlot(int slot, int32_t texture, const float record[6])
{
    if (slot < 0 || slot >= kCursorSlots)
        return;
    CursorSlot& c = g_cursors[slot];
    c.texture = texture;
    std::copy(record, record + 6, c.record);
}

const CursorSlot* GetCursorSlot(int slot)
{
    return slot >= 0 && slot < kCursorSlots ? &g_cursors[slot] : nullptr;
}

int addCursor(unsigned slot, const char* file)
{
    if (!file || !*file || slot >= unsigned(kCursorSlots))
        return -1;
    // Kept for the whole run: a level change must not take the pointer or the crosshair away.
    const int32_t texture = CreateMdlTexture(file, 0, 0.0f, 1, gfx::FMT_UNKNOWN, false, false, 0, true);
    // Stays 0 unless the texture exists and describes itself, and a width of 0 is what marks the
    // slot as unusable.
    float width = 0.0f;
    if (MdlTexture* t = GetMdlTexture(texture); t && t->texture) {
        gfx::SurfaceDesc desc;
        if (t->texture->GetLevelDesc(0, &desc) == gfx::GFX_OK)
            width = float(desc.width);
    }
    const float record[6] = { width, 0.0f, 0.0f, 0.5f, 1.0f, 0.0f };
    SetCursorSlot(int(slot), texture, record);
    // The slot is already overwritten at this point, so a failed load also drops the cursor it
    // held before.
    if (width == 0.0f)
        return -1;
    static const char* const kReplaced[3]
        = { "Base cursor has been replaced", "Crosshair1 has been replaced", "Logo has been replaced" };
    if (slot < 3)
        LogWrite(kLogWarning, kReplaced[slot], __FILE__, __LINE__, true);
    return 1;
}

int setActiveCursor(uint8_t slot)
{
    // The range test has to come first: a uint8_t reaches 255, but the table ends at 127.
    if (slot >= kCursorSlots || g_cursors[slot].record[0] == 0.0f)
        return -1;
    // Slot 5 leaves ActiveCursorSlot as it was and reports 1 even when there is no HUD to switch.
    if (slot == 5) {
        if (Hud* hud = Hud::Get())
            hud->SetPromptMode(11);
        return 1;
    }
    ActiveCursorSlot = slot;
    return 1;
}

uint32_t PackARGBColor(const ARGBColor& colour)
{
    // For example a = 255, r = 128.9, g = 0 and b = -4 pack to 0xFF800000.
    return Channel(colour.a) << 24 | Channel(colour.r) << 16 | Channel(colour.g) << 8 | Channel(colour.b);
}

void setAimColor(const ARGBColor& colour)
{
    AimColour = PackARGBColor(colour);
}

void setSelectAimColor(const ARGBColor& colour)
{
    SelectAimColour = PackARGBColor(colour);
}

void DrawCursorSlot(int slot, float x, float y, bool centred, uint32_t colour)
{
    if (gfx::Texture* texture = SlotTexture(slot))
        DrawTexture(texture, x, y, centred, colour);
}

void ClearCursorTable()
{
    std::fill(std::begin(g_cursors), std::end(g_cursors), CursorSlot());
    ActiveCursorSlot = 1;
    AimColour = 0xFFFFFFFFu;
    SelectAimColour = 0xFFFFFFFFu;
}

void setCursorOffsets(int x, int y)
{
    CursorOffsets[0] = x;
    CursorOffsets[1] = y;
}
