// The HUD's life bar and armour gauge as they reach the screen through the OpenGL back end (offscreen, software
// rasteriser), on a screen half the layout's size.
#include "hud_fixture.h"

#include <cstring>

using namespace gfx;

namespace {

constexpr uint32_t kWidth = 512, kHeight = 384;
constexpr uint32_t kRed = 0xFF0000, kYellow = 0xFFFF00, kBlue = 0x0000FF, kGreen = 0x00FF00, kCyan = 0x00FFFF;

// The HUD texture: opaque colours in the rectangles of the life bar, its backing and the armour icon, each sprite
// in two halves so that a squeezed picture shows both; clear elsewhere (the armour mask too).
Image HudTexture()
{
    std::vector<Color4> px(512 * 512, Color4 { 0, 0, 0, 0 });
    auto fill = [&](int l, int t, int r, int b, uint32_t rgb) {
        const Color4 c { ((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, 1 };
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                px[size_t(y) * 512 + size_t(x)] = c;
    };
    fill(0, 32, 150, 64, kRed); // life bar: the low half red, the high half yellow
    fill(150, 32, 300, 64, kYellow);
    fill(211, 444, 511, 476, kBlue); // backing
    fill(305, 0, 350, 32, kGreen); // armour: the top half green, the bottom half cyan
    fill(305, 32, 350, 64, kCyan);
    Image image;
    EXPECT_TRUE(image.Create(ImageType::Texture, ImageFormat::A8R8G8B8, 512, 512, 1, 1));
    WritePixels(ImageFormat::A8R8G8B8, px, 512, 512, image.Data(0, 0), image.RowPitchOf(0));
    return image;
}

} // namespace

class GlHudTest : public HudFixture {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        m_glAdapter = Ref<Adapter>(CreateAdapter(Backend::OpenGL));
        ASSERT_TRUE(m_glAdapter) << "no OpenGL adapter";
        PresentParameters pp;
        pp.backBufferWidth = kWidth;
        pp.backBufferHeight = kHeight;
        pp.presentationInterval = PRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(m_glAdapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_MULTITHREADED, &pp, m_gl.put()), GFX_OK);
        D3DDevice = m_gl.get();
        ScreenWidth = float(kWidth);
        ScreenHeight = float(kHeight);
        WriteImage("textures/interface/Hud_512.dds", HudTexture());
        ASSERT_NO_FATAL_FAILURE(StartHud());
    }

    void TearDown() override
    {
        EndHud();
        // Everything made on the OpenGL device goes with it.
        gui.reset();
        DeleteGameFonts();
        ResetTables();
        D3DDevice = m_device.get();
        m_gl.reset();
        GuiTest::TearDown();
    }

    // One frame of play: the HUD's update, then the GUI's update and drawing over a black screen.
    void Frame()
    {
        m_gl->BeginScene();
        m_gl->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        hud->Update(0.1f);
        gui->update(0.1f);
        gui->render(0.1f);
        m_gl->EndScene();
    }

    void ReadScreen()
    {
        Ref<Surface> rt, copy;
        m_gl->GetRenderTarget(0, rt.put());
        ASSERT_EQ(m_gl->CreateOffscreenPlainSurface(kWidth, kHeight, FMT_A8R8G8B8, POOL_SYSTEMMEM, copy.put(), nullptr),
            GFX_OK);
        ASSERT_EQ(m_gl->GetRenderTargetData(rt.get(), copy.get()), GFX_OK);
        LockedRect lr;
        copy->LockRect(&lr, nullptr, LOCK_READONLY);
        m_screen.assign(size_t(kWidth) * kHeight, 0);
        for (uint32_t y = 0; y < kHeight; ++y)
            std::memcpy(&m_screen[size_t(y) * kWidth], static_cast<uint8_t*>(lr.bits) + y * lr.pitch, kWidth * 4);
        copy->UnlockRect();
    }
    uint32_t At(int x, int y) const { return m_screen[size_t(y) * kWidth + size_t(x)] & 0xFFFFFFu; }
    size_t CountOf(uint32_t rgb) const
    {
        size_t n = 0;
        for (uint32_t p : m_screen)
            n += (p & 0xFFFFFFu) == rgb ? 1 : 0;
        return n;
    }

    Ref<Adapter> m_glAdapter;
    Ref<Device> m_gl;
    std::vector<uint32_t> m_screen;
};

// Half the hit points and half the armour: the bar's picture is cut, not squeezed, at half its length over the
// backing, and the armour icon shows the lower half of its picture in the lower half of its place.
TEST_F(GlHudTest, LifeBarAndArmourShowTheirValuesWhereTheLayoutPutsThem)
{
    rpg->SetParamFloat(kRpgHP, 50);
    rpg->SetParamFloat(kRpgArmor, 25);
    for (int i = 0; i < 15; ++i) // a second to fade in, then held
        Frame();
    ASSERT_NO_FATAL_FAILURE(ReadScreen());

    // Layout units halved: the bar spans x 10..160, y 359..374; half of it is 10..85.
    struct Probe {
        int x, y;
        uint32_t rgb;
        const char* what;
    };
    const Probe probes[] = {
        { 12, 366, kRed, "the bar's start" },
        { 47, 361, kRed, "the bar's middle" },
        { 82, 372, kRed, "the bar's end at half the hit points" },
        { 88, 366, kBlue, "the backing past the bar's end" },
        { 157, 366, kBlue, "the backing's end" },
        { 7, 366, 0, "left of the bar" },
        { 47, 356, 0, "above the bar" },
        { 47, 377, 0, "below the bar" },
        // The armour icon spans x 162..190, y 339..371; half the armour fills it from y 355.
        { 165, 358, kCyan, "the armour's filled part" },
        { 187, 369, kCyan, "the armour's bottom" },
        { 176, 352, 0, "the armour's empty part" },
        { 176, 374, 0, "below the armour" },
        { 195, 366, 0, "right of the armour" },
    };
    for (const Probe& p : probes)
        EXPECT_EQ(At(p.x, p.y), p.rgb) << p.what << " at " << p.x << ", " << p.y;
    EXPECT_EQ(CountOf(kYellow), 0u) << "the bar's picture was squeezed, not cut";
    EXPECT_EQ(CountOf(kGreen), 0u) << "the armour's picture was squeezed, not cut from the bottom";
}
