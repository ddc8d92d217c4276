// The 2D menu's save and load page: its rows, selection, buttons and sliding items, and the menu's text fields.
#include "core/action_input.h"
#include "core/frame_timing.h"
#include "core/render_frames.h"
#include "core/save_load_screen.h"
#include "core/saved_games.h"
#include "menu/menu_items.h"
#include "menu_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr uint32_t kRowColour = 0xFFFFCB4Au;
constexpr uint32_t kSelectedColour = 0xFFFF0000u;

MenuItem& RowText(int slot)
{
    return MenuItems[3 + 3 * (slot - 1)];
}
MenuItem& RowHoverBar(int slot)
{
    return MenuItems[3 + 3 * (slot - 1) + 2];
}

class SaveLoadScreenTest : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        MakeCurrentPlayer("Tester");
        SaveRoot = GetUserDataDir() + "Profile\\Tester\\";
        std::strcpy(PlayerName, "Tester");
        SelectSaveSlot(1);
        SaveLoadScreenRebuild = 1;
        MouseClicked[0] = 0;
        FrameTiming.smoothSpeedFactor = 1.0f;
    }
    void TearDown() override
    {
        MouseClicked[0] = 0;
        for (MenuItem& item : MenuItems)
            item = MenuItem();
        SaveRoot.clear();
        MenuTest::TearDown();
    }

    static void PutSlot(int slot)
    {
        const std::string folder = SlotFolder(slot);
        ASSERT_FALSE(folder.empty());
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "last.sav", std::ios::binary) << "header";
    }
    static void Frame(int x, int y, bool click)
    {
        PointerPosition[0] = x;
        PointerPosition[1] = y;
        MouseClicked[0] = click ? 1 : 0;
        SaveLoadScreen();
        MouseClicked[0] = 0;
    }
    // A click on a slot row (1..14), on the action button (0) or the back button (-1), on a 1024 x 768 screen.
    static void ClickRow(int slot) { Frame(800, 110 + 32 * (slot - 1), true); }
    static void ClickButton(int k) { Frame(900, 650 + 40 * (k < 0 ? 1 : 0), true); }
};

TEST_F(SaveLoadScreenTest, RowsNameTheSlotsHoldingAGameAndAClickSelectsOne)
{
    MenuState = 3;
    PutSlot(5);
    PutSlot(14);
    Frame(0, 0, false);
    EXPECT_STREQ(RowText(5).caption, "Saved game 5");
    EXPECT_STREQ(RowText(14).caption, "Quick save");
    for (int slot : { 1, 4, 6, 13 })
        EXPECT_STREQ(RowText(slot).caption, "Empty slot") << slot;
    EXPECT_EQ(RowText(1).colour, kSelectedColour);

    ClickRow(5);
    EXPECT_EQ(SelectedSaveSlot, 5);
    Frame(0, 0, false);
    for (int slot = 1; slot <= 14; ++slot)
        EXPECT_EQ(RowText(slot).colour, slot == 5 ? kSelectedColour : kRowColour) << slot;
    // Just outside the rows' hit rectangles nothing is selected.
    Frame(649, 110, true);
    Frame(800, 95, true);
    EXPECT_EQ(SelectedSaveSlot, 5);
    Frame(650, 96, true); // the corner belongs to row 1
    EXPECT_EQ(SelectedSaveSlot, 1);
}

TEST_F(SaveLoadScreenTest, ItemsSlideToRestAndOnlyTheSelectedRowKeepsItsHoverBar)
{
    MenuState = 3;
    ClickRow(3);
    for (int frame = 0; frame < 80; ++frame)
        Frame(10, 10, false);
    EXPECT_FLOAT_EQ(MenuItems[0].x, 690.0f); // the title
    EXPECT_EQ(MenuItems[0].showAlternate, 1); // its second bar has arrived
    EXPECT_FLOAT_EQ(RowText(3).x, 750.0f);
    EXPECT_FLOAT_EQ(RowHoverBar(3).x, 650.0f); // selected: stays in
    EXPECT_FLOAT_EQ(RowHoverBar(4).x, 1024.0f); // not pointed at: out
    for (int frame = 0; frame < 20; ++frame)
        Frame(800, 110 + 32 * 3, false); // the pointer over row 4 brings its bar in
    EXPECT_FLOAT_EQ(RowHoverBar(4).x, 650.0f);
    // Half way at speed 50: 1024 - 50 x 3 frames.
    SaveLoadScreenRebuild = 1;
    for (int frame = 0; frame < 3; ++frame)
        Frame(10, 10, false);
    EXPECT_FLOAT_EQ(MenuItems[1].x, 1024.0f - 150.0f);
}

TEST_F(SaveLoadScreenTest, ButtonsSaveOnlyIntoPlayerSlotsAndLoadOnlyWholeSlots)
{
    // The save page does not overwrite the automatic and quick slots.
    MenuState = 2;
    Frame(0, 0, false);
    for (int slot : { 13, 14 }) {
        ClickRow(slot);
        ClickButton(0);
        EXPECT_EQ(MenuState, 2) << slot;
        EXPECT_FALSE(std::filesystem::exists(SlotFolder(slot) + "last.sav")) << slot;
    }
    ClickButton(-1);
    EXPECT_EQ(MenuState, 1);

    // Loading an empty slot goes back to the main page; a damaged slot leaves the page and the game as they were.
    MenuState = 3;
    SaveLoadScreenRebuild = 1;
    ClickRow(2);
    ClickButton(0);
    EXPECT_EQ(MenuState, 1);
    MenuState = 3;
    PutSlot(6); // "last.sav" of six bytes: not a saved game of this build
    ClickRow(6);
    ClickButton(0);
    EXPECT_EQ(MenuState, 3);
    EXPECT_FALSE(std::filesystem::exists(SlotFolder(kWorkSlot) + "last.sav"));
}

TEST(MenuTextFieldsTest, TypedCharactersEditOnlyTheFieldsBeingEdited)
{
    struct Case {
        const char* before;
        char typed;
        const char* after;
        bool ends;
    } cases[] = {
        { "ab", 'c', "abc", false },
        { "abc", 'd', "abc", false }, // capacity 4: full
        { "ab", 0x08, "a", false },
        { "", 0x08, "", false },
        { "ab", 0x0D, "ab", true },
    };
    for (const Case& c : cases) {
        char buffer[4] = {};
        std::strcpy(buffer, c.before);
        EXPECT_EQ(TextInputChar(buffer, sizeof buffer, c.typed), c.ends) << c.before << " " << int(c.typed);
        EXPECT_STREQ(buffer, c.after) << c.before << " " << int(c.typed);
    }

    ClearTextFieldEditing();
    std::strcpy(MenuTextFieldBuffer(kFieldShortA), "");
    std::strcpy(MenuTextFieldBuffer(kFieldShortB), "");
    MenuTextFieldEditing[kFieldShortA] = 1;
    MenuTextInput('7');
    EXPECT_STREQ(MenuTextFieldBuffer(kFieldShortA), "7");
    EXPECT_STREQ(MenuTextFieldBuffer(kFieldShortB), "");
    MenuTextInput(0x0D); // Enter ends the editing
    EXPECT_EQ(MenuTextFieldEditing[kFieldShortA], 0);
    MenuTextInput('8');
    EXPECT_STREQ(MenuTextFieldBuffer(kFieldShortA), "7");
    MenuTextFieldEditing[kFieldShortB] = 1;
    ClearTextFieldEditing();
    EXPECT_EQ(MenuTextFieldEditing[kFieldShortB], 0);
}

} // namespace
