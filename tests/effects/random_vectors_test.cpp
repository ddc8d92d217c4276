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
