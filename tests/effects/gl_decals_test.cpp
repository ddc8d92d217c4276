// A decal on the sample map drawn on the OpenGL device the way the frame does it: the map scene with the decal
// batches into the G-buffer, seen from above room A's floor. The decal darkens the floor where it lies and
// nowhere else.
#include "effects/decals.h"
#include "effects/level_start.h"
#include "effects/scene_effects.h"
#include "gl_map_scene_fixture.h"

#include <cstdlib>

using namespace gfx;

namespace {

using namespace gl_map_scene;

class GlDecals : public GlMapSceneFixture {
protected:
    void SetUp() override
    {
        GlMapSceneFixture::SetUp();
        GameTime = 10.0f;
        CreateQuadIndexBuffers(); // as the device start-up makes them
        ClearDecals();
        InitDecalTypes();
    }
    void TearDown() override
    {
        ClearDecals();
        ReleaseDecalBatches();
        for (IndexBuffer** b : { &QuadIndexBuffer, &DecalQuadIndexBuffer }) {
            (*b)->Release();
            *b = nullptr;
        }
        GlMapSceneFixture::TearDown();
    }
    // The colour target of the G-buffer step, one texel a pixel.
    std::vector<uint32_t> Colour(const Vector3& eye, const Vector3& at)
    {
        DrawGBuffer(eye, at, { 0.0f, 0.0f, 1.0f });
        uint32_t pitch = 0;
        const std::vector<uint8_t> bytes = ReadTarget(kGBufferColourSlot, pitch);
        std::vector<uint32_t> out(size_t(kWidth) * kHeight);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                out[size_t(y) * kWidth + x] = Texel(bytes, pitch, x, y);
        return out;
    }
    static int Brightness(uint32_t c) { return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF); }
};

TEST_F(GlDecals, ABulletMarkDarkensTheFloorWhereItLies)
{
    SceneCullMode = CULL_NONE;
    // Straight down onto room A's floor at (200, 0, 290), from 200 above.
    const Vector3 eye { 200.0f, 200.0f, 290.0f }, at { 200.0f, 0.0f, 290.0f };
    const std::vector<uint32_t> before = Colour(eye, at);
    const size_t centre = (kHeight / 2) * kWidth + kWidth / 2;
    ASSERT_NE(Brightness(before[centre]), 0) << "the floor is drawn";

    // The sample script's decal: kind 0, type 0, size 30 (a square of 90 across) on the floor.
    Vector3 point { 200.0f, 1.0f, 290.0f };
    const Vector3 down { 0.0f, -1.0f, 0.0f };
    CreateDecal(&point, &down, 30.0f, 0, 0, 1, 1);
    ASSERT_EQ(DecalCount.load(), 1u);
    ASSERT_GT(DecalPool[0].vertexCount.load(), 0u);
    const std::vector<uint32_t> after = Colour(eye, at);

    // The mark's dark hole at the centre; the floor well outside its square is as before. At 200 units with a
    // 70 degree view the square spans about a third of the screen's height.
    EXPECT_LT(Brightness(after[centre]), Brightness(before[centre]) - 60)
        << std::hex << before[centre] << " " << after[centre];
    int changedOutside = 0, darkenedInside = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const int dx = int(x) - int(kWidth / 2), dy = int(y) - int(kHeight / 2);
            const size_t i = size_t(y) * kWidth + x;
            if (std::abs(dx) > 20 || std::abs(dy) > 20)
                changedOutside += before[i] != after[i];
            else if (Brightness(after[i]) < Brightness(before[i]))
                ++darkenedInside;
        }
    EXPECT_EQ(changedOutside, 0);
    EXPECT_GT(darkenedInside, 10);
}

} // namespace
