/*
 * Exercises screenshots, movie frames and captured cubes by running the capture functions on the
 * fixture's device and then reading back the files they wrote. Most tests place files in the data
 * folders first and refresh the path index, so that the capture sees them when it picks a name or
 * looks for a folder. The running numbers and the movie name pattern are shared state that the
 * captures change, so SetUp puts them back to known values. Cube tests also go through the
 * EnvCubeTextures table, where the first entry without a texture is the one that gets filled.
 */
#include "platform/gfx/d3dx_tex.h"
#include "platform/os/os.h"
#include "render/captures.h"
#include "render_fixture.h"

#include <cstring>

using namespace gfx;

class Captures : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        // The captures advance these numbers, so a count left by an earlier test would shift the
        // file names expected below.
        ScreenshotNumber = MovieFrameNumber = 0;
        std::strcpy(MovieFramePattern, "sshoots/move000000.bmp");
    }

    // The BGRA bytes of pixel (x, y) of a BMP file, or empty.
    static std::vector<uint8_t> PixelOf(const std::string& path, uint32_t x, uint32_t y)
    {
        const std::string bytes = testing_support::ReadFile(path);
        Image image;
        // The order of the conditions matters: the image size is looked at only once decoding has
        // succeeded. A pixel outside the picture also gives an empty result, which then fails the
        // comparison in the test.
        if (!DecodeImageFile(bytes.data(), bytes.size(), image) || x >= image.Width() || y >= image.Height())
            return {};
        // Rows are packed with four bytes a pixel. In a picture 40 wide, pixel (35, 25) starts at
        // byte (25 * 40 + 35) * 4 = 4140.
        const uint8_t* p = image.Data(0, 0) + (size_t(y) * image.Width() + x) * 4;
        // The fourth byte is left out, so expected values have three elements: blue, green, red.
        return { p[0], p[1], p[2] };
    }
};

TEST_F(Captures, ScreenshotShowsWhatWasDrawnAndTakesTheNextFreeNumber)
{
    // Numbers 0 and 1 are occupied, so the first shot must land on 2 and leave the counter at 3.
    const std::string folder = GetUserDataDir() + "sshoots/";
    testing_support::WriteFile(folder + "shot000000.bmp", std::string("old"));
    testing_support::WriteFile(folder + "shot000001.bmp", std::string("old"));
    os::RefreshPathIndex();
    ASSERT_EQ(m_device->Clear(0, nullptr, CLEAR_TARGET, 0xFF102030u, 1.0f, 0), GFX_OK);
    // Left, top, right, bottom: pixel (35, 25) lies inside this rectangle and (5, 5) outside, so
    // the two samples also show that the picture is not flipped or shifted.
    const Rect corner { 30, 20, 40, 30 };
    ASSERT_EQ(m_device->Clear(1, &corner, CLEAR_TARGET, 0xFFC0B0A0u, 1.0f, 0), GFX_OK);

    ASSERT_TRUE(TakeScreenshot());
    EXPECT_EQ(ScreenshotNumber, 3);
    // The clear colour is written as ARGB while the file bytes start with blue, so 0xFF102030
    // reads back as 30, 20, 10.
    EXPECT_EQ(PixelOf(folder + "shot000002.bmp", 5, 5), (std::vector<uint8_t> { 0x30, 0x20, 0x10 }));
    EXPECT_EQ(PixelOf(folder + "shot000002.bmp", 35, 25), (std::vector<uint8_t> { 0xA0, 0xB0, 0xC0 }));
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
    // Without a device the capture has to return false instead of calling through the null
    // pointer.
    D3DDevice = nullptr;
    EXPECT_FALSE(TakeScreenshot());
}

TEST_F(Captures, MovieFramesFollowThePattern)
{
    // The number replaces the six characters before the last part's dot. In "frames/pic.png" the
    // dot is at index 10, so 10 - 6 = 4 characters, "fram", are kept. "ab.png" has only two
    // characters before its dot and the third name has no dot, so neither can be numbered.
    struct Case {
        const char* line;
        std::vector<std::string> names; // of the first two frames; empty: nothing recorded
    } cases[] = {
        { "frames/take000000.png\r\n", { "frames/take000000.bmp", "frames/take000001.bmp" } },
        { "frames/pic.png", { "fram000000.bmp", "fram000001.bmp" } },
        { "frames_no_dot", {} },
        { "ab.png", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        testing_support::WriteFile(m_data / "txt/video.txt", std::string(c.line));
        // This makes the "frames" folder exist, since a save does not create a missing folder.
        testing_support::WriteFile(m_data / "frames/.keep", std::string());
        os::RefreshPathIndex();
        std::strcpy(MovieFramePattern, "unchanged");
        MovieFrameNumber = 0;
        LoadMovieFramePattern();
        // Only the length of the line is compared, line break included: loading keeps the text as
        // it is, and the extension changes to .bmp only when a frame is saved.
        EXPECT_EQ(std::strncmp(MovieFramePattern, c.line, std::strlen(c.line)), 0);
        for (size_t i = 0; i < 2; ++i) {
            const bool saved = SaveMovieFrame();
            if (c.names.empty()) {
                EXPECT_FALSE(saved);
                // A pattern that cannot be numbered must not use up a frame number.
                EXPECT_EQ(MovieFrameNumber, 0);
            } else {
                EXPECT_TRUE(saved);
                // Saving rewrites the pattern in place, and the next frame starts from that
                // result. This works because the new digits take the same six places again.
                EXPECT_STREQ(MovieFramePattern, c.names[i].c_str());
                EXPECT_FALSE(testing_support::ReadFile(m_data / c.names[i]).empty());
            }
        }
    }
}

TEST_F(Captures, AFrameNameLeavingTheDataFoldersIsNotTaken)
{
    // Four ways out of the data folders: a leading "..", a path that goes down one folder and up
    // two, a backslash in place of the slash, and an absolute path. Each must leave the earlier
    // pattern in force.
    for (const char* line :
        { "../outside000000.bmp\n", "frames/../../up000000.bmp", "..\\back000000.bmp", "/tmp/absolute000000.bmp" }) {
        SCOPED_TRACE(line);
        testing_support::WriteFile(m_data / "txt/video.txt", std::string(line));
        os::RefreshPathIndex();
        std::strcpy(MovieFramePattern, "kept000000.bmp");
        LoadMovieFramePattern();
        EXPECT_STREQ(MovieFramePattern, "kept000000.bmp");
    }
}

TEST_F(Captures, MovieFrameIntoAMissingFolderIsReported)
{
    // The default pattern points into "sshoots" below the working folder, which nobody creates.
    EXPECT_FALSE(SaveMovieFrame());
    // The number moves on even though the file could not be written, unlike the case of a pattern
    // that cannot be numbered.
    EXPECT_EQ(MovieFrameNumber, 1);
    EXPECT_STREQ(MovieFramePattern, "sshoots/move000000.bmp");
    // Keeps the "txt" folder in place, so that only video.txt itself is missing when the pattern
    // is loaded.
    testing_support::WriteFile(m_data / "txt/none", std::string());
    std::strcpy(MovieFramePattern, "kept.bmp");
    os::RemoveFile(m_data / "txt/video.txt");
    LoadMovieFramePattern();
    EXPECT_STREQ(MovieFramePattern, "kept.bmp");
}

namespace {

// Renders each face of an 8 x 8 render-target cube in its own colour through the cube renderer.
Ref<CubeTexture> RenderColouredCube(Device* device)
{
    Ref<CubeTexture> cube;
    EXPECT_EQ(
        device->CreateCubeTexture(8, 1, USAGE_RENDERTARGET, FMT_X8R8G8B8, POOL_DEFAULT, cube.put(), nullptr), GFX_OK);
    std::unique_ptr<CubeMapRenderer> renderer(CubeMapRenderer::Create(device, 8, 1, FMT_X8R8G8B8, true, FMT_D24S8));
    EXPECT_TRUE(renderer);
    // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value, so
    // null pointers are caught here before they are used.
    if (!cube || !renderer)
        return cube;
    // Remembered to show that End() puts back the render target that BeginCube() and Face()
    // replaced.
    Ref<Surface> before;
    device->GetRenderTarget(0, before.put());
    EXPECT_EQ(renderer->BeginCube(cube.get()), GFX_OK);
    for (uint32_t f = 0; f < 6; ++f) {
        EXPECT_EQ(renderer->Face(CubeFace(f)), GFX_OK);
        // Red carries the face number and blue is fixed at 15. Face 5 gives red 200 and the colour
        // 0xFFC8000F, so a swapped face shows up in the saved file.
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u | (f * 40u) << 16 | 0x0Fu, 1.0f, 0);
    }
    EXPECT_EQ(renderer->End(), GFX_OK);
    Ref<Surface> after;
    device->GetRenderTarget(0, after.put());
    EXPECT_EQ(before.get(), after.get());
    return cube;
}

} // namespace

TEST_F(Captures, CapturedCubeIsSavedAndReadBackIntoTheFirstFreeEntry)
{
    Ref<CubeTexture> cube = RenderColouredCube(m_device.get());
    ASSERT_TRUE(cube);
    testing_support::WriteFile(m_data / "saves/.keep", std::string());
    os::RefreshPathIndex();
    Ref<CubeTexture> placeholder;
    ASSERT_EQ(m_device->CreateCubeTexture(4, 1, 0, FMT_X8R8G8B8, POOL_MANAGED, placeholder.put(), nullptr), GFX_OK);
    // Occupies entry 0, so the capture must go to entry 1. detach() leaves the reference with the
    // table when the local Ref ends.
    EnvCubeTextures[0].texture = placeholder.detach();

    const int32_t index = StoreCapturedCube(cube.get(), "saves/cubetemp.dds");
    ASSERT_EQ(index, 1);
    SurfaceDesc desc;
    EnvCubeTextures[1].texture->GetLevelDesc(0, &desc);
    // The entry is not the captured cube itself but a DXT1 texture of the same size.
    EXPECT_EQ(desc.format, FMT_DXT1);
    EXPECT_EQ(desc.width, 8u);
    const std::string bytes = testing_support::ReadFile(m_data / "saves/cubetemp.dds");
    Image file;
    ASSERT_TRUE(DecodeImageFile(bytes.data(), bytes.size(), file));
    ASSERT_EQ(file.Type(), ImageType::CubeTexture);
    // Byte 2 of the first pixel is red, which must be exactly the value RenderColouredCube()
    // cleared the face with, so the file has to keep the colours without loss.
    for (uint32_t f = 0; f < 6; ++f)
        EXPECT_EQ(file.Data(f, 0)[2], f * 40) << "face " << f;
}

TEST_F(Captures, CubeThatCannotBeStoredGivesMinusOne)
{
    Ref<CubeTexture> cube = RenderColouredCube(m_device.get());
    ASSERT_TRUE(cube);
    // No "saves" folder: the save fails and no entry is taken (nor a stale file read back).
    EXPECT_EQ(StoreCapturedCube(cube.get(), "saves/cubetemp.dds"), -1);
    EXPECT_EQ(EnvCubeTextures[0].texture, nullptr);
    // Every entry in use: -1 instead of writing past the table.
    testing_support::WriteFile(m_data / "saves/.keep", std::string());
    os::RefreshPathIndex();
    std::vector<Ref<CubeTexture>> held;
    for (EnvCubeTexture& entry : EnvCubeTextures) {
        Ref<CubeTexture> c;
        // Fills the whole table. The folder exists by now, so a full table is the only reason left
        // for the -1 below.
        ASSERT_EQ(m_device->CreateCubeTexture(4, 1, 0, FMT_X8R8G8B8, POOL_MANAGED, c.put(), nullptr), GFX_OK);
        entry.texture = c.detach();
    }
    EXPECT_EQ(StoreCapturedCube(cube.get(), "saves/cubetemp.dds"), -1);
}

TEST_F(Captures, CubeShotNamesSkipExistingFiles)
{
    CubeShotNumber = 0;
    testing_support::WriteFile(m_data / "sshoots/cube000000.dds", std::string("x"));
    os::RefreshPathIndex();
    EXPECT_EQ(NextCubeShotName(), "sshoots/cube000001.dds");
    // The counter holds the number after the one handed out. That is why the next call gives 2
    // although no file numbered 1 was ever written.
    EXPECT_EQ(CubeShotNumber, 2);
    EXPECT_EQ(NextCubeShotName(), "sshoots/cube000002.dds");
}
