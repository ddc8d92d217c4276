// A data folder made by code, a recording device as the program's device, and clean texture tables.
#pragma once

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "effects/render_target_textures.h"
#include "menu/user_data_dir.h"
#include "platform/gfx/device.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"
#include "platform/os/paths.h"
#include "render/texture_tables.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Gives each test an empty data folder as the current directory, a 40 x 30 recording device as the
// program's device, and file access with packs switched off. Tests write images or files into
// m_data, call the loaders under test, then read the created textures through Level0 and the
// failures through the start-up log. The texture tables are globals, so ResetTables runs both
// before and after a test to keep one test's textures out of the next.
class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetUserDataDirForTests();
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_data.path());
        // Dropped after the folder change, so the file system that GetFileSystem hands out next
        // starts in the temporary folder.
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        m_adapter = gfx::Ref<gfx::Adapter>(gfx::CreateAdapter(gfx::Backend::Recording));
        ASSERT_TRUE(m_adapter);
        gfx::PresentParameters pp;
        pp.backBufferWidth = 40;
        pp.backBufferHeight = 30;
        ASSERT_EQ(m_adapter->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, gfx::CREATE_MULTITHREADED, &pp, m_device.put()),
            gfx::GFX_OK);
        D3DDevice = m_device.get();
        FormatSupport.dxt1 = 1;
        TextureCompression = 1;
        RenderTargetsEnabled = 1;
        TextureQuality = 0;
        ResetTables();
    }

    void TearDown() override
    {
        // Textures are released before the device that made them, and the file system goes before
        // the current folder changes back.
        ResetTables();
        D3DDevice = nullptr;
        m_device.reset();
        DestroyFileSystem();
        m_cwd.reset();
        ResetUserDataDirForTests();
    }

    static void ResetTables()
    {
        ReleaseRenderTargetTextures();
        // The flags come off before ReleaseAllTextures runs, so that they hold no slot back. The
        // release in turn precedes the overwrite, because a default slot no longer names its
        // texture.
        for (MdlTexture& slot : MdlTextures) {
            slot.pinned = false;
            slot.lazy = false;
        }
        ReleaseAllTextures();
        for (MdlTexture& slot : MdlTextures)
            slot = MdlTexture();
        ClearTextureTables();
        for (int32_t& i : MipDebugTextures)
            i = -1;
        // Nulled after the release, since this function runs twice per test and the second run
        // must not release the same texture again.
        if (GrayTexture)
            GrayTexture->Release();
        GrayTexture = nullptr;
        MdlTextureCount = 0;
    }

    // Writes an image file below the data folder (the path layer is told about it).
    void WriteImage(
        const std::string& name, const gfx::Image& image, gfx::ImageFileFormat format = gfx::ImageFileFormat::Dds)
    {
        std::vector<uint8_t> bytes;
        // A failed ASSERT returns from this helper only; the calling test goes on without the
        // file.
        ASSERT_TRUE(gfx::EncodeImageFile(image, format, bytes));
        testing_support::WriteFile(m_data / name, bytes);
        os::RefreshPathIndex();
    }

    // A one-colour image (ARGB) of the format.
    static gfx::Image Solid(uint32_t w, uint32_t h, uint32_t argb, gfx::ImageFormat format = gfx::ImageFormat::A8R8G8B8,
        uint32_t levels = 1)
    {
        gfx::Image image;
        EXPECT_TRUE(image.Create(gfx::ImageType::Texture, format, w, h, 1, levels));
        // The packed value starts with alpha, while Color4 takes red first: 0xFF000000 becomes 0,
        // 0, 0, 1.
        const gfx::Color4 c { ((argb >> 16) & 255) / 255.0f, ((argb >> 8) & 255) / 255.0f, (argb & 255) / 255.0f,
            (argb >> 24) / 255.0f };
        // Loops over the count the image reports, not the argument, and fills each level at its
        // own size and row pitch.
        for (uint32_t l = 0; l < image.Levels(); ++l) {
            std::vector<gfx::Color4> px(size_t(image.Width(l)) * image.Height(l), c);
            gfx::WritePixels(format, px, image.Width(l), image.Height(l), image.Data(0, l), image.RowPitchOf(l));
        }
        return image;
    }

    std::vector<std::string> StartupLines() const
    {
        std::vector<std::string> lines;
        std::string text = testing_support::ReadFile(GetUserDataDir() + "startup_log.txt");
        size_t at = 0;
        // Splits at line feeds and drops a carriage return before them. A last line without a line
        // feed is kept, and a closing line feed adds no empty line: "a\r\nb" and "a\r\nb\r\n" both
        // give "a" and "b".
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(at, end - at);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            at = end + 1;
        }
        return lines;
    }

    bool LogHasSequence(const std::vector<std::string>& expected) const
    {
        const std::vector<std::string> lines = StartupLines();
        // The sum on the left avoids an unsigned subtraction that would wrap when more lines are
        // expected than were logged. Four lines and two expected ones give the starts 0, 1 and 2;
        // an empty sequence always matches.
        for (size_t i = 0; i + expected.size() <= lines.size(); ++i)
            if (std::equal(expected.begin(), expected.end(), lines.begin() + ptrdiff_t(i)))
                return true;
        return false;
    }

    // A null texture gives a default description, so size checks fail without a crash.
    static gfx::SurfaceDesc Level0(gfx::Texture* texture)
    {
        gfx::SurfaceDesc desc;
        if (texture)
            texture->GetLevelDesc(0, &desc);
        return desc;
    }

    // Members are destroyed in reverse order, so the device goes before its adapter, and the data
    // folder outlives the guard that made it current.
    testing_support::ScopedUserDataDir m_userData;
    testing_support::TempDir m_data;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
    gfx::Ref<gfx::Adapter> m_adapter;
    gfx::Ref<gfx::Device> m_device;
};
