// Text rasterising for the game's glyph atlases: private font files, glyph look-up, text extents,
// kerning and drawing of text into 32-bit memory surfaces. Stands in for the few GDI font calls
// the game makes; the back end is FreeType.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace font {

// Glyph index reported for a character the face does not have.
constexpr uint16_t kMissingGlyph = 0xFFFF;

// Weights as GDI numbers them.
constexpr int kWeightNormal = 400;
constexpr int kWeightBold = 700;

struct TextSize {
    int cx = 0;
    int cy = 0;
};

// A 32-bit top-down memory surface: one uint32 per pixel, 0x00RRGGBB (blue in the lowest byte).
struct Surface {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0; // in pixels
};

// Makes a font file usable by Font::Create for this process only. The face can then be asked for by
// its family name or by the file's name without folder and extension ("font" for "font.ttf").
// False (and a log line) when the file cannot be read as a font. Any thread.
bool AddPrivateFont(const std::string& path);
// Forgets every private font (tests).
void RemovePrivateFonts();

class Font {
public:
    // A face at a character height of pixelHeight pixels (GDI's negative height), weight and italic
    // synthesised when the face lacks them. Null (and a log line) when no private font has that name.
    static std::unique_ptr<Font> Create(const std::string& faceName, int pixelHeight, int weight, bool italic);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The face's glyph index of c, or kMissingGlyph.
    uint16_t GlyphIndex(char32_t c) const;
    // Advance sum and cell height of a line of text, without kerning (GetTextExtentPoint32 does not kern).
    TextSize TextExtent(std::u16string_view text) const;
    // Horizontal kerning adjustment in pixels between two characters (0 when the face has no pair).
    int Kerning(char32_t left, char32_t right) const;
    int Ascent() const { return m_ascent; }
    int Descent() const { return m_descent; }
    int CellHeight() const { return m_ascent + m_descent; }

    // Draws a line of text with the top-left of its first cell at (x, y), filling each cell with the
    // background first (opaque output). Colours are 0x00RRGGBB; antialiased edges blend between them.
    // Pixels outside the surface are left alone.
    void DrawText(
        const Surface& surface, int x, int y, std::u16string_view text, uint32_t textColor, uint32_t backColor) const;

private:
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);
    int Advance(char32_t c) const;

    std::unique_ptr<Impl> m_impl;
    int m_ascent = 0;
    int m_descent = 0;
};

} // namespace font
