// The 2D screen tables, the file-name helper, the credits roll and the menu frame.
#include "core/frame_timing.h"
#include "menu/credits.h"
#include "menu/frame_layer.h"
#include "menu/menu_sprites.h"
#include "menu_fixture.h"
#include "render/texture_tables.h"

#include <algorithm>
#include <cstring>

TEST(MenuSpritesTest, RecordsTruncateTowardZeroAndRefuseIndicesOutsideTheTable)
{
    SetMenuSprite(10, 14, 10.9f, -0.5f, 1024, 786);
    EXPECT_EQ(MenuSprites[10].slot, 14);
    EXPECT_EQ(MenuSprites[10].x, 10);
    EXPECT_EQ(MenuSprites[10].y, 0);
    EXPECT_EQ(MenuSprites[10].height, 786);
    SetMenuSprite(1024, 1, 1, 1, 1, 1);
    SetMenuSprite(-1, 1, 1, 1, 1, 1);
    SetMenuHotRect(511, 1, 2, 3, 4);
    EXPECT_EQ(MenuHotRects[511].bottom, 4);
    SetMenuHotRect(512, 1, 2, 3, 4);
}

TEST(FileBaseNameTest, CutsAtTheFileNamesExtension)
{
    struct Row {
        const char* path;
        const char* cutPath;
        const char* out; // "-" when out stays unchanged
    };
    const Row rows[] = {
        { "textures/stone.dds", "textures/stone.dds", "stone" },
        { "a\\b\\wall.ddsxx", "a\\b\\wall.dds", "wall" },
        { "../x.dds", "../x.dds", "-" }, // one-letter name
        { "../wall.dds", "../wall.dds", "wall" }, // the dots of the folder are no extension
        { "my.folder/rock.tga", "my.folder/rock.tga", "rock" },
        { "stone.dds", "stone.dds", "-" }, // no folder
        { "dir/noext", "dir/noext", "-" },
        { "a.", "a.", "-" }, // a short string is never written past its end
        { "d/ab.", "d/ab.", "ab" },
    };
    for (const Row& r : rows) {
        char path[64];
        char out[64] = "-";
        std::strcpy(path, r.path);
        GetFileBaseName(path, out);
        EXPECT_STREQ(path, r.cutPath) << r.path;
        EXPECT_STREQ(out, r.out) << r.path;
    }
    GetFileBaseName(nullptr, nullptr);
    char p[] = "a\\b\\c";
    NormalizePathSeparators(p);
    EXPECT_STREQ(p, "a/b/c");
}

TEST_F(MenuTest, CreditsLoopOverTheFileAndSpawnALineEvery32Pixels)
{
    StartCredits();
    EXPECT_EQ(CreditsLines.size(), 25u);
    std::vector<std::u16string> lines;
    std::u16string line;
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(ReadCreditsLine(line));
        lines.push_back(line);
    }
    EXPECT_EQ(lines[0], u"SAMPLE GAME");
    const auto again = std::find(lines.begin() + 1, lines.end(), u"SAMPLE GAME");
    ASSERT_NE(again, lines.end());
    const size_t period = size_t(again - lines.begin());
    for (size_t i = 0; i + period < lines.size(); ++i)
        EXPECT_EQ(lines[i], lines[i + period]) << i; // no gap after the last line

    StartCredits(); // again from the start, all slots cleared
    EXPECT_TRUE(std::none_of(CreditsLines.begin(), CreditsLines.end(), [](const CreditsLine& l) { return l.active; }));
    FrameTiming.speedFactor = 1;
    int spawned = 0;
    for (int frame = 0; frame < 64; ++frame) {
        DrawCredits();
        spawned = int(
            std::count_if(CreditsLines.begin(), CreditsLines.end(), [](const CreditsLine& l) { return l.active; }));
    }
    EXPECT_EQ(spawned, 3); // frames 0, 22 and 43 (32 / 1.5 = 21.3 frames apart)
    EXPECT_EQ(CreditsLines[0].text, u"SAMPLE GAME");
    EXPECT_FLOAT_EQ(CreditsLines[0].y, 768 - 64 * 1.5f);
    StopCredits();

    ScreenHeight = 3100;
    StartCredits();
    EXPECT_EQ(CreditsLines.size(), 100u);
    StopCredits();
}

TEST_F(MenuTest, MenuFrameClickOnNewGameThenStartRequestsTheSampleLevel)
{
    MakeCurrentPlayer("Anna");
    StartLevelName = "levels/sample/sample.txt";
    FrameTiming.frameTime = 0.02f;
    auto frame = [&](float x, float y, bool held) {
        MouseX = int32_t(x);
        MouseY = int32_t(y);
        MouseState.buttons[0] = held ? 0x80 : 0;
        MainMenu();
        gui->render(0.02f); // the frame's GUI drawing, where the elements take the cursor
    };
    frame(10, 10, false);
    CGameMenu* m = CGameMenu::Get();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_page, 1);
    // The centre of "New game" (640, 244, 128 x 32), pressed and released over it.
    frame(704, 260, false);
    frame(704, 260, true);
    frame(704, 260, false);
    EXPECT_TRUE(Visible("NameButtonbegin_play"));
    frame(704, 568, false);
    frame(704, 568, true);
    frame(704, 568, false);
    EXPECT_EQ(MenuState, 0);
    EXPECT_NE(LogText().find("new game: first level [levels/sample/sample.txt]"), std::string::npos);
    frame(704, 568, false); // the game runs: the menu frame does nothing
    EXPECT_EQ(m->m_isOpen, 0);
}

// The crosshair's gap follows the hero's weapon spread (20 pixels a unit of spread), 2 pixels a frame unit,
// and its arms come from the HUD atlas the first draw loads.
TEST_F(MenuTest, CrosshairGapFollowsTheSpreadTwoPixelsAFrameUnit)
{
    ResetSpecialGauge();
    FrameTiming.speedFactor = 1;
    MainHeroSpread = 1;
    for (int frame = 1; frame <= 11; ++frame) {
        DrawSpecialGauge();
        EXPECT_FLOAT_EQ(SpecialGaugeSpread(), std::min(2.0f * float(frame), 20.0f)) << frame;
    }
    EXPECT_NE(InterfaceTextures[0], -1);
    MainHeroSpread = 0.05f; // a target of 1: closing stops there
    FrameTiming.speedFactor = 2;
    for (float expected : { 16.0f, 12.0f, 8.0f, 4.0f, 1.0f, 1.0f }) {
        DrawSpecialGauge();
        EXPECT_FLOAT_EQ(SpecialGaugeSpread(), expected);
    }
    MainHeroSpread = 0;
    ResetSpecialGauge();
    InterfaceTextures[0] = -1;
}

TEST_F(MenuTest, FullScreenSpritesCoverTheScreenInTheirBlendAndColour)
{
    // The night vision's mask, as the start-up loads it.
    const int32_t texture
        = CreateMdlTexture("textures/eff/night_vis_mask.dds", 0, 0, 1, gfx::FMT_UNKNOWN, false, false, 0, false);
    ASSERT_GE(texture, 0);
    const MenuSprite saved = MenuSprites[45];
    const int32_t savedSlot = InterfaceTextures[5];
    InterfaceTextures[5] = texture;
    SetMenuSprite(45, 5, 0, 0, 64, 32);
    gfx::Recorder* r = gfx::GetRecorder(D3DDevice);
    struct Case {
        int blendKind;
        uint32_t colour, src, dst;
        float du;
    } cases[] = { { 0, 0xFF00FF00u, gfx::BLEND_SRCALPHA, gfx::BLEND_INVSRCALPHA, 0.0f },
        { 1, 0xFFFFFFFFu, gfx::BLEND_ONE, gfx::BLEND_ONE, -0.25f } };
    float unshiftedU = 0.0f;
    for (const Case& c : cases) {
        r->Clear();
        DrawFullScreenMenuSprite(45, c.blendKind, c.colour, c.du, 0.0f);
        ASSERT_EQ(r->DrawCount(), 1u) << c.blendKind;
        const gfx::RecordedDraw d = r->Draws().back();
        EXPECT_EQ(d.renderStates[gfx::RS_SRCBLEND], c.src) << c.blendKind;
        EXPECT_EQ(d.renderStates[gfx::RS_DESTBLEND], c.dst) << c.blendKind;
        EXPECT_EQ(d.renderStates[gfx::RS_TEXTUREFACTOR], c.colour) << c.blendKind;
        // From the top left corner to the bottom right one of the 1024 x 768 screen, u shifted by du.
        EXPECT_FLOAT_EQ(d.VertexFloat(0, 0), 0.0f);
        EXPECT_FLOAT_EQ(d.VertexFloat(0, 1), 0.0f);
        EXPECT_FLOAT_EQ(d.VertexFloat(2, 0), 1024.0f);
        EXPECT_FLOAT_EQ(d.VertexFloat(2, 1), 768.0f);
        if (c.du == 0.0f)
            unshiftedU = d.VertexFloat(2, 4);
        EXPECT_FLOAT_EQ(d.VertexFloat(2, 4), unshiftedU + c.du);
    }
    // A sprite whose slot holds no texture, or an index outside the table, draws nothing.
    r->Clear();
    InterfaceTextures[5] = -1;
    DrawFullScreenMenuSprite(45, 0, 0xFFFFFFFFu, 0, 0);
    DrawFullScreenMenuSprite(1024, 0, 0xFFFFFFFFu, 0, 0);
    DrawFullScreenMenuSprite(-1, 0, 0xFFFFFFFFu, 0, 0);
    EXPECT_EQ(r->DrawCount(), 0u);
    InterfaceTextures[5] = savedSlot;
    MenuSprites[45] = saved;
    ReleaseMdlTexture(texture);
}
