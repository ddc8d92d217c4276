// The arithmetic of the emitter drawing: blends, particle colours, flipbook cells, techniques, quads, ribbons and
// the view test of an emitter.
#include "effects/emitter_drawing.h"

#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace gfx;

namespace {

SmokeParticle Particle(uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
    SmokeParticle p {};
    const uint8_t channels[4] = { b, g, r, a };
    for (int i = 0; i < 4; ++i)
        p.color[i] = int16_t(uint16_t(channels[i]) << 8 | 0x7F); // the low byte is the fraction
    return p;
}

TEST(EmitterBlend, TableOfTheThirteenTypes)
{
    const uint32_t expected[13][2] = { { BLEND_ONE, BLEND_ONE }, { BLEND_INVDESTCOLOR, BLEND_ZERO },
        { BLEND_SRCALPHA, BLEND_INVSRCALPHA }, { BLEND_DESTCOLOR, BLEND_ZERO }, { BLEND_ONE, BLEND_INVSRCCOLOR },
        { BLEND_INVSRCALPHA, BLEND_INVSRCCOLOR }, { BLEND_INVDESTCOLOR, BLEND_INVSRCCOLOR },
        { BLEND_INVSRCALPHA, BLEND_INVSRCCOLOR }, { BLEND_DESTCOLOR, BLEND_SRCCOLOR }, { BLEND_SRCALPHA, BLEND_ONE },
        { BLEND_INVSRCALPHA, BLEND_ONE }, { BLEND_ONE, BLEND_SRCALPHA }, { BLEND_ONE, BLEND_INVSRCALPHA } };
    for (uint8_t t = 0; t < 13; ++t) {
        EmitterBlend b { 0, 0 };
        ASSERT_TRUE(EmitterBlendFor(t, &b)) << int(t);
        EXPECT_EQ(b.source, expected[t][0]) << int(t);
        EXPECT_EQ(b.destination, expected[t][1]) << int(t);
    }
    // Other values keep the previous blend.
    for (uint8_t t : { 13, 200, 255 }) {
        EmitterBlend b { 7, 7 };
        EXPECT_FALSE(EmitterBlendFor(t, &b));
        EXPECT_EQ(b.source, 7u);
    }
}

TEST(ParticleColour, HighBytesTintsAndTheAlphaOfSix)
{
    SmokeParticle p = Particle(0x80, 0x40, 0xFF, 0xC0);
    p.tintColor1 = 0x00800080; // red 128, green 0, blue 128
    p.tintColor2 = 0x00FF80FF; // red 255, green 128, blue 255
    struct Case {
        uint8_t tint;
        bool tinted, alphaSix;
        uint32_t argb;
    };
    const Case cases[] = {
        { 0, true, false, 0xC0FF4080 }, // no tint on the particle: the high bytes
        { 1, false, false, 0xC0FF4080 }, // the pass does not tint
        // x * 128 / 256, then * 255 / 256, truncated at each step; alpha untouched.
        { 1, true, false, 0xC07E003F },
        { 1, true, true, 0x067E003F },
        { 0, false, true, 0x06FF4080 },
    };
    for (const Case& c : cases) {
        p.tint = c.tint;
        EXPECT_EQ(ParticleColor(p, c.tinted, c.alphaSix), c.argb) << int(c.tint) << c.tinted << c.alphaSix;
    }
}

TEST(Flipbook, CellsOfTheFrameAndTheNextOneWithTheBlend)
{
    struct Case {
        float frame;
        uint32_t columns, last;
        uint32_t cells;
        float blend;
    };
    const Case cases[] = {
        { 0.0f, 4, 15, 0x0001'0000u, 0.0f }, // cell (row 0, column 0), next (0, 1)
        { 5.25f, 4, 15, 0x0102'0101u, 0.25f }, // frame 5 = row 1 column 1, next frame 6 = row 1 column 2
        { 7.5f, 4, 15, 0x0200'0103u, 0.5f }, // the next frame wraps to the next row
        { 15.75f, 4, 15, 0x0303'0303u, 0.75f }, // the next frame stops at the last one
        { 3.0f, 0, 15, 0u, 0.0f }, // no columns: no cells
        { -2.0f, 4, 15, 0x0001'0000u, 0.0f }, // below 0 counts as frame 0
    };
    for (const Case& c : cases) {
        float blend = -1.0f;
        EXPECT_EQ(FlipbookCells(c.frame, c.columns, c.last, &blend), c.cells) << c.frame;
        EXPECT_FLOAT_EQ(blend, c.blend) << c.frame;
    }
    EXPECT_EQ(FlipbookCell(300 * 2 + 1, 2), (300u * 256 + 1) & 0xFFFF); // a row beyond 255 stays in 16 bits
}

TEST(ParticleTechniqueAndScale, ByPassFlipbookAndStyle)
{
    struct Case {
        bool glow, flipbook;
        uint8_t style;
        int technique;
    };
    const Case cases[] = { { false, false, 0, 104 }, { false, false, 2, 103 }, { false, true, 1, 115 },
        { false, true, 2, 114 }, { true, false, 0, 112 }, { true, true, 2, 111 }, { true, false, 3, 112 } };
    for (const Case& c : cases)
        EXPECT_EQ(ParticleTechnique(c.glow, c.flipbook, c.style), c.technique) << c.glow << c.flipbook << int(c.style);

    const float expected[4][4] = { { 1, 1, 1, 1 }, { 2, 2, 2, 1 }, { 4, 4, 4, 1 }, { 1, 1, 1, 1 } };
    for (uint8_t s = 0; s < 4; ++s) {
        const Vector4 v = ColorScaleVector(false, s);
        EXPECT_EQ((std::array<float, 4> { v.x, v.y, v.z, v.w }),
            (std::array<float, 4> { expected[s][0], expected[s][1], expected[s][2], expected[s][3] }));
    }
    const Vector4 glow = ColorScaleVector(true, 2);
    EXPECT_FLOAT_EQ(glow.x, 0.05f);
    EXPECT_FLOAT_EQ(glow.w, 0.05f);
}

TEST(CornerVertices, FourCornersShareTheParticleAndCarryTheirCodes)
{
    EmitterCornerVertex v[4];
    WriteCornerVertices(v, { 1, 2, 3 }, 0x80FF0000, 5.0f, 0.5f, 0.25f, 0x01020304);
    const uint32_t codes[4] = { 0x00000000, 0x0000FF00, 0x00FF0000, 0x00FFFF00 };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].corner, codes[i]);
        EXPECT_EQ(v[i].position[2], 3.0f);
        EXPECT_EQ(v[i].color, 0x80FF0000u);
        EXPECT_EQ(v[i].size, 5.0f);
        EXPECT_EQ(v[i].angle, 0.5f);
        EXPECT_EQ(v[i].blend, 0.25f);
        EXPECT_EQ(v[i].cells, 0x01020304u);
    }
    // The byte layout of the vertex declaration.
    uint8_t bytes[36];
    std::memcpy(bytes, &v[3], 36);
    uint32_t corner = 0, cells = 0;
    float size = 0;
    std::memcpy(&corner, bytes + 16, 4);
    std::memcpy(&size, bytes + 20, 4);
    std::memcpy(&cells, bytes + 32, 4);
    EXPECT_EQ(corner, 0x00FFFF00u);
    EXPECT_EQ(size, 5.0f);
    EXPECT_EQ(cells, 0x01020304u);
}

void ExpectNear(const Vector3& a, const Vector3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST(FixedFunctionQuads, BillboardCornersTurnAboutTheViewAxis)
{
    // A camera looking along -x: its side axis is +z, its up axis +y.
    Matrix billboard = Matrix::Identity();
    billboard._11 = 0;
    billboard._13 = 1;
    billboard._31 = -1;
    billboard._33 = 0;
    Vector3 c[4];
    BillboardCorners(billboard, { 10, 0, 0 }, 2.0f, 0.0f, c);
    ExpectNear(c[0], { 10, -2, -2 });
    ExpectNear(c[1], { 10, 2, -2 });
    ExpectNear(c[2], { 10, -2, 2 });
    ExpectNear(c[3], { 10, 2, 2 });
    // A quarter turn moves corner (-s, -s) to (s, -s).
    BillboardCorners(billboard, { 10, 0, 0 }, 2.0f, 1.5707964f, c);
    ExpectNear(c[0], { 10, -2, 2 });
    ExpectNear(c[3], { 10, 2, -2 });
}

TEST(FixedFunctionQuads, StretchedAlongTheMotionNormalisedOnlyWhenLong)
{
    Vector3 c[4];
    // Motion of length 0.5 is used as it is: a = 8 x (size / 2) x m = 8 x 1 x 0.5 along y.
    StretchedCorners({ 0, 0, 0 }, { 0, 0.5f, 0 }, 2.0f, { 1, 0, 0 }, c);
    ExpectNear(c[0], { 1, 0, 0 });
    ExpectNear(c[1], { -1, 0, 0 });
    ExpectNear(c[2], { 1, 4, 0 });
    ExpectNear(c[3], { -1, 4, 0 });
    // Motion of length 10 is normalised first.
    StretchedCorners({ 0, 0, 0 }, { 0, 10, 0 }, 2.0f, { 1, 0, 0 }, c);
    ExpectNear(c[2], { 1, 8, 0 });
}

TEST(Ribbon, KeysAreTheFirstParticleOfEachTickCountSampledTwentyTimesEach)
{
    SmokeParticle p[5] {};
    const int ticks[5] = { 3, 1, 3, 2, 9 }; // the second 3 is not a key; 9 is not below the life of 5
    for (int i = 0; i < 5; ++i) {
        p[i] = Particle(0, 0, 255, 255);
        p[i].ticksLeft = ticks[i];
        p[i].position = { float(10 * i), 0, 0 };
        p[i].size = float(i + 1);
    }
    std::vector<RibbonSprite> out;
    ASSERT_EQ(SampleRibbon(p, 5, 5, 5, false, false, out), 60); // three keys: particles 1, 3 and 0
    ExpectNear(out[0].position, { 10, 0, 0 });
    EXPECT_NEAR(out[0].size, 2.0f, 1e-4f);
    EXPECT_EQ(out[0].color, 0xFFFF0000u);
    ExpectNear(out[20].position, { 30, 0, 0 });
    ExpectNear(out[40].position, { 0, 0, 0 });
    // Parameters past the last key are clamped to it.
    ExpectNear(out[59].position, { 0, 0, 0 });
    // The key limit (the draw count) cuts the path.
    EXPECT_EQ(SampleRibbon(p, 5, 5, 2, false, false, out), 40);
    // One key draws nothing.
    EXPECT_EQ(SampleRibbon(p, 2, 3, 5, false, false, out), 0);
    EXPECT_TRUE(out.empty());
    // A huge life from a file costs no more than the particles.
    EXPECT_EQ(SampleRibbon(p, 5, 0xFFFFFFFFu, 5, false, false, out), 80);
}

TEST(EmitterSelection, PassesAndTheViewTest)
{
    SmokeEmitter e {};
    EXPECT_TRUE(EmitterInPass(e, false));
    EXPECT_FALSE(EmitterInPass(e, true));
    e.writeAlpha = 1;
    EXPECT_TRUE(EmitterInPass(e, true));
    e.glowMode = 2;
    EXPECT_FALSE(EmitterInPass(e, false));
    e.glowMode = 0;
    e.glowOnly = 1;
    EXPECT_FALSE(EmitterInPass(e, false));

    // An owned emitter follows its owner whatever the view.
    e.kind = 1;
    EXPECT_FALSE(EmitterVisible(e, true, 1.0f));
    e.ownerVisible = 1;
    EXPECT_TRUE(EmitterVisible(e, false, 1.0f));
    EXPECT_EQ(e.outOfView, 0);

    // A free-standing one records the first frame out of view only.
    e.kind = 0;
    EXPECT_FALSE(EmitterVisible(e, false, 5.0f));
    EXPECT_FALSE(EmitterVisible(e, false, 6.0f));
    EXPECT_EQ(e.outOfView, 1);
    EXPECT_EQ(e.outOfViewSince, 5.0f);
    EXPECT_TRUE(EmitterVisible(e, true, 7.0f));
    e.alwaysVisible = 1;
    EXPECT_TRUE(EmitterVisible(e, false, 8.0f));
}

} // namespace
