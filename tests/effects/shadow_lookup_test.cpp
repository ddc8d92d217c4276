// The lookup cubes of point-light shadows: every cube texel tells where its direction lands on the shadow map.
#include "../render/recording_device_fixture.h"
#include "effects/render_passes.h"
#include "effects/shadow_maps.h"
#include "platform/gfx/math/vector_math.h"

#include <cmath>

namespace {

using namespace gfx;

class ShadowLookupTest : public RecordingDeviceTest {
protected:
    Ref<CubeTexture> Cube(uint32_t size, Format format)
    {
        Ref<CubeTexture> cube;
        EXPECT_EQ(device->CreateCubeTexture(size, 1, 0, format, POOL_DEFAULT, cube.put(), nullptr), GFX_OK);
        return cube;
    }
    // Texel (column, row) of a face, as its stored 16-bit values.
    static std::vector<uint16_t> Texel(CubeTexture* cube, int face, uint32_t column, uint32_t row, uint32_t channels)
    {
        LockedRect rect;
        EXPECT_EQ(cube->LockRect(CubeFace(face), 0, &rect, nullptr, LOCK_READONLY), GFX_OK);
        if (!rect.bits)
            return std::vector<uint16_t>(channels, 0);
        const auto* p = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(rect.bits) + row * rect.pitch)
            + column * channels;
        std::vector<uint16_t> values(p, p + channels);
        cube->UnlockRect(CubeFace(face), 0);
        return values;
    }
};

// Each face's square of the shadow map is drawn with the face's own view; the cube addresses its faces by
// the graphics interfaces' convention. The two agree when a face's top-left texel lands at the top left of
// its square, and so on around it.
TEST_F(ShadowLookupTest, EveryTexelLandsWhereTheFaceViewDrawsItsDirection)
{
    constexpr uint32_t kSize = 64;
    Ref<CubeTexture> lookup = Cube(kSize, FMT_G16R16);
    Ref<CubeTexture> faces = Cube(1, FMT_A16B16G16R16F);
    ASSERT_TRUE(lookup && faces);
    BuildCubeShadowLookup(kSize, lookup.get(), faces.get());

    struct Case {
        uint32_t column, row;
        float u, v;
    };
    const Case cases[] = {
        { 0, 0, 0.5f / kSize, 0.5f / kSize },
        { kSize - 1, 0, 1.0f - 0.5f / kSize, 0.5f / kSize },
        { 0, kSize - 1, 0.5f / kSize, 1.0f - 0.5f / kSize },
        { kSize / 2, kSize / 4, (kSize / 2 + 0.5f) / kSize, (kSize / 4 + 0.5f) / kSize },
    };
    for (int face = 0; face < 6; ++face) {
        for (const Case& c : cases) {
            // The texel's direction lies on the face: its major axis is the face's axis, with the face's sign.
            const Vector3 d = CubeTexelDirection(face, kSize, c.column, c.row);
            const float axis[3] = { d.x, d.y, d.z };
            const int major = face / 2;
            for (int a = 0; a < 3; ++a)
                EXPECT_LE(std::fabs(axis[a]), std::fabs(axis[major])) << face;
            EXPECT_EQ(axis[major] > 0.0f, face % 2 == 0) << face;
            const std::vector<uint16_t> stored = Texel(lookup.get(), face, c.column, c.row, 2);
            EXPECT_NEAR(stored[0] / 65535.0f, c.u, 1e-3f) << "face " << face << " texel " << c.column << "," << c.row;
            EXPECT_NEAR(stored[1] / 65535.0f, c.v, 1e-3f) << "face " << face << " texel " << c.column << "," << c.row;
        }
        // The face's block in the 3 x 2 layout of the shadow map.
        const std::vector<uint16_t> block = Texel(faces.get(), face, 0, 0, 4);
        float values[4];
        Float16To32Array(values, block.data(), 4);
        EXPECT_EQ(values[0], float(face % 3)) << face;
        EXPECT_EQ(values[1], float(face / 3)) << face;
        EXPECT_EQ(values[2], float(face)) << face;
    }
}

TEST_F(ShadowLookupTest, MissingCubesOrNoDeviceLeaveThingsAlone)
{
    Ref<CubeTexture> lookup = Cube(8, FMT_G16R16);
    BuildCubeShadowLookup(8, lookup.get(), nullptr);
    BuildCubeShadowLookup(0, lookup.get(), lookup.get());
    D3DDevice = nullptr;
    BuildCubeShadowLookup(8, lookup.get(), lookup.get());
    EXPECT_EQ(Texel(lookup.get(), 0, 0, 0, 2), (std::vector<uint16_t> { 0, 0 }));
}

} // namespace
