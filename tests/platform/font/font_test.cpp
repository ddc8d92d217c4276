#include "platform/font/font.h"
#include "test_support.h"
#include "tiny_font.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

class FontTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(font::AddPrivateFont(testing_support::RepoDataDir() + "/font.ttf")); }
    void TearDown() override { font::RemovePrivateFonts(); }
};

} // namespace

TEST_F(FontTest, FaceIsFoundByFileStemOrFamilyButNotByOtherNames)
{
    EXPECT_NE(font::Font::Create("font", 20, font::kWeightNormal, false), nullptr);
    EXPECT_NE(font::Font::Create("FONT", 20, font::kWeightBold, true), nullptr);
    EXPECT_NE(font::Font::Create("DejaVu Sans", 20, font::kWeightNormal, false), nullptr);
    EXPECT_EQ(font::Font::Create("arial", 20, font::kWeightNormal, false), nullptr);
    EXPECT_EQ(font::Font::Create("font", 0, font::kWeightNormal, false), nullptr);
}

TEST_F(FontTest, BrokenOrMissingFileIsRefused)
{
    testing_support::TempDir dir;
    testing_support::WriteFile(dir / "bad.ttf", std::string("not a font at all"));
    EXPECT_FALSE(font::AddPrivateFont(dir / "bad.ttf"));
    EXPECT_FALSE(font::AddPrivateFont(dir / "absent.ttf"));
    EXPECT_EQ(font::Font::Create("bad", 20, font::kWeightNormal, false), nullptr);
}

TEST_F(FontTest, MissingGlyphIsMarked)
{
    auto f = font::Font::Create("font", 20, font::kWeightNormal, false);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f->GlyphIndex(U'A'), font::kMissingGlyph);
    EXPECT_NE(f->GlyphIndex(U'\u0416'), font::kMissingGlyph); // Cyrillic is in the face
    EXPECT_EQ(f->GlyphIndex(U'\uE000'), font::kMissingGlyph); // private use area is not
    EXPECT_EQ(f->GlyphIndex(U'\uFFFE'), font::kMissingGlyph);
}

TEST_F(FontTest, ExtentIsTheSumOfAdvancesAndKerningIsSeparate)
{
    auto f = font::Font::Create("font", 32, font::kWeightNormal, false);
    ASSERT_NE(f, nullptr);
    const font::TextSize a = f->TextExtent(u"A");
    const font::TextSize v = f->TextExtent(u"V");
    const font::TextSize av = f->TextExtent(u"AV");
    EXPECT_GT(a.cx, 10);
    EXPECT_EQ(av.cx, a.cx + v.cx); // like GetTextExtentPoint32: no kerning in the extent
    EXPECT_EQ(av.cy, f->CellHeight());
    EXPECT_GT(f->CellHeight(), 32); // the cell holds ascent and descent of a 32-pixel character height
    EXPECT_LT(f->CellHeight(), 48);
    EXPECT_EQ(f->TextExtent(u"").cx, 0);
    EXPECT_LT(f->Kerning(U'A', U'V'), 0); // "AV" is a classic kerned pair
    EXPECT_EQ(f->Kerning(U'l', U'l'), 0);
    EXPECT_EQ(f->Kerning(U'A', U'\uE000'), 0);
}

TEST_F(FontTest, DrawTextFillsTheCellOpaqueAndInkStaysInside)
{
    auto f = font::Font::Create("font", 24, font::kWeightNormal, false);
    ASSERT_NE(f, nullptr);
    const int w = 64, h = 48;
    std::vector<uint32_t> pixels(w * h, 0x123456);
    const font::Surface surface { pixels.data(), w, h, w };
    const font::TextSize cell = f->TextExtent(u"H");
    f->DrawText(surface, 10, 5, u"H", 0xFFFFFF, 0);
    int ink = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = pixels[y * w + x];
            const bool inCell = x >= 10 && x < 10 + cell.cx && y >= 5 && y < 5 + cell.cy;
            if (!inCell)
                EXPECT_EQ(p, 0x123456u) << x << "," << y;
            else if (p != 0) {
                ++ink;
                EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF); // grey: white text on black
            }
        }
    EXPECT_GT(ink, 40);
    // The stems of the H are solid white somewhere near the middle row.
    bool solid = false;
    for (int x = 10; x < 10 + cell.cx; ++x)
        solid |= pixels[(5 + f->Ascent() / 2 + 2) * w + x] == 0xFFFFFF;
    EXPECT_TRUE(solid);
    // Drawing partly outside the surface is clipped, not a crash.
    f->DrawText(surface, w - 5, h - 5, u"HHH", 0xFFFFFF, 0);
    f->DrawText(surface, -100, -100, u"H", 0xFFFFFF, 0);
}

TEST_F(FontTest, BoldIsWiderThanNormal)
{
    auto normal = font::Font::Create("font", 24, font::kWeightNormal, false);
    auto bold = font::Font::Create("font", 24, font::kWeightBold, false);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(bold, nullptr);
    EXPECT_GT(bold->TextExtent(u"Hello").cx, normal->TextExtent(u"Hello").cx);
}

TEST(FontFileTest, HugeCellsOfADamagedFaceAreDrawnOnlyWhereTheSurfaceIs)
{
    // One font unit a pixel at 1,000 pixels: cells 65,535 pixels wide and about 33,000 high.
    tiny_font::Options o;
    o.ascender = 32767;
    o.advance = 65535;
    const std::vector<uint8_t> bytes = tiny_font::Make(o);
    testing_support::TempDir dir;
    testing_support::WriteFile(dir / "huge.ttf", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(font::AddPrivateFont(dir / "huge.ttf"));
    auto f = font::Font::Create("huge", 1000, font::kWeightNormal, false);
    font::RemovePrivateFonts();
    ASSERT_NE(f, nullptr);
    ASSERT_GT(f->Ascent(), 30000);
    ASSERT_EQ(f->TextExtent(u"A").cx, 65535);

    const int w = 64, h = 32;
    std::vector<uint32_t> pixels(w * h, 0x123456);
    const font::Surface surface { pixels.data(), w, h, w };
    // The cells cover the surface from (2, 1) on; the ink lies far right of it and below.
    f->DrawText(surface, 2, 1, u"AVA", 0xFFFFFF, 0x000080);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x000080u), (w - 2) * (h - 1));
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x123456u), w * h - (w - 2) * (h - 1)); // row 0, columns 0 and 1
    // Moved up and left so that the square (x 100..500, y 0..600) covers the surface: ink everywhere.
    f->DrawText(surface, -150, -(f->Ascent() - 600) - 10, u"A", 0xFFFFFF, 0x000080);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFFFFFFu), w * h);
}

TEST(FontFileTest, AGlyphManyCharacterHeightsLargeIsNotDrawn)
{
    // One font unit a pixel at 1,000 pixels: the triangle of "V" is 32,000 pixels across, the square of "A" 400.
    tiny_font::Options o;
    o.triangleSize = 32000;
    const std::vector<uint8_t> bytes = tiny_font::Make(o);
    testing_support::TempDir dir;
    testing_support::WriteFile(dir / "big.ttf", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(font::AddPrivateFont(dir / "big.ttf"));
    auto f = font::Font::Create("big", 1000, font::kWeightNormal, false);
    font::RemovePrivateFonts();
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f->GlyphIndex(U'V'), font::kMissingGlyph);
    EXPECT_EQ(f->TextExtent(u"V").cx, 650); // it keeps its advance

    const int w = 64, h = 32;
    std::vector<uint32_t> pixels(w * h, 0x123456);
    const font::Surface surface { pixels.data(), w, h, w };
    // The baseline on the surface, where the triangle is about 32,000 pixels wide: its cell stays background.
    f->DrawText(surface, 0, h - 4 - f->Ascent(), u"V", 0xFFFFFF, 0x000080);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFFFFFFu), 0);
    // An ordinary glyph of the same face is drawn: the square from x 100 on.
    f->DrawText(surface, -120, h - 4 - f->Ascent(), u"A", 0xFFFFFF, 0x000080);
    EXPECT_GT(std::count(pixels.begin(), pixels.end(), 0xFFFFFFu), 100);
}
