// The game's vertex declarations drawn through the OpenGL back end: the tweened declarations carry a
// second position and normal in streams of their own.
#include "gl_test_device.h"
#include "render/shader_tables.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace gfx;
using testing_support::NearColor;

namespace {

uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A vertex buffer holding the given bytes.
Ref<VertexBuffer> MakeBuffer(Device* device, const std::vector<uint8_t>& bytes)
{
    Ref<VertexBuffer> vb;
    EXPECT_EQ(device->CreateVertexBuffer(uint32_t(bytes.size()), USAGE_WRITEONLY, 0, POOL_MANAGED, vb.put(), nullptr),
        GFX_OK);
    void* data = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), GFX_OK);
    std::memcpy(data, bytes.data(), bytes.size());
    vb->Unlock();
    return vb;
}

template <typename T> void Append(std::vector<uint8_t>& out, const T& value)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

// Six corners (two triangles) of a full-height strip between x0 and x1 in clip space.
std::vector<float> Strip(float x0, float x1)
{
    return { x0, 1, x1, 1, x0, -1, x1, 1, x1, -1, x0, -1 };
}

struct GlVertexDeclTest : testing_support::GlTestDevice {
    // Draws the main declaration `slot` with the first position in a strip on the left, the second
    // position in a strip on the right and the given tween factor. colorStream: the stream of the
    // vertex colour element (-1: none); tweenStream: the stream of the second position and normal.
    std::vector<uint32_t> DrawTweened(int slot, int colorStream, int tweenStream, float tween)
    {
        VertexDeclaration* decl = nullptr;
        EXPECT_EQ(device->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, slot), &decl), GFX_OK);
        Ref<VertexDeclaration> owned(decl);
        const std::vector<float> first = Strip(-1.0f, -0.75f), second = Strip(0.75f, 1.0f);
        std::vector<uint8_t> base, colors, tweened;
        for (int v = 0; v < 6; ++v) {
            const float p0[8] = { first[2 * v], first[2 * v + 1], 0.5f, 0, 0, -1, 0, 0 }; // position, normal, uv
            Append(base, p0);
            const float p1[6] = { second[2 * v], second[2 * v + 1], 0.5f, 0, 0, -1 };
            Append(tweened, p1);
            Append(colors, uint32_t(0xFFFF0000));
        }
        Ref<VertexBuffer> baseVb = MakeBuffer(device.get(), base);
        Ref<VertexBuffer> tweenVb = MakeBuffer(device.get(), tweened);
        Ref<VertexBuffer> colorVb = MakeBuffer(device.get(), colors);

        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->SetRenderState(RS_LIGHTING, 0);
        device->SetRenderState(RS_CULLMODE, CULL_NONE);
        device->SetRenderState(RS_VERTEXBLEND, VBF_TWEENING);
        device->SetRenderState(RS_TWEENFACTOR, FloatBits(tween));
        device->SetVertexDeclaration(decl);
        device->SetStreamSource(0, baseVb.get(), 0, 32);
        if (colorStream >= 0)
            device->SetStreamSource(uint32_t(colorStream), colorVb.get(), 0, 4);
        device->SetStreamSource(uint32_t(tweenStream), tweenVb.get(), 0, 24);
        device->BeginScene();
        EXPECT_EQ(device->DrawPrimitive(PT_TRIANGLELIST, 0, 2), GFX_OK);
        device->EndScene();
        for (uint32_t s = 0; s < 3; ++s)
            device->SetStreamSource(s, nullptr, 0, 0);
        device->SetRenderState(RS_VERTEXBLEND, 0);
        return ReadTarget();
    }
};

} // namespace

TEST_F(GlVertexDeclTest, TweenedDeclarationsDrawBetweenTheirTwoPositions)
{
    struct Case {
        int slot;
        int colorStream;
        int tweenStream;
        uint32_t color;
    };
    for (const Case& c : { Case { 8, -1, 1, 0xFFFFFFFFu }, Case { 9, 1, 2, 0xFFFF0000u } }) {
        SCOPED_TRACE("declaration " + std::to_string(c.slot));
        struct Tween {
            float factor;
            uint32_t column; // a column inside the tweened strip (64 pixels wide)
        };
        for (const Tween& t : { Tween { 0.0f, 3 }, Tween { 0.5f, 32 }, Tween { 1.0f, 60 } }) {
            const auto px = DrawTweened(c.slot, c.colorStream, c.tweenStream, t.factor);
            for (uint32_t x : { 3u, 32u, 60u }) {
                const uint32_t expected = x == t.column ? c.color : 0xFF000000u;
                EXPECT_TRUE(NearColor(At(px, x, 32), expected))
                    << "tween " << t.factor << ", column " << x << ": " << std::hex << At(px, x, 32);
            }
        }
    }
}

TEST_F(GlVertexDeclTest, AnElementWithoutAnInputFailsTheDraw)
{
    struct Case {
        uint8_t usage;
        uint8_t index;
        bool draws;
    };
    // Within the fixed inputs, one the program places itself, and beyond every input.
    const Case cases[] = { { DECLUSAGE_TEXCOORD, 7, true }, { DECLUSAGE_PSIZE, 0, true },
        { DECLUSAGE_TEXCOORD, 8, false }, { DECLUSAGE_BLENDWEIGHT, 1, false }, { DECLUSAGE_FOG, 0, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.usage) + "/" + std::to_string(c.index));
        const VertexElement elements[] = { { 0, 0, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_POSITION, 0 },
            { 0, 12, DECLTYPE_FLOAT1, DECLMETHOD_DEFAULT, c.usage, c.index }, kDeclEnd };
        VertexDeclaration* decl = nullptr;
        ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), GFX_OK);
        Ref<VertexDeclaration> owned(decl);
        const float tri[3][4] = { { -1, 1, 0.5f, 1 }, { 1, 1, 0.5f, 1 }, { -1, -1, 0.5f, 1 } };
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->SetRenderState(RS_LIGHTING, 0);
        device->SetRenderState(RS_CULLMODE, CULL_NONE);
        device->SetVertexDeclaration(decl);
        device->BeginScene();
        const Result r = device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, 16);
        device->EndScene();
        EXPECT_EQ(r == GFX_OK, c.draws);
        EXPECT_EQ(At(ReadTarget(), 4, 4) == 0xFFFFFFFFu, c.draws);
    }
}
