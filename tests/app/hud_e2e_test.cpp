// The real executable on the sample level, seen through its screenshots: the hand-held computer comes into the
// hero's hand when the player presses its key and goes again at the next press; the life bar comes up when the hero
// is hurt, and the death screen covers the view when he dies.
#include "game_process.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"
#include "test_support.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::GameProcess;

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kScanTab = 43; // the shipped key of the hand-held computer
constexpr int kPdaSet = 3; // the belt's set while the hand-held computer is in the hands

// The belt's set in the hands and the hero's hit points, as the driver reports them.
bool ReadBelt(GameProcess& game, int& set, float& hp)
{
    std::string t;
    if (!e2e::Ask(game, "belt", "test driver: belt set ", t))
        return false;
    const size_t cash = t.find("] cash ");
    int money = 0;
    float maxHp = 0;
    return cash != std::string::npos && std::sscanf(t.c_str(), "%d", &set) == 1
        && std::sscanf(t.c_str() + cash, "] cash %d hp %f of %f", &money, &hp, &maxHp) == 3;
}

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

// The share of the lower middle of the view (x 260..380, y 300..460), where the hand-held computer is held, whose
// colour differs between two shots.
float LowerMiddleChanged(const std::vector<gfx::Color4>& a, const std::vector<gfx::Color4>& b)
{
    size_t changed = 0, total = 0;
    for (int y = 300; y < 460; ++y)
        for (int x = 260; x < 380; ++x) {
            const gfx::Color4& p = a[size_t(y * kWidth + x)];
            const gfx::Color4& q = b[size_t(y * kWidth + x)];
            ++total;
            changed += std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b) > 0.15f ? 1 : 0;
        }
    return float(changed) / float(total);
}
// The share of the same part of the view showing the hand-held computer's page: its wallpaper is a blue gradient,
// lit in the scene; a model drawn without its colours leaves it black.
float LowerMiddlePage(const std::vector<gfx::Color4>& px)
{
    const size_t page
        = Count(px, 260, 300, 120, 160, [](const gfx::Color4& c) { return c.b > 0.3f && c.b > c.r + 0.15f; });
    return float(page) / float(120 * 160);
}

// The life bar: red well above green and blue.
bool BarRed(const gfx::Color4& c)
{
    return c.r > 0.3f && c.r > c.g + 0.2f && c.r > c.b + 0.2f;
}

// Screenshots in a row until `shows` holds; false after a minute and a half (the hands move on game time, which a
// slow frame slows).
class Shots {
public:
    explicit Shots(GameProcess& game)
        : m_game(game)
    { }
    bool Take(std::vector<gfx::Color4>& pixels) { return e2e::Screenshot(m_game, m_count++, pixels); }
    bool TakeUntil(std::vector<gfx::Color4>& pixels, const std::function<bool(const std::vector<gfx::Color4>&)>& shows)
    {
        const auto giveUp = std::chrono::steady_clock::now() + 90s;
        while (std::chrono::steady_clock::now() < giveUp) {
            if (!Take(pixels))
                return false;
            if (shows(pixels))
                return true;
            std::this_thread::sleep_for(300ms);
        }
        return false;
    }

private:
    GameProcess& m_game;
    int m_count = 0;
};

// Lets the view settle before a picture to compare with: the eyes get used to a new view over the frames (the
// exposure moves a share of the way each frame, a share that stops growing once the frames come slower than 15 a
// second), so the wait is two seconds and thirty frames of the level, whichever comes later.
bool Settle(GameProcess& game)
{
    std::this_thread::sleep_for(2s);
    return e2e::RunFrames(game, 30);
}

bool SampleLevelPresent()
{
    return fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt");
}

} // namespace

TEST(HudFlow, ThePdaKeyPutsTheHandHeldComputerIntoTheHerosHandAndTakesItAway)
{
    if (!SampleLevelPresent())
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    e2e::HoldOff(game, { 1, 3 });
    // In room A looking at its far wall, out of the soldiers' way.
    e2e::StandAt(game, 400, 300, 400, 150, 800);
    ASSERT_TRUE(Settle(game)) << "the level ran on";
    Shots shots(game);
    std::vector<gfx::Color4> before, open, closed;
    ASSERT_TRUE(shots.Take(before));
    int set = -1;
    float hp = 0;
    ASSERT_TRUE(ReadBelt(game, set, hp));
    EXPECT_NE(set, kPdaSet);

    // Held up before the view: most of the lower middle of the picture is the hand-held computer, its page seen.
    e2e::Press(game, kScanTab);
    ASSERT_TRUE(ReadBelt(game, set, hp));
    EXPECT_EQ(set, kPdaSet) << "the key put the hand-held computer into the hands";
    EXPECT_TRUE(shots.TakeUntil(open, [&](const auto& px) { return LowerMiddleChanged(before, px) > 0.6f; }))
        << "the hand-held computer is not in view (" << LowerMiddleChanged(before, open) << " of the view changed)";
    EXPECT_TRUE(shots.TakeUntil(open, [&](const auto& px) { return LowerMiddlePage(px) > 0.5f; }))
        << "the hand-held computer's page is not seen (" << LowerMiddlePage(open) << " of the view shows it)";

    // Half a second on, the key puts it away again and the view is as before. The half second is counted in frame
    // times, each at most a tenth of a second however long the frame took: at least six frames.
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(e2e::RunFrames(game, 8)) << "the level ran on";
    e2e::Press(game, kScanTab);
    ASSERT_TRUE(ReadBelt(game, set, hp));
    EXPECT_NE(set, kPdaSet) << "the second press put it away";
    EXPECT_TRUE(shots.TakeUntil(closed, [&](const auto& px) { return LowerMiddleChanged(before, px) < 0.2f; }))
        << "the hand-held computer stays in view (" << LowerMiddleChanged(before, closed) << " of the view changed)";
    EXPECT_EQ(game.Quit(), 0);
}

TEST(HudFlow, TheLifeBarShowsTheHeroHurtAndTheDeathScreenCoversTheViewWhenHeDies)
{
    if (!SampleLevelPresent())
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game, e2e::Hero::Mortal));
    e2e::HoldOff(game, { 1, 3 });
    // Away from the damage zone, the bar (20..320 x 718..748 of 1024 x 768) goes out of view.
    e2e::StandAt(game, 400, 300, 400, 150, 800);
    std::this_thread::sleep_for(1s);
    constexpr int kBarX = 20 * kWidth / 1024, kBarY = 718 * kHeight / 768;
    constexpr int kBarW = 300 * kWidth / 1024, kBarH = 30 * kHeight / 768;
    Shots shots(game);
    std::vector<gfx::Color4> px;
    // The hit points the level start gave him bring the bar up; ten seconds on it goes.
    EXPECT_TRUE(shots.TakeUntil(px, [&](const auto& p) {
        return Count(p, kBarX, kBarY, kBarW, kBarH, BarRed) < size_t(kBarW * kBarH / 10);
    })) << "the bar stays up while the hero is unhurt";

    // Room B's damage zone (x 1320..1400, z 200..300) takes 5 hit points a second: the bar comes up.
    e2e::StandAt(game, 1360, 250, 1000, 150, 250);
    EXPECT_TRUE(shots.TakeUntil(px, [&](const auto& p) {
        return Count(p, kBarX, kBarY, kBarW, kBarH, BarRed) > size_t(kBarW * kBarH / 3);
    })) << "the life bar did not come up as the hero was hurt";
    int set = -1;
    float hp = 0;
    ASSERT_TRUE(ReadBelt(game, set, hp));
    EXPECT_LT(hp, 100.0f);

    // Down to his last hit point he dies there at the zone's next tick (a game second: several seconds of a slow
    // frame); the dark red death screen then covers the view, first of all its edges.
    game.Send("console set_health 1");
    ASSERT_TRUE(game.WaitFor([&] { return ReadBelt(game, set, hp) && hp <= 0.0f; }, 30s)) << "hp " << hp;
    EXPECT_TRUE(shots.TakeUntil(px, [&](const auto& p) {
        return Count(p, 0, 0, 60, kHeight, [](const gfx::Color4& c) { return c.r > c.g + 0.1f && c.r > c.b + 0.1f; })
            > size_t(60 * kHeight / 2);
    })) << "no death screen";
    EXPECT_EQ(game.Quit(), 0);
}

// Looking at the pistol that lies by the start, the player sees the use prompt: its icon is a hand drawn over the
// view, not a blank white card.
TEST(HudFlow, TheUsePromptShowsAHandOverTheView)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    e2e::HoldOff(game, { 1, 2, 3 });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    e2e::StandAt(game, 200, 300, 130, 25, 280);
    std::this_thread::sleep_for(1s); // the prompt fades in
    std::vector<gfx::Color4> shot;
    ASSERT_TRUE(e2e::Screenshot(game, 0, shot));
    // The icon's place at 640 x 480 (481, 442 to 557, 570 on the 1024 x 768 layout).
    int white = 0, total = 0;
    for (int y = 280; y < 354; ++y)
        for (int x = 304; x < 346; ++x, ++total) {
            const gfx::Color4& p = shot[size_t(y * kWidth + x)];
            white += p.r > 0.8f && p.g > 0.8f && p.b > 0.8f;
        }
    EXPECT_GT(white, total / 30) << "no icon";
    EXPECT_LT(white, total / 2) << "a blank white card";
    EXPECT_EQ(game.Quit(), 0);
}
