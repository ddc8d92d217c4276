// The game's text: a TrueType face rendered once into glyph atlas pages (A4R4G4B4 textures), drawn as
// screen quads batched per page. GameFonts holds the fonts of start-up and scripts, MainFont the large one.
#pragma once

#include "platform/gfx/gfx_types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace gfx {
class Device;
class Texture;
class VertexBuffer;
} // namespace gfx

// A pre-transformed coloured textured vertex (x, y, z, rhw, ARGB colour, u, v).
struct TextVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(TextVertex) == 28);

constexpr uint32_t kTextVertexFvf = gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE | gfx::FVF_TEX1;
constexpr int kFontPageCount = 16;
constexpr uint32_t kFontVertexCount = 6144; // per page buffer: 172,032 bytes

struct GlyphRect {
    float uLeft = 0, vTop = 0, uRight = 0, vBottom = 0;
};

class CGameFont {
public:
    // No device objects yet. flags: bit 0 bold, bit 1 italic.
    CGameFont(const char* faceName, uint32_t size, uint32_t flags);
    ~CGameFont();
    CGameFont(const CGameFont&) = delete;
    CGameFont& operator=(const CGameFont&) = delete;

    // Builds the atlas pages; the device's error, or GFX_E_FAIL when the face cannot be made.
    gfx::Result InitDeviceObjects(gfx::Device* device);
    // Creates the per-page vertex buffers; the first failure.
    gfx::Result RestoreDeviceObjects();
    void InvalidateDeviceObjects();
    void DeleteDeviceObjects();

    // Drawing answers GFX_E_FAIL and draws nothing without a device.
    gfx::Result DrawText(float x, float y, uint32_t color, const char16_t* text, uint8_t alphaRef);
    gfx::Result DrawTextA(float x, float y, uint32_t color, const char* text, uint32_t flags);
    gfx::Result DrawTextCentered(
        CGameFont* drawFont, uint32_t color, const char16_t* text, uint8_t alphaRef, const gfx::Rect& rect);
    gfx::Result DrawTextCenteredA(uint32_t color, const char* text, const gfx::Rect& rect);
    // Lines drawn; *y moves below the text. alignment 0 left, 1 centred, 2 right (clipRect is moved with it).
    int32_t DrawTextWrapped(float x, float* y, uint32_t color, const char16_t* text, float right, float lineStep,
        uint8_t alphaRef, gfx::Rect* clipRect, int32_t alignment);
    gfx::Result GetTextExtent(const char16_t* text, float* width, float* height) const;
    // Page size for a font size on a device whose textures are at most maxTextureWidth wide (0: no
    // limit); textScale receives the page size over the wanted one.
    static uint32_t PageSize(uint32_t fontSize, uint32_t maxTextureWidth, float* textScale);

    const std::string& Key() const { return key; }
    const GlyphRect& Glyph(char16_t c) const { return glyphs[c]; }
    uint8_t PageOf(char16_t c) const { return pageOf[c]; }
    bool Needed(char16_t c) const { return needed[c] != 0; }
    int PageCount() const;
    gfx::Texture* Page(int page) const { return page >= 0 && page < kFontPageCount ? pages[page] : nullptr; }

    char faceName[80] = {};
    std::string key;
    uint32_t size = 0;
    uint32_t flags = 0;
    gfx::Device* device = nullptr;
    gfx::Texture* pages[kFontPageCount] = {};
    gfx::VertexBuffer* vertexBuffers[kFontPageCount] = {};
    uint32_t textureWidth = 0;
    uint32_t textureHeight = 0;
    float textScale = 1.0f;
    int32_t lineHeight = 0;

private:
    struct Batch;
    float GlyphWidth(char16_t c, bool scaled) const;
    float SpaceHeight() const;
    void BeginStates(bool alphaTest, uint8_t alphaRef);
    float LineOffset(const char16_t* text, float x, float right) const;
    void ScanNeededCharacters();

    std::unique_ptr<GlyphRect[]> glyphs;
    std::unique_ptr<uint8_t[]> pageOf;
    std::unique_ptr<uint8_t[]> needed;
};

constexpr int kGameFontCount = 16;
extern CGameFont* GameFonts[kGameFontCount];
extern CGameFont* MainFont;

// Index into GameFonts of the font file at that size and style (made on first use); 0 when the table is
// full, -1 when the font cannot be made. Bound to the scripts.
int32_t addGameFont(const char* fileName, uint32_t size, bool bold, bool italic, bool scaleToScreen);
// Deletes every font of the table and MainFont (shut-down and tests).
void DeleteGameFonts();
