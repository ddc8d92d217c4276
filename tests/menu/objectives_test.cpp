// The objectives list: adding, clearing, the selection and what the panel draws.
#include "../gui/gui_fixture.h"
#include "core/frame_timing.h"
#include "menu/console_vars.h"
#include "menu/frame_layer.h"
#include "menu/level_start.h"
#include "menu/menu_sprites.h"
#include "menu/menu_state.h"
#include "menu/objectives.h"
#include "menu/trigger_screens.h"

// Tests the objectives through the globals they share with the menu code: the entry array, its
// count, the selection and the game clock. SetUp starts each test from an empty list with menu and
// panel closed, and TearDown puts back the sprites and texture slot that the drawing test
// overwrites. ActiveLines reads the array itself, while DrawsOf sets the clock, draws once and
// returns the number of draws the recording device saw.
class ObjectivesTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ResetObjectives();
        ObjectivesShown = 0;
        MenuState = 0;
        GameTime = 0;
        m_savedSprites[0] = MenuSprites[63];
        m_savedSprites[1] = MenuSprites[64];
        m_savedSlot = InterfaceTextures[5];
    }
    void TearDown() override
    {
        ResetObjectives();
        ObjectivesShown = 0;
        MenuSprites[63] = m_savedSprites[0];
        MenuSprites[64] = m_savedSprites[1];
        InterfaceTextures[5] = m_savedSlot;
        GuiTest::TearDown();
    }
    std::vector<int32_t> ActiveLines()
    {
        std::vector<int32_t> lines;
        // Goes over the whole array and not just the counted entries, because the overflow entry
        // lies beyond ObjectiveEntryCount.
        for (int i = 0; i < kObjectiveCount; ++i)
            if (Objectives[i].active)
                lines.push_back(Objectives[i].line);
        return lines;
    }
    size_t DrawsOf(float gameTime)
    {
        gfx::Recorder* r = gfx::GetRecorder(D3DDevice);
        // Drops earlier draws, so the count covers this one DrawObjectives call.
        r->Clear();
        GameTime = gameTime;
        DrawObjectives();
        return r->DrawCount();
    }

    MenuSprite m_savedSprites[2];
    int32_t m_savedSlot = -1;
};

TEST_F(ObjectivesTest, AddingKeepsOneActiveEntryPerLine)
{
    EXPECT_TRUE(AddObjective(10, 0, 1));
    EXPECT_FALSE(AddObjective(10, 0, 1));
    EXPECT_TRUE(AddObjective(11, 0, 1));
    EXPECT_EQ(ObjectiveEntryCount, 2);
    EXPECT_EQ(NewestObjectiveLine(), 11);
    // A level load clears the active bytes and keeps the count; the same line may then come again.
    ClearObjectives();
    EXPECT_TRUE(ActiveLines().empty());
    EXPECT_EQ(ObjectiveEntryCount, 2);
    EXPECT_EQ(NewestObjectiveLine(), -1);
    EXPECT_TRUE(AddObjective(10, 0, 1));
    // Three entries counted but one active: a cleared entry still uses up its place in the count.
    EXPECT_EQ(ObjectiveEntryCount, 3);
    EXPECT_EQ(ActiveLines(), std::vector<int32_t>({ 10 }));
}

TEST_F(ObjectivesTest, FullListReplacesItsNewestEntry)
{
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(AddObjective(i, 0, 1));
    EXPECT_EQ(ObjectiveEntryCount, 255);
    EXPECT_TRUE(AddObjective(1000, 0, 1));
    EXPECT_TRUE(AddObjective(1001, 0, 1));
    EXPECT_EQ(ObjectiveEntryCount, 255);
    EXPECT_EQ(NewestObjectiveLine(), 1001);
    EXPECT_EQ(ActiveLines().size(), 256u); // 255 counted entries and the overflow entry
    EXPECT_FALSE(AddObjective(1001, 0, 1)); // the overflow entry is looked at too
    ClearObjectives();
    EXPECT_TRUE(ActiveLines().empty());
}

TEST_F(ObjectivesTest, SelectionWalksTheActiveEntries)
{
    EXPECT_FALSE(SelectNextObjective());
    EXPECT_FALSE(SelectPrevObjective());
    for (int line : { 1, 2, 3, 4 })
        AddObjective(line, 0, 1);
    // Leaves entries 0, 1 and 3. The selection is an index, not a line: from 0 it goes forward to
    // 1, skips 2, reaches 3 and wraps to 0, then backward it wraps to 3.
    Objectives[2].active = 0;
    const struct {
        bool next;
        int32_t selected;
    } steps[] = { { true, 1 }, { true, 3 }, { true, 0 }, { false, 3 }, { false, 1 }, { false, 0 }, { false, 3 } };
    SelectedObjective = 0;
    int i = 0;
    for (const auto& s : steps) {
        EXPECT_TRUE(s.next ? SelectNextObjective() : SelectPrevObjective());
        EXPECT_EQ(SelectedObjective, s.selected) << "step " << i++;
    }
}

TEST_F(ObjectivesTest, PanelDrawsTheSignUntilTheNewestIsRead)
{
    WriteTexture("textures/panel.dds", 64, 64);
    const int32_t slot = CreateMdlTexture("textures/panel.dds", 0, 0, 1, gfx::FMT_UNKNOWN, false, false, 0, false);
    ASSERT_GE(slot, 0);
    InterfaceTextures[5] = slot;
    SetMenuSprite(63, 5, 0, 0, 64, 32);
    SetMenuSprite(64, 5, 0, 32, 8, 32);

    EXPECT_EQ(DrawsOf(1.0f), 0u); // nothing to read: no sign
    AddObjective(42, 0, 1);
    // The sign blinks with a period of 0.5 s; the closed panel draws nothing else.
    const struct {
        // Steps 0.6 s apart (1.6, 2.2, 2.8) swap the sign, while 2.5 comes only 0.3 s after 2.2
        // and finds it unchanged.
        float time;
        size_t draws;
    } blink[] = { { 1.6f, 0 }, { 1.8f, 0 }, { 2.2f, 1 }, { 2.5f, 1 }, { 2.8f, 0 } };
    for (const auto& b : blink)
        EXPECT_EQ(DrawsOf(b.time), b.draws) << b.time;

    MenuState = 1;
    EXPECT_EQ(DrawsOf(2.9f), 0u);
    MenuState = 0;
    ObjectivesShown = 1;
    EXPECT_EQ(DrawsOf(3.4f), 3u); // the sign, the panel and its edge
    // Drawing the open panel marks the entry as shown, which is what silences the sign below. The
    // two later draws are 0.6 s apart, so a dark phase of the blinking cannot pass for a read
    // entry.
    EXPECT_EQ(Objectives[0].shown, 1);
    ObjectivesShown = 0;
    EXPECT_EQ(DrawsOf(3.5f), 0u); // read: the sign stays off
    EXPECT_EQ(DrawsOf(4.1f), 0u);
}
