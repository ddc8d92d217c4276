// A small panel drawn through the OpenGL back end (offscreen, software rasteriser).
#include "../core/scoped_test_log.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "gui/ScripInterfaceManager.h"
#include "menu/user_data_dir.h"
#include "platform/font/font.h"
#include "platform/gfx/device.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"
#include "platform/os/paths.h"
#include "render/game_font.h"
#include "render/texture_tables.h"
#include "test_support.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace gfx;
using testing_support::WriteFile;

namespace {

// Draws a small GUI panel through an OpenGL device and checks the pixels that come out. SetUp
// points the global device and screen size at a 320 x 240 device of its own, the test writes its
// data files into a temporary folder and renders through the GUI manager, and ReadTarget copies
// the render target back to memory. TearDown works in a fixed order: the GUI goes first, then
// textures and fonts, and the globals are put back before the device is released.
struct GlPanelTest : ::testing::Test {
    void SetUp() override
    {
        ResetUserDataDirForTests();
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        adapter = Ref<Adapter>(CreateAdapter(Backend::OpenGL));
        ASSERT_TRUE(adapter) << "no OpenGL adapter";
        PresentParameters pp;
        pp.backBufferWidth = 320;
        pp.backBufferHeight = 240;
        pp.presentationInterval = PRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_MULTITHREADED, &pp, device.put()), GFX_OK);
        savedDevice = D3DDevice;
        D3DDevice = device.get();
        saved[0] = ScreenWidth;
        saved[1] = ScreenHeight;
        ScreenWidth = 320;
        ScreenHeight = 240;
    }
    void TearDown() override
    {
        gui.reset();
        for (MdlTexture& slot : MdlTextures)
            slot.pinned = false;
        ReleaseAllTextures();
        DeleteGameFonts();
        font::RemovePrivateFonts();
        // The global is a plain pointer to a device this fixture owns, so it must be put back
        // before device.reset() or it would dangle.
        D3DDevice = savedDevice;
        ScreenWidth = saved[0];
        ScreenHeight = saved[1];
        device.reset();
        DestroyFileSystem();
        ResetUserDataDirForTests();
    }

    void Write(const std::string& name, const std::string& bytes)
    {
        WriteFile(data / name, bytes);
        os::RefreshPathIndex();
    }

    std::vector<uint32_t> ReadTarget()
    {
        Ref<Surface> rt, copy;
        device->GetRenderTarget(0, rt.put());
        SurfaceDesc d;
        rt->GetDesc(&d);
        EXPECT_EQ(device->CreateOffscreenPlainSurface(d.width, d.height, d.format, POOL_SYSTEMMEM, copy.put(), nullptr),
            GFX_OK);
        EXPECT_EQ(device->GetRenderTargetData(rt.get(), copy.get()), GFX_OK);
        width = d.width;
        LockedRect lr;
        copy->LockRect(&lr, nullptr, LOCK_READONLY);
        std::vector<uint32_t> px(size_t(d.width) * d.height);
        // Rows are copied one at a time because the locked pitch may be larger than width * 4,
        // while px is tightly packed.
        for (uint32_t y = 0; y < d.height; ++y)
            std::memcpy(&px[size_t(y) * d.width], static_cast<uint8_t*>(lr.bits) + y * lr.pitch, d.width * 4);
        copy->UnlockRect();
        return px;
    }

    testing_support::ScopedUserDataDir user;
    testing_support::TempDir data;
    // cwd is built from data.path(), so data must stay declared before it.
    testing_support::ScopedCurrentDir cwd { data.path() };
    ScopedTestLog log;
    Ref<Adapter> adapter;
    Ref<Device> device;
    Device* savedDevice = nullptr;
    float saved[2] = {};
    uint32_t width = 0;
    std::unique_ptr<ScripInterfaceManager> gui;
};

} // namespace

TEST_F(GlPanelTest, ButtonAndTextOfAPanelReachTheScreen)
{
    Write("font.ttf", testing_support::ReadFile(testing_support::RepoDataDir() + "/font.ttf"));
    Image red;
    ASSERT_TRUE(red.Create(ImageType::Texture, ImageFormat::A8R8G8B8, 64, 64, 1, 1));
    std::vector<Color4> px(64 * 64, Color4 { 1, 0, 0, 1 });
    WritePixels(ImageFormat::A8R8G8B8, px, 64, 64, red.Data(0, 0), red.RowPitchOf(0));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeImageFile(red, ImageFileFormat::Dds, bytes));
    Write("textures/red.dds", std::string(bytes.begin(), bytes.end()));
    // The table is UTF-16LE: a byte-order mark, then the low byte of each character before the
    // high one, so 'H' (0x0048) becomes 48 00. The leading 1 is the number that "txt/t.txt;1" asks
    // for in the panel.
    std::string table = "\xFF\xFE";
    for (char16_t c : std::u16string(u"1 HHHH\r\n")) {
        table += char(c & 0xFF);
        table += char(c >> 8);
    }
    Write("txt/t.txt", table);
    Write("scripts/interface/ok.xml",
        "<button texture_name=\"textures/red.dds\" active_sprite_texture_coord=\"0 0 64 32\""
        " unactive_sprite_texture_coord=\"0 32 64 64\" position=\"0 0 512 384\"/>");
    Write("scripts/interface/small.xml",
        "<panel font=\"font.ttf 64 0 0\"><Buttons ok=\"scripts/interface/ok.xml\"/>"
        "<StaticTexts hi=\"txt/t.txt;1;600;500;400;60;255;255;255;255\"/></panel>");

    gui = std::make_unique<ScripInterfaceManager>();
    ASSERT_EQ(gui->addElementPanel("small", "scripts/interface/small.xml", ""), 1);
    for (int frame = 0; frame < 2; ++frame) {
        device->BeginScene();
        // Each frame starts from opaque black, so a pixel that nothing draws on reads as 0 below.
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        gui->update(0.02f);
        gui->render(0.02f);
        device->EndScene();
    }
    const std::vector<uint32_t> shot = ReadTarget();
    // ReadTarget fills in width, so the shot must be taken before this is called. The mask drops
    // alpha; at(80, 60) reads element 60 * 320 + 80 = 19280.
    auto at = [&](int x, int y) { return shot[size_t(y) * width + size_t(x)] & 0xFFFFFFu; };
    // The button covers the top-left quarter (160 x 120 pixels) in red.
    EXPECT_EQ(at(80, 60), 0xFF0000u);
    EXPECT_EQ(at(5, 5), 0xFF0000u);
    EXPECT_EQ(at(200, 60), 0u);
    // The text starts at (187.5, 156.25): white ink there, none left of it.
    int ink = 0;
    // Only pure white counts, so blended glyph edges add nothing, and the low threshold avoids
    // tying the test to exact glyph shapes.
    for (int y = 156; y < 190; ++y)
        for (int x = 187; x < 300; ++x)
            ink += at(x, y) == 0xFFFFFFu ? 1 : 0;
    EXPECT_GT(ink, 20);
    // Column 180 lies 7.5 pixels left of the text's start, and these rows are below the button, so
    // only the clear colour may show.
    for (int y = 156; y < 190; ++y)
        EXPECT_EQ(at(180, y), 0u) << y;
}
