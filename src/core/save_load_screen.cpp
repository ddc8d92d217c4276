// The save and load page of the 2D menu.

#include "core/save_load_screen.h"

#include "core/action_input.h"
#include "core/config.h"
#include "core/render_frames.h"
#include "core/save_slots.h"
#include "core/saved_games.h"
#include "core/text_tables.h"
#include "menu/game_menu.h"
#include "menu/menu_items.h"
#include "menu/menu_sprites.h"
#include "menu/menu_state.h"
#include "platform/os/os.h"
#include "render/game_font.h"
#include "render/sprites.h"
#include "render/texture_tables.h"
#include "weapons/ItemBelt.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>

// Starts at 1 so that the first frame lays the page out. BuildSaveLoadScreen clears it, and a
// click on either button sets it again, so the next visit reads the slots afresh.
uint8_t SaveLoadScreenRebuild = 1;

namespace {

constexpr int kSlotRows = 14;
constexpr int kLastSaveSlot = 12; // slots 13 (automatic) and 14 (quick) are not written from this page
constexpr int32_t kPageTexture = 15; // InterfaceTextures entry of the page's sprites
constexpr uint32_t kRowColour = 0xFFFFCB4Au;
constexpr uint32_t kSelectedColour = 0xFFFF0000u;

// The items of the page in the 2D menu's table.
constexpr int kTitle = 0, kTitleBar = 1, kTitleBar2 = 2;
constexpr int kFirstRow = 3; // three items a row: text, bar, hover bar
// Rows take items 3 to 44 and the two buttons items 45 to 50. RowText, RowHoverBar and Button rely
// on this spacing of three, so the order inside a group must not change.
constexpr int kFirstButton = kFirstRow + 3 * kSlotRows; // three items a button: button, bar, hover bar

MenuItem& RowText(int row)
{
    return MenuItems[kFirstRow + 3 * row];
}
MenuItem& RowHoverBar(int row)
{
    return MenuItems[kFirstRow + 3 * row + 2];
}
MenuItem& Button(int k)
{
    return MenuItems[kFirstButton + 3 * k];
}

// The layout is written for a page of 1024 by 768. This is the screen width divided by 1024, so a
// width of 1920 gives 1.875; ScaleY divides the height by 768.
float ScaleX()
{
    return ScreenWidth * 0.0009765625f;
}
float ScaleY()
{
    return ScreenHeight * 0.0013020834f;
}

std::string SlotHeader(int slot)
{
    const std::string folder = SlotFolder(slot);
    // A refused slot has no folder. Adding the file name to nothing would point at a "last.sav" in
    // the working directory, so the empty string is passed on for the callers to test.
    return folder.empty() ? std::string() : folder + "last.sav";
}

bool SlotHoldsGame(int slot)
{
    const std::string header = SlotHeader(slot);
    return !header.empty() && os::FileExists(header);
}

// Line `entry` of "txt/system.txt" as a narrow caption (characters above 255 become '?').
void SystemCaption(int entry, char* out, std::size_t capacity)
{
    static char16_t wide[kUniTextLength];
    textFromUniFile("txt/system.txt", entry, wide);
    std::size_t n = 0;
    for (; wide[n] && n + 1 < capacity; ++n)
        out[n] = wide[n] < 256 ? char(wide[n]) : '?';
    out[n] = 0;
}

// The moving parts of an item that the layout gives after SetupMenuItem.
void Finish(MenuItem& item, float speed)
{
    item.speed = speed;
    item.slidingOut = 0;
    item.blendKind = 1;
}

// The last-write time of a slot's "last.sav" as "hour:minute:second day.month.year", local time.
bool SlotDate(int slot, char* out, std::size_t capacity)
{
    const std::string header = SlotHeader(slot);
    if (header.empty())
        return false;
    struct stat info { };
    if (stat(header.c_str(), &info) != 0)
        return false;
    const std::time_t t = info.st_mtime;
    std::tm local {};
    if (!localtime_r(&t, &local))
        return false;
    // tm_mon counts from 0 and tm_year from 1900, hence the additions. The numbers are not padded:
    // three seconds past 9:05 shows as 9:5:3.
    std::snprintf(out, capacity, "%d:%d:%d %d.%d.%d", local.tm_hour, local.tm_min, local.tm_sec, local.tm_mday,
        local.tm_mon + 1, local.tm_year + 1900);
    return true;
}

bool Clicked(const MenuItem& item)
{
    return MouseClicked[0] != 0 && MenuItemHit(item);
}

// An empty slot leads back to menu state 1, a refused one leaves the page open, and state 0 is set
// only once RestoreSaveSlot has copied the slot and started the level load. The PDA and belt
// temporaries go after the check, since a refused slot lets the running game carry on.
void LoadSelectedSlot()
{
    if (!SlotHoldsGame(SelectedSaveSlot)) {
        MenuState = 1;
        return;
    }
    // Only a whole slot of this build replaces the work slot: a damaged one leaves the running game as it was.
    if (!CheckSaveSlot(SelectedSaveSlot))
        return;
    CurrentSaveSlot = kWorkSlot;
    AutoSaveOnLevelStart = 0;
    DeletePdaTemp();
    DeleteItemBeltTemp();
    if (RestoreSaveSlot(SelectedSaveSlot))
        MenuState = 0;
}

void SaveIntoSelectedSlot()
{
    if (SelectedSaveSlot < 1 || SelectedSaveSlot > kLastSaveSlot)
        return;
    if (!HeroDead) {
        // CurrentSaveSlot names the target only while SaveGame runs. Afterwards the game goes on
        // in the work slot; if the target stayed here, SaveLevelState would put later level states
        // into the player's save.
        CurrentSaveSlot = SelectedSaveSlot;
        SaveGame(SelectedSaveSlot, kWorkSlot);
    }
    CurrentSaveSlot = kWorkSlot;
    MenuState = 1;
}

} // namespace

void BuildSaveLoadScreen()
{
    SaveLoadScreenRebuild = 0;
    // The page fills items 0 to 50, but SaveLoadScreen draws the whole table, so whatever another
    // page left in it is switched off first.
    for (MenuItem& item : MenuItems)
        item.visible = 0;

    // Sprites 66, 56, 50 and 60 keep their numbers on both pages and only change their picture
    // here, so the layout below needs no further test. It also means that a change between states
    // 2 and 3 needs a rebuild.
    const bool save = MenuState == 2;
    SetMenuSprite(66, kPageTexture, 759, save ? 5 : 67, save ? 140 : 133, 24);
    SetMenuSprite(56, kPageTexture, 759, save ? 35 : 97, save ? 140 : 133, 24);
    SetMenuSprite(50, kPageTexture, 542, save ? 3 : 68, 195, 24);
    SetMenuSprite(60, kPageTexture, 542, save ? 32 : 99, 195, 24);
    SetMenuSprite(67, kPageTexture, 665, 139, 104, 24);
    SetMenuSprite(57, kPageTexture, 665, 169, 104, 24);

    // The title and its two bars; the title turns to sprite 50 once the second bar has arrived.
    const int32_t titleRect[4] = { 590, 46, 1024, 78 };
    SetupMenuItem(MenuItems[kTitle], titleRect, 1504, 50, 1024, 690, 60, 50, false);
    Finish(MenuItems[kTitle], 30);
    SetupMenuItem(MenuItems[kTitleBar], titleRect, 1024, 46, 1024, 590, 206, 206, false);
    Finish(MenuItems[kTitleBar], 50);
    SetupMenuItem(MenuItems[kTitleBar2], titleRect, 1024, 46, 1024, 590, 207, 207, false);
    Finish(MenuItems[kTitleBar2], 50);
    MenuItems[kTitleBar2].hasLink = 1;
    MenuItems[kTitleBar2].link = &MenuItems[kTitle];

    for (int row = 0; row < kSlotRows; ++row) {
        const int slot = row + 1;
        const int32_t rect[4] = { 650, 96 + 32 * row, 1024, 128 + 32 * row };
        MenuItem& text = RowText(row);
        SetupMenuItem(text, rect, float(1024 + 32 * row), float(100 + 32 * row), 1024, 750, 0, 0, false);
        Finish(text, 30);
        text.isText = 1;
        SystemCaption(SlotHoldsGame(slot) ? 202 + slot : 218, text.caption, sizeof text.caption);
        for (int bar = 1; bar <= 2; ++bar) {
            MenuItem& item = MenuItems[kFirstRow + 3 * row + bar];
            SetupMenuItem(item, rect, 1024, float(96 + 32 * row), 1024, 650, 207 + bar, 207 + bar, bar == 2);
            Finish(item, 50);
        }
    }

    for (int k = 0; k < 2; ++k) {
        const int32_t rect[4] = { 730, 636 + 40 * k, 1024, 676 + 40 * k };
        MenuItem& button = Button(k);
        // Button 0 takes sprites 56 and 66, button 1 takes 57 and 67, as set up above. Button 0
        // saves or loads; button 1 goes back.
        SetupMenuItem(button, rect, float(1184 + 10 * k), float(640 + 40 * k), 1024, 830, 56 + k, 66 + k, false);
        Finish(button, 30);
        for (int bar = 1; bar <= 2; ++bar) {
            MenuItem& item = MenuItems[kFirstButton + 3 * k + bar];
            SetupMenuItem(item, rect, 1024, float(636 + 40 * k), 1024, 730, 205 + bar, 205 + bar, bar == 2);
            Finish(item, 50);
        }
        MenuItem& hoverBar = MenuItems[kFirstButton + 3 * k + 2];
        hoverBar.hasLink = 1;
        hoverBar.link = &button;
    }
}

void SaveLoadScreen()
{
    if (SaveLoadScreenRebuild)
        BuildSaveLoadScreen();
    const float sx = ScaleX(), sy = ScaleY();

    // The page background.
    if (MenuBackgroundTexture >= 0 && MenuBackgroundTexture < kInterfaceTextureSlots) {
        MenuSprite background;
        background.slot = MenuBackgroundTexture;
        if (gfx::Texture* texture = MenuSpriteTexture(background))
            DrawSprite(texture, 0.0f, 0.0f, MenuBackgroundRect, 0, 0, 0xFFFFFFFFu, sx, sy, 0.0f, 0.0f, false);
    }

    // The slot rows: a click selects; the selected row is red and keeps its hover bar in.
    for (int row = 0; row < kSlotRows; ++row) {
        const int slot = row + 1;
        // Clicks are settled for all rows before the next loop sets the colours, so a new
        // selection shows in the same frame and the old row loses its red.
        if (Clicked(RowText(row)))
            SelectSaveSlot(slot);
    }
    for (int row = 0; row < kSlotRows; ++row) {
        const bool selected = row + 1 == SelectedSaveSlot;
        RowText(row).colour = selected ? kSelectedColour : kRowColour;
        RowHoverBar(row).hoverOnly = selected ? 0 : 1;
        if (selected)
            RowHoverBar(row).slidingOut = 0;
    }
    char date[64];
    if (MainFont && SlotHoldsGame(SelectedSaveSlot) && SlotDate(SelectedSaveSlot, date, sizeof date)) {
        const gfx::Rect rect { int32_t(20 * sx), int32_t(480 * sy), int32_t(370 * sx), int32_t(768 * sy) };
        MainFont->DrawTextCenteredA(kRowColour, date, rect);
    }

    for (MenuItem& item : MenuItems)
        DrawMenuItem(item);

    if (MdlTextures[kSavePreviewTextureSlot].texture)
        DrawTextureStretched(kSavePreviewTextureSlot, 10 * sx, 172 * sy, 380 * sx, 450 * sy);

    if (Clicked(Button(0))) {
        if (MenuState == 3)
            LoadSelectedSlot();
        else
            SaveIntoSelectedSlot();
        // The captions must be read again, as a save may have filled an empty slot. The return
        // keeps the same click from being tested against the back button after MenuState may have
        // changed.
        SaveLoadScreenRebuild = 1;
        return;
    }
    if (Clicked(Button(1))) {
        MenuState = 1;
        SaveLoadScreenRebuild = 1;
    }
}
