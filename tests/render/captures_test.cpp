#include <cstring>

#include "platform/os/os.h"
#include "render/captures.h"
#include "render_fixture.h"

using namespace gfx;

class Captures : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        ScreenshotNumber = MovieFrameNumber = 0;
        std::strcpy(MovieFramePattern, "sshoots/move000000.bmp");
    }

    // The BGRA bytes of pixel (x, y) of a BMP file, or empty.
    static std::vector<uint8_t> PixelOf(const std::string& path, uint32_t x, uint32_t y)
    {
        const std::string bytes = testing_support::ReadFile(path);
        Image image;
        if (!DecodeImageFile(bytes.data(), bytes.size(), image) || x >= image.Width() || y >= image.Height())
            return {};
        const uint8_t* p = image.Data(0, 0) + (size_t(y) * image.Width() + x) * 4;
        return {p[0], p[1], p[2]};
    }
};

TEST_F(Captures, ScreenshotShowsWhatWasDrawnAndTakesTheNextFreeNumber)
{
    const std::string folder = GetUserDataDir() + "sshoots/";
    testing_support::WriteFile(folder + "shot000000.bmp", std::string("old"));
    testing_support::WriteFile(folder + "shot000001.bmp", std::string("old"));
    os::RefreshPathIndex();
    ASSERT_EQ(m_device->Clear(0, nullptr, CLEAR_TARGET, 0xFF102030u, 1.0f, 0), GFX_OK);
    const Rect corner{30, 20, 40, 30};
    ASSERT_EQ(m_device->Clear(1, &corner, CLEAR_TARGET, 0xFFC0B0A0u, 1.0f, 0), GFX_OK);

    ASSERT_TRUE(TakeScreenshot());
    EXPECT_EQ(ScreenshotNumber, 3);
    EXPECT_EQ(PixelOf(folder + "shot000002.bmp", 5, 5), (std::vector<uint8_t>{0x30, 0x20, 0x10}));
    EXPECT_EQ(PixelOf(folder + "shot000002.bmp", 35, 25), (std::vector<uint8_t>{0xA0, 0xB0, 0xC0}));
    EXPECT_EQ(testing_support::ReadFile(folder + "shot000001.bmp"), "old");
    ASSERT_TRUE(TakeScreenshot());
    EXPECT_FALSE(testing_support::ReadFile(folder + "shot000003.bmp").empty());
}

TEST_F(Captures, FailedScreenshotIsReported)
{
    // A file where the folder should be: neither the folder nor the picture can be made.
    testing_support::WriteFile(GetUserDataDir() + "sshoots", std::string("in the way"));
    os::RefreshPathIndex();
    EXPECT_FALSE(TakeScreenshot());
    EXPECT_EQ(testing_support::ReadFile(GetUserDataDir() + "sshoots"), "in the way");
    D3DDevice = nullptr;
    EXPECT_FALSE(TakeScreenshot());
}

TEST_F(Captures, MovieFramesFollowThePattern)
{
    struct Case {
        const char* line;
        std::vector<std::string> names;  // of the first two frames; empty: nothing recorded
    } cases[] = {
        {"frames/take000000.png\r\n", {"frames/take000000.bmp", "frames/take000001.bmp"}},
        {"frames/pic.png", {"fram000000.bmp", "fram000001.bmp"}},
        {"frames_no_dot", {}},
        {"ab.png", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        testing_support::WriteFile(m_data / "txt/video.txt", std::string(c.line));
        testing_support::WriteFile(m_data / "frames/.keep", std::string());
        os::RefreshPathIndex();
        std::strcpy(MovieFramePattern, "unchanged");
        MovieFrameNumber = 0;
        LoadMovieFramePattern();
        EXPECT_EQ(std::strncmp(MovieFramePattern, c.line, std::strlen(c.line)), 0);
        for (size_t i = 0; i < 2; ++i) {
            const bool saved = SaveMovieFrame();
            if (c.names.empty()) {
                EXPECT_FALSE(saved);
                EXPECT_EQ(MovieFrameNumber, 0);
            } else {
                EXPECT_TRUE(saved);
                EXPECT_STREQ(MovieFramePattern, c.names[i].c_str());
                EXPECT_FALSE(testing_support::ReadFile(m_data / c.names[i]).empty());
            }
        }
    }
}

TEST_F(Captures, MovieFrameIntoAMissingFolderIsReported)
{
    // The default pattern points into "sshoots" below the working folder, which nobody creates.
    EXPECT_FALSE(SaveMovieFrame());
    EXPECT_EQ(MovieFrameNumber, 1);
    EXPECT_STREQ(MovieFramePattern, "sshoots/move000000.bmp");
    testing_support::WriteFile(m_data / "txt/none", std::string());
    std::strcpy(MovieFramePattern, "kept.bmp");
    os::RemoveFile(m_data / "txt/video.txt");
    LoadMovieFramePattern();
    EXPECT_STREQ(MovieFramePattern, "kept.bmp");
}
