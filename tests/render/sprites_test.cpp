/*
 * Checks the quads and device state produced by the sprite drawing functions. Each test makes a
 * texture, draws once or more, and reads the last recorded draw for the vertices and states in
 * force during the call. Where it matters, the device is also queried afterwards, because the
 * functions leave fixed values behind. The functions differ in how they centre, offset texture
 * coordinates and treat blending, and most of the expected numbers pin those differences down.
 */
#include "recording_device_fixture.h"
#include "render/sprites.h"

#include <cmath>

using namespace gfx;

class SpritesTest : public RecordingDeviceTest { };

TEST_F(SpritesTest, BlendKindsOfDrawSpriteAndStatesAfterwards)
{
    auto tex = MakeTexture(32, 32);
    // Kinds 1 to 4 blend, while 0 and 5 must switch blending off. For those two the factors have
    // no effect, so the zeros in the table are not compared.
    struct Case {
        uint8_t kind;
        uint32_t blend, src, dst;
    } cases[] = { { 0, 0, 0, 0 }, { 1, 1, BLEND_SRCALPHA, BLEND_INVSRCALPHA }, { 2, 1, BLEND_ONE, BLEND_ONE },
        { 3, 1, BLEND_ZERO, BLEND_SRCCOLOR }, { 4, 1, BLEND_DESTCOLOR, BLEND_SRCCOLOR }, { 5, 0, 0, 0 } };
    for (const Case& c : cases) {
        device->SetRenderState(RS_ALPHABLENDENABLE, 1); // left on by an earlier draw
        DrawSprite(tex.get(), 10, 20, nullptr, c.kind, 0, 0xFF808080, 1, 1, 0, 0, false);
        const RecordedDraw d = LastDraw();
        EXPECT_EQ(d.renderStates[RS_ALPHABLENDENABLE], c.blend) << int(c.kind);
        if (c.blend) {
            EXPECT_EQ(d.renderStates[RS_SRCBLEND], c.src) << int(c.kind);
            EXPECT_EQ(d.renderStates[RS_DESTBLEND], c.dst) << int(c.kind);
        }
        // Sprites pass the depth test wherever they lie, and either winding is drawn.
        EXPECT_EQ(d.renderStates[RS_ZFUNC], uint32_t(CMP_ALWAYS));
        EXPECT_EQ(d.renderStates[RS_CULLMODE], uint32_t(CULL_NONE));
        // The colour argument travels in the texture factor, and stage 0 multiplies the texture by
        // it, so the vertices need no colour of their own.
        EXPECT_EQ(d.renderStates[RS_TEXTUREFACTOR], 0xFF808080u);
        EXPECT_EQ(d.stageStates[0][TSS_COLOROP], uint32_t(TOP_MODULATE));
        EXPECT_EQ(d.stageStates[0][TSS_COLORARG2], uint32_t(TA_TFACTOR));
        EXPECT_EQ(d.stageStates[0][TSS_ALPHAOP], uint32_t(TOP_MODULATE));
        EXPECT_EQ(d.stageStates[4][TSS_COLOROP], uint32_t(TOP_DISABLE));
        EXPECT_EQ(d.samplerStates[0][SAMP_MIPFILTER], uint32_t(TEXF_LINEAR));
        EXPECT_EQ(d.fvf, kSpriteFvf);
        EXPECT_EQ(d.type, PT_TRIANGLEFAN);
        EXPECT_EQ(d.primitiveCount, 2u);
        EXPECT_EQ(d.textures[0], tex.get());
        // Afterwards
        EXPECT_EQ(State(RS_ALPHABLENDENABLE), 0u);
        // The states go to fixed defaults, not back to what the caller had: blending was 1 before
        // the call and is 0 after it.
        EXPECT_EQ(State(RS_ALPHATESTENABLE), 0u);
        EXPECT_EQ(State(RS_ZFUNC), uint32_t(CMP_LESSEQUAL));
        EXPECT_EQ(Stage(0, TSS_COLORARG2), uint32_t(TA_DIFFUSE));
        EXPECT_EQ(Stage(0, TSS_ALPHAARG2), uint32_t(TA_DIFFUSE));
        EXPECT_EQ(Sampler(0, SAMP_ADDRESSU), uint32_t(TADDRESS_WRAP));
        EXPECT_EQ(Sampler(0, SAMP_ADDRESSV), uint32_t(TADDRESS_WRAP));
    }
}

TEST_F(SpritesTest, WholeTextureQuadCoversItsPixelsWithHalfTexelStart)
{
    auto tex = MakeTexture(64, 64);
    DrawSprite(tex.get(), 100, 50, nullptr, 1, 0, 0xFFFFFFFF, 1, 1, 0, 0, false);
    const RecordedDraw d = LastDraw();
    ASSERT_EQ(d.vertexCount, 4u);
    // Each row is x, y, two fixed values, then u and v, going round from the top left corner. Half
    // a texel of 64 is 0.5 / 64 = 1/128; it is added on the left and top only, so the far edges
    // stay at 1.
    const float expect[4][6] = { { 100, 50, 0, 0.5f, 1 / 128.f, 1 / 128.f }, { 164, 50, 0, 0.5f, 1, 1 / 128.f },
        { 164, 114, 0, 0.5f, 1, 1 }, { 100, 114, 0, 0.5f, 1 / 128.f, 1 } };
    for (uint32_t v = 0; v < 4; ++v)
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(d.VertexFloat(v, i), expect[v][i]) << v << "," << i;
    // Nothing scrolls here, so both directions clamp.
    EXPECT_EQ(d.samplerStates[0][SAMP_ADDRESSU], uint32_t(TADDRESS_CLAMP));
    EXPECT_EQ(d.samplerStates[0][SAMP_ADDRESSV], uint32_t(TADDRESS_CLAMP));
}

TEST_F(SpritesTest, RectangleScaleCentringAndScrolling)
{
    auto tex = MakeTexture(128, 64);
    // The values are x, y, width and height, not edges. Scaled by 2 and 0.5, the 40 x 20 piece
    // spans 160 to 240 and 95 to 105 around the point (200, 100).
    const int32_t rect[4] = { 32, 16, 40, 20 };
    DrawSprite(tex.get(), 200, 100, rect, 0, 0, 0xFFFFFFFF, 2, 0.5f, 0.25f, 0, true);
    const RecordedDraw d = LastDraw();
    // Centred on the scaled rectangle: 80 x 10.
    EXPECT_FLOAT_EQ(d.VertexFloat(0, 0), 160);
    EXPECT_FLOAT_EQ(d.VertexFloat(0, 1), 95);
    EXPECT_FLOAT_EQ(d.VertexFloat(2, 0), 240);
    EXPECT_FLOAT_EQ(d.VertexFloat(2, 1), 105);
    // The scroll offset is added to both edges, so the piece keeps its width: u runs from 0.25 +
    // 0.00390625 + 0.25 = 0.50390625 to 0.5625 + 0.25 = 0.8125.
    EXPECT_FLOAT_EQ(d.VertexFloat(0, 4), 32 / 128.f + 0.5f / 128 + 0.25f);
    EXPECT_FLOAT_EQ(d.VertexFloat(2, 4), 72 / 128.f + 0.25f);
    EXPECT_FLOAT_EQ(d.VertexFloat(0, 5), 16 / 64.f + 0.5f / 64);
    EXPECT_FLOAT_EQ(d.VertexFloat(2, 5), 36 / 64.f);
    // Scrolling in u only: u tiles, v does not bleed.
    EXPECT_EQ(d.samplerStates[0][SAMP_ADDRESSU], uint32_t(TADDRESS_WRAP));
    EXPECT_EQ(d.samplerStates[0][SAMP_ADDRESSV], uint32_t(TADDRESS_CLAMP));
}

TEST_F(SpritesTest, AlphaReferenceSwitchesTheTestAndKeepsTheFunction)
{
    auto tex = MakeTexture(8, 8);
    // The comparison belongs to the caller. DrawSprite sets the reference and switches the test
    // on, and a reference of 0 means no test at all.
    device->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
    DrawSprite(tex.get(), 0, 0, nullptr, 1, 128, 0xFFFFFFFF, 1, 1, 0, 0, false);
    RecordedDraw d = LastDraw();
    EXPECT_EQ(d.renderStates[RS_ALPHATESTENABLE], 1u);
    EXPECT_EQ(d.renderStates[RS_ALPHAREF], 128u);
    EXPECT_EQ(d.renderStates[RS_ALPHAFUNC], uint32_t(CMP_GREATEREQUAL));
    DrawSprite(tex.get(), 0, 0, nullptr, 1, 0, 0xFFFFFFFF, 1, 1, 0, 0, false);
    d = LastDraw();
    EXPECT_EQ(d.renderStates[RS_ALPHATESTENABLE], 0u);
}

TEST_F(SpritesTest, RotatedSpriteKeepsCallerBlendingAndTurnsAboutItsCentre)
{
    auto tex = MakeTexture(64, 32);
    // With kind 0, DrawSprite would turn blending off; the rotated version must draw with these
    // factors instead. Blending is still off afterwards.
    device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device->SetRenderState(RS_SRCBLEND, BLEND_DESTCOLOR);
    device->SetRenderState(RS_DESTBLEND, BLEND_ZERO);
    DrawSpriteRotated(tex.get(), 10, 10, nullptr, 0, 0, 0xFFFFFFFF, 1, 1, 0, 0, false, float(M_PI / 2));
    RecordedDraw d = LastDraw();
    EXPECT_EQ(d.renderStates[RS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(d.renderStates[RS_SRCBLEND], uint32_t(BLEND_DESTCOLOR));
    EXPECT_EQ(State(RS_ALPHABLENDENABLE), 0u);
    // Quad 64 x 32 at (10, 10), centre (42, 26); a quarter turn moves the top-left corner
    // (-32, -16) from the centre to (16, -32).
    EXPECT_NEAR(d.VertexFloat(0, 0), 58, 1e-4);
    EXPECT_NEAR(d.VertexFloat(0, 1), -6, 1e-4);

    // Angle 0 equals DrawSprite, except for the centring of a smaller rectangle.
    const int32_t rect[4] = { 0, 0, 16, 16 };
    // Kind 2 does set its own blend factors here, unlike kind 0 above.
    DrawSpriteRotated(tex.get(), 100, 100, rect, 2, 0, 0xFFFFFFFF, 1, 1, 0, 0, true, 0.0f);
    // Copied before the next draw, because LastDraw only sees the latest one.
    const RecordedDraw rotated = LastDraw();
    EXPECT_EQ(rotated.renderStates[RS_SRCBLEND], uint32_t(BLEND_ONE));
    DrawSprite(tex.get(), 100, 100, rect, 2, 0, 0xFFFFFFFF, 1, 1, 0, 0, true);
    const RecordedDraw plain = LastDraw();
    EXPECT_FLOAT_EQ(rotated.VertexFloat(0, 0), 68); // 100 - 64 / 2
    EXPECT_FLOAT_EQ(plain.VertexFloat(0, 0), 92); // 100 - 16 / 2
    EXPECT_FLOAT_EQ(rotated.VertexFloat(0, 4), plain.VertexFloat(0, 4));
}

TEST_F(SpritesTest, DrawTextureAndDrawTextureRect)
{
    // With odd sizes, whole and fractional halves give different results: 7 / 2 is 3, so the top
    // lies at 50 - 3 = 47, where 3.5 would give 46.5.
    auto tex = MakeTexture(5, 7);
    DrawTexture(tex.get(), 50, 50, true, 0x80FFFFFF);
    RecordedDraw d = LastDraw();
    EXPECT_FLOAT_EQ(d.VertexFloat(0, 0), 48); // integer halves: 5 / 2 = 2
    EXPECT_FLOAT_EQ(d.VertexFloat(0, 1), 47);
    EXPECT_FLOAT_EQ(d.VertexFloat(0, 3), 0.1f);
    EXPECT_FLOAT_EQ(d.VertexFloat(0, 4), 0.0f); // no half-texel offset
    EXPECT_FLOAT_EQ(d.VertexFloat(2, 4), 1.0f);
    // Alpha comes from one argument alone here, whereas DrawSprite multiplies two.
    EXPECT_EQ(d.stageStates[0][TSS_ALPHAOP], uint32_t(TOP_SELECTARG1));
    EXPECT_EQ(d.renderStates[RS_TEXTUREFACTOR], 0x80FFFFFFu);
    EXPECT_EQ(d.samplerStates[0][SAMP_ADDRESSU], uint32_t(TADDRESS_CLAMP));
    EXPECT_EQ(Stage(0, TSS_COLORARG2), uint32_t(TA_DIFFUSE));
    EXPECT_EQ(State(RS_ZFUNC), uint32_t(CMP_LESSEQUAL));

    auto big = MakeTexture(64, 32);
    // Differs from the CULL_NONE that DrawSprite sets, so the check below can tell an untouched
    // cull mode from an overwritten one.
    device->SetRenderState(RS_CULLMODE, CULL_CW);
    const int32_t rect[4] = { 8, 4, 16, 8 };
    // The position loses its fraction, 10.7 to 10 and 20.2 to 20, and the 16 x 8 piece then ends
    // at (26, 28).
    DrawTextureRect(big.get(), 10.7f, 20.2f, rect);
    d = LastDraw();
    EXPECT_FLOAT_EQ(d.VertexFloat(0, 0), 10);
    EXPECT_FLOAT_EQ(d.VertexFloat(0, 1), 20);
    EXPECT_FLOAT_EQ(d.VertexFloat(2, 0), 26);
    EXPECT_FLOAT_EQ(d.VertexFloat(2, 1), 28);
    EXPECT_FLOAT_EQ(d.VertexFloat(0, 3), 0.5f);
    EXPECT_FLOAT_EQ(d.VertexFloat(0, 4), 8 / 64.f + 0.5f / 64);
    EXPECT_FLOAT_EQ(d.VertexFloat(2, 4), 24 / 64.f); // no half texel on the right and bottom
    EXPECT_FLOAT_EQ(d.VertexFloat(2, 5), 12 / 32.f);
    EXPECT_EQ(d.renderStates[RS_CULLMODE], uint32_t(CULL_CW)); // cull mode untouched
    EXPECT_EQ(d.renderStates[RS_ZFUNC], uint32_t(CMP_LESSEQUAL));
}

TEST_F(SpritesTest, NullTextureDrawsNothingAndChangesNoState)
{
    // Drops the lines already recorded, so that anything found below comes from these four calls.
    recorder->Clear();
    DrawTexture(nullptr, 0, 0, false, 0);
    const int32_t rect[4] = { 0, 0, 1, 1 };
    DrawTextureRect(nullptr, 0, 0, rect);
    DrawSprite(nullptr, 0, 0, nullptr, 1, 1, 0, 1, 1, 0, 0, false);
    DrawSpriteRotated(nullptr, 0, 0, nullptr, 1, 1, 0, 1, 1, 0, 0, false, 1);
    // Looks at all recorded lines, not just the draws, so a state change would fail the test too.
    EXPECT_TRUE(recorder->Lines().empty());
}
