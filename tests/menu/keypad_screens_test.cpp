// The keypad screens: answers by key, tile clicks, combinations and the level counters they set.
#include "../gui/gui_fixture.h"
#include "menu/game_menu.h"
#include "menu/keypad_screens.h"
#include "menu/menu_sprites.h"
#include "menu/menu_state.h"
#include "menu/trigger_screens.h"
#include "world/game_flags.h"

#include <cstring>
#include <vector>

class KeypadTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        std::memset(LevelCounters, 0, sizeof LevelCounters);
        std::memset(KeyboardState, 0, sizeof KeyboardState);
        MouseClicked[0] = 0;
        MenuState = 0;
        Keypad = KeypadState();
        OverlayResultCounter = 102;
    }
    void TearDown() override
    {
        DeadScreenMode = 0;
        MouseClicked[0] = 0;
        std::memset(KeyboardState, 0, sizeof KeyboardState);
        std::memset(LevelCounters, 0, sizeof LevelCounters);
        GuiTest::TearDown();
    }

    void Open(int mode)
    {
        DeadScreenMode = mode;
        MainMenu();
    }
    // One frame with a click at the tile's centre (or at its top-left corner).
    void Click(int tile, bool corner = false)
    {
        const MenuHotRect& r = MenuHotRects[tile];
        MouseX = corner ? r.left : (r.left + r.right) / 2;
        MouseY = corner ? r.top : (r.top + r.bottom) / 2;
        MouseClicked[0] = 1;
        MainMenu();
        MouseClicked[0] = 0;
    }
};

TEST_F(KeypadTest, TileLayoutFollowsTheScreenSize)
{
    Open(3); // 1024 x 768: 1.28 times the 800 x 600 layout
    EXPECT_EQ(MenuHotRects[300].left, 33);
    EXPECT_EQ(MenuHotRects[300].top, 289);
    EXPECT_EQ(MenuHotRects[308].left, 33 + 136); // row 1, column 1: tiles of 136 x 110 pixels
    EXPECT_EQ(MenuHotRects[308].top, 289 + 110);
    EXPECT_EQ(MenuSprites[327].x, 6 * 107);
    EXPECT_EQ(MenuSprites[327].y, 600 + 3 * 86);
}

TEST_F(KeypadTest, CombinationsSetTheirCounterAndCloseTheScreen)
{
    const struct {
        int mode;
        std::vector<int> clicks;
        int counter;
        bool success;
        bool closed;
    } cases[] = {
        { 2, { 300, 304, 308 }, 133, true, true },
        { 2, { 301, 302, 303 }, 133, false, true }, // three wrong tiles close it too
        { 2, { 300, 304 }, 133, false, false },
        { 4, { 306, 304, 302 }, 101, true, true },
        { 4, { 300, 304, 308 }, 101, false, true }, // mode 2's combination
        { 3, { 301, 305, 303, 310, 317, 320 }, 100, true, true },
        { 3, { 301, 305, 303, 310, 327 }, 100, false, true }, // enter with four picks
        { 3, { 301, 305, 303, 310, 317, 318, 326 }, 100, true, true }, // a sixth digit is ignored
        { 3, { 301, 305, 303, 310, 318, 317, 320 }, 100, false, true },
    };
    int n = 0;
    for (const auto& c : cases) {
        std::memset(LevelCounters, 0, sizeof LevelCounters);
        Open(c.mode);
        for (int tile : c.clicks)
            Click(tile, tile == c.clicks.front()); // the first click on the tile's border pixel
        EXPECT_EQ(LevelCounters[c.counter], c.success ? 1 : 0) << "case " << n;
        EXPECT_EQ(DeadScreenMode, c.closed ? 0 : c.mode) << "case " << n;
        DeadScreenMode = 0;
        MainMenu(); // a frame without a screen: the next one builds its layout afresh
        ++n;
    }
}

TEST_F(KeypadTest, PicksRestartWhenAScreenOpensAgain)
{
    Open(2);
    Click(300);
    Click(304);
    EXPECT_EQ(Keypad.pickedCount, 2);
    DeadScreenMode = 0; // Escape
    MainMenu();
    Open(2);
    EXPECT_EQ(Keypad.pickedCount, 0);
    for (int tile : { 300, 304, 308 })
        Click(tile);
    EXPECT_EQ(LevelCounters[133], 1);
}

TEST_F(KeypadTest, DigitKeysPressTheThreeKeyPadsTiles)
{
    constexpr int kDigit1 = 2, kPad5 = 0x4C; // the main row's 1 and the number pad's 5
    // Key 1 held as the screen opens presses nothing; let go and pressed again it picks tile 1 once however long
    // it is held; 5 on the number pad and 9 on the main row follow.
    KeyboardState[kDigit1] = 0x80;
    Open(2);
    EXPECT_EQ(Keypad.pickedCount, 0);
    KeyboardState[kDigit1] = 0;
    MainMenu();
    for (int key : { kDigit1, kPad5, kDigit1 + 8 }) {
        KeyboardState[key] = 0x80;
        MainMenu();
        MainMenu();
        KeyboardState[key] = 0;
        MainMenu();
    }
    EXPECT_EQ(LevelCounters[133], 1);
    EXPECT_EQ(DeadScreenMode, 0);
    // The wide keypad takes clicks only.
    Open(3);
    KeyboardState[kDigit1 + 1] = 0x80;
    MainMenu();
    KeyboardState[kDigit1 + 1] = 0;
    EXPECT_EQ(Keypad.pickedCount, 0);
}

TEST_F(KeypadTest, AnswerScreenTakesTheFirstAnswerKey)
{
    const struct {
        int key; // 1..8
        int counter; // the counter set at the end
        int chosen;
    } cases[] = {
        { 1, 103, 1 },
        { 2, 104, 2 },
        { 3, -1, 3 },
        { 4, 102, 4 }, // the answer flag index of the screen
        { 5, 103, 1 }, // keys 5 to 8 are no answers: the key 1 pressed later is
        { 8, 103, 1 },
    };
    for (const auto& c : cases) {
        std::memset(LevelCounters, 0, sizeof LevelCounters);
        Open(1);
        KeyboardState[1 + c.key] = 0x80;
        MainMenu();
        KeyboardState[1 + c.key] = 0;
        // A later key changes nothing once an answer was given.
        KeyboardState[2] = 0x80;
        MainMenu();
        KeyboardState[2] = 0;
        for (int i : { 102, 103, 104 })
            EXPECT_EQ(LevelCounters[i], i == c.counter ? 1 : 0) << "key " << c.key << " counter " << i;
        EXPECT_EQ(Keypad.chosenAnswer, c.chosen) << c.key;
        DeadScreenMode = 0;
        MainMenu();
    }
    // An answer flag index out of the table is refused with a log row.
    OverlayResultCounter = 5000;
    Open(1);
    KeyboardState[5] = 0x80;
    MainMenu();
    EXPECT_NE(LogText().find("out of range"), std::string::npos);
}
