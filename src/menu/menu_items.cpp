// The sliding items of the 2D menu pages, the save-slot preview, the menu's bitmap text and its text fields.

#include "menu/menu_items.h"

#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "core/render_frames.h"
#include "core/saved_games.h"
#include "menu/frame_layer.h"
#include "menu/game_menu.h"
#include "menu/menu_sprites.h"
#include "platform/gfx/d3dx_tex.h"
#include "platform/gfx/device.h"
#include "platform/os/os.h"
#include "render/sprites.h"
#include "render/texture_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Runs the 2D menu pages' sliding items, bitmap text, save preview and typed fields. SetupMenuItem
// turns 1024 x 768 layout units into screen pixels, after which each DrawMenuItem call both moves
// an item and draws it, so the draw rate drives the animation. SelectSaveSlot keeps the preview in
// a model-texture slot, from which DrawTextureStretched can paint it. Typed characters go through
// MenuTextInput to the fields whose edit byte is set.
MenuItem MenuItems[kMenuItemCount];
int32_t SelectedSaveSlot = 1;
int32_t MenuBackgroundTexture = -1;
int32_t MenuBackgroundRect[4] = {};
uint8_t MenuTextFieldEditing[kMenuTextFieldCount] = {};

namespace {

// The factor is 1/1024, so a 1280 pixel wide screen gives 1.25 and a design x of 100 lands on
// pixel 125.
float MenuScaleX()
{
    return ScreenWidth * 0.0009765625f;
}

float MenuScaleY()
{
    return ScreenHeight * 0.0013020834f;
}

// The left and right edges count as inside in both modes; verticalEdges decides only whether the
// top and bottom rows do. Without them an all-zero rectangle can contain no point, as py would
// have to be both above and below 0.
bool PointerInsideItem(const int32_t* r, bool verticalEdges)
{
    const int32_t px = PointerPosition[0], py = PointerPosition[1];
    if (px < r[0] || px > r[2])
        return false;
    return verticalEdges ? (py >= r[1] && py <= r[3]) : (py > r[1] && py < r[3]);
}

char LongText[256] = {};
char ShortTextA[4] = {};
char ShortTextB[4] = {};
char NoteText[256] = {};

struct FieldSlot {
    char* buffer;
    std::size_t capacity;
};

// A number outside the enum gives a null buffer with capacity 0, which TextInputChar refuses.
FieldSlot TextField(int field)
{
    switch (field) {
    case kFieldPlayerName:
        return { PlayerName, 20 };
    case kFieldSecondName:
        return { SecondName, 32 };
    case kFieldLongText:
        return { LongText, sizeof LongText };
    case kFieldShortA:
        return { ShortTextA, sizeof ShortTextA };
    case kFieldShortB:
        return { ShortTextB, sizeof ShortTextB };
    case kFieldNote:
        return { NoteText, sizeof NoteText };
    default:
        return { nullptr, 0 };
    }
}

} // namespace

// Speed, slidingOut and blendKind are not touched here, so they keep what the item held before and
// have to be set separately.
void SetupMenuItem(MenuItem& item, const int32_t* hitRect, float startX, float y, float slideOutX, float restX,
    int32_t sprite, int32_t alternateSprite, bool hoverOnly)
{
    const float sx = MenuScaleX(), sy = MenuScaleY();
    if (hitRect) {
        item.hit[0] = int32_t(float(hitRect[0]) * sx);
        item.hit[1] = int32_t(float(hitRect[1]) * sy);
        item.hit[2] = int32_t(float(hitRect[2]) * sx);
        item.hit[3] = int32_t(float(hitRect[3]) * sy);
    } else {
        std::fill(std::begin(item.hit), std::end(item.hit), 0);
    }
    item.x = startX * sx;
    item.y = y * sy;
    item.slideOutX = slideOutX * sx;
    item.restX = restX * sx;
    item.scaleX = sx;
    item.scaleY = sy;
    item.sprite = sprite;
    item.alternateSprite = alternateSprite;
    item.hoverOnly = hoverOnly ? 1 : 0;
    item.colour = 0xFFFFFFFFu;
    item.showAlternate = 0;
    item.hasLink = 0;
    item.link = nullptr;
    item.isText = 0;
    item.caption[0] = 0;
    item.visible = 1;
}

void DrawMenuItem(MenuItem& item)
{
    if (!item.visible)
        return;
    // A hover-only item has its direction decided anew on each draw: in while the pointer is over
    // the hit rectangle, out otherwise. A slidingOut value set elsewhere is overwritten.
    if (item.hoverOnly)
        item.slidingOut = PointerInsideItem(item.hit, false) ? 0 : 1;
    MenuItem* link = item.hasLink ? item.link : nullptr;
    // The link's flag is cleared first and raised again below only when this item is fully at
    // rest, so the linked item drops its alternate sprite as soon as this one starts to leave.
    if (link)
        link->showAlternate = 0;
    // The clamps stop an item exactly on its target: at x 100 with a step of 20 and slideOutX 110
    // it ends on 110, not 120. This relies on slideOutX lying to the right of restX.
    const float step = item.speed * FrameTiming.smoothSpeedFactor;
    if (item.slidingOut) {
        item.x = std::min(item.x + step, item.slideOutX);
    } else {
        item.x = std::max(item.x - step, item.restX);
        if (item.x <= item.restX && link)
            link->showAlternate = 1;
    }
    if (item.isText) {
        // DrawMenuText scales design units itself, while item.x and item.y are already screen
        // pixels; the division keeps them from being scaled twice.
        DrawMenuText(item.caption, item.x / MenuScaleX(), item.y / MenuScaleY(), 1.0f, 1.0f, item.colour);
        return;
    }
    const int32_t index = item.showAlternate ? item.alternateSprite : item.sprite;
    if (index < 0 || index >= kMenuSpriteCount)
        return;
    const MenuSprite& s = MenuSprites[index];
    if (gfx::Texture* texture = MenuSpriteTexture(s))
        DrawSprite(
            texture, item.x, item.y, &s.x, item.blendKind, 0, item.colour, item.scaleX, item.scaleY, 0.0f, 0.0f, false);
}

bool MenuItemHit(const MenuItem& item)
{
    return item.visible && PointerInsideItem(item.hit, true);
}

void SelectSaveSlot(int32_t slot)
{
    MdlTexture& preview = MdlTextures[kSavePreviewTextureSlot];
    // The slot owns one reference to the old preview. It is released and nulled before any early
    // return, so a slot without a saved game shows no picture of the previous one.
    if (preview.texture) {
        preview.texture->Release();
        preview.texture = nullptr;
    }
    SelectedSaveSlot = slot;
    const std::string folder = SlotFolder(slot);
    if (folder.empty() || !os::FileExists(folder + "last.sav") || !D3DDevice)
        return;
    gfx::TextureLoad load;
    load.width = 512;
    load.height = 512;
    load.mipLevels = 1;
    load.format = gfx::FMT_DXT1;
    load.pool = gfx::POOL_MANAGED;
    gfx::Texture* texture = nullptr;
    if (gfx::CreateTextureFromFile(D3DDevice, (folder + "scr.dds").c_str(), load, nullptr, &texture) == gfx::GFX_OK)
        preview.texture = texture;
    else if (texture)
        texture->Release();
}

void DrawTextureStretched(int32_t slot, float left, float top, float right, float bottom)
{
    if (slot < 0 || slot >= kMdlTextureSlots || !MdlTextures[slot].texture)
        return;
    gfx::Texture* texture = MdlTextures[slot].texture;
    gfx::SurfaceDesc desc {};
    if (texture->GetLevelDesc(0, &desc) != gfx::GFX_OK || desc.width == 0 || desc.height == 0)
        return;
    // A texture that is not square shows its upper half.
    const int32_t height = desc.width == desc.height ? int32_t(desc.height) : int32_t(desc.height / 2);
    // A 1024 x 512 texture gives 256 rows. The minimum of 1 covers a height of 1, whose half is 0
    // and would be a divisor below.
    const int32_t rect[4] = { 0, 0, int32_t(desc.width), std::max(height, 1) };
    DrawSprite(texture, left, top, rect, 0, 0, 0xFFFFFFFFu, (right - left) / float(rect[2]),
        (bottom - top) / float(rect[3]), 0.0f, 0.0f, false);
}

void DrawMenuText(const char* text, float x, float y, float scaleX, float scaleY, uint32_t colour)
{
    if (!text)
        return;
    const float sx = MenuScaleX(), sy = MenuScaleY();
    float penX = std::floor(x * sx);
    const float penY = std::floor(y * sy);
    // The text ends at the first byte below 32, so a line break stops it just as the terminator
    // does. The unsigned cast keeps bytes above 127 from counting as negative.
    for (const char* c = text; static_cast<unsigned char>(*c) > 31; ++c) {
        // Glyphs start 18 below the character code: 'A' (65) uses sprite 47 and a blank (32) uses
        // sprite 14.
        const MenuSprite& glyph = MenuSprites[(static_cast<unsigned char>(*c) - 18) % 256];
        if (gfx::Texture* texture = MenuSpriteTexture(glyph))
            DrawSprite(texture, penX, penY, &glyph.x, 1, 0, colour, sx * scaleX, sy * scaleY, 0.0f, 0.0f, false);
        // The pen advances even when the glyph has no texture, so the following letters keep their
        // places.
        penX += float(glyph.width) * sx * scaleX;
    }
}

bool TextInputChar(char* buffer, std::size_t capacity, char c)
{
    if (!buffer || capacity == 0)
        return false;
    // The search stops at capacity - 1 and a terminator is written there, so even an unterminated
    // buffer is a valid string from here on.
    const std::size_t length = strnlen(buffer, capacity - 1);
    buffer[length] = 0;
    if (c == 0x08) {
        if (length > 0)
            buffer[length - 1] = 0;
        return false;
    }
    if (c == 0x0D)
        return true;
    // One byte stays reserved for the terminator: a 4-byte field takes 3 characters and drops the
    // fourth.
    if (length < capacity - 1) {
        buffer[length] = c;
        buffer[length + 1] = 0;
    }
    return false;
}

char* MenuTextFieldBuffer(int field)
{
    return TextField(field).buffer;
}

void ClearTextFieldEditing()
{
    std::fill(std::begin(MenuTextFieldEditing), std::end(MenuTextFieldEditing), uint8_t(0));
}

// Each field being edited receives the character, so two set edit bytes mean both fields get it.
// CR clears the edit byte and leaves the text in place.
void MenuTextInput(char c)
{
    for (int field = 0; field < kMenuTextFieldCount; ++field) {
        if (!MenuTextFieldEditing[field])
            continue;
        const FieldSlot slot = TextField(field);
        if (TextInputChar(slot.buffer, slot.capacity, c))
            MenuTextFieldEditing[field] = 0;
    }
}
