// The element base and the manager: layout, hit test, drawing order, fades, flashing, parents and deletion.
#include "gui_fixture.h"

#include <cstring>

namespace {

// A bare element class for the base's own rules.
struct Box : SIInterfaceElement {
    // The kind is only what the base constructor asks for. Box draws nothing, so layout and hit
    // tests need no textures.
    Box(const std::string& name, SIInterfaceElement* parent)
        : SIInterfaceElement(kSIStaticImage, name, parent)
    { }
    void draw(float) override { ++draws; }
    int draws = 0;
};

// The field order has to match the start of the recorded vertex data, because FirstVertex copies
// raw bytes into it.
struct Vertex {
    float x, y, z, rhw, u, v;
};

Vertex FirstVertex(const gfx::RecordedDraw& d)
{
    Vertex v {};
    // Too little data gives a vertex of zeros instead of a read past the end of the buffer.
    if (d.vertices.size() >= sizeof v)
        std::memcpy(&v, d.vertices.data(), sizeof v);
    return v;
}

} // namespace

TEST_F(GuiTest, LayoutFollowsTheMetricsMode)
{
    // Relative example: the parent spans 0.2..0.6, so a child edge at 0.5 lands at 0.2 + 0.5 * 0.4
    // = 0.4 and one at 1.5 at 0.8, which ClipByParent cuts to 0.6. Absolute rectangles are simply
    // shifted by the parent's corner: 100 + 10 = 110.
    struct Case {
        int parentMode;
        SIRect parentRect;
        int childMode;
        SIRect childRect;
        SIRect expected;
    } cases[] = {
        { Relative, { 0.2f, 0.2f, 0.6f, 0.6f }, Relative, { 0.5f, 0.5f, 1, 1 }, { 0.4f, 0.4f, 0.6f, 0.6f } },
        { Relative, { 0.2f, 0.2f, 0.6f, 0.6f }, ClipByParent, { 0.5f, 0.5f, 1.5f, 1.5f }, { 0.4f, 0.4f, 0.6f, 0.6f } },
        { Relative, { 0.2f, 0.2f, 0.6f, 0.6f }, Relative, { 0.5f, 0.5f, 1.5f, 1.5f }, { 0.4f, 0.4f, 0.8f, 0.8f } },
        { Absolute, { 100, 200, 300, 400 }, Absolute, { 10, 10, 50, 30 }, { 110, 210, 150, 230 } },
        { Absolute, { 100, 200, 300, 400 }, Inherited, { 10, 10, 50, 30 }, { 110, 210, 150, 230 } },
        // Inheriting ClipByParent places relatively without clipping.
        { ClipByParent, { 0.2f, 0.2f, 0.6f, 0.6f }, Inherited, { 0.5f, 0.5f, 1.5f, 1.5f }, { 0.4f, 0.4f, 0.8f, 0.8f } },
        // Unknown modes keep the last screen rectangle.
        { Relative, { 0.2f, 0.2f, 0.6f, 0.6f }, 7, { 0.5f, 0.5f, 1, 1 }, { 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        Box parent("p", nullptr), child("c", nullptr);
        // Linked by hand, without setParent, so the test covers the layout rule alone.
        child.m_pParent = &parent;
        parent.m_metricsMode = c.parentMode;
        // The parent is placed before the child, because the child's setRect works from the
        // parent's screen rectangle.
        parent.setRect(c.parentRect.left, c.parentRect.top, c.parentRect.right, c.parentRect.bottom);
        child.m_metricsMode = c.childMode;
        child.setRect(c.childRect.left, c.childRect.top, c.childRect.right, c.childRect.bottom);
        EXPECT_NEAR(child.m_screenRect.left, c.expected.left, 1e-5f) << c.childMode;
        EXPECT_NEAR(child.m_screenRect.top, c.expected.top, 1e-5f) << c.childMode;
        EXPECT_NEAR(child.m_screenRect.right, c.expected.right, 1e-5f) << c.childMode;
        EXPECT_NEAR(child.m_screenRect.bottom, c.expected.bottom, 1e-5f) << c.childMode;
        // Unlinked by hand as well, before both locals are destroyed.
        child.m_pParent = nullptr;
    }
}

TEST_F(GuiTest, HitTestIsStrictAndReadsScreenFractions)
{
    Box box("box", nullptr);
    // On 1024 x 768 this is 256..512 by 192..384 px. The edges themselves do not count: x = 256
    // misses and 257 hits, y = 383 hits and 384 misses.
    box.setRect(0.25f, 0.25f, 0.5f, 0.5f);
    struct Case {
        float x, y;
        bool over;
    } cases[] = {
        { 300, 250, true },
        { 256, 250, false },
        { 257, 250, true },
        { 512, 250, false },
        { 511, 383, true },
        { 300, 192, false },
        { 300, 384, false },
        { 2000, 250, false },
    };
    for (const Case& c : cases) {
        Mouse(c.x, c.y, false);
        EXPECT_EQ(box.isMouseOver(), c.over) << c.x << "," << c.y;
    }
    // The cursor beyond the right edge reads as the screen width.
    Mouse(5000, 10, false);
    EXPECT_EQ(GuiMouseState.posX, 1024.0f);
}

TEST_F(GuiTest, RootsDrawQueueByQueueInNameOrderWithTheirSubtrees)
{
    const char* files[] = { "textures/a.dds", "textures/b.dds", "textures/c.dds", "textures/d.dds", "textures/e.dds" };
    for (const char* f : files)
        WriteTexture(f, 8, 8);
    auto image = [&](const std::string& name, int file, const std::string& parent, uint8_t queue) {
        ASSERT_EQ(gui->addSprite(name + "_s", files[file], 0, 0, 8, 8), 1);
        ASSERT_EQ(gui->addStaticImage(name, name + "_s", parent), 1);
        gui->findElement(name)->setRect(0.1f, 0.1f, 0.2f, 0.2f);
        gui->findElement(name)->setRenderQueue(queue);
    };
    // Added in reverse name order, so the expected order can come only from sorting by queue and
    // name, not from the order of adding.
    image("c", 2, "", 2);
    image("b", 1, "", 0);
    image("a", 0, "", 0);
    // The child's own queue, 5, has no effect: it is drawn straight after its parent, before root
    // b, although b is in queue 0.
    image("a_child", 3, "a", 5);
    image("hidden", 4, "", 0);
    gui->hideElement("hidden");
    image("never", 4, "", 0);
    // A queue of 40 is limited to 32, and a root in queue 32 is not drawn.
    gui->findElement("never")->setRenderQueue(40);

    recorder_ = gfx::GetRecorder(D3DDevice);
    // Draws recorded earlier would otherwise mix with those of this frame.
    recorder_->Clear();
    Frame();
    std::vector<const gfx::BaseTexture*> order;
    // Each image makes one draw with its own texture in stage 0, so the list of textures shows the
    // drawing order.
    for (const gfx::RecordedDraw& d : recorder_->Draws())
        order.push_back(d.textures[0]);
    const std::vector<const gfx::BaseTexture*> expected
        = { SlotTexture(gui->findSprite("a_s")->slot), SlotTexture(gui->findSprite("a_child_s")->slot),
              SlotTexture(gui->findSprite("b_s")->slot), SlotTexture(gui->findSprite("c_s")->slot) };
    EXPECT_EQ(order, expected);
    EXPECT_EQ(gui->findElement("never")->m_renderQueue, 32);

    // A relative root of (0.1, 0.1) on 1024 x 768 starts at (102.4, 76.8) pixels.
    const Vertex v = FirstVertex(recorder_->Draws().front());
    EXPECT_FLOAT_EQ(v.x, 102.4f);
    EXPECT_FLOAT_EQ(v.y, 76.8f);

    // Shown again, the hidden root is drawn from the next frame.
    gui->showElement("hidden");
    recorder_->Clear();
    Frame();
    // The four draws from before plus the shown root. The one in queue 32 is still left out.
    EXPECT_EQ(recorder_->DrawCount(), 5u);
}

TEST_F(GuiTest, FadeAndFlashingFollowTheFrameTime)
{
    WriteTexture("textures/f.dds", 8, 8);
    ASSERT_EQ(gui->addSprite("s", "textures/f.dds", 0, 0, 8, 8), 1);
    ASSERT_EQ(gui->addStaticImage("img", "s", ""), 1);
    SIInterfaceElement* img = gui->findElement("img");
    img->setRect(0, 0, 0.5f, 0.5f);

    // Fade times of zero or below are ignored, so no fade starts.
    img->fadeIn(0);
    img->fadeOut(-1);
    EXPECT_FALSE(img->m_fadeActive);

    img->fadeOut(2);
    // A draw uses the time gathered so far and then adds its own step. The 21st draw of 0.1 s is
    // thus the first to see the full 2 s and reach alpha 0. The element is still visible then, and
    // the next draw hides it.
    for (int i = 0; i < 21; ++i)
        img->draw(0.1f);
    EXPECT_FLOAT_EQ(img->getAlpha(), 0.0f);
    EXPECT_TRUE(img->m_visible);
    img->draw(0.1f);
    EXPECT_FALSE(img->m_visible);
    // fadeIn shows the element at once. The first draw still sees time 0 and alpha 0, the second
    // sees 0.1 s of 1 s: 0.1 * 255 = 25.5.
    img->fadeIn(1);
    EXPECT_TRUE(img->m_visible);
    img->draw(0.1f);
    EXPECT_FLOAT_EQ(img->getAlpha(), 0.0f);
    img->draw(0.5f);
    EXPECT_NEAR(img->getAlpha(), 25.5f, 1e-3f);

    // Flashing with a period of 0.5 s: shown 0.5 s, hidden 0.5 s.
    ASSERT_EQ(gui->setElementFlashingParam("img", 1, 0.5f), 1);
    // The timer covers a whole cycle, shown and hidden: 2 * 0.5 s.
    EXPECT_FLOAT_EQ(img->m_flashTimer, 1.0f);
    // Over 2 s in steps of 10 ms the image shows about half the time, in runs of about 0.5 s.
    int shown = 0, runs = 0;
    bool last = false;
    for (int i = 0; i < 200; ++i) {
        const bool now = img->advanceFlash(0.01f);
        shown += now ? 1 : 0;
        // A run is counted when the image turns from hidden to shown. Two cycles of 1 s give two
        // runs and about 100 shown steps out of 200; the tolerance allows for rounding at the
        // switching points.
        runs += now && !last ? 1 : 0;
        last = now;
    }
    EXPECT_NEAR(shown, 100, 4);
    EXPECT_EQ(runs, 2);
}

TEST_F(GuiTest, ParentsOwnTheirSubtreesAndCyclesAreRefused)
{
    ASSERT_EQ(gui->addImageSet("root", ""), 1);
    ASSERT_EQ(gui->addImageSet("mid", "root"), 1);
    ASSERT_EQ(gui->addImageSet("leaf", "mid"), 1);
    // m_roots holds only elements without a parent, while m_elements holds them all.
    EXPECT_EQ(gui->m_roots.count("mid"), 0u);
    EXPECT_EQ(gui->getElementParent("leaf"), "mid");
    // An element without a parent gives the word NULL as its parent's name, not an empty string.
    EXPECT_EQ(gui->getElementParent("root"), "NULL");

    // The same parent again changes nothing.
    gui->findElement("leaf")->setParent(gui->findElement("mid"));
    // A second entry in the child list would make the parent handle the same child twice.
    EXPECT_EQ(gui->findElement("mid")->m_children.size(), 1u);

    // Moving root below its own grandchild would cut the tree off every root.
    EXPECT_EQ(gui->setElementParent("root", "leaf"), -1);
    EXPECT_NE(LogText().find("cannot move below its own descendant"), std::string::npos);
    EXPECT_EQ(gui->getElementParent("root"), "NULL");
    EXPECT_EQ(gui->m_roots.count("root"), 1u);

    // Own parent: the level-4 row in plain words, nothing changes.
    EXPECT_EQ(gui->setElementParent("mid", "mid"), 0);
    EXPECT_NE(LogText().find("cannot be its own parent"), std::string::npos);

    // Destroying the root takes mid and leaf with it, so both maps end up empty.
    gui->destroyElement("root");
    EXPECT_TRUE(gui->m_elements.empty());
    EXPECT_TRUE(gui->m_roots.empty());
}

TEST_F(GuiTest, DigitImagesDoNotTakeARealElementNamedDigit)
{
    ASSERT_EQ(gui->addImageSet("digit", ""), 1);
    ASSERT_EQ(gui->addDigitCounter("ammo", 3, "", 0, 0, 0.3f, 0.1f), 1);
    // Removing the counter with its digit images must not remove the entries of the unrelated
    // element that has the name digit.
    gui->destroyElement("ammo");
    ASSERT_NE(gui->findElement("digit"), nullptr);
    EXPECT_EQ(gui->m_roots.count("digit"), 1u);
}

TEST_F(GuiTest, DeferredDeletesRunOnceAtTheNextUpdate)
{
    ASSERT_EQ(gui->addImageSet("x", ""), 1);
    // Asking twice, or for a name that does not exist, is allowed. The element stays usable until
    // the next update, which removes it.
    gui->deleteElementLater("x");
    gui->deleteElementLater("x");
    gui->deleteElementLater("gone");
    EXPECT_NE(gui->findElement("x"), nullptr);
    gui->update(0.02f);
    EXPECT_EQ(gui->m_elements.count("x"), 0u);
}

TEST_F(GuiTest, MouseButtonsGiveClicksForOneUpdate)
{
    // A press sets only the down flag. The click comes with the release and lasts for one update,
    // so a third call with the same state clears it.
    Mouse(10, 10, true);
    EXPECT_TRUE(GuiMouseState.b1Down);
    EXPECT_FALSE(GuiMouseState.b1Click);
    Mouse(10, 10, false);
    EXPECT_TRUE(GuiMouseState.b1Up);
    EXPECT_TRUE(GuiMouseState.b1Click);
    Mouse(10, 10, false);
    EXPECT_FALSE(GuiMouseState.b1Up);
    EXPECT_FALSE(GuiMouseState.b1Click);

    // Button 2 held longer than 0.5 s of simulation time is released without a click.
    SimClock& clock = GetSimClock();
    clock.time = 10;
    MouseState.buttons[1] = 0x80;
    gui->update(0.02f);
    // 10.6 - 10 is 0.6 s, over the limit of 0.5 s, so the release sets the up flag but gives no
    // click.
    clock.time = 10.6f;
    MouseState.buttons[1] = 0;
    gui->update(0.02f);
    EXPECT_TRUE(GuiMouseState.b2Up);
    EXPECT_FALSE(GuiMouseState.b2Click);
    // The simulation clock is shared, so it is set back for the tests that follow.
    clock.time = 0;
}

TEST_F(GuiTest, TextsQueuedWhileTheGuiIsHiddenAreDropped)
{
    // A global switch, turned on again below so that later tests draw. Each hidden render has to
    // empty the queue, or 100 frames would leave 100 texts waiting.
    GuiEnabled = 0;
    for (int i = 0; i < 100; ++i) {
        gui->queueText(0, 0, 0, "frame", 0xFF00FF00, 128);
        gui->render(0.02f);
    }
    GuiEnabled = 1;
    EXPECT_TRUE(gui->m_textQueue.empty());
}
