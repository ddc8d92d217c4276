/*
 * Appends objectives to a fixed table and shows the text of the newest active main one.
 * AddObjective writes to the entry at the current count; ClearObjectives only switches entries
 * off, so the count keeps its value until ResetObjectives. DrawObjectives reads the same table: an
 * active entry that was not shown yet makes the edge sprite blink, and drawing the open panel
 * marks the newest main entry as shown. The selection moves over active entries and plays no part
 * in the drawing.
 */
#include "menu/objectives.h"

#include "core/config.h"
#include "core/frame_timing.h"
#include "core/text_tables.h"
#include "menu/console_vars.h"
#include "menu/frame_layer.h"
#include "menu/level_start.h"
#include "menu/menu_sprites.h"
#include "menu/menu_state.h"
#include "menu/trigger_screens.h"
#include "render/game_font.h"
#include "render/sprites.h"
#include "render/texture_tables.h"

#include <algorithm>
#include <vector>

ObjectiveEntry Objectives[kObjectiveCount];
int32_t ObjectiveEntryCount = 0;
int32_t SelectedObjective = 0;
uint8_t ObjectiveBlink = 0;
float ObjectiveBlinkTime = 0;

namespace {

constexpr int kObjectivePanelSprite = 63;
constexpr int kEdgeSprite = 64;
constexpr float kBlinkPeriod = 0.5f;
constexpr uint32_t kObjectiveWhite = 0xFFFFFFFFu;
// Without a panel picture the text gets a column of its own at the left edge instead of one of no width.
constexpr float kBarePanelWidth = 320.0f;

// Clamped to 0..255 so that a stored count out of range cannot index past the table: -3 gives 0,
// and 300 gives 255, the overflow entry.
int32_t Count()
{
    return ObjectiveEntryCount < 0                 ? 0
        : ObjectiveEntryCount > kObjectiveOverflow ? kObjectiveOverflow
                                                   : ObjectiveEntryCount;
}

// The entry the newest objective occupies, -1 for none.
int NewestMainEntry()
{
    // The overflow entry sits past the count once the list is full.
    for (int i = Count() == kObjectiveOverflow ? kObjectiveOverflow : Count() - 1; i >= 0; --i)
        if (Objectives[i].active && Objectives[i].kind == 0)
            return i;
    return -1;
}

// From 255 counted entries on, the overflow entry is scanned too, which makes 256; it stays
// inactive until an objective lands there.
int UsedEntries()
{
    return Count() == kObjectiveOverflow ? kObjectiveCount : Count();
}

void DrawPanelSprite(int index, float x, float y, float sx, float sy)
{
    const MenuSprite& s = MenuSprites[index];
    if (gfx::Texture* t = MenuSpriteTexture(s))
        DrawSprite(t, x, y, &s.x, 1, 0, kObjectiveWhite, sx, sy, 0, 0, false);
}

} // namespace

void ResetObjectives()
{
    for (ObjectiveEntry& e : Objectives)
        e = ObjectiveEntry();
    ObjectiveEntryCount = 0;
    SelectedObjective = 0;
    ObjectiveBlink = 0;
    ObjectiveBlinkTime = 0;
}

void ClearObjectives()
{
    for (int i = 0; i < UsedEntries(); ++i)
        Objectives[i].active = 0;
}

// Only active entries count as duplicates, so a line that was cleared can be added again. Once the
// list is full, each new objective overwrites entry 255 and the count stays at 255.
bool AddObjective(int32_t line, int32_t kind, int32_t active)
{
    for (int i = 0; i < UsedEntries(); ++i)
        if (Objectives[i].active && Objectives[i].line == line)
            return false;
    ObjectiveEntry& e = Objectives[Count()];
    e.kind = uint8_t(kind);
    e.line = line;
    e.active = active ? 1 : 0;
    e.shown = 0;
    if (ObjectiveEntryCount < kObjectiveOverflow)
        ++ObjectiveEntryCount;
    return true;
}

int32_t NewestObjectiveLine()
{
    const int i = NewestMainEntry();
    return i < 0 ? -1 : Objectives[i].line;
}

bool SelectNextObjective()
{
    if (UsedEntries() == 0)
        return false;
    for (int i = SelectedObjective + 1; i < UsedEntries(); ++i) {
        // The test for i >= 0 keeps a selection below -1 from reading in front of the table.
        if (i >= 0 && Objectives[i].active) {
            SelectedObjective = i;
            return true;
        }
    }
    SelectedObjective = 0;
    return true;
}

bool SelectPrevObjective()
{
    if (UsedEntries() == 0)
        return false;
    // A selection past the used entries is pulled back first, so the scan starts inside the table.
    for (int i = std::min(SelectedObjective, UsedEntries()) - 1; i >= 0; --i) {
        if (Objectives[i].active) {
            SelectedObjective = i;
            return true;
        }
    }
    SelectedObjective = UsedEntries() - 1;
    return true;
}

void DrawObjectives()
{
    if (MenuState != 0)
        return;
    // GameTime can jump back, as when StartNewGame sets it to 0; without this step the sign would
    // stand still until the time caught up.
    if (ObjectiveBlinkTime > GameTime)
        ObjectiveBlinkTime = GameTime;
    if (GameTime - ObjectiveBlinkTime > kBlinkPeriod) {
        ObjectiveBlink = !ObjectiveBlink;
        ObjectiveBlinkTime = GameTime;
    }
    // Scale from the authored 1024 x 768 screen: at 1280 x 1080, sx is 1.25, sy is 1.40625 and y0
    // becomes 90.
    const float sx = ScreenWidth / 1024.0f, sy = ScreenHeight / 768.0f;
    const float panelWidth = float(MenuSprites[kObjectivePanelSprite].width);
    const float x0 = -panelWidth * sx, y0 = 64 * sy;
    bool unread = false;
    for (int i = 0; i < UsedEntries() && !unread; ++i)
        unread = Objectives[i].active && !Objectives[i].shown;
    if (unread && ObjectiveBlink)
        DrawPanelSprite(kEdgeSprite, x0, y0, sx, sy);
    if (!ObjectivesShown)
        return;
    DrawPanelSprite(kObjectivePanelSprite, x0, y0, sx, sy);
    DrawPanelSprite(kEdgeSprite, x0 + panelWidth * sx, y0, sx, sy);
    const int newest = NewestMainEntry();
    if (newest < 0)
        return;
    Objectives[newest].shown = 1;
    CGameFont* font = GameFonts[0];
    if (!font)
        return;
    std::vector<char16_t> text(kUniTextLength, u'\0');
    textFromUniFile("txt/objectives.txt", Objectives[newest].line, text.data());
    const float left = panelWidth > 0 ? x0 + 8 : 8;
    const float right = panelWidth > 0 ? x0 + panelWidth * sx : 8 + kBarePanelWidth * sx;
    float y = y0 + 2;
    const float step = MainFont ? float(MainFont->size) : 16.0f;
    font->DrawTextWrapped(left, &y, kObjectiveWhite, text.data(), right, step, 128, nullptr, 0);
}
