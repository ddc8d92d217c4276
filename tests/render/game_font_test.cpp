/*
 * Checks the bitmap fonts: which characters get into the texture pages, how page size and scale
 * follow the font size, and what vertices the drawing calls produce. A private font file is
 * registered and a recording device stands in for the screen, so each draw can be read back vertex
 * by vertex. A font has to go through InitDeviceObjects and RestoreDeviceObjects before it can
 * draw. A glyph is a quad of six vertices, with vertex 1 at its left top, and positions are
 * shifted by half a pixel, which many checks add back.
 */
#include "core/app_window.h"
#include "core/config.h"
#include "platform/font/font.h"
#include "platform/gfx/device.h"
#include "platform/gfx/recording.h"
#include "render/game_font.h"
#include "test_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

using namespace gfx;
using testing_support::WriteFile;

namespace {

// Writes UTF-16 with the low byte first, after the byte order mark FF FE. U+0416 becomes the bytes
// 16 04.
std::string Utf16File(const std::u16string& text)
{
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

// Sets up the font file, the recording device and the two globals D3DDevice and ScreenWidth, which
// are put back afterwards.
struct GameFontTest : ::testing::Test {
    void SetUp() override
    {
        // Copied under the name the tests use, then registered, so that the face can be found when
        // a font is created.
        WriteFile(dir / "font.ttf", testing_support::ReadFile(testing_support::RepoDataDir() + "/font.ttf"));
        ASSERT_TRUE(font::AddPrivateFont(dir / "font.ttf"));
        adapter = Ref<Adapter>(CreateAdapter(Backend::Recording));
        ASSERT_TRUE(adapter);
        PresentParameters pp;
        pp.backBufferWidth = 640;
        pp.backBufferHeight = 480;
        ASSERT_EQ(adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_MULTITHREADED, &pp, device.put()), GFX_OK);
        recorder = GetRecorder(device.get());
        savedDevice = D3DDevice;
        D3DDevice = device.get();
        savedWidth = ScreenWidth;
        // At 1024 the width factor in the font sizes is 1, which keeps the expected numbers plain.
        ScreenWidth = 1024;
    }
    void TearDown() override
    {
        // The fonts in the global table hold objects of this device, so they go before it is
        // swapped out and released.
        DeleteGameFonts();
        D3DDevice = savedDevice;
        ScreenWidth = savedWidth;
        font::RemovePrivateFonts();
    }

    // A ready font on the recording device.
    std::unique_ptr<CGameFont> MakeFont(uint32_t size)
    {
        // The order matters: the device is given first, then the pages are built on it. The
        // pointer is local to the test, so the font is gone before TearDown.
        auto f = std::make_unique<CGameFont>("font", size, 0);
        EXPECT_EQ(f->InitDeviceObjects(device.get()), GFX_OK);
        EXPECT_EQ(f->RestoreDeviceObjects(), GFX_OK);
        return f;
    }

    testing_support::TempDir dir;
    testing_support::ScopedCurrentDir cwd { dir.path() };
    Ref<Adapter> adapter;
    Ref<Device> device;
    Recorder* recorder = nullptr;
    Device* savedDevice = nullptr;
    float savedWidth = 0;
};

} // namespace

TEST_F(GameFontTest, AtlasHoldsLatin1AndTheCharactersOfTheTextFiles)
{
    // U+0416 only in news7, U+0417 only after a tab, U+0418 in a line after a line break.
    WriteFile(dir / "txt/notes/news7.txt", Utf16File(u"News \u0416\tthen \u0417\r\n\u0418\r\n"));
    auto f = MakeFont(20);
    EXPECT_EQ(f->textureWidth, 512u);
    EXPECT_EQ(f->textScale, 1.0f);
    // File name, then the size 20, then two more digits that are both 0 here.
    EXPECT_EQ(f->Key(), "font.ttf2000");
    EXPECT_EQ(f->lineHeight, 26); // 20 + 6 x 1024 / 1024
    // Needed tells whether a character was asked for; Glyph tells whether it got a place. A
    // character without one keeps an all-zero rectangle.
    EXPECT_TRUE(f->Needed(u'\u0416'));
    EXPECT_FALSE(f->Needed(u'\u0417'));
    EXPECT_TRUE(f->Needed(u'\u0418'));
    EXPECT_GT(f->Glyph(u'\u0416').uRight, f->Glyph(u'\u0416').uLeft);
    EXPECT_EQ(f->Glyph(u'\u0417').uRight, 0.0f);
    EXPECT_GT(f->Glyph(u'A').uRight, f->Glyph(u'A').uLeft);
    EXPECT_EQ(f->Glyph(u'\u0001').uRight, 0.0f); // control characters are not laid out
    EXPECT_EQ(f->PageCount(), 1);

    // The page holds white texels whose alpha is the glyph's coverage.
    LockedRect locked;
    ASSERT_EQ(f->Page(0)->LockRect(0, &locked, nullptr, LOCK_READONLY), GFX_OK);
    // Glyph rectangles run from 0 to 1 across the page, so times 512 they give texels.
    const GlyphRect g = f->Glyph(u'H');
    int solid = 0, other = 0;
    for (int y = int(g.vTop * 512); y < int(g.vBottom * 512); ++y)
        for (int x = int(g.uLeft * 512); x < int(g.uRight * 512); ++x) {
            // The pitch is in bytes, so the row offset is added before the pointer is read as
            // 16-bit texels.
            const uint16_t t
                = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch)[x];
            solid += t == 0xFFFF;
            // The low 12 bits are the colour and must be full wherever a texel is not empty; only
            // the top 4 bits, the alpha, may vary.
            other += t != 0 && (t & 0x0FFF) != 0x0FFF;
        }
    f->Page(0)->UnlockRect(0);
    EXPECT_GT(solid, 20);
    EXPECT_EQ(other, 0);
}

TEST_F(GameFontTest, PageSizeFollowsTheFontSize)
{
    EXPECT_EQ(MakeFont(40)->textureWidth, 512u);
    EXPECT_EQ(MakeFont(41)->textureWidth, 1024u);
    struct Case {
        uint32_t size, maxWidth, page;
        float scale;
    };
    // The limit 0 means none. Scale is the page used over the page wanted: size 41 wants 1024, so
    // a limit of 512 gives 0.5. A limit above the wanted page, as 2048 here, does not enlarge it.
    const Case cases[] = { { 40, 0, 512, 1.0f }, { 41, 0, 1024, 1.0f }, { 41, 512, 512, 0.5f }, { 40, 512, 512, 1.0f },
        { 41, 2048, 1024, 1.0f }, { 10, 256, 256, 0.5f } };
    for (const Case& c : cases) {
        float scale = 0;
        EXPECT_EQ(CGameFont::PageSize(c.size, c.maxWidth, &scale), c.page) << c.size << " " << c.maxWidth;
        EXPECT_EQ(scale, c.scale) << c.size << " " << c.maxWidth;
    }
    // An unknown face shows up at InitDeviceObjects, not in the constructor.
    CGameFont missing("nosuchface", 20, 0);
    EXPECT_EQ(missing.InitDeviceObjects(device.get()), GFX_E_FAIL);
}

TEST_F(GameFontTest, DrawTextStopsAtControlCharactersAndDrawTextAStartsNewLines)
{
    auto f = MakeFont(20);
    recorder->Clear();
    // The fractions show the rounding: positions are cut to whole pixels before the half-pixel
    // shift.
    ASSERT_EQ(f->DrawText(10.7f, 20.2f, 0xFF00FF00u, u"AB\nC", 0), GFX_OK);
    auto draws = recorder->Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitiveCount, 4u); // A and B only
    // Four position floats, a colour and two texture coordinates: 7 x 4 = 28 bytes. The colour is
    // therefore element 4.
    EXPECT_EQ(draws[0].stride, 28u);
    EXPECT_EQ(draws[0].fvf, kTextVertexFvf);
    EXPECT_EQ(draws[0].VertexFloat(1, 0), 9.5f); // left-top x: floor(10.7) - 0.5
    EXPECT_EQ(draws[0].VertexFloat(1, 1), 19.5f); // left-top y
    EXPECT_EQ(draws[0].VertexFloat(1, 2), 0.9f);
    EXPECT_EQ(draws[0].VertexU32(1, 4), 0xFF00FF00u);

    recorder->Clear();
    ASSERT_EQ(f->DrawTextA(10, 20, 0xFFFFFFFFu, "AB\nC", 0), GFX_OK);
    draws = recorder->Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].primitiveCount, 6u);
    const float spaceHeight = (f->Glyph(u' ').vBottom - f->Glyph(u' ').vTop) * 512;
    // Vertex 13 is the left top of the third glyph: 2 x 6 + 1. A new line goes down by the height
    // of the space's cell.
    EXPECT_EQ(draws[0].VertexFloat(13, 0), draws[0].VertexFloat(1, 0)); // C starts at A's column
    EXPECT_EQ(draws[0].VertexFloat(13, 1), 19.5f + spaceHeight);

    // Released in the reverse order of MakeFont. Drawing after that reports failure.
    f->InvalidateDeviceObjects();
    f->DeleteDeviceObjects();
    EXPECT_EQ(f->DrawText(0, 0, 0, u"A", 0), GFX_E_FAIL);
    EXPECT_EQ(f->DrawTextA(0, 0, 0, "A", 0), GFX_E_FAIL);
}

TEST_F(GameFontTest, WrappedTextIsCentredOrEndsAtTheRightEdge)
{
    auto f = MakeFont(20);
    float w = 0, h = 0;
    ASSERT_EQ(f->GetTextExtent(u"Hi", &w, &h), GFX_OK);
    EXPECT_EQ(f->GetTextExtent(u"Hi", nullptr, &h), GFX_E_FAIL);

    recorder->Clear();
    float y = 100.4f;
    // The last argument picks the alignment: 2 ends the line at x, 1 centres it between x and
    // right. The call returns the number of lines and moves y past them: 100.4 is cut to 100, plus
    // one line of 30 gives 130.
    EXPECT_EQ(f->DrawTextWrapped(200, &y, 0xFFFFFFFFu, u"Hi", 400, 30, 0, nullptr, 2), 1);
    EXPECT_EQ(y, 130.0f);
    auto draws = recorder->Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FLOAT_EQ(draws[0].VertexFloat(6 + 2, 0) + 0.5f, 200.0f); // right edge of "i" at x

    // Centred: every line sits in the middle between x and right.
    recorder->Clear();
    y = 0;
    const std::u16string text = u"word word word word word word word word";
    const int lines = f->DrawTextWrapped(100, &y, 0xFFFFFFFFu, text.c_str(), 300, 30, 0, nullptr, 1);
    EXPECT_GT(lines, 1);
    draws = recorder->Draws();
    ASSERT_EQ(draws.size(), 1u);
    float lineLeft = 1e9f, lineRight = -1e9f, lineTop = draws[0].VertexFloat(1, 1);
    int checked = 0;
    // Runs one step past the last glyph so that the last line is checked too. A change of the top
    // y ends a line; its extent is checked and reset before the glyph that starts the next line is
    // added.
    for (uint32_t v = 0; v <= draws[0].vertexCount; v += 6) {
        const bool end = v == draws[0].vertexCount || draws[0].VertexFloat(v + 1, 1) != lineTop;
        if (end) {
            // The tolerance leaves room for starting on a whole pixel.
            EXPECT_NEAR((lineLeft + lineRight) / 2.0f, 200.0f, 1.5f) << "line at " << lineTop;
            ++checked;
            if (v == draws[0].vertexCount)
                break;
            lineTop = draws[0].VertexFloat(v + 1, 1);
            lineLeft = 1e9f;
            lineRight = -1e9f;
        }
        lineLeft = std::min(lineLeft, draws[0].VertexFloat(v + 1, 0) + 0.5f);
        lineRight = std::max(lineRight, draws[0].VertexFloat(v + 2, 0) + 0.5f);
    }
    EXPECT_EQ(checked, lines);
    float empty = 5;
    EXPECT_EQ(f->DrawTextWrapped(0, &empty, 0, u"", 100, 10, 0, nullptr, 0), 0);
}

TEST_F(GameFontTest, AddGameFontReusesKeysAndFallsBackToTheFirstWhenFull)
{
    const int a = addGameFont("font.ttf", 10, false, false, false);
    ASSERT_GE(a, 0);
    EXPECT_EQ(addGameFont("font.ttf", 10, false, false, false), a);
    ScreenWidth = 2048;
    // The last flag scales the size with the screen: 10 x 2048 / 1024 = 20. Asking below for a
    // plain 20 makes the same key and so finds this slot.
    const int b = addGameFont("font.ttf", 10, false, false, true);
    ASSERT_GE(b, 0);
    EXPECT_NE(b, a);
    EXPECT_EQ(GameFonts[b]->size, 20u);
    EXPECT_EQ(addGameFont("font.ttf", 20, false, false, false), b);
    // A missing file, a name without a stem and a null name each give -1 and take no slot.
    EXPECT_EQ(addGameFont("missing.ttf", 12, false, false, false), -1);
    EXPECT_EQ(addGameFont(".ttf", 12, false, false, false), -1);
    EXPECT_EQ(addGameFont(nullptr, 12, false, false, false), -1);
    // Sizes from 100 up give each filler its own key, so none of them can match the request for
    // 33.
    for (int i = 0; i < kGameFontCount; ++i)
        if (!GameFonts[i])
            GameFonts[i] = new CGameFont("font", 100 + i, 0);
    // With no free slot a new font is not refused; the caller gets slot 0 and can still draw text.
    EXPECT_EQ(addGameFont("font.ttf", 33, true, false, false), 0);
}

TEST_F(GameFontTest, AtlasStopsAtSixteenPages)
{
    // At this size a page holds only a few cells, so Latin-1 alone needs more than sixteen pages.
    CGameFont f("font", 400, 0);
    ASSERT_EQ(f.InitDeviceObjects(device.get()), GFX_OK);
    ASSERT_EQ(f.RestoreDeviceObjects(), GFX_OK);
    EXPECT_EQ(f.PageCount(), kFontPageCount);
    // One past the last page gives null, not a read beyond the array.
    EXPECT_EQ(f.Page(kFontPageCount), nullptr);
    EXPECT_GT(f.Glyph(u'A').uRight, 0.0f);
    EXPECT_EQ(f.Glyph(u'\u00FF').uRight, 0.0f); // left out
    // Holds for all 65,536 characters, laid out or not, so a page number can be used as an index
    // without a check.
    for (int c = 0; c < 65536; ++c)
        ASSERT_LT(f.PageOf(char16_t(c)), kFontPageCount);
    recorder->Clear();
    EXPECT_EQ(f.DrawText(0, 0, 0xFFFFFFFFu, u"A\u00FF", 0), GFX_OK);
    EXPECT_EQ(recorder->DrawCount(), 2u); // the missing glyph is an empty quad on page 0
}

TEST_F(GameFontTest, CentredTextStartsOnAnEvenPixel)
{
    auto f = MakeFont(20);
    float w = 0, h = 0;
    ASSERT_EQ(f->GetTextExtent(u"Menu", &w, &h), GFX_OK);
    for (int left : { 100, 101, 102, 103 }) {
        recorder->Clear();
        // The odd width 201 and four neighbouring left edges bring in halves and odd starts.
        Rect r { left, 50, left + 201, 80 };
        ASSERT_EQ(f->DrawTextCentered(f.get(), 0xFFFFFFFFu, u"Menu", 0, r), GFX_OK);
        const auto draws = recorder->Draws();
        ASSERT_EQ(draws.size(), 1u);
        const float x = draws[0].VertexFloat(1, 0) + 0.5f;
        EXPECT_EQ(int(x) % 2, 0);
        // The centred position is rounded up to an even number. With left 101 and a text 50 wide:
        // 101 + 75.5 = 176.5, halved 88.25, up to 89, so x is 178.
        EXPECT_EQ(x, 2.0f * std::ceil((float(left) + (201.0f - w) / 2.0f) / 2.0f));
        EXPECT_EQ(draws[0].VertexFloat(1, 1) + 0.5f, 50.0f);
    }
}

TEST_F(GameFontTest, LongTextIsDrawnInBatchesOfAPageBuffer)
{
    auto f = MakeFont(20);
    // 1,024 glyphs make 6,144 vertices and 2,048 triangles, which go out first; the other 76
    // glyphs make 152 triangles.
    const std::u16string text(1100, u'A');
    recorder->Clear();
    ASSERT_EQ(f->DrawText(0, 0, 0xFFFFFFFFu, text.c_str(), 0), GFX_OK);
    const auto draws = recorder->Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].primitiveCount, 2048u); // flushed when the 1,024th glyph passed 6,138 vertices
    EXPECT_EQ(draws[1].primitiveCount, 152u);
    EXPECT_EQ(draws[0].textures[0], f->Page(0));
}

TEST_F(GameFontTest, OnlyDrawTextAAndWrappedTextScaleTheirGlyphs)
{
    // A page smaller than wanted (textScale 0.5): DrawTextA and DrawTextWrapped draw the glyphs at twice their
    // atlas size, the centred form keeps the size it measured with.
    auto f = MakeFont(20);
    // Set by hand in place of a font whose page came out at half the wanted size.
    f->textScale = 0.5f;
    const GlyphRect g = f->Glyph(u'A');
    const float w = (g.uRight - g.uLeft) * 512, h = (g.vBottom - g.vTop) * 512;
    // Vertices 0, 1 and 2 are left bottom, left top and right top, so their differences give width
    // and height.
    auto quadSize = [&](const RecordedDraw& draw) {
        return std::pair<float, float>(
            draw.VertexFloat(2, 0) - draw.VertexFloat(1, 0), draw.VertexFloat(0, 1) - draw.VertexFloat(1, 1));
    };
    recorder->Clear();
    ASSERT_EQ(f->DrawTextA(0, 0, 0xFFFFFFFFu, "A", 0), GFX_OK);
    ASSERT_EQ(recorder->Draws().size(), 1u);
    EXPECT_EQ(quadSize(recorder->Draws()[0]), std::make_pair(w * 2, h * 2));

    recorder->Clear();
    float y = 0;
    ASSERT_EQ(f->DrawTextWrapped(0, &y, 0xFFFFFFFFu, u"A", 500, 20, 0, nullptr, 0), 1);
    ASSERT_EQ(recorder->Draws().size(), 1u);
    EXPECT_EQ(quadSize(recorder->Draws()[0]), std::make_pair(w * 2, h * 2));

    recorder->Clear();
    const Rect r { 100, 50, 300, 80 };
    ASSERT_EQ(f->DrawTextCenteredA(0xFFFFFFFFu, "A", r), GFX_OK);
    ASSERT_EQ(recorder->Draws().size(), 1u);
    EXPECT_EQ(quadSize(recorder->Draws()[0]), std::make_pair(w, h));
    // This form rounds down to a whole pixel, odd or even, unlike DrawTextCentered. The 200 is the
    // width of the rectangle, 300 - 100.
    EXPECT_EQ(recorder->Draws()[0].VertexFloat(1, 0) + 0.5f, std::floor(100 + (200 - w) / 2));
}
