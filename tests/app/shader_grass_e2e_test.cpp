// The real executable with the shader renderer (the default): the grass of the soil patch in room A's far corner
// is drawn into the scene targets and lit with the rest of the level.
#include "game_process.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::GameProcess;

namespace {

TEST(ShaderFrame, DrawsTheGrassOfTheSampleLevel)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    e2e::HoldOff(game, { 1, 2, 3 });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    ASSERT_TRUE(game.WaitForLogText("models placed for the shader renderer", 5s));
    e2e::StandAt(game, 150.0f, 300.0f, 150.0f, 0.0f, 650.0f);
    std::this_thread::sleep_for(1s);
    std::vector<gfx::Color4> pixels;
    ASSERT_TRUE(e2e::Screenshot(game, 0, pixels));
    ASSERT_EQ(pixels.size(), 640u * 480u);
    // Blades of green in the middle of the view, which neither the floor, the walls nor the soil show.
    size_t green = 0;
    for (int y = 160; y < 400; ++y)
        for (int x = 160; x < 480; ++x) {
            const gfx::Color4& c = pixels[size_t(y) * 640 + size_t(x)];
            green += c.g > c.r + 0.1f && c.g > c.b + 0.1f;
        }
    EXPECT_GT(green, 300u) << "green pixels";
    EXPECT_EQ(game.Quit(), 0);
}

} // namespace
