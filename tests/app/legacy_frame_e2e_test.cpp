// The real executable with the legacy renderer, chosen in the console ("d 0") before the start-up load: it draws
// the sample level lit, with the grass of the soil patch in room A's far corner, from the hero's eye as the shader
// renderer does, with the emitters' smoke.
#include "game_process.h"
#include "test_support.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::GameProcess;

namespace {

TEST(LegacyFrame, DrawsTheSampleLevelLitWithItsGrass)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    // Given before the start-up load begins: the level loads for the legacy renderer.
    game.Send("console d 0");
    e2e::HoldOff(game, { 1, 2, 3 });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    ASSERT_TRUE(game.WaitForLogText("models placed for the legacy renderer", 5s));
    e2e::StandAt(game, 150.0f, 300.0f, 150.0f, 0.0f, 650.0f);
    std::this_thread::sleep_for(1s);
    std::vector<gfx::Color4> pixels;
    ASSERT_TRUE(e2e::Screenshot(game, 0, pixels));
    ASSERT_EQ(pixels.size(), 640u * 480u);
    // Lit: most of the picture is the lightmapped rooms, not black.
    size_t lit = 0;
    for (const gfx::Color4& c : pixels)
        lit += c.r + c.g + c.b > 0.15f;
    EXPECT_GT(lit, pixels.size() / 2) << "lit pixels";
    // The grass stands in the middle of the view: blades of green, which neither the floor, the walls nor the
    // soil show.
    size_t green = 0;
    for (int y = 160; y < 400; ++y)
        for (int x = 160; x < 480; ++x) {
            const gfx::Color4& c = pixels[size_t(y) * 640 + size_t(x)];
            green += c.g > c.r + 0.15f && c.g > c.b + 0.15f;
        }
    EXPECT_GT(green, 300u) << "green pixels";
    EXPECT_EQ(game.Quit(), 0);
}

} // namespace

namespace {

using Picture = std::vector<gfx::Color4>;

// Mean brightness (0..1) of a box of a shot.
float MeanLuma(const Picture& p, int x0, int y0, int w, int h)
{
    return e2e::MeanBrightness(p, x0, y0, w, h) / 255.0f;
}

// How alike two pictures of one view are: the correlation of the mean brightness of their 40 x 40 cells between
// the text line at the top and the hint box at the bottom (1 for the same light and shade everywhere).
float CellCorrelation(const Picture& a, const Picture& b)
{
    std::vector<float> ca, cb;
    for (int y = 60; y < 340; y += 40)
        for (int x = 0; x < 640; x += 40) {
            ca.push_back(MeanLuma(a, x, y, 40, 40));
            cb.push_back(MeanLuma(b, x, y, 40, 40));
        }
    const float n = float(ca.size());
    float ma = 0.0f, mb = 0.0f;
    for (size_t i = 0; i < ca.size(); ++i) {
        ma += ca[i] / n;
        mb += cb[i] / n;
    }
    float ab = 0.0f, aa = 0.0f, bb = 0.0f;
    for (size_t i = 0; i < ca.size(); ++i) {
        ab += (ca[i] - ma) * (cb[i] - mb);
        aa += (ca[i] - ma) * (ca[i] - ma);
        bb += (cb[i] - mb) * (cb[i] - mb);
    }
    return aa > 0.0f && bb > 0.0f ? ab / std::sqrt(aa * bb) : 0.0f;
}

constexpr int kViews = 3;

// The views of the sample level, with the legacy renderer or the shader renderer chosen before the load: room A
// from beside the pillar, looking down at the grass on the soil patch; room B from the doorway's side, looking at the
// torch on its far wall, whose smoke rises over the wall; and the breakable crate (a level object, in a fine checker
// texture) in the middle of the view, against the plain walls of room A's far corner.
void TakeViews(bool legacy, Picture (&views)[kViews])
{
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    if (legacy)
        game.Send("console d 0");
    e2e::HoldOff(game, { 1, 2, 3 });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    if (legacy) {
        ASSERT_TRUE(game.WaitForLogText("models placed for the legacy renderer", 5s));
    }
    const float stand[kViews][5]
        = { { 150, 300, 150, 0, 650 }, { 700, 400, 1380, 200, 400 }, { 500, 550, 650, 25, 700 } };
    for (int v = 0; v < kViews; ++v) {
        e2e::StandAt(game, stand[v][0], stand[v][1], stand[v][2], stand[v][3], stand[v][4]);
        ASSERT_TRUE(e2e::RunFrames(game, 30));
        ASSERT_TRUE(e2e::Screenshot(game, v, views[v]));
        ASSERT_EQ(views[v].size(), 640u * 480u);
    }
    EXPECT_EQ(game.Quit(), 0);
}

// The legacy renderer shows what the shader renderer shows, seen from the hero's eye: the first two views agree cell
// by cell in light and shade with the shader renderer's (the floor, the walls, the grass, the sky through room B's
// roof), the torch's smoke lies brighter over the dark wall than the wall beside it, and the crate's checker shows
// where the shader renderer shows it.
TEST(LegacyFrame, ShowsTheViewsTheShaderRendererShowsWithTheTorchsSmokeAndTheCrate)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    Picture legacy[kViews], shader[kViews];
    ASSERT_NO_FATAL_FAILURE(TakeViews(true, legacy));
    ASSERT_NO_FATAL_FAILURE(TakeViews(false, shader));
    for (int v = 0; v < 2; ++v) {
        const float alike = CellCorrelation(legacy[v], shader[v]);
        std::printf("view %d: the renderers' pictures correlate by %.2f\n", v, double(alike));
        EXPECT_GT(alike, 0.7f) << "view " << v;
    }
    const float smoke = MeanLuma(legacy[1], 290, 185, 60, 50);
    const float wall = 0.5f * (MeanLuma(legacy[1], 200, 185, 60, 50) + MeanLuma(legacy[1], 380, 185, 60, 50));
    std::printf(
        "the torch's smoke %.0f of 255 against the wall's %.0f\n", double(smoke * 255.0f), double(wall * 255.0f));
    EXPECT_GT(smoke, wall + 15.0f / 255.0f) << "no smoke over the torch";
    // The crate's face in the middle of the view, well inside its edges in both pictures.
    const size_t crateLegacy = e2e::SharpSteps(legacy[2], 280, 210, 80, 80, 0.2f),
                 crateShader = e2e::SharpSteps(shader[2], 280, 210, 80, 80, 0.2f);
    std::printf("the crate: %zu sharp steps with the legacy renderer, %zu with the shader renderer\n", crateLegacy,
        crateShader);
    EXPECT_GT(crateShader, 100u) << "the shader renderer shows the crate";
    EXPECT_GT(crateLegacy, crateShader / 2) << "the legacy renderer shows the crate";
}

} // namespace
