// The belt's selector drawn through the OpenGL back end (offscreen, software rasteriser).
#include "../core/scoped_test_log.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "gl_test_device.h"
#include "gui/ScripInterfaceManager.h"
#include "menu/user_data_dir.h"
#include "platform/gfx/device.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"
#include "platform/os/paths.h"
#include "render/texture_tables.h"
#include "test_support.h"
#include "weapons/ItemBelt.h"

#include <gtest/gtest.h>

using namespace gfx;

namespace {

constexpr uint32_t kRed = 0xFF0000u, kBlue = 0x0000FFu, kYellow = 0xFFFF00u;

class GlItemBeltHudTest : public testing_support::GlTestDevice {
protected:
    void SetUp() override
    {
        ResetUserDataDirForTests();
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        CreateDevice(320, 240);
        savedDevice = D3DDevice;
        D3DDevice = device.get();
        saved[0] = ScreenWidth;
        saved[1] = ScreenHeight;
        ScreenWidth = 320;
        ScreenHeight = 240;
        WriteHudTexture();
        gui = std::make_unique<ScripInterfaceManager>();
        ReleaseItemBelt();
    }
    void TearDown() override
    {
        ReleaseItemBelt();
        gui.reset();
        for (MdlTexture& slot : MdlTextures)
            slot.pinned = false;
        ReleaseAllTextures();
        D3DDevice = savedDevice;
        ScreenWidth = saved[0];
        ScreenHeight = saved[1];
        device.reset();
        DestroyFileSystem();
        ResetUserDataDirForTests();
    }

    // The selector's texture: the empty icon blue, the health icon red, the armour icon yellow, the rest black.
    void WriteHudTexture()
    {
        Image image;
        ASSERT_TRUE(image.Create(ImageType::Texture, ImageFormat::A8R8G8B8, 512, 512, 1, 1));
        std::vector<Color4> px(512 * 512, Color4 { 0, 0, 0, 1 });
        const auto fill = [&](int l, int t, int r, int b, Color4 c) {
            for (int y = t; y < b; ++y)
                for (int x = l; x < r; ++x)
                    px[size_t(y) * 512 + size_t(x)] = c;
        };
        fill(0, 96, 75, 172, Color4 { 0, 0, 1, 1 });
        fill(76, 172, 152, 248, Color4 { 1, 0, 0, 1 });
        fill(228, 172, 304, 248, Color4 { 1, 1, 0, 1 });
        WritePixels(ImageFormat::A8R8G8B8, px, 512, 512, image.Data(0, 0), image.RowPitchOf(0));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodeImageFile(image, ImageFileFormat::Dds, bytes));
        testing_support::WriteFile(data / "textures/interface/hud_512.dds", bytes);
        os::RefreshPathIndex();
    }

    // One drawn frame of the selector at that alpha; the pixels (RGB) of the screen.
    std::vector<uint32_t> Draw(float alpha)
    {
        belt->selectorAlpha = alpha;
        belt->updateSelectorHud();
        device->BeginScene();
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        gui->update(0.02f);
        gui->render(0.02f);
        device->EndScene();
        std::vector<uint32_t> px = ReadTarget();
        for (uint32_t& p : px)
            p &= 0xFFFFFFu;
        return px;
    }
    testing_support::ScopedUserDataDir user;
    testing_support::TempDir data;
    testing_support::ScopedCurrentDir cwd { data.path() };
    ScopedTestLog log;
    Device* savedDevice = nullptr;
    float saved[2] = {};
    std::unique_ptr<ScripInterfaceManager> gui;
    ItemBelt* belt = nullptr;
};

} // namespace

// Open, the selector shows the entry under the cursor large at the right edge with its neighbours above and below;
// closed, only the large icon stays.
TEST_F(GlItemBeltHudTest, SelectorIconsReachTheScreen)
{
    belt = GetItemBelt();
    belt->entries = { { 1, "nothing" }, { 3, "health" }, { 1, "armor" } };
    belt->selectNext();
    belt->selectNext();
    belt->buildSelectorHud();

    // On 320 x 240 the large icon covers x 294..317, y 153..177; the previous icon y 131..149, the next 181..199.
    const std::vector<uint32_t> open = Draw(255.0f);
    EXPECT_EQ(At(open, 310, 170), kRed);
    EXPECT_EQ(At(open, 309, 140), kBlue);
    EXPECT_EQ(At(open, 309, 190), kYellow);
    EXPECT_EQ(At(open, 250, 170), 0u);

    const std::vector<uint32_t> closed = Draw(0.0f);
    EXPECT_EQ(At(closed, 310, 170), kRed);
    EXPECT_EQ(At(closed, 309, 140), 0u);
    EXPECT_EQ(At(closed, 309, 190), 0u);
}
