// The random-vector texture of the scattering passes.
#include "../render/recording_device_fixture.h"
#include "core/game_rand.h"
#include "effects/scene_effects.h"

#include <algorithm>
#include <cstdlib>

namespace {

class RandomVectorsTest : public RecordingDeviceTest {
protected:
    void TearDown() override
    {
        if (RandomVectorTexture)
            RandomVectorTexture->Release();
        RandomVectorTexture = nullptr;
        RecordingDeviceTest::TearDown();
    }
};

TEST_F(RandomVectorsTest, SixtyFourSquareOfSignedPairsSpreadOverTheByteRange)
{
    GameSrand(1);
    ASSERT_TRUE(CreateRandomOffsetTexture());
    ASSERT_NE(RandomVectorTexture, nullptr);
    gfx::SurfaceDesc desc;
    RandomVectorTexture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.width, 64u);
    EXPECT_EQ(desc.height, 64u);
    EXPECT_EQ(desc.format, gfx::FMT_V8U8);
    EXPECT_EQ(desc.pool, gfx::POOL_MANAGED);
    EXPECT_EQ(RandomVectorTexture->GetLevelCount(), 1u);

    gfx::LockedRect locked;
    ASSERT_EQ(RandomVectorTexture->LockRect(0, &locked, nullptr, gfx::LOCK_READONLY), gfx::GFX_OK);
    int lowest = 0, highest = 0, negatives = 0, uEqualsV = 0;
    long sum = 0;
    for (int y = 0; y < 64; ++y) {
        const int8_t* row = static_cast<const int8_t*>(locked.bits) + y * locked.pitch;
        for (int x = 0; x < 128; ++x) {
            lowest = std::min<int>(lowest, row[x]);
            highest = std::max<int>(highest, row[x]);
            negatives += row[x] < 0;
            sum += row[x];
        }
        for (int x = 0; x < 64; ++x)
            uEqualsV += row[2 * x] == row[2 * x + 1];
    }
    RandomVectorTexture->UnlockRect(0);
    // Differences of two 15-bit values scaled to -128..128 never leave a signed byte (no wrap to the
    // other sign) and reach near both ends.
    EXPECT_GE(lowest, -127);
    EXPECT_LE(highest, 127);
    EXPECT_LT(lowest, -100);
    EXPECT_GT(highest, 100);
    // Centred on zero: about half negative, a mean near 0 (8,192 components).
    EXPECT_NEAR(negatives, 4096, 300);
    EXPECT_LT(std::labs(sum) / 8192, 4);
    EXPECT_LT(uEqualsV, 200);
}

TEST_F(RandomVectorsTest, TexelsAreScaledDifferencesOfGeneratorPairsUFirstRowByRow)
{
    // From the start of the sequence (41, 18467, 6334, 26500, 19169, 15724, ...): each component is
    // truncate((first - second) / 65534 x 256), u then v, texel by texel along each row; an odd width shows
    // that every row starts at its pitch.
    const int8_t expected[2][3][2] = {
        { { -71, -78 }, { 13, -69 }, { 9, -87 } },
        { { 25, 36 }, { -34, -2 }, { 69, 14 } },
    };
    GameSrand(1);
    gfx::Texture* texture = nullptr;
    ASSERT_TRUE(CreateRandomVectorTexture(3, 2, &texture));
    gfx::SurfaceDesc desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.width, 3u);
    EXPECT_EQ(desc.height, 2u);
    gfx::LockedRect locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, gfx::LOCK_READONLY), gfx::GFX_OK);
    for (int y = 0; y < 2; ++y) {
        const int8_t* row = static_cast<const int8_t*>(locked.bits) + y * locked.pitch;
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(row[2 * x], expected[y][x][0]) << x << "," << y;
            EXPECT_EQ(row[2 * x + 1], expected[y][x][1]) << x << "," << y;
        }
    }
    texture->UnlockRect(0);
    texture->Release();
    texture = nullptr;
    // Four generator values per texel were taken: the next is the 25th of the sequence.
    GameSrand(1);
    for (int i = 0; i < 24; ++i)
        GameRand();
    const int next = GameRand();
    GameSrand(1);
    ASSERT_TRUE(CreateRandomVectorTexture(3, 2, &texture));
    EXPECT_EQ(GameRand(), next);
    texture->Release();
}

TEST_F(RandomVectorsTest, ANewRunReplacesTheTextureAndNoDeviceFails)
{
    ASSERT_TRUE(CreateRandomOffsetTexture());
    gfx::Texture* first = RandomVectorTexture;
    first->AddRef();
    ASSERT_TRUE(CreateRandomOffsetTexture());
    EXPECT_NE(RandomVectorTexture, first);
    EXPECT_EQ(first->Release(), 0u); // the old texture was let go
    D3DDevice = nullptr;
    gfx::Texture* none = nullptr;
    EXPECT_FALSE(CreateRandomVectorTexture(64, 64, &none));
    EXPECT_EQ(none, nullptr);
}

} // namespace
