// The real executable seen through its screenshots where the picture itself was wrong: the torch's smoke over the
// wall behind it, the light bolt on room A's west wall with the glow sources of the frame, with HDR on and off, the
// rain level's exposure, rain and sky, the HUD under the menu page, the water tank's walls and the breakable
// crate's sides.
#include "game_process.h"
#include "platform/gfx/image.h"
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::GameProcess;

namespace {

constexpr int kWidth = 640, kHeight = 480;
using Picture = std::vector<gfx::Color4>;

using e2e::Luma;
using e2e::MeanBrightness;

// The game's screenshots, counted from 0 as the game numbers them.
class Shots {
public:
    explicit Shots(GameProcess& game)
        : m_game(game)
    { }
    bool Take(Picture& p)
    {
        p.clear();
        return e2e::Screenshot(m_game, m_next++, p) && p.size() == size_t(kWidth) * kHeight;
    }

private:
    GameProcess& m_game;
    int m_next = 0;
};

void Console(GameProcess& game, const std::string& command)
{
    game.Send("console " + command);
    ASSERT_TRUE(game.WaitForLogText("test driver: console [" + command + "] entered", 30s));
    ASSERT_TRUE(e2e::RunFrames(game, 3));
}

// Starts the sample level with its persons held off; with `pistol` the hero first takes the pistol lying near his
// start with the use key, onto the belt and into his hands.
void StartSample(GameProcess& game, bool pistol = false)
{
    e2e::HoldOff(game, { 1, 2, 3 });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    std::string belt;
    for (int attempt = 0; pistol && attempt < 3 && belt.rfind("1", 0) != 0; ++attempt) {
        e2e::StandAt(game, 200.0f, 200.0f, 130.0f, 25.0f, 280.0f); // the pistol lies there
        e2e::Press(game, e2e::kScanReturn);
        ASSERT_TRUE(e2e::Ask(game, "belt", "test driver: belt set ", belt));
    }
    if (pistol) {
        ASSERT_EQ(belt.rfind("1", 0), 0u) << "the pistol is in the hands: " << belt;
    }
}

// Stands the hero in room A facing its far wall (z 800) from 400 away.
void FaceTheFarWall(GameProcess& game)
{
    e2e::StandAt(game, 400.0f, 400.0f, 400.0f, 150.0f, 800.0f);
}

// ---- smoke ----

// The torch's smoke in room B rises from (1380, 200, 400), 20 in front of the east wall; the hero looks at it from
// across the room. With the emitters drawn and not drawn ("drawsmoke"), the wall behind the smoke is seen through
// it: a puff blended over the wall by its alpha leaves each pixel at least as bright as the darker of the wall and
// the smoke's own grey (110 fading to 55), while an opaque black square leaves it black.
TEST(Picture, TheTorchSmokeLiesOverTheWallWithoutDarkeningItToBlack)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartSample(game));
    ASSERT_TRUE(game.WaitForLogText("door script", 60s)) << "the door script lights the smoke";
    e2e::StandAt(game, 1050.0f, 400.0f, 1380.0f, 260.0f, 400.0f);
    ASSERT_TRUE(e2e::RunFrames(game, 30)); // the plume rises
    Shots shots(game);
    Picture smoke, wall;
    ASSERT_TRUE(shots.Take(smoke));
    ASSERT_NO_FATAL_FAILURE(Console(game, "drawsmoke 0"));
    ASSERT_TRUE(shots.Take(wall));
    // Above the flame, around the middle of the view.
    size_t darkened = 0, changed = 0, total = 0;
    float worst = 0.0f;
    for (int y = 100; y < 260; ++y)
        for (int x = 240; x < 400; ++x) {
            const float behind = Luma(wall[size_t(y) * kWidth + x]), seen = Luma(smoke[size_t(y) * kWidth + x]);
            const float floor = std::min(behind, 55.0f / 255.0f) * 0.7f; // room for the light's flicker
            ++total;
            changed += std::fabs(seen - behind) > 0.03f ? 1 : 0;
            if (seen < floor) {
                ++darkened;
                worst = std::max(worst, behind - seen);
            }
        }
    std::printf("smoke: %zu of %zu pixels changed, %zu darkened below the wall (worst by %.0f of 255)\n", changed,
        total, darkened, double(worst * 255.0f));
    EXPECT_GT(changed, total / 50) << "the smoke is seen over the wall";
    EXPECT_EQ(darkened, 0u) << "pixels darker than the wall and the smoke, worst by " << worst * 255.0f;
    EXPECT_EQ(game.Quit(), 0);
}

// ---- light bolt and glow ----

// How much brighter the middle band of the view (x 300..340, y 60..420), where the bolt hangs, is than the wall beside
// it: row by row, the band's brightest pixel against the mean of the wall 40 to 60 pixels to either side, averaged
// over the rows.
float BoltExcess(const Picture& p)
{
    double sum = 0.0;
    for (int y = 60; y < 420; ++y) {
        float brightest = 0.0f;
        for (int x = 300; x < 340; ++x)
            brightest = std::max(brightest, Luma(p[size_t(y) * kWidth + x]));
        const float wall = 0.5f * (MeanBrightness(p, 260, y, 20, 1) + MeanBrightness(p, 360, y, 20, 1)) / 255.0f;
        sum += brightest - wall;
    }
    return float(sum / 360.0 * 255.0);
}

// The light bolt runs down room A's west wall at (50, 400), on for about a third of a second and off for two thirds,
// drawn as glowing sprites into the frame's glow sources; the hero looks at it from 300 away. Shots over several
// seconds catch it on, with HDR on and with HDR off ("hdr" in the console); on a busy machine a shot takes longer
// and may catch the bolt only as it fades, so up to thirty are taken (the first bright one ends the look).
TEST(Picture, TheLightBoltGlowsOnTheWallWithHdrOnAndOff)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartSample(game));
    e2e::StandAt(game, 350.0f, 400.0f, 50.0f, 140.0f, 400.0f);
    Shots shots(game);
    for (const char* hdr : { "hdr 1", "hdr 0" }) {
        SCOPED_TRACE(hdr);
        ASSERT_NO_FATAL_FAILURE(Console(game, hdr));
        float best = -255.0f;
        Picture p;
        for (int i = 0; i < 30 && best < 20.0f; ++i) {
            ASSERT_TRUE(shots.Take(p));
            best = std::max(best, BoltExcess(p));
            std::this_thread::sleep_for(150ms);
        }
        std::printf("%s: the bolt's band is %.0f of 255 brighter than the wall beside it\n", hdr, double(best));
        EXPECT_GT(best, 20.0f) << "the bolt is seen";
    }
    EXPECT_EQ(game.Quit(), 0);
}

// ---- the rain level ----

// The share of the box (x0, y0, width w, height h) whose brightness differs by more than 6 of 255 between two shots.
float ChangedShare(const Picture& a, const Picture& b, int x0, int y0, int w, int h)
{
    size_t changed = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            changed += std::fabs(Luma(a[size_t(y) * kWidth + x]) - Luma(b[size_t(y) * kWidth + x])) > 6.0f / 255.0f;
    return float(changed) / float(w * h);
}

// The rain level's yards under their sky, with HDR on: the start view comes out as a lit place should (not white),
// rain falls across it (the picture changes from shot to shot while the hero stands still and nobody moves), and
// above the walls the sky shows, not black.
TEST(Picture, TheRainLevelIsExposedAsALitPlaceWithRainAndSky)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample2.txt" });
    e2e::HoldOff(game, { 1, 2, 3 });
    game.Start();
    ASSERT_TRUE(game.WaitForStartupLine("LoadLevelOld ok", 120s));
    ASSERT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample2.txt] running"));
    ASSERT_TRUE(e2e::RunFrames(game, 40)); // the eye adapts
    Shots shots(game);
    Picture first, second, up;
    ASSERT_TRUE(shots.Take(first));
    ASSERT_TRUE(e2e::RunFrames(game, 2));
    ASSERT_TRUE(shots.Take(second));
    const float mean = MeanBrightness(first, 0, 0, kWidth, kHeight);
    const float rain = ChangedShare(first, second, 0, 0, kWidth, 340); // above the hands
    std::printf("rain level: mean brightness %.0f of 255, %.1f%% of the view changed between two frames\n",
        double(mean), double(rain * 100.0f));
    EXPECT_GT(mean, 40.0f);
    EXPECT_LT(mean, 150.0f);
    EXPECT_GT(rain, 0.005f) << "rain is seen falling";
    // Looking up over the west wall (300 high) from the middle of the first yard.
    // The eye adapts to the new view over some frames: the brightest of a few shots a quarter second of the game
    // apart counts.
    e2e::StandAt(game, 500.0f, 500.0f, 0.0f, 1500.0f, 500.0f);
    float sky = 0.0f;
    for (int i = 0; i < 8 && sky <= 12.0f; ++i) {
        ASSERT_TRUE(e2e::RunFrames(game, 15));
        ASSERT_TRUE(shots.Take(up));
        sky = std::max(sky, MeanBrightness(up, 0, 0, kWidth, 160));
    }
    std::printf("rain level: the sky above the walls has mean brightness %.0f of 255\n", double(sky));
    EXPECT_GT(sky, 12.0f) << "the sky shows above the walls, not black";
    EXPECT_EQ(game.Quit(), 0);
}

// ---- the crosshair ----

// The mean of (red + blue) / 2 - green over the box (x0, y0, width w, height h): high where the picture is magenta.
float Magenta(const Picture& p, int x0, int y0, int w, int h)
{
    double sum = 0.0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const gfx::Color4& c = p[size_t(y) * kWidth + size_t(x)];
            sum += 0.5 * (c.r + c.b) - c.g;
        }
    return float(sum / double(w * h) * 255.0);
}

// With the pistol taken onto the belt and into the hands (the use key), the HUD shows its dot 44 pixels across at
// the middle of the view: over the wall it shows the wall, a small dot and the crosshair's arms, not a coloured plate.
TEST(Picture, TheCrosshairsDotLiesOverTheViewWithoutASquare)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartSample(game, true));
    FaceTheFarWall(game);
    ASSERT_TRUE(e2e::RunFrames(game, 5));
    Shots shots(game);
    Picture p;
    ASSERT_TRUE(shots.Take(p));
    const float dot = Magenta(p, 298, 218, 44, 44);
    const float around = 0.5f * (Magenta(p, 238, 218, 44, 44) + Magenta(p, 358, 218, 44, 44));
    std::printf(
        "crosshair: the dot's square is %.0f of 255 more magenta than the wall beside it\n", double(dot - around));
    EXPECT_LT(dot - around, 10.0f);
    EXPECT_EQ(game.Quit(), 0);
}

// ---- the sky at the zenith ----

// Under the opening in room B's ceiling (x 950..1250, z 300..500) the hero looks straight up: the middle of the view
// is the sky box's roof round the zenith, where its four triangles meet. It shows one even sky, not a cross of
// seams: the brightness of its pixels stays within a narrow band of their median.
TEST(Picture, TheSkyAtTheZenithShowsNoSeams)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartSample(game));
    e2e::StandAt(game, 1100.0f, 400.0f, 1100.5f, 5000.0f, 400.0f);
    ASSERT_TRUE(e2e::RunFrames(game, 10));
    Shots shots(game);
    Picture p;
    ASSERT_TRUE(shots.Take(p));
    std::vector<float> sky;
    for (int y = 70; y < 340; ++y) // between the hint line above and the hint panel and the weapon below
        for (int x = 140; x < 500; ++x)
            if (std::abs(x - 320) > 12 || std::abs(y - 240) > 12) // the crosshair
                sky.push_back(Luma(p[size_t(y) * kWidth + size_t(x)]) * 255.0f);
    std::sort(sky.begin(), sky.end());
    const float median = sky[sky.size() / 2];
    const size_t off
        = size_t(std::count_if(sky.begin(), sky.end(), [&](float l) { return std::fabs(l - median) > 12.0f; }));
    std::printf("zenith: median brightness %.0f of 255, %zu of %zu pixels more than 12 away from it\n", double(median),
        off, sky.size());
    EXPECT_LT(off, sky.size() / 400);
    EXPECT_EQ(game.Quit(), 0);
}

// ---- the hint panel ----

// The level's first hint ("use_door": a dim action line, then three lines of text) stands on its dark glass panel
// in the lower left at the start. Its last line is whole, as tall as a line without descenders is (8 rows, from the
// tops of its "l" and "d" to their foot), and the panel's bottom lies below it.
TEST(Picture, TheHintsTextEndsInsideItsPanel)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartSample(game));
    FaceTheFarWall(game);
    Shots shots(game);
    Picture p;
    ASSERT_TRUE(shots.Take(p));
    // The panel's bottom: the lowest row most of whose middle (x 60..180) is the panel's dark blue glass,
    // above the life bar (its top at row 450).
    const auto glass = [&](int y) {
        int n = 0;
        for (int x = 60; x < 180; ++x) {
            const gfx::Color4& c = p[size_t(y) * kWidth + size_t(x)];
            n += Luma(c) < 0.3f && c.b > c.r + 0.05f ? 1 : 0;
        }
        return n > 60;
    };
    int bottom = -1;
    for (int y = 446; y > kHeight / 2 && bottom < 0; --y)
        if (glass(y))
            bottom = y;
    ASSERT_GT(bottom, 0) << "the hint panel is shown";
    // The rows holding letters (white) between the panel's top half and its bottom, grouped into lines.
    std::vector<std::pair<int, int>> lines;
    for (int y = bottom - 120; y <= bottom; ++y) {
        bool letter = false;
        for (int x = 40; x < 200 && !letter; ++x)
            letter = Luma(p[size_t(y) * kWidth + size_t(x)]) > 0.6f;
        if (!letter)
            continue;
        if (!lines.empty() && lines.back().second >= y - 2)
            lines.back().second = y;
        else
            lines.emplace_back(y, y);
    }
    std::string rows;
    for (const auto& [top, foot] : lines)
        rows += " " + std::to_string(top) + ".." + std::to_string(foot);
    ASSERT_EQ(lines.size(), 3u) << "three lines of text above the panel's bottom at row " << bottom << ":" << rows;
    const int last = lines.back().second - lines.back().first + 1;
    std::printf("hint: last line %d rows tall, %d rows of panel below it\n", last, bottom - lines.back().second);
    EXPECT_GE(last, 8) << "the last line is whole";
    EXPECT_GE(bottom - lines.back().second, 4) << "the panel holds the text";
    EXPECT_EQ(game.Quit(), 0);
}

// Escape pressed and let go, opening the menu page over the game or going back to it; no level frames are counted
// while the menu is open.
void Escape(GameProcess& game)
{
    game.Send("key 41 1");
    std::this_thread::sleep_for(400ms);
    game.Send("key 41 0");
    std::this_thread::sleep_for(1s);
}

// A part of the HUD through the menu page: the pixels of the box (x0, y0, width w, height h) that `part` picks in a
// shot while playing, and how many of them `seen` picks on the menu page opened with Escape and back in the game
// after Escape again, ten frames and `fadeIn` later.
struct ThroughTheMenu {
    size_t playing = 0, menu = 0, back = 0;
};
using PixelTest = bool (*)(const gfx::Color4&);
void SeenThroughTheMenu(GameProcess& game, int x0, int y0, int w, int h, PixelTest part, PixelTest seen,
    std::chrono::milliseconds fadeIn, ThroughTheMenu& counts)
{
    Shots shots(game);
    Picture playing, menu, back;
    ASSERT_TRUE(shots.Take(playing));
    Escape(game);
    ASSERT_TRUE(shots.Take(menu));
    Escape(game);
    ASSERT_TRUE(e2e::RunFrames(game, 10));
    std::this_thread::sleep_for(fadeIn);
    ASSERT_TRUE(shots.Take(back));
    counts = {};
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if (part(playing[size_t(y) * kWidth + size_t(x)])) {
                ++counts.playing;
                counts.menu += seen(menu[size_t(y) * kWidth + size_t(x)]) ? 1 : 0;
                counts.back += seen(back[size_t(y) * kWidth + size_t(x)]) ? 1 : 0;
            }
}

// The game's menu page opened with Escape over the level covers the HUD: the hint's letters, seen in the lower left
// while playing, are not seen through the page; Escape again goes back to the game, and the hint with it.
TEST(Picture, TheMenuPageHidesTheHint)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartSample(game));
    FaceTheFarWall(game);
    ThroughTheMenu letters;
    ASSERT_NO_FATAL_FAILURE(SeenThroughTheMenu(
        game, 40, 370, 160, 60, [](const gfx::Color4& c) { return Luma(c) > 0.6f; },
        [](const gfx::Color4& c) { return Luma(c) > 0.5f; }, 0ms, letters));
    std::printf("menu: %zu of the hint's %zu letter pixels still bright under the menu page, %zu back in the game\n",
        letters.menu, letters.playing, letters.back);
    ASSERT_GT(letters.playing, 200u) << "the hint is seen while playing";
    EXPECT_LT(letters.menu, letters.playing / 10);
    EXPECT_GT(letters.back, letters.playing / 2) << "the hint is back with the game";
    EXPECT_EQ(game.Quit(), 0);
}

// Looking at the pistol that lies by the start, the hero sees the use prompt's hand in the middle of the view
// (481, 442 to 557, 570 on the 1024 x 768 layout). The menu page opened with Escape covers it like the rest of the
// HUD; Escape again goes back to the game, where the hand fades in again.
TEST(Picture, TheMenuPageHidesTheUsePrompt)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartSample(game));
    e2e::StandAt(game, 200.0f, 300.0f, 130.0f, 25.0f, 280.0f);
    std::this_thread::sleep_for(1s); // the prompt fades in
    const PixelTest white = [](const gfx::Color4& c) { return c.r > 0.8f && c.g > 0.8f && c.b > 0.8f; };
    ThroughTheMenu hand;
    ASSERT_NO_FATAL_FAILURE(SeenThroughTheMenu(game, 304, 280, 42, 74, white, white, 1000ms, hand));
    std::printf("menu: %zu of the use prompt's %zu white pixels still white under the menu page, %zu back in the "
                "game\n",
        hand.menu, hand.playing, hand.back);
    ASSERT_GT(hand.playing, 60u) << "the use prompt is seen while playing";
    EXPECT_LT(hand.menu, hand.playing / 10);
    EXPECT_GT(hand.back, hand.playing / 2) << "the use prompt is back with the game";
    EXPECT_EQ(game.Quit(), 0);
}

// ---- the water tank ----

// Room A's water tank (x 610..790, z 10..140, up to 250) stands in metal walls of the checker pattern. From
// beside it, 170 north of its north wall and looking at it, the middle of the view above the eye's height is that
// wall: row by row the checker's squares give sharp steps in brightness, where the room's plain grey wall behind
// the tank and the water's surface overhead give none.
TEST(Picture, TheWaterTankShowsItsWallsFromBeside)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartSample(game));
    e2e::StandAt(game, 650.0f, 320.0f, 650.0f, 200.0f, 140.0f);
    ASSERT_TRUE(e2e::RunFrames(game, 30));
    Shots shots(game);
    Picture p;
    ASSERT_TRUE(shots.Take(p));
    const size_t steps = e2e::SharpSteps(p, 240, 120, 160, 100, 0.15f);
    std::printf("water tank: %zu sharp steps in brightness across the middle of the view\n", steps);
    EXPECT_GT(steps, 100u) << "the tank's wall is seen";
    EXPECT_EQ(game.Quit(), 0);
}

// ---- the breakable crate ----

// The breakable crate (x 475..525, z 225..275, 50 high) stands in room A between the lamp over the hero's start
// (300, 280, 150), which lights its west side, and the room's east half, where no light falls on its east side.
// The hero stands 150 from it, on the west and then on the east, looking at its middle: the side turned to him is
// what he sees, lit from the west and dark from the east. (A crate drawn inside out shows its far side's inner
// face instead: dark from the west, lit from the east.)
TEST(Picture, TheCrateShowsTheSideTurnedToTheHero)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartSample(game));
    Shots shots(game);
    Picture west, east;
    e2e::StandAt(game, 350.0f, 250.0f, 500.0f, 25.0f, 250.0f);
    ASSERT_TRUE(e2e::RunFrames(game, 30));
    ASSERT_TRUE(shots.Take(west));
    e2e::StandAt(game, 650.0f, 250.0f, 500.0f, 25.0f, 250.0f);
    ASSERT_TRUE(e2e::RunFrames(game, 30));
    ASSERT_TRUE(shots.Take(east));
    // Below the middle of the view: the crate's side facing the hero.
    const float fromWest = MeanBrightness(west, 290, 262, 60, 30), fromEast = MeanBrightness(east, 290, 262, 60, 30);
    std::printf("crate: its side seen from the west has mean brightness %.0f of 255, from the east %.0f\n",
        double(fromWest), double(fromEast));
    EXPECT_GT(fromWest, fromEast + 15.0f) << "the west side, turned to the lamp, is the lit one";
    EXPECT_EQ(game.Quit(), 0);
}

// ---- the muzzle flash ----

// The hero, the pistol taken with the use key, holds the fire button before a dark wall; the flash (its fins and a
// star, 50 ms a shot) is caught in one of a run of shots. Where it lies over the wall, around the muzzle in the lower
// middle of the view, pixels turn warm (red well above blue) and brighter than before the firing: the pistol's
// flame, added to the picture by its shape, lights about 400 of them at this distance; drawn as an opaque square
// of the same size it lights nearly all of its 50 x 50.
TEST(Picture, TheMuzzleFlashGlowsWithoutABlock)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartSample(game, true));
    FaceTheFarWall(game);
    ASSERT_TRUE(e2e::RunFrames(game, 5));
    Shots shots(game);
    Picture before, p;
    ASSERT_TRUE(shots.Take(before));
    game.Send("button 1 1");
    std::vector<std::pair<int, int>> best;
    for (int i = 0; i < 24 && best.size() < 40; ++i) {
        ASSERT_TRUE(shots.Take(p));
        std::vector<std::pair<int, int>> warm;
        for (int y = 270; y < 420; ++y)
            for (int x = 330; x < 500; ++x) {
                const gfx::Color4& c = p[size_t(y) * kWidth + size_t(x)];
                if (c.r > c.b + 0.25f && Luma(c) > Luma(before[size_t(y) * kWidth + size_t(x)]) + 0.2f)
                    warm.emplace_back(x, y);
            }
        if (warm.size() > best.size())
            best = warm;
    }
    game.Send("button 1 0");
    std::printf("muzzle flash: %zu warm bright pixels\n", best.size());
    EXPECT_GE(best.size(), 40u) << "the flash is seen";
    EXPECT_LT(best.size(), 1200u) << "the flash is no block";
    EXPECT_EQ(game.Quit(), 0);
}

// ---- the renderer's debug views ----

// "deffered" 2 to 5 in the console show the renderer's intermediate targets as the last shader frame left them: the
// G-buffer's colour (the unlit albedo), its normals, the scene colour texture and the depth. Each view shows a
// picture of the room (not black), and the colour and normal views differ from each other.
TEST(Picture, TheDebugViewsShowTheIntermediateTargets)
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartSample(game));
    FaceTheFarWall(game);
    Shots shots(game);
    Picture views[5];
    ASSERT_TRUE(shots.Take(views[0]));
    for (int mode = 2; mode <= 5; ++mode) {
        ASSERT_NO_FATAL_FAILURE(Console(game, "d " + std::to_string(mode)));
        ASSERT_TRUE(shots.Take(views[mode - 1]));
    }
    ASSERT_NO_FATAL_FAILURE(Console(game, "d 1"));
    for (int mode = 2; mode <= 5; ++mode) {
        // Above the HUD's panels.
        const float mean = MeanBrightness(views[mode - 1], 0, 60, kWidth, 280);
        std::printf("debug view %d: mean brightness %.0f of 255\n", mode, double(mean));
        EXPECT_GT(mean, 10.0f) << "view " << mode;
    }
    EXPECT_GT(ChangedShare(views[1], views[2], 0, 60, kWidth, 280), 0.3f) << "the colour and normal views differ";
    EXPECT_EQ(game.Quit(), 0);
}

} // namespace
