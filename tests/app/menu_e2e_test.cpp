// The real executable offscreen in its menu: the pointer follows the mouse, the credits show their lines,
// Escape with no game running leaves the menu on the screen, and a hostile "curUser.info" does not hold up
// the start.
#include "game_process.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::GameProcess;

namespace {

constexpr int kScanEscape = 41;
constexpr int kWidth = 640, kHeight = 480;

// The game's screenshots of one run, counted as the game numbers them.
class Shots {
public:
    explicit Shots(GameProcess& game)
        : m_game(game)
    { }

    bool Take(std::vector<gfx::Color4>& pixels) { return e2e::Screenshot(m_game, m_count++, pixels); }

    // Screenshots a second or two apart until `shows` holds (the first menu frames can come late on a busy
    // machine); false after a minute.
    bool TakeUntil(std::vector<gfx::Color4>& pixels, const std::function<bool(const std::vector<gfx::Color4>&)>& shows)
    {
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(1500ms);
            if (!Take(pixels))
                return false;
            if (shows(pixels))
                return true;
        }
        return false;
    }

private:
    GameProcess& m_game;
    int m_count = 0;
};

// Pixels inside the box (x0, y0, width w, height h) that pass the test.
size_t Count(const std::vector<gfx::Color4>& px, int x0, int y0, int w, int h,
    const std::function<bool(const gfx::Color4&)>& test)
{
    size_t n = 0;
    for (int y = std::max(y0, 0); y < std::min(y0 + h, kHeight); ++y)
        for (int x = std::max(x0, 0); x < std::min(x0 + w, kWidth); ++x)
            n += test(px[size_t(y) * kWidth + x]) ? 1 : 0;
    return n;
}

bool White(const gfx::Color4& c)
{
    return c.r > 0.92f && c.g > 0.92f && c.b > 0.92f;
}

// The main page is up: the golden logo (it pulses, so its hue is checked) and the "New game" button, which
// differs from black.
bool MainPageShows(const std::vector<gfx::Color4>& px)
{
    const gfx::Color4 logo = px[size_t(420) * kWidth + 145];
    const gfx::Color4 button = px[size_t(260 * kHeight / 768 + 5) * kWidth + 704 * kWidth / 1024 - 40];
    return logo.r > 0.05f && logo.r > 2.0f * logo.b && button.r + button.g + button.b > 0.1f;
}

// Puts the pointer at (x, y): pushed to the top-left corner first, then moved there, two frames apart.
void MovePointer(GameProcess& game, int x, int y)
{
    game.Send("move -100000 -100000");
    std::this_thread::sleep_for(500ms);
    game.Send("move " + std::to_string(x) + " " + std::to_string(y));
    std::this_thread::sleep_for(800ms);
}

void PressEscape(GameProcess& game)
{
    game.Send("key " + std::to_string(kScanEscape) + " 1");
    std::this_thread::sleep_for(400ms);
    game.Send("key " + std::to_string(kScanEscape) + " 0");
    std::this_thread::sleep_for(1s);
}

} // namespace

// The pointer (a white arrow with its tip at the pointer position) is drawn where the mouse put it, and only
// there; Escape on the main page with no game running leaves the page on the screen.
TEST(MenuFlow, PointerFollowsTheMouseAndEscapeWithoutAGameKeepsTheMenu)
{
    GameProcess game;
    game.Start();
    ASSERT_TRUE(game.WaitForStartupLine("App_OneTimeSceneInit Ok"));
    Shots shots(game);
    std::vector<gfx::Color4> first, second;
    ASSERT_TRUE(shots.TakeUntil(first, MainPageShows));

    // Two places over the menu's pictures; the arrow's body lies right of and below its tip.
    const int a[2] = { 180, 120 }, b[2] = { 420, 330 };
    MovePointer(game, a[0], a[1]);
    ASSERT_TRUE(shots.Take(first));
    MovePointer(game, b[0], b[1]);
    ASSERT_TRUE(shots.Take(second));
    const size_t atA = Count(first, a[0], a[1], 16, 26, White), atAAfter = Count(second, a[0], a[1], 16, 26, White);
    const size_t atB = Count(second, b[0], b[1], 16, 26, White), atBBefore = Count(first, b[0], b[1], 16, 26, White);
    EXPECT_GT(atA, 40u) << "the arrow at the first place";
    EXPECT_GT(atB, 40u) << "the arrow at the second place";
    EXPECT_LT(atAAfter, atA / 4) << "gone from the first place";
    EXPECT_LT(atBBefore, atB / 4) << "not at the second place before";
    // Nothing of it left of or above its tip.
    EXPECT_LT(Count(second, b[0] - 12, b[1] - 12, 10, 10, White), 3u);

    PressEscape(game);
    std::vector<gfx::Color4> afterEscape;
    ASSERT_TRUE(shots.TakeUntil(afterEscape, MainPageShows)) << "Escape with no game running closed the menu";
    EXPECT_EQ(game.Quit(), 0);
}

// The credits roll their light grey lines over the darkened menu, and Escape returns to the main page.
TEST(MenuFlow, CreditsShowTheirLinesAndEscapeReturnsToTheMainPage)
{
    GameProcess game;
    game.Start();
    ASSERT_TRUE(game.WaitForStartupLine("App_OneTimeSceneInit Ok"));
    Shots shots(game);
    std::vector<gfx::Color4> pixels;
    ASSERT_TRUE(shots.TakeUntil(pixels, MainPageShows));

    game.Click(704 * kWidth / 1024, 480 * kHeight / 768); // "Credits"
    MovePointer(game, 0, 0); // the pointer out of the way of the lines
    // Light grey text (0xC0C0C0) on the darkened screen: lines of bright, colourless pixels, whose number
    // grows as more lines come up from the bottom.
    auto grey = [](const gfx::Color4& c) {
        return c.r > 0.6f && c.r < 0.9f && std::fabs(c.r - c.g) < 0.06f && std::fabs(c.r - c.b) < 0.06f;
    };
    auto textShows
        = [&](const std::vector<gfx::Color4>& px) { return Count(px, 0, 40, kWidth, kHeight - 40, grey) > 150; };
    ASSERT_TRUE(shots.TakeUntil(pixels, textShows)) << "no credit lines on the screen";
    // The screen around the lines is darkened: most of it lies below a quarter of full brightness.
    auto dark = [](const gfx::Color4& c) { return c.r + c.g + c.b < 0.75f; };
    EXPECT_GT(Count(pixels, 0, 0, kWidth, kHeight, dark), size_t(kWidth * kHeight) * 8 / 10);

    PressEscape(game);
    ASSERT_TRUE(shots.TakeUntil(pixels, MainPageShows)) << "Escape from the credits did not show the main page";
    EXPECT_EQ(game.Quit(), 0);
}

// A "curUser.info" that never ends (a link to /dev/zero) names no player: the game starts within seconds and
// draws its frames.
TEST(MenuFlow, AHostileCurrentPlayerFileDoesNotHoldUpTheStart)
{
    GameProcess game;
    const std::string stored = game.Folder() + "Profile/curUser.info";
    fs::remove(stored);
    fs::create_symlink("/dev/zero", stored);
    const auto start = std::chrono::steady_clock::now();
    game.Start();
    ASSERT_TRUE(game.WaitForLogText("is not a file; no player is chosen from it", 90s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    // The frames run: a screenshot is taken between two of them.
    Shots shots(game);
    std::vector<gfx::Color4> pixels;
    EXPECT_TRUE(shots.Take(pixels));
    EXPECT_EQ(game.Quit(), 0);
}

namespace {
// The crosshair's arms at 640 x 480 (5 x 17 and 17 x 5 design units, 0.625 pixels each) with a pixel to spare:
// above, below, left and right of the gap around (323, 243).
constexpr int kArms[4][4] = { { 320, 225, 6, 13 }, { 320, 248, 6, 13 }, { 305, 240, 13, 6 }, { 328, 240, 13, 6 } };

bool CrosshairShows(const std::vector<gfx::Color4>& px)
{
    for (const auto& a : kArms)
        if (Count(px, a[0], a[1], a[2], a[3], White) < 12)
            return false;
    return true;
}

} // namespace

// In game the crosshair's four white arms frame the point a few pixels right of and below the screen centre.
// Escape opens the menu over the level started with "-loadlevel", and Escape again goes back to it.
TEST(MenuFlow, TheGameShowsTheCrosshairAndEscapeTwiceReturnsToIt)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(StartSampleLevel(game));
    Shots shots(game);
    std::vector<gfx::Color4> pixels;
    EXPECT_TRUE(shots.TakeUntil(pixels, CrosshairShows));
    for (const auto& a : kArms)
        EXPECT_GE(Count(pixels, a[0], a[1], a[2], a[3], White), 12u) << "arm at " << a[0] << ", " << a[1];
    // The gap between the arms shows the scene, not the crosshair.
    EXPECT_LT(Count(pixels, 321, 239, 4, 5, White), 15u);

    PressEscape(game);
    ASSERT_TRUE(shots.TakeUntil(pixels, MainPageShows)) << "Escape in game did not open the menu";
    EXPECT_FALSE(CrosshairShows(pixels));
    PressEscape(game);
    EXPECT_TRUE(shots.TakeUntil(pixels, CrosshairShows)) << "the second Escape did not return to the level";
    EXPECT_EQ(game.Quit(), 0);
}

// The Controls pages name every key the sample asks of the player: the movement keys' page a line on the weapon
// keys, the page of the other keys a button each for the jump and the crouch (the bound key's name on it in light
// letters, in a light rim), below the quick keys, where the mouse page shows the menu's dark background.
TEST(MenuFlow, TheControlsPagesOfferTheJumpAndCrouchKeys)
{
    GameProcess game;
    game.Start();
    Shots shots(game);
    std::vector<gfx::Color4> keys, mouse, other;
    ASSERT_TRUE(shots.TakeUntil(mouse, MainPageShows));
    game.Click(704 * kWidth / 1024, 436 * kHeight / 768); // "Controls": the movement keys
    ASSERT_TRUE(shots.Take(keys));
    game.Click(112 * kWidth / 1024, 304 * kHeight / 768); // "Mouse"
    ASSERT_TRUE(shots.Take(mouse));
    game.Click(112 * kWidth / 1024, 260 * kHeight / 768); // "Tool keys"
    ASSERT_TRUE(shots.Take(other));
    const auto light = [](const gfx::Color4& c) { return c.r + c.g + c.b > 1.5f; };
    for (const int top : { 510, 548 }) { // 128 x 32 at x 520 on the 1024 x 768 layout
        const int x0 = 520 * kWidth / 1024, y0 = top * kHeight / 768, w = 128 * kWidth / 1024, h = 32 * kHeight / 768;
        EXPECT_GT(Count(other, x0, y0, w, h, light), Count(mouse, x0, y0, w, h, light) + 100)
            << "no key button at " << top;
    }
    // The movement keys' page says which keys take the weapons, in a line below the buttons (390, 630 to 1000,
    // 660 on the layout).
    const int x0 = 390 * kWidth / 1024, y0 = 630 * kHeight / 768, w = 610 * kWidth / 1024, h = 30 * kHeight / 768;
    EXPECT_GT(Count(keys, x0, y0, w, h, light), Count(mouse, x0, y0, w, h, light) + 40) << "no line on the weapon keys";
    EXPECT_EQ(game.Quit(), 0);
}

// A first start: the player page's "New player" opens the name field; the name the player types into it shows
// bright over the field, clear of its left edge.
TEST(MenuFlow, TheTypedPlayerNameShowsBrightInsideTheField)
{
    GameProcess game;
    game.RemoveProfile();
    game.Start();
    Shots shots(game);
    std::vector<gfx::Color4> page, typed;
    ASSERT_TRUE(shots.TakeUntil(page, [](const std::vector<gfx::Color4>& px) {
        return Count(px, 400, 125, 80, 20, [](const gfx::Color4& c) { return c.r + c.g + c.b > 1.5f; }) > 20;
    })) << "no player page";
    game.Click(704 * kWidth / 1024, 216 * kHeight / 768); // "New player"
    // The field (0.26 to 0.48 across, 0.68 to 0.73 down): a click starts the typing.
    const int x0 = int(0.26f * kWidth), y0 = int(0.68f * kHeight), x1 = int(0.48f * kWidth), y1 = int(0.73f * kHeight);
    game.Click((x0 + x1) / 2, (y0 + y1) / 2);
    game.Send("text Annabelle");
    // The frame that shows the typed letters (red), as soon as the game has drawn it.
    const auto letters = [&](const std::vector<gfx::Color4>& px) {
        return Count(px, x0, y0, x1 - x0, y1 - y0, [](const gfx::Color4& c) { return c.r > 0.6f && c.r > c.b + 0.15f; })
            > 30;
    };
    EXPECT_TRUE(shots.TakeUntil(typed, letters)) << "the typed name never showed";
    // The letters (red while the player types), and the field's light grey rim left of them.
    int bright = 0, left = kWidth, rim = kWidth;
    for (int y = y0 - 8; y < y1 + 8; ++y)
        for (int x = x0 - 10; x < x1; ++x) {
            const gfx::Color4& c = typed[size_t(y) * kWidth + x];
            if (c.r > 0.6f && c.r > c.b + 0.15f) {
                ++bright;
                left = std::min(left, x);
            } else if (std::min({ c.r, c.g, c.b }) > 0.45f && std::fabs(c.r - c.b) < 0.12f) {
                rim = std::min(rim, x);
            }
        }
    EXPECT_GT(bright, 30) << "the typed name is dim";
    EXPECT_GE(left, rim + 3) << "the name is cut at the field's left edge";
    EXPECT_EQ(game.Quit(), 0);
}
