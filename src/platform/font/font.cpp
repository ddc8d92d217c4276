/*
 * Keeps a process-wide list of font files and turns entries from it into sized FreeType faces that
 * measure text and draw it into 32-bit surfaces. AddPrivateFont test-opens a file and records its
 * names; Font::Create later resolves a name to a path and opens a library and face of its own, so
 * clearing the list leaves existing fonts working. Measuring and drawing share the face's single
 * glyph slot and an unguarded advance cache, even in const methods, so one Font must not be used
 * by two threads at once.
 */
#include "platform/font/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include "platform/os/log_sink.h"
#include "platform/os/os.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace font {
namespace {

struct PrivateFont {
    std::string path;
    std::string family; // as the file names it
    std::string fileStem; // file name without folder and extension
};

// Guards Registry(). Built on first use, so a call made during static initialisation already finds
// it constructed.
std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<PrivateFont>& Registry()
{
    static std::vector<PrivateFont> fonts;
    return fonts;
}

// The size test must come first, since std::equal reads as many bytes from b as a has. The casts
// matter because std::tolower is undefined for negative char values.
bool EqualNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The folder goes first so that a dot in a folder name is not taken for the extension:
// "a.b/main.bold.ttf" gives "main.bold", and "a.b/main" gives "main".
std::string StemOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// 26.6 fixed point has 64 units to the pixel, so adding 32 before the shift rounds to the nearest:
// 95 gives 1 and 96 (1.5 pixels) gives 2.
int RoundedPixels(FT_Pos value26_6)
{
    return int((value26_6 + 32) >> 6);
}

// Mixes the three 8-bit channels separately and leaves the top byte 0. Coverage runs from 0 to
// 255: a channel going from 0 to 200 at coverage 128 becomes 100. The channels are signed ints
// because front may be darker than back.
uint32_t Blend(uint32_t back, uint32_t front, unsigned coverage)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int b = int((back >> shift) & 0xFF);
        const int f = int((front >> shift) & 0xFF);
        const int c = b + ((f - b) * int(coverage) + 127) / 255;
        out |= uint32_t(c & 0xFF) << shift;
    }
    return out;
}

} // namespace

// Owns the FreeType handles. Size and style are fixed once Font::Create has filled it in, which is
// what keeps the cached advances valid.
struct Font::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool emboldenGlyphs = false;
    bool hasKerning = false;
    int pixelHeight = 0;
    // Limits the warning to one per font, however many glyphs are refused.
    mutable bool reportedHugeGlyph = false;
    // Whole-pixel advances by character, including the fallback widths of characters the face
    // lacks.
    mutable std::unordered_map<char32_t, int> advances;

    ~Impl()
    {
        // The face goes before the library, because FT_Done_FreeType also destroys the faces still
        // open in it. Either handle may be null when Create gave up half-way.
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }

    // Loads and, when wanted, renders the glyph of c into the face's slot. False for a missing glyph.
    bool Load(char32_t c, bool render) const
    {
        const FT_UInt index = FT_Get_Char_Index(face, c);
        if (index == 0)
            return false;
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) != 0)
            return false;
        // Done for measuring as well as rendering, because emboldening also widens the advance;
        // otherwise cells would be too narrow for their glyphs.
        if (emboldenGlyphs)
            FT_GlyphSlot_Embolden(face->glyph);
        if (render && TooLargeToRender(c))
            return false;
        if (render && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
            return false;
        return true;
    }

    // A damaged face can hold outlines tens of thousands of pixels across, whose rendering takes a gigabyte
    // and minutes: an outline larger than eight character heights each way is not drawn.
    bool TooLargeToRender(char32_t c) const
    {
        // Glyphs in other formats have no outline to measure.
        if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;
        FT_BBox box {};
        FT_Outline_Get_CBox(&face->glyph->outline, &box);
        // In 26.6 units, with a floor of 64 pixels for small fonts: height 20 allows 160 pixels
        // (10240 units), height 4 allows 64.
        const FT_Pos limit = FT_Pos(std::max(64, 8 * pixelHeight)) * 64;
        // Exceeding the limit in one direction is enough for the glyph to be refused.
        if (box.xMax - box.xMin <= limit && box.yMax - box.yMin <= limit)
            return false;
        if (!reportedHugeGlyph)
            OS_LOG_WARNING("Font: glyph of U+%04X is %ld x %ld pixels at a height of %d; not drawn", unsigned(c),
                long((box.xMax - box.xMin) >> 6), long((box.yMax - box.yMin) >> 6), pixelHeight);
        reportedHugeGlyph = true;
        return true;
    }
};

// Opens the file with a throwaway library before taking the lock, so slow file access does not
// hold up other threads. Adding the same path again succeeds without a second entry.
bool AddPrivateFont(const std::string& path)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        OS_LOG_ERROR("AddPrivateFont: the font library could not start");
        return false;
    }
    FT_Face face = nullptr;
    const bool ok = FT_New_Face(library, path.c_str(), 0, &face) == 0;
    PrivateFont entry;
    if (ok) {
        entry.path = path;
        // Copied before FT_Done_Face, as the string belongs to the face. FreeType may report no
        // family name.
        entry.family = face->family_name ? face->family_name : "";
        entry.fileStem = StemOf(path);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    if (!ok) {
        OS_LOG_ERROR("AddPrivateFont: \"%s\" is missing or not a font file", path.c_str());
        return false;
    }
    std::lock_guard lock(RegistryMutex());
    auto& fonts = Registry();
    const bool known = std::any_of(fonts.begin(), fonts.end(), [&](const PrivateFont& f) { return f.path == path; });
    if (!known)
        fonts.push_back(entry);
    return true;
}

void RemovePrivateFonts()
{
    std::lock_guard lock(RegistryMutex());
    Registry().clear();
}

// Needs a face that already has its pixel size set, since the metrics are those of the active
// size.
Font::Font(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
    const FT_Size_Metrics& metrics = m_impl->face->size->metrics;
    m_ascent = RoundedPixels(metrics.ascender);
    // FreeType's descender is negative below the baseline; negated, -320 units become a descent of
    // 5 pixels.
    m_descent = RoundedPixels(-metrics.descender);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Font::~Font() = default;

std::unique_ptr<Font> Font::Create(const std::string& faceName, int pixelHeight, int weight, bool italic)
{
    std::string path;
    {
        std::lock_guard lock(RegistryMutex());
        // The family name wins over a file name, as a face name would.
        for (const PrivateFont& f : Registry())
            if (EqualNoCase(f.family, faceName)) {
                path = f.path;
                break;
            }
        if (path.empty())
            for (const PrivateFont& f : Registry())
                if (EqualNoCase(f.fileStem, faceName)) {
                    path = f.path;
                    break;
                }
    }
    if (path.empty()) {
        OS_LOG_ERROR("Font: no font face \"%s\" is known", faceName.c_str());
        return nullptr;
    }
    if (pixelHeight <= 0 || pixelHeight > 4096) {
        OS_LOG_ERROR("Font: face \"%s\" asked for at %d pixels", faceName.c_str(), pixelHeight);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->pixelHeight = pixelHeight;
    // Each call needs the one before it to have succeeded, so the order is fixed. On failure
    // Impl's destructor frees whatever was opened. Width 0 means the same as the height.
    if (FT_Init_FreeType(&impl->library) != 0 || FT_New_Face(impl->library, path.c_str(), 0, &impl->face) != 0
        || FT_Set_Pixel_Sizes(impl->face, 0, FT_UInt(pixelHeight)) != 0) {
        OS_LOG_ERROR("Font: \"%s\" could not be opened at %d pixels", path.c_str(), pixelHeight);
        return nullptr;
    }
    FT_Select_Charmap(impl->face, FT_ENCODING_UNICODE);
    // Only a face that is not bold itself is thickened: weight 700 on a regular face sets this, on
    // a bold face it does not.
    impl->emboldenGlyphs = weight >= 600 && !(impl->face->style_flags & FT_STYLE_FLAG_BOLD);
    impl->hasKerning = FT_HAS_KERNING(impl->face);
    if (italic && !(impl->face->style_flags & FT_STYLE_FLAG_ITALIC)) {
        // Slant of about 12 degrees, as synthesised italics usually are.
        FT_Matrix shear = { 0x10000, 0x0366A, 0, 0x10000 };
        // The matrix is 16.16 fixed point: 0x366A / 0x10000 is about 0.21, so a point 10 pixels
        // above the baseline moves about 2 to the right. FreeType copies it and applies it at each
        // later glyph load.
        FT_Set_Transform(impl->face, &shear, nullptr);
    }
    return std::unique_ptr<Font>(new Font(std::move(impl)));
}

uint16_t Font::GlyphIndex(char32_t c) const
{
    // 0xFFFF would fit in 16 bits but is the missing marker itself, hence >= in the test below.
    const FT_UInt index = FT_Get_Char_Index(m_impl->face, c);
    // Index 0 is the face's "missing" glyph; larger indices do not fit the 16-bit answer.
    return index == 0 || index >= kMissingGlyph ? kMissingGlyph : uint16_t(index);
}

// On a cache miss this loads a glyph and so overwrites the face's slot. A character that cannot be
// loaded takes the width of U+FFFD, then of glyph 0, then 0.
int Font::Advance(char32_t c) const
{
    const auto found = m_impl->advances.find(c);
    if (found != m_impl->advances.end())
        return found->second;
    int advance = 0;
    if (m_impl->Load(c, false))
        advance = RoundedPixels(m_impl->face->glyph->advance.x);
    else if (m_impl->Load(0xFFFD, false) || FT_Load_Glyph(m_impl->face, 0, FT_LOAD_DEFAULT) == 0)
        advance = RoundedPixels(m_impl->face->glyph->advance.x); // drawn as the face's default glyph
    m_impl->advances.emplace(c, advance);
    return advance;
}

// Walks the text as DrawText does, so cx is the distance its pen travels. Empty text still has the
// full cell height.
TextSize Font::TextExtent(std::u16string_view text) const
{
    TextSize size;
    size.cy = CellHeight();
    for (char16_t c : text)
        size.cx += Advance(c);
    return size;
}

int Font::Kerning(char32_t left, char32_t right) const
{
    if (!m_impl->hasKerning)
        return 0;
    const FT_UInt a = FT_Get_Char_Index(m_impl->face, left);
    const FT_UInt b = FT_Get_Char_Index(m_impl->face, right);
    FT_Vector delta {};
    // Default mode yields scaled 26.6 values, hence the rounding below.
    if (a == 0 || b == 0 || FT_Get_Kerning(m_impl->face, a, b, FT_KERNING_DEFAULT, &delta) != 0)
        return 0;
    return RoundedPixels(delta.x);
}

void Font::DrawText(
    const Surface& surface, int x, int y, std::u16string_view text, uint32_t textColor, uint32_t backColor) const
{
    if (!surface.pixels || surface.width <= 0 || surface.height <= 0)
        return;
    textColor &= 0xFFFFFF;
    backColor &= 0xFFFFFF;
    // Every loop runs over the part of its rectangle that lies on the surface only: a damaged face's cells and
    // glyphs can be tens of thousands of pixels wide and high. Positions are 64-bit so that they cannot wrap.
    const auto clip = [](int64_t from, int64_t to, int64_t size) {
        // The range is half-open and comes out reversed when nothing is visible, so loops over it
        // do not run: with size 100, (-3, 5) gives 0 to 5 and (120, 130) gives 120 to 100.
        return std::pair { std::max<int64_t>(from, 0), std::min<int64_t>(to, size) };
    };
    const auto at = [&](int64_t px, int64_t py) -> uint32_t& {
        // Does no bounds check; callers pass clipped coordinates only.
        return surface.pixels[size_t(py) * size_t(surface.pitch) + size_t(px)];
    };
    const int64_t cellHeight = CellHeight();
    int64_t penX = x;
    for (char16_t c : text) {
        // Must come before Load below, because a cache miss here would replace the rendered glyph
        // in the slot.
        const int advance = Advance(c);
        const auto [cellLeft, cellRight] = clip(penX, penX + advance, surface.width);
        const auto [cellTop, cellBottom] = clip(y, int64_t(y) + cellHeight, surface.height);
        for (int64_t py = cellTop; py < cellBottom; ++py)
            for (int64_t px = cellLeft; px < cellRight; ++px)
                at(px, py) = backColor;
        if (m_impl->Load(c, true)) {
            const FT_GlyphSlot slot = m_impl->face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            const int64_t left = penX + slot->bitmap_left;
            // bitmap_top counts upwards from the baseline: y 10, ascent 12 and bitmap_top 9 put
            // the first row at 13.
            const int64_t top = int64_t(y) + m_ascent - slot->bitmap_top;
            // Clips in bitmap coordinates: with left at -3, a surface 100 wide and a bitmap 8
            // wide, columns 3 to 7 are drawn.
            const auto [firstCol, endCol] = clip(-left, int64_t(surface.width) - left, bitmap.width);
            const auto [firstRow, endRow] = clip(-top, int64_t(surface.height) - top, bitmap.rows);
            for (int64_t row = firstRow; row < endRow; ++row) {
                const uint8_t* line = bitmap.buffer + ptrdiff_t(row) * bitmap.pitch;
                for (int64_t col = firstCol; col < endCol; ++col) {
                    const unsigned coverage = line[col];
                    // Uncovered pixels are skipped, so empty parts of a bitmap that reach into a
                    // neighbouring cell leave it as it is.
                    if (coverage)
                        at(left + col, top + row) = Blend(backColor, textColor, coverage);
                }
            }
        }
        penX += advance;
    }
}

} // namespace font
