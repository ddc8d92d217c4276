// Sprites and their shared textures, the image draw (scroll, cropping) and render-target textures.
#include "effects/render_target_textures.h"
#include "gui_fixture.h"
#include "render/device_objects.h"

#include <cstring>

namespace {

// The fields must match the recorded image vertices byte for byte, because Vertices copies raw
// memory into them: six floats, 24 bytes a vertex.
struct Vertex {
    float x, y, z, rhw, u, v;
};

// The division rounds down, so a trailing partial vertex is dropped. A quad of 96 bytes gives four
// entries.
std::vector<Vertex> Vertices(const gfx::RecordedDraw& d)
{
    std::vector<Vertex> out(d.vertices.size() / sizeof(Vertex));
    // An empty vector may return a null pointer from data(), which memcpy must not receive even
    // for zero bytes.
    if (!out.empty())
        std::memcpy(out.data(), d.vertices.data(), out.size() * sizeof(Vertex));
    return out;
}

} // namespace

TEST(NextPowerOfTwo, CoversOneTo16384)
{
    // Values below 1 are raised to 1, and exact powers stay as they are. Past 16384 the result is
    // 0, which callers have to treat as "no such size".
    const std::pair<int32_t, int32_t> cases[] = { { -5, 1 }, { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 4 }, { 200, 256 },
        { 300, 512 }, { 16383, 16384 }, { 16384, 16384 }, { 16385, 0 } };
    for (const auto& [n, expected] : cases)
        EXPECT_EQ(NextPowerOfTwo(n), expected) << n;
}

TEST_F(GuiTest, SpritesShareOneTextureSlotPerFile)
{
    WriteTexture("textures/ui.dds", 300, 200);
    ASSERT_EQ(gui->addSprite("whole", "textures/ui.dds", -1, -1, -1, -1), 1);
    SISprite* whole = gui->findSprite("whole");
    ASSERT_NE(whole, nullptr);
    // Four -1 values select the whole texture, measured after its sides are rounded up to powers
    // of two: 300 becomes 512 and 200 becomes 256.
    EXPECT_EQ((std::vector<int32_t> { whole->left, whole->top, whole->right, whole->bottom }),
        (std::vector<int32_t> { 0, 0, 512, 256 }));

    ASSERT_EQ(gui->addSprite("part", "textures/ui.dds", 1, 2, 3, 4), 1);
    EXPECT_EQ(gui->findSprite("part")->slot, whole->slot);
    // Kept as a plain number because the sprite behind the pointer is removed before the slot is
    // checked.
    const int32_t slot = whole->slot;
    // A name already in use is refused with 0 and the existing sprite is left alone, so left is
    // still 1 and not 9.
    EXPECT_EQ(gui->addSprite("part", "textures/ui.dds", 9, 9, 9, 9), 0);
    EXPECT_EQ(gui->findSprite("part")->left, 1);

    // The texture belongs to all sprites cut from it: removing the first leaves the slot filled,
    // removing the last empties it and drops the file's entry.
    gui->deleteSprite("whole");
    EXPECT_NE(SlotTexture(slot), nullptr);
    EXPECT_EQ(gui->m_textures.count("textures/ui.dds"), 1u);
    gui->deleteSprite("part");
    EXPECT_EQ(SlotTexture(slot), nullptr);
    EXPECT_TRUE(gui->m_textures.empty());

    struct Case {
        std::string name, file, message;
    } failures[] = {
        { "", "textures/ui.dds", "wrong sprite name or texture name" },
        { "s", "", "wrong sprite name or texture name" },
        { "s", "textures/missing.dds", "createTextureFromFile [textures/missing.dds] failed" },
    };
    for (const Case& c : failures) {
        EXPECT_EQ(gui->addSprite(c.name, c.file, 0, 0, 1, 1), 0);
        EXPECT_NE(LogText().find(c.message), std::string::npos) << c.message;
    }
    // Both good sprites are gone by now, so an entry left here would come from one of the refused
    // calls.
    EXPECT_TRUE(gui->m_sprites.empty());
}

TEST_F(GuiTest, ImagesScrollWrapAndCropBySizeMode)
{
    WriteTexture("textures/strip.dds", 64, 32);
    ASSERT_EQ(gui->addSprite("s", "textures/strip.dds", 0, 0, 64, 32), 1);
    ASSERT_EQ(gui->addStaticImage("img", "s", ""), 1);
    SIInterfaceElement* img = gui->findElement("img");
    img->setMetricsMode(Absolute);
    // The rectangle is 64 by 32 pixels, the size of the sprite, so the picture is neither scaled
    // nor cropped in the first draws.
    img->setRect(100, 100, 164, 132);
    recorder_ = gfx::GetRecorder(D3DDevice);

    recorder_->Clear();
    img->draw(0.02f);
    gfx::RecordedDraw d = recorder_->Draws().back();
    EXPECT_EQ(d.samplerStates[0][gfx::SAMP_ADDRESSU], uint32_t(gfx::TADDRESS_CLAMP));
    std::vector<Vertex> v = Vertices(d);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].x, 100);
    EXPECT_FLOAT_EQ(v[2].y, 132);
    // The left edge is moved in by half a texel, 0.5 / 64 = 0.0078125, while the right edge stays
    // at exactly 1.
    EXPECT_FLOAT_EQ(v[0].u, 0.5f / 64);
    EXPECT_FLOAT_EQ(v[1].u, 1.0f);

    img->m_scrollOffset[0] = 0.25f;
    recorder_->Clear();
    img->draw(0.02f);
    d = recorder_->Draws().back();
    EXPECT_EQ(d.samplerStates[0][gfx::SAMP_ADDRESSU], uint32_t(gfx::TADDRESS_WRAP));
    v = Vertices(d);
    // The scroll offset is added to the right edge, 1 + 0.25. Coordinates past 1 need the wrap
    // mode checked above; clamping would smear the last column.
    EXPECT_FLOAT_EQ(v[1].u, 1.25f);
    img->m_scrollOffset[0] = 0;

    // Half the reference width: mode 3 shows the left half of the picture, mode 4 the right half.
    for (int mode : { 3, 4 }) {
        // The full width has to be back before the mode is set, as it serves as the reference
        // size. The 32 pixels set afterwards are then half of 64 in both passes.
        img->setRect(100, 100, 164, 132);
        img->setSizeMode(mode);
        img->setRect(100, 100, 132, 132);
        recorder_->Clear();
        img->draw(0.02f);
        v = Vertices(recorder_->Draws().back());
        // Mode 3 keeps texels 0 to 32, so u runs from 0.5 / 64 to 0.5. Mode 4 keeps 32 to 64, so u
        // runs from 32.5 / 64 to 1.
        EXPECT_FLOAT_EQ(v[0].u, (mode == 3 ? 0.5f : 32.5f) / 64) << mode;
        EXPECT_FLOAT_EQ(v[1].u, mode == 3 ? 0.5f : 1.0f) << mode;
    }
    // Modes 1 and 2 draw nothing; a crop mode without a reference size is logged instead of divided by.
    for (int mode : { 1, 2 }) {
        img->m_sizeMode = mode;
        recorder_->Clear();
        img->draw(0.02f);
        EXPECT_EQ(recorder_->DrawCount(), 0u);
    }
    img->m_sizeMode = 3;
    img->m_sizeRect = SIRect();
    recorder_->Clear();
    img->draw(0.02f);
    EXPECT_EQ(recorder_->DrawCount(), 0u);
    EXPECT_NE(LogText().find("has no reference size"), std::string::npos);
}

TEST_F(GuiTest, ImageSetsSelectByIndexAndName)
{
    WriteTexture("textures/set.dds", 16, 16);
    for (const char* n : { "s0", "s1" })
        ASSERT_EQ(gui->addSprite(n, "textures/set.dds", 0, 0, 16, 16), 1);
    ASSERT_EQ(gui->addImageSet("set", ""), 1);
    EXPECT_EQ(gui->getImageSetCurrent("set"), -1);
    EXPECT_EQ(gui->addImageSetSprite("set", "s0"), 1);
    EXPECT_EQ(gui->addImageSetSprite("set", "s1"), 1);
    EXPECT_EQ(gui->setImageSetCurrent("set", 2), -1);
    EXPECT_EQ(gui->setImageSetCurrent("set", 1), 1);
    // The two failing names differ: an empty one leaves "s1" current, while an unknown one also
    // returns -1 but moves the selection back to index 0.
    EXPECT_EQ(gui->setImageSetCurrentName("set", ""), -1);
    EXPECT_EQ(gui->getImageSetCurrentName("set"), "s1");
    EXPECT_EQ(gui->setImageSetCurrentName("set", "nope"), -1);
    EXPECT_EQ(gui->getImageSetCurrent("set"), 0);
    EXPECT_EQ(gui->setImageSetCurrentName("set", "s1"), 1);
    EXPECT_EQ(gui->getImageSetCurrentName("set"), "s1");
}

TEST_F(GuiTest, RenderTargetTexturesAreRegisteredInOrderAndDrawnInto)
{
    WriteTexture("textures/screen_a.dds", 256, 128);
    WriteTexture("textures/screen_b.dds", 64, 64);
    // Records may already exist, so the new ones are found relative to this count.
    const size_t before = RenderTargetTextures.size();
    const int32_t a = CreateMdlTexture(
        "textures/screen_a.dds", 0, 0, kMipLevelsRenderTarget, gfx::FMT_UNKNOWN, false, false, 0, false);
    const int32_t b = CreateMdlTexture(
        "textures/screen_b.dds", 0, 0, kMipLevelsRenderTarget, gfx::FMT_UNKNOWN, false, false, 0, false);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_EQ(RenderTargetTextures.size(), before + 2);
    RenderTargetTexture* ra = RenderTargetTextures[before].get();
    RenderTargetTexture* rb = RenderTargetTextures[before + 1].get();
    EXPECT_EQ(ra->slot, a);
    EXPECT_EQ(ra->width, 256);
    EXPECT_EQ(ra->height, 128);
    EXPECT_EQ(MdlTextures[a].renderTargetRecord, ra);
    EXPECT_EQ(AddRenderTargetTexture(-1), nullptr);

    WriteTexture("textures/pic.dds", 8, 8);
    ASSERT_EQ(gui->addSprite("p", "textures/pic.dds", 0, 0, 8, 8), 1);
    for (const char* n : { "on_b", "on_a", "screen" }) {
        ASSERT_EQ(gui->addStaticImage(n, "p", ""), 1);
        gui->setElementPosition(n, 0, 0, 0.5f, 0.5f);
    }
    gui->setElementRenderTarget("on_b", rb);
    gui->setElementRenderTarget("on_a", ra);
    gfx::Ref<gfx::Surface> back;
    D3DDevice->GetRenderTarget(0, back.put());
    recorder_ = gfx::GetRecorder(D3DDevice);
    recorder_->Clear();
    Frame();
    std::vector<const gfx::Surface*> targets;
    for (const gfx::RecordedDraw& d : recorder_->Draws())
        targets.push_back(d.renderTargets[0]);
    // The back buffer comes first, then the targets in the order of their records. The images were
    // added the other way round, "on_b" before "on_a", so creation order does not decide.
    EXPECT_EQ(targets, (std::vector<const gfx::Surface*> { back.get(), ra->surface, rb->surface }));
    gfx::Ref<gfx::Surface> after;
    D3DDevice->GetRenderTarget(0, after.put());
    EXPECT_EQ(after.get(), back.get());
    EXPECT_FALSE(ra->active);
    EXPECT_FALSE(rb->active);

    // A device reset gives the records new textures of the same size in the same places.
    gfx::Surface* oldSurface = ra->surface;
    // The extra reference keeps the old surface alive through the reset. Without it the new
    // surface could be given the same address, and the inequality check below would prove nothing.
    oldSurface->AddRef();
    InvalidateObjects();
    EXPECT_EQ(MdlTextures[a].texture, nullptr);
    RestoreObjects();
    // The record itself survives the reset at the same address, so elements that point to it
    // remain valid; only its surface is replaced.
    ASSERT_EQ(RenderTargetTextures[before].get(), ra);
    EXPECT_EQ(ra->width, 256);
    EXPECT_EQ(ra->height, 128);
    ASSERT_NE(MdlTextures[a].texture, nullptr);
    gfx::Ref<gfx::Surface> level0;
    MdlTextures[a].texture->GetSurfaceLevel(0, level0.put());
    EXPECT_EQ(ra->surface, level0.get());
    EXPECT_NE(ra->surface, oldSurface);
    oldSurface->Release();

    // Shut-down frees the records and gives back the surfaces they held; the textures stay in their slots.
    gui.reset();
    // Counted after the GUI is gone, so that the drop of two comes from the two records alone.
    const int32_t surfaces = SurfaceObjectCount;
    ReleaseRenderTargetTextures();
    EXPECT_TRUE(RenderTargetTextures.empty());
    EXPECT_EQ(SurfaceObjectCount, surfaces - 2);
    EXPECT_EQ(MdlTextures[a].renderTargetRecord, nullptr);
    EXPECT_NE(MdlTextures[a].texture, nullptr);
}
