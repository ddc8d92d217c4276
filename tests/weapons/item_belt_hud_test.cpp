#include "../gui/gui_fixture.h"
#include "weapons/ItemBelt.h"

#include <gtest/gtest.h>

namespace {

// The selector's elements on a 1024 x 768 screen, around a fresh belt.
class ItemBeltHudTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        WriteTexture("textures/interface/hud_512.dds", 512, 512);
        ReleaseItemBelt();
        belt = GetItemBelt();
        belt->buildSelectorHud();
    }
    void TearDown() override
    {
        ReleaseItemBelt();
        GuiTest::TearDown();
    }
    void Show(const std::vector<SpecObjSlot>& entries, int cursor, float alpha)
    {
        belt->entries = entries;
        belt->selected = -1;
        for (int i = 0; i <= cursor; ++i)
            belt->selectNext();
        belt->selectorAlpha = alpha;
        belt->updateSelectorHud();
    }
    bool Visible(const char* name) { return gui->isElementVisible(name) == 1; }
    std::string Icon(const char* set) { return gui->getImageSetCurrentName(set); }

    ItemBelt* belt = nullptr;
};

const char* const kElements[] = { "PrevSet", "SelectedSet", "NextSet", "PrevDigits", "SelectedDigits", "NextDigits" };

TEST_F(ItemBeltHudTest, BuildMakesTheElementsOnce)
{
    for (const char* name : kElements)
        EXPECT_NE(gui->findElement(name), nullptr) << name;
    EXPECT_NE(gui->findSprite("bigDigit9"), nullptr);
    EXPECT_NE(gui->findSprite("smallDigit0"), nullptr);
    const size_t elements = gui->m_elements.size();
    belt->buildSelectorHud();
    EXPECT_EQ(gui->m_elements.size(), elements);
}

// The entry under the cursor in the middle, its neighbours above and below; a missing neighbour is hidden and
// the "nothing" entry shows its icon without a count.
TEST_F(ItemBeltHudTest, SlotsShowTheCursorAndItsNeighbours)
{
    struct Case {
        std::vector<SpecObjSlot> entries;
        int cursor;
        bool prev, next, selectedDigits;
        const char* icon;
    };
    const Case cases[] = {
        { { { 1, "health" } }, 0, false, false, true, "healthIcon" },
        { { { 1, "nothing" }, { 3, "armor" }, { 2, "mine" } }, 1, true, true, true, "armorIcon" },
        { { { 1, "nothing" }, { 3, "armor" } }, 0, false, true, false, "EmptyIcon" },
        { { { 2, "stimpack" } }, 0, false, false, true, "EmptyIcon" }, // no icon of its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon);
        Show(c.entries, c.cursor, 255.0f);
        EXPECT_TRUE(Visible("SelectedSet"));
        EXPECT_EQ(Icon("SelectedSet"), c.icon);
        EXPECT_EQ(Visible("SelectedDigits"), c.selectedDigits);
        EXPECT_EQ(Visible("PrevSet"), c.prev);
        EXPECT_EQ(Visible("NextSet"), c.next);
        if (c.prev) {
            EXPECT_EQ(Icon("PrevSet"), "EmptyIcon"); // "nothing"
        }
        if (c.next) {
            EXPECT_EQ(Icon("NextSet"), c.entries[size_t(c.cursor) + 1].name + "Icon");
        }
        EXPECT_FALSE(Visible("PrevDigits")); // "nothing" above, or no entry
    }
}

// Closed, the selector keeps only the large icon of the entry under the cursor on screen; for "nothing" nothing
// stays.
TEST_F(ItemBeltHudTest, ClosedSelectorKeepsTheSelectedIcon)
{
    Show({ { 1, "nothing" }, { 3, "armor" }, { 2, "mine" } }, 1, 255.0f);
    Show({ { 1, "nothing" }, { 3, "armor" }, { 2, "mine" } }, 1, 0.0f);
    EXPECT_TRUE(Visible("SelectedSet"));
    EXPECT_EQ(gui->getElementAlpha("SelectedSet"), 255.0f); // it never fades down
    for (const char* name : { "PrevSet", "NextSet", "PrevDigits", "SelectedDigits", "NextDigits" })
        EXPECT_FALSE(Visible(name)) << name;

    Show({ { 1, "nothing" }, { 3, "armor" } }, 0, 0.0f);
    EXPECT_FALSE(Visible("SelectedSet"));
}

// The large icon grows from its lower right corner with the alpha; placed in screen pixels.
TEST_F(ItemBeltHudTest, LargeIconGrowsWithTheAlpha)
{
    struct Case {
        float width, height, alpha;
        float rect[4];
    };
    const Case cases[] = {
        { 1024, 768, 0.0f, { 978.25f, 528.25f, 1016, 566 } },
        { 1024, 768, 255.0f, { 940, 490, 1016, 566 } },
        { 2048, 1536, 255.0f, { 1880, 980, 2032, 1132 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.alpha);
        ScreenWidth = c.width;
        ScreenHeight = c.height;
        Show({ { 1, "health" } }, 0, c.alpha);
        float r[4] = {};
        ASSERT_EQ(gui->getElementPosition("SelectedSet", &r[0], &r[1], &r[2], &r[3]), 1);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(r[k], c.rect[k]) << k;
    }
}

} // namespace
