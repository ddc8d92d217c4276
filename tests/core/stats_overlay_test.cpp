/*
 * Checks the statistics overlay in three stages: the text lines built from a plain value struct,
 * the drawing of those lines through a callback, and the wireframe ellipsoids captured by the
 * recording graphics backend. The text tests start from Values(), switch on a mode and compare
 * whole strings, so spacing, rounding and line positions all count. The drawing tests work through
 * globals (ShowFps, DebugMode, D3DDevice, UnitSphereMesh) that have to be set before the call and
 * put back afterwards.
 */
#include "comma_locale.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/stats_overlay.h"
#include "platform/gfx/device.h"
#include "platform/gfx/mesh_shapes.h"
#include "platform/gfx/recording.h"
#include "render/shader_tables.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The numbers tell fields and roundings apart: the three polygon counts sum to 1230, rawFps rounds
// to 61 where fps rounds to 60, and 3.9 prints as 3 only if it is truncated. The mode switches
// (fps, debug, laserLine) are left for each test to set.
StatsOverlayValues Values()
{
    StatsOverlayValues v;
    v.timing.fps = 59.6f;
    v.timing.rawFps = 61.2f;
    v.timing.minFps = 12.0f;
    v.timing.maxFps = 140.4f;
    v.timing.averageFps = 57.5f;
    v.timing.smoothFps = 58.0f;
    v.stats.mapPolygons = 1000;
    v.stats.meshPolygons = 200;
    v.stats.grassPolygons = 30;
    v.stats.freeCounter1 = 7;
    v.stats.freeCounter2 = 8;
    v.level.totalPolygons = 50000;
    v.hdrCoeff = 0.5f;
    v.slowMult = 0.25f;
    v.lights = { 1, 4, 2 };
    v.damageReduction = 3.9f;
    v.playerLightLevel = 0.375f;
    return v;
}

std::vector<std::string> Texts(const std::vector<OverlayLine>& lines)
{
    std::vector<std::string> texts;
    for (const OverlayLine& l : lines)
        texts.push_back(l.text);
    return texts;
}

std::vector<float> Ys(const std::vector<OverlayLine>& lines)
{
    std::vector<float> ys;
    for (const OverlayLine& l : lines)
        ys.push_back(l.y);
    return ys;
}

TEST(StatsOverlay, FpsLinesOfBothRenderers)
{
    ScopedCommaLocale comma; // numbers stay in the "C" locale
    StatsOverlayValues v = Values();
    v.fps = 1;
    const std::vector<OverlayLine> shader = BuildStatisticsLines(v);
    EXPECT_EQ(Texts(shader),
        (std::vector<std::string> {
            "Fps:  60 Min:  12 Max: 140 Aver:  58 Smooth:  58 VisPolys:1230 TotalPolys:50000 HDRLum:0.500000 "
            "SlowMult:0.250000",
            "Num visible lights: Dir:1 Omni:4 Spot:2 DynDamage:3", "lumValue:  38" }));
    EXPECT_EQ(Ys(shader), (std::vector<float> { 0, 16, 32 }));
    for (const OverlayLine& l : shader)
        EXPECT_EQ(l.font, OverlayFont::Small);

    // The shader renderer shows the light level 0.375 as a percentage on its own line, rounded
    // from 37.5 to 38. The legacy renderer has one line only and appends the unrounded 37.500000
    // to it.
    v.legacyRenderer = true;
    EXPECT_EQ(Texts(BuildStatisticsLines(v)),
        (std::vector<std::string> {
            "Fps:  60 Min:  12 Max: 140 Aver:  58 Smooth:  58 VisPolys:1230 TotalPolys:50000 HDRLum:0.500000 "
            "SlowMult:0.250000 LumValue:37.500000" }));

    v.fps = 0;
    EXPECT_TRUE(BuildStatisticsLines(v).empty());
}

TEST(StatsOverlay, LaserAimLineTruncatesTheDirection)
{
    StatsOverlayValues v = Values();
    v.laserLine = true;
    v.laserAim[0] = 12.9f;
    v.laserAim[1] = -3.7f;
    v.laserAim[2] = 0.2f;
    const std::vector<OverlayLine> lines = BuildStatisticsLines(v);
    ASSERT_EQ(lines.size(), 1u);
    // Truncation goes toward zero, so -3.7 gives -3 where rounding down would give -4. The line
    // keeps the second 16-pixel slot even though no fps line stands above it.
    EXPECT_EQ(lines[0].text, "Laser AIm Dir X:12 Y:-3 Z:0");
    EXPECT_EQ(lines[0].y, 16.0f);
}

TEST(StatsOverlay, FirstDebugLineInTheLargeFontWithTheTicksHighWordFirst)
{
    StatsOverlayValues v = Values();
    v.debug = 1;
    // Printed as two 32-bit halves of eight hex digits: 0000000a, then 12345678. Without the zero
    // padding the high half would shrink to one digit.
    v.takts = 0x0000000A12345678ull;
    v.persons.heroControllerValue = 5;
    v.persons.heroMovementValue = 2;
    v.persons.personsDrawn = 9;
    v.level.heroNakModel = 4;
    const std::vector<OverlayLine> lines = BuildStatisticsLines(v);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].font, OverlayFont::Large);
    EXPECT_EQ(lines[0].y, 0.0f);
    EXPECT_EQ(lines[0].text,
        "5 7 8 Nak:4 Fps:  60 Min:  12 Max: 140 Average:  58 Smooth:  58 GF:2 NumVisPers:9 "
        "Polys:1230 Total:50000 Takts:0000000a12345678");
}

TEST(StatsOverlay, SecondDebugLevelPrintsNineLinesTwelvePixelsApart)
{
    StatsOverlayValues v = Values();
    v.debug = 2;
    v.screenWidth = 1024;
    v.screenHeight = 768;
    v.colorBits = 32;
    v.stencilBits = 8;
    v.backBuffers = 1;
    v.freeTextureMemory = 65536;
    v.level.levelName = "levels/test.txt";
    v.level.clockHour = 13;
    v.gameTime = 90.5f;
    v.pointerX = 320;
    v.pointerY = 200;
    // clicks[0] comes out as Lk:1 and latches[2] as PMk:1, which pins down where the two arrays go
    // in the fifth line.
    v.clicks[0] = 1;
    v.latches[2] = 1;
    v.textureFilter = 2;
    v.anisotropy = 3;
    v.sound.eaxEnvironment = 6;
    v.rayDirection[2] = 1.0f;

    const std::vector<OverlayLine> lines = BuildStatisticsLines(v);
    EXPECT_EQ(Ys(lines), (std::vector<float> { 0, 12, 24, 36, 48, 60, 72, 84, 96 }));
    ASSERT_EQ(lines.size(), 9u);
    // This mode shows rawFps, 61.2 rounded to 61, where the first debug line shows fps.
    EXPECT_EQ(
        lines[0].text, "1024x768 32 bpp 8 stencil 1 back Fps:  61 Tex:0 Lmaps:0 Polys:0 Materials:0 TexMem 65536");
    EXPECT_EQ(lines[2].text, "Nodes:0 Child:0 Verts:0 Polys:1000 Tex:0 DynLight:0 Ref:0 Caust:0 VFog:0 MoveLight:0");
    // The label says min, the value is the game time in seconds.
    EXPECT_EQ(lines[3].text,
        "GrassVert:0 GrassPoly:30 SummaryPolys:1230 ActiveModel:0 MouseX:320 MouseY:200 GameTime:90.500000 min");
    EXPECT_EQ(lines[4].text,
        "Grass:0 Lk:1 PLk:0 RK:0 PRk:0 Mk:0 PMk:1 Clip:0.000000 Port:0 UpDate:0 Sound:0 DupS:0 "
        "Fog:0");
    EXPECT_EQ(lines[5].text, "ANISOTROPY:3 Filter ANISOTROPIC TRILINEAR Level:levels/test.txt");
    EXPECT_EQ(lines[7].text, "ActMdl:0 Ground:0 ActNM:-1 Mall:0 Hour:13 Min:0 Sec:0 QuibHits:0 Eax:6");
    EXPECT_EQ(lines[8].text, "Orig x:0.000000 y:0.000000 z:0.000000 Dir x:0.000000 y:0.000000 z:1.000000");
}

TEST(StatsOverlay, TextureFilterLineFollowsTheOption)
{
    struct Case {
        int32_t option;
        const char* text; // null: no filter line
    } cases[] = {
        { 0, "Filter LINEAR POINT Level:L" },
        { 1, "ANISOTROPY:4 Filter ANISOTROPIC POINT Level:L" },
        { 2, "ANISOTROPY:4 Filter ANISOTROPIC TRILINEAR Level:L" },
        { 3, "Filter LINEAR TRILINEAR Level:L" },
        { 4, "Filter ANISOTROPIC ANISOTROPIC Level:L" },
        { 5, nullptr },
        { -1, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        StatsOverlayValues v = Values();
        v.debug = 2;
        v.textureFilter = c.option;
        v.anisotropy = 4;
        v.level.levelName = "L";
        const std::vector<OverlayLine> lines = BuildStatisticsLines(v);
        // The filter line is looked up by its place, the sixth slot at 5 * 12 = 60. For an option
        // outside 0 to 4 it is left out and the lines below do not move up: no text may stand at
        // 60, and 8 lines remain.
        std::string filterLine;
        for (const OverlayLine& l : lines)
            if (l.y == 60.0f)
                filterLine = l.text;
        EXPECT_EQ(filterLine, c.text ? c.text : "");
        EXPECT_EQ(lines.size(), c.text ? 9u : 8u);
    }
}

struct DrawnText {
    OverlayFont font;
    float x, y;
    uint32_t color;
    std::string text;
};
// RecordText has no context argument, so it hands its calls over through this list; a test clears
// it before drawing.
std::vector<DrawnText> drawn;

void RecordText(OverlayFont font, float x, float y, uint32_t color, const char* text)
{
    drawn.push_back({ font, x, y, color, text });
}

TEST(StatsOverlay, DrawsEveryLineAtTheLeftEdgeInOpaqueYellowOnlyWhileSwitchedOn)
{
    const uint8_t savedFps = ShowFps, savedDebug = DebugMode;
    drawn.clear();
    ShowFps = 0;
    DebugMode = 0;
    DrawStatisticsOverlay(false, RecordText);
    EXPECT_TRUE(drawn.empty());

    ShowFps = 1;
    DrawStatisticsOverlay(false, RecordText);
    ASSERT_EQ(drawn.size(), 3u);
    for (const DrawnText& d : drawn) {
        EXPECT_EQ(d.x, 0.0f);
        EXPECT_EQ(d.color, 0xFFFFFF00u);
        EXPECT_EQ(d.font, OverlayFont::Small);
    }
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(drawn[0].text.rfind("Fps:", 0), 0u);
    EXPECT_EQ(drawn[1].text.rfind("Num visible lights:", 0), 0u);
    ShowFps = savedFps;
    DebugMode = savedDebug;
}

} // namespace

namespace {

TEST(StatsOverlay, BoundsEllipsoidsCoverTheMapAndTheLoweredPersonBoxes)
{
    gfx::Ref<gfx::Adapter> adapter(gfx::CreateAdapter(gfx::Backend::Recording));
    ASSERT_TRUE(adapter);
    gfx::PresentParameters pp;
    gfx::Ref<gfx::Device> device;
    ASSERT_EQ(
        adapter->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, gfx::CREATE_MULTITHREADED, &pp, device.put()), gfx::GFX_OK);
    gfx::ShapeMesh* sphere = nullptr;
    // Radius 1 lets the scale in each world matrix equal the half extent of the box.
    ASSERT_EQ(gfx::CreateSphereMesh(device.get(), 1.0f, 16, 16, &sphere), gfx::GFX_OK);
    // DrawBoundsEllipsoids is given neither device nor mesh as an argument; it takes them from
    // these globals.
    D3DDevice = device.get();
    UnitSphereMesh = sphere;
    gfx::Recorder* recorder = gfx::GetRecorder(device.get());
    recorder->Clear();

    LevelStats level;
    level.hasMap = true;
    level.mapMin[0] = -100, level.mapMin[1] = -50, level.mapMin[2] = -200;
    level.mapMax[0] = 100, level.mapMax[1] = 50, level.mapMax[2] = 200;
    // The lowest y and the position's y keep their defaults. With a top of 180 the lowered box is
    // 135 high, which gives half height and centre 67.5; the copy with alternateBounds set keeps
    // the full height and gets 90.
    PersonDebugBox person;
    person.boundsMin[0] = -20, person.boundsMin[2] = -20;
    person.boundsMax[0] = 20, person.boundsMax[1] = 180, person.boundsMax[2] = 20;
    person.position[0] = 10, person.position[2] = 5;
    PersonDebugBox tall = person;
    tall.alternateBounds = 1;
    DrawBoundsEllipsoids(level, { person, tall });

    const std::vector<gfx::RecordedDraw> draws = recorder->Draws();
    ASSERT_EQ(draws.size(), 3u);
    struct Expected {
        float half[3];
        float centre[3];
    } expected[] = {
        { { 100, 50, 200 }, { 0, 0, 0 } },
        { { 20, 67.5f, 20 }, { 10, 67.5f, 5 } }, // the top lowered to 0.75 of the height
        { { 20, 90, 20 }, { 10, 90, 5 } },
    };
    for (size_t i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(i);
        const gfx::Matrix world(draws[i].world);
        // Poles turned from z to y: x stays, y goes to z, z to -y, then stretched over the box.
        EXPECT_FLOAT_EQ(world._11, expected[i].half[0]);
        EXPECT_FLOAT_EQ(world._23, expected[i].half[2]);
        EXPECT_FLOAT_EQ(world._32, -expected[i].half[1]);
        EXPECT_FLOAT_EQ(world._41, expected[i].centre[0]);
        EXPECT_FLOAT_EQ(world._42, expected[i].centre[1]);
        EXPECT_FLOAT_EQ(world._43, expected[i].centre[2]);
        // Each recorded draw has to carry the states in force when it was made, here wireframe in
        // a constant opaque red taken from the texture factor instead of a texture.
        EXPECT_EQ(draws[i].renderStates[gfx::RS_FILLMODE], uint32_t(gfx::FILL_WIREFRAME));
        EXPECT_EQ(draws[i].renderStates[gfx::RS_TEXTUREFACTOR], 0xFFFF0000u);
        EXPECT_EQ(draws[i].stageStates[0][gfx::TSS_COLORARG1], uint32_t(gfx::TA_TFACTOR));
    }
    // Fill mode and colour argument have to be back at these values, otherwise whatever is drawn
    // next would come out in red wireframe.
    uint32_t v = 0;
    device->GetRenderState(gfx::RS_FILLMODE, &v);
    EXPECT_EQ(v, uint32_t(gfx::FILL_SOLID));
    device->GetTextureStageState(0, gfx::TSS_COLORARG1, &v);
    EXPECT_EQ(v, uint32_t(gfx::TA_TEXTURE));

    // The globals are plain pointers: they are cleared before the sphere is released and the local
    // device reference ends, so that neither dangles.
    UnitSphereMesh = nullptr;
    D3DDevice = nullptr;
    sphere->Release();
}

} // namespace
