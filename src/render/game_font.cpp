/*
 * Renders a TrueType face into glyph atlas textures and draws strings from them as batches of
 * screen quads. InitDeviceObjects scans the game's text files for the characters they use and
 * packs those the face has into pages; RestoreDeviceObjects then adds a vertex buffer for each
 * page, so it has to come second. The draw methods set the fixed-function states, walk the text
 * and pass quads to a Batch, which draws what is left when its scope ends. One table of glyph
 * rectangles, in texture coordinates, serves both drawing and measuring. addGameFont runs the
 * set-up and shares a font between requests with the same key.
 */
#include "render/game_font.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "effects/console_vars.h"
#include "platform/font/font.h"
#include "platform/gfx/device.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace gfx;

// A null entry is a free slot. The table owns its fonts: addGameFont fills it and DeleteGameFonts
// deletes them, so users of a pointer from here must not delete it.
CGameFont* GameFonts[kGameFontCount] = {};
CGameFont* MainFont = nullptr;

namespace {

// The logical resolution text sizes are given in, as the desktop reports it.
constexpr int kPixelsPerInch = 96;
// A page's buffer is drawn once it holds more than this many vertices.
constexpr uint32_t kFlushVertexCount = 6138;
constexpr int kMaxScanLine = 4999;

// Game texts that may use characters above U+00FF. ScanNeededCharacters adds the numbered news
// files to them. A character above that limit found in none of these files gets no place in the
// atlas and has zero width when drawn, so a new text file with such characters has to be listed
// here.
const char* const kGlyphTextFiles[]
    = { "txt/objectives.txt", "txt/tutorial.txt", "txt/interactive_objects.txt", "txt/dialogs.txt", "txt/system.txt",
          "txt/tools.txt", "txt/credits.txt", "txt/levels_help.txt", "txt/game_nak_type.txt" };

// Scales a by b / c, rounding to nearest by adding half the divisor; the 64-bit product cannot
// overflow. It is meant for non-negative values and a positive c. Size 11 at 96 pixels per inch
// gives (1056 + 36) / 72 = 15, where plain division would give 14.
int MulDiv(int a, int b, int c)
{
    return int((int64_t(a) * b + c / 2) / c);
}

size_t Length(const char16_t* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

} // namespace

// Quads of one draw call, collected per atlas page in the page's locked buffer.
struct CGameFont::Batch {
    explicit Batch(CGameFont& f)
        : font(f)
    { }
    // The end of the Batch's scope is where the remaining text reaches the device, so the states
    // set by BeginStates must still be in force at that point.
    ~Batch() { Flush(); }

    // Appends two triangles to the page's buffer. A glyph is skipped when its page has no texture
    // or no vertex buffer, or when the buffer will not lock; the caller's pen moves on all the
    // same.
    void Quad(int page, float x, float y, float w, float h, const GlyphRect& g, uint32_t color)
    {
        if (page < 0 || page >= kFontPageCount || !font.vertexBuffers[page] || !font.pages[page])
            return;
        // A page is locked at its first glyph, so pages the text does not touch cost neither a
        // lock nor a draw call.
        if (!data[page] && !Lock(page))
            return;
        // Pre-transformed vertices address pixel centres in Direct3D 9 style, so the quad is moved
        // by half a pixel to make texels fall exactly on pixels; without this, text at whole
        // positions would blur.
        const float l = x - 0.5f, r = x + w - 0.5f, t = y - 0.5f, b = y + h - 0.5f;
        TextVertex* v = data[page] + count[page];
        v[0] = { l, b, 0.9f, 1.0f, color, g.uLeft, g.vBottom };
        v[1] = { l, t, 0.9f, 1.0f, color, g.uLeft, g.vTop };
        v[2] = { r, b, 0.9f, 1.0f, color, g.uRight, g.vBottom };
        v[3] = { r, t, 0.9f, 1.0f, color, g.uRight, g.vTop };
        v[4] = { r, b, 0.9f, 1.0f, color, g.uRight, g.vBottom };
        v[5] = { l, t, 0.9f, 1.0f, color, g.uLeft, g.vTop };
        count[page] += 6;
        // Counts grow in sixes, so the first one above 6138 is 6144, exactly the kFontVertexCount
        // the buffer holds. Drawing here keeps the next quad from running past the end. If the new
        // lock fails, data stays null and the next Quad tries again.
        if (count[page] > kFlushVertexCount) {
            Draw(page);
            Lock(page);
        }
    }

    void Flush()
    {
        for (int page = 0; page < kFontPageCount; ++page)
            if (data[page])
                Draw(page);
    }

private:
    bool Lock(int page)
    {
        void* bits = nullptr;
        // Discarding hands out fresh memory while the device may still be drawing from the
        // previous contents. That matters because one page's buffer can be filled several times
        // within a frame.
        if (font.vertexBuffers[page]->Lock(0, 0, &bits, LOCK_DISCARD) != GFX_OK || !bits)
            return false;
        data[page] = static_cast<TextVertex*>(bits);
        count[page] = 0;
        return true;
    }

    void Draw(int page)
    {
        // The buffer has to be unlocked before it is drawn from. Clearing the pointer marks the
        // page as closed, so Flush does not unlock or draw it a second time.
        font.vertexBuffers[page]->Unlock();
        data[page] = nullptr;
        if (count[page] == 0)
            return;
        Device* d = font.device;
        d->SetTexture(0, font.pages[page]);
        d->SetStreamSource(0, font.vertexBuffers[page], 0, sizeof(TextVertex));
        d->DrawPrimitive(PT_TRIANGLELIST, 0, count[page] / 3);
        count[page] = 0;
    }

    CGameFont& font;
    TextVertex* data[kFontPageCount] = {};
    uint32_t count[kFontPageCount] = {};
};

// Sets up the tables only. They have 65,536 entries, one for each char16_t value, so the drawing
// code can index them with any character without a range check.
CGameFont::CGameFont(const char* face, uint32_t fontSize, uint32_t fontFlags)
    : size(fontSize)
    , flags(fontFlags)
    , glyphs(new GlyphRect[65536])
    , pageOf(new uint8_t[65536]())
    , needed(new uint8_t[65536]())
{
    std::snprintf(faceName, sizeof(faceName), "%s", face ? face : "");
    char buffer[128];
    // The key must keep the form addGameFont builds for its look-up: file name, size, bold digit,
    // italic digit. Face "arial" at size 16, bold and upright, gives "arial.ttf1610".
    std::snprintf(buffer, sizeof(buffer), "%s.ttf%u%u%u", faceName, size, flags & 1u, (flags >> 1) & 1u);
    key = buffer;
    // The gap of 6 pixels is meant for a screen 1024 wide and grows with the width: size 16 on a
    // screen 2048 wide gives 16 + 12 = 28.
    lineHeight = int32_t(float(size) + 6.0f * ScreenWidth / 1024.0f);
}

// Both calls skip null pointers, so a font whose set-up stopped half-way can be deleted as well;
// addGameFont relies on this.
CGameFont::~CGameFont()
{
    InvalidateDeviceObjects();
    DeleteDeviceObjects();
}

// Fonts above size 40 want 1024 texels, others 512. Size 48 on a device limited to 512 gives a
// page of 512 and a scale of 0.5, with which InitDeviceObjects shrinks the glyphs and the scaled
// draw methods enlarge them again.
uint32_t CGameFont::PageSize(uint32_t fontSize, uint32_t maxTextureWidth, float* scale)
{
    const uint32_t wanted = fontSize > 40 ? 1024 : 512;
    const bool limited = maxTextureWidth != 0 && maxTextureWidth < wanted;
    if (scale)
        *scale = limited ? float(maxTextureWidth) / float(wanted) : 1.0f;
    return limited ? maxTextureWidth : wanted;
}

// Pages are created in order from 0 without gaps, so the first null one ends the count.
int CGameFont::PageCount() const
{
    int n = 0;
    while (n < kFontPageCount && pages[n])
        ++n;
    return n;
}

// Marks the characters worth atlas space. The first 256 are marked regardless of the files, and
// marks of an earlier scan are dropped. Files that cannot be opened are skipped.
void CGameFont::ScanNeededCharacters()
{
    for (int c = 0; c < 65536; ++c)
        needed[c] = c < 256 ? 1 : 0;
    std::vector<std::string> files(std::begin(kGlyphTextFiles), std::end(kGlyphTextFiles));
    for (int i = 1; i <= 19; ++i)
        files.push_back("txt/notes/news" + std::to_string(i) + ".txt");
    for (const std::string& name : files) {
        FILE* file = os::OpenFile(name, "rb");
        if (!file)
            continue;
        // The first two bytes are taken as a byte-order mark and not checked; what follows is read
        // as little-endian 16-bit units.
        uint8_t bom[2];
        if (std::fread(bom, 1, 2, file) == 2) {
            // Lines as a wide-character line reader gives them: up to a line feed or 4,999 characters.
            int length = 0;
            bool stopped = false;
            uint8_t unit[2];
            while (std::fread(unit, 1, 2, file) == 2) {
                const char16_t c = char16_t(unit[0] | (unit[1] << 8));
                if (!stopped) {
                    // A control character up to 13, a tab included, ends the marking for the rest
                    // of its line; the units are still read so that the next line is found.
                    if (c <= 13)
                        stopped = true;
                    else
                        needed[c] = 1;
                }
                // Either a line feed or the length limit starts a new line, which turns marking on
                // again.
                if (c == u'\n' || ++length >= kMaxScanLine) {
                    length = 0;
                    stopped = false;
                }
            }
        }
        std::fclose(file);
    }
}

// Can be called again: old pages and vertex buffers are released first. Because the buffers go
// too, RestoreDeviceObjects has to follow before text shows.
Result CGameFont::InitDeviceObjects(Device* newDevice)
{
    if (!newDevice)
        return GFXERR_INVALIDCALL;
    ScanNeededCharacters();
    device = newDevice;
    Caps caps;
    // If the capabilities cannot be read, the width counts as 0, which PageSize takes as no limit.
    const uint32_t maxWidth = device->GetDeviceCaps(&caps) == GFX_OK ? caps.maxTextureWidth : 0;
    textureWidth = textureHeight = PageSize(size, maxWidth, &textScale);
    InvalidateDeviceObjects();
    for (Texture*& page : pages)
        if (page) {
            page->Release();
            page = nullptr;
        }
    // Characters that get no place below keep an empty rectangle, so they measure and draw with
    // zero width.
    for (int c = 0; c < 65536; ++c) {
        glyphs[c] = GlyphRect {};
        pageOf[c] = 0;
    }
    // Managed textures survive a device reset, unlike the vertex buffers in the default pool,
    // which is why the two have separate release methods.
    const auto createPage = [&](int index) {
        return device->CreateTexture(
            textureWidth, textureHeight, 1, 0, FMT_A4R4G4B4, POOL_MANAGED, &pages[index], nullptr);
    };
    Result result = createPage(0);
    if (result != GFX_OK) {
        pages[0] = nullptr;
        return result;
    }
    // Turns the point size into pixels, shrunk by textScale when the page is smaller than wanted.
    // Size 48 gives 48 * 96 / 72 = 64 pixels, or 32 at a scale of 0.5.
    const int pixelHeight = MulDiv(int(size), int(float(kPixelsPerInch) * textScale), 72);
    auto face = font::Font::Create(
        faceName, pixelHeight, (flags & 1) ? font::kWeightBold : font::kWeightNormal, (flags & 2) != 0);
    if (!face)
        return GFX_E_FAIL;

    const int width = int(textureWidth);
    std::vector<uint32_t> dib(size_t(width) * size_t(width), 0);
    const font::Surface surface { dib.data(), width, width, width };
    int page = 0;
    int x = 0, y = 0;
    bool full = false;

    // Copies the 32-bit scratch image into the texture. Rows are stepped by the locked pitch in
    // bytes, which may be larger than the row's texels need.
    const auto finishPage = [&](int index) {
        LockedRect locked;
        if (pages[index]->LockRect(0, &locked, nullptr, 0) != GFX_OK)
            return;
        for (int row = 0; row < width; ++row) {
            auto* out = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.bits) + ptrdiff_t(row) * locked.pitch);
            for (int col = 0; col < width; ++col) {
                const uint32_t a = (dib[size_t(row) * size_t(width) + size_t(col)] & 0xFF) >> 4;
                // The top four bits of the low byte become alpha over full white, so the vertex
                // colour alone tints the text: 0x80 gives 8 * 4096 + 4095 = 0x8FFF. Zero stays
                // zero in all channels.
                out[col] = a == 0 ? 0 : uint16_t(a * 4096 + 4095);
            }
        }
        pages[index]->UnlockRect(0);
    };

    // Packs glyphs left to right in rows, then into further pages. A free pixel to the right and
    // below keeps linear filtering from mixing in a neighbour.
    const auto place = [&](char16_t c) {
        if (full)
            return;
        const char16_t one[1] = { c };
        const font::TextSize extent = face->TextExtent(std::u16string_view(one, 1));
        // On a page 512 wide, a glyph 12 wide at x = 500 needs 513 and goes to the next row; if
        // that row does not fit either, a new page is begun.
        if (x + extent.cx + 1 > width) {
            x = 0;
            y += extent.cy + 1;
            if (y + extent.cy + 1 > width) {
                // The scratch image is reused for the next page, so this one has to be copied out
                // before it is cleared.
                finishPage(page);
                // No page beyond the sixteenth: the remaining characters stay out of the atlas.
                if (page + 1 >= kFontPageCount || createPage(page + 1) != GFX_OK) {
                    if (page + 1 < kFontPageCount)
                        pages[page + 1] = nullptr;
                    LOG_WARNING(
                        "Font %s: the atlas is full; characters from U+%04X on are left out", faceName, unsigned(c));
                    full = true;
                    return;
                }
                ++page;
                std::fill(dib.begin(), dib.end(), 0u);
                x = y = 0;
            }
        }
        face->DrawText(surface, x, y, std::u16string_view(one, 1), 0xFFFFFF, 0);
        glyphs[c] = { float(x) / float(textureWidth), float(y) / float(textureHeight),
            float(x + extent.cx) / float(textureWidth), float(y + extent.cy) / float(textureHeight) };
        pageOf[c] = uint8_t(page);
        x += extent.cx + 1;
    };

    // These go first so that they start on page 0, the page DrawTextA and DrawTextCenteredA pass
    // to Quad without looking at pageOf.
    for (char32_t c = 32; c <= 255; ++c)
        if (face->GlyphIndex(c) != font::kMissingGlyph)
            place(char16_t(c));
    for (char32_t c = 256; c <= 65534; ++c)
        if (needed[c] && face->GlyphIndex(c) != font::kMissingGlyph)
            place(char16_t(c));
    // When the atlas ran full, place has already copied the last page out; otherwise the page
    // being filled is still only in the scratch image.
    if (!full)
        finishPage(page);
    return GFX_OK;
}

// Creates just the buffers that are missing, for pages that exist, so it can be repeated after a
// failure or after InvalidateDeviceObjects.
Result CGameFont::RestoreDeviceObjects()
{
    if (!device)
        return GFXERR_INVALIDCALL;
    for (int page = 0; page < kFontPageCount; ++page) {
        if (!pages[page] || vertexBuffers[page])
            continue;
        const Result result = device->CreateVertexBuffer(kFontVertexCount * sizeof(TextVertex),
            USAGE_WRITEONLY | USAGE_DYNAMIC, 0, POOL_DEFAULT, &vertexBuffers[page], nullptr);
        if (result != GFX_OK) {
            vertexBuffers[page] = nullptr;
            return result;
        }
    }
    return GFX_OK;
}

// Resources in the default pool must be released before a device reset. The pages and the device
// pointer stay, so RestoreDeviceObjects is enough to draw again.
void CGameFont::InvalidateDeviceObjects()
{
    for (VertexBuffer*& vb : vertexBuffers)
        if (vb) {
            vb->Release();
            vb = nullptr;
        }
}

void CGameFont::DeleteDeviceObjects()
{
    for (Texture*& page : pages)
        if (page) {
            page->Release();
            page = nullptr;
        }
    // Without a device the draw methods return early instead of using released pages.
    device = nullptr;
}

// Recovers the width in texels from the texture coordinates. With scaled set, the shrinking of a
// small page is undone: 16 texels at a textScale of 0.5 give 32 pixels.
float CGameFont::GlyphWidth(char16_t c, bool scaled) const
{
    const float w = (glyphs[c].uRight - glyphs[c].uLeft) * float(textureWidth);
    return scaled ? w / textScale : w;
}

float CGameFont::SpaceHeight() const
{
    return (glyphs[32].vBottom - glyphs[32].vTop) * float(textureHeight);
}

// Sets up fixed-function drawing: texture times vertex colour, blended by alpha, with the depth
// comparison switched to always so that text covers the scene. The callers put the depth
// comparison and fill mode back themselves.
void CGameFont::BeginStates(bool alphaTest, uint8_t alphaRef)
{
    Device* d = device;
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
    d->SetRenderState(RS_ALPHATESTENABLE, alphaTest ? 1 : 0);
    d->SetRenderState(RS_ALPHAREF, alphaRef);
    d->SetRenderState(RS_FILLMODE, FILL_SOLID);
    d->SetRenderState(RS_CULLMODE, CULL_CCW);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    d->SetTextureStageState(1, TSS_ALPHAOP, TOP_DISABLE);
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    d->SetRenderState(RS_FOGENABLE, 0);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(kTextVertexFvf);
}

// Draws a single line at atlas size. The first character below 32 ends it, be it the terminator or
// a line feed.
Result CGameFont::DrawText(float x, float y, uint32_t color, const char16_t* text, uint8_t alphaRef)
{
    if (!device || !text)
        return GFX_E_FAIL;
    BeginStates(false, alphaRef);
    float penX = std::floor(x);
    const float penY = std::floor(y);
    {
        // The inner scope makes the Batch draw before the states below are changed back; the other
        // draw methods do the same.
        Batch batch(*this);
        for (const char16_t* p = text; *p >= 32; ++p) {
            const GlyphRect& g = glyphs[*p];
            const float w = GlyphWidth(*p, false);
            const float h = (g.vBottom - g.vTop) * float(textureHeight);
            batch.Quad(pageOf[*p], penX, penY, w, h, g, color);
            penX += w;
        }
    }
    device->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    device->SetRenderState(RS_FILLMODE, Wireframe ? FILL_WIREFRAME : FILL_SOLID);
    return GFX_OK;
}

// Draws narrow text at its unshrunk size, going back to the starting x at a line feed. Other
// control characters are skipped and take no width.
Result CGameFont::DrawTextA(float x, float y, uint32_t color, const char* text, uint32_t drawFlags)
{
    if (!device || !text)
        return GFX_E_FAIL;
    BeginStates(true, 128);
    if (drawFlags == 4) {
        device->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
        device->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    }
    const float startX = std::floor(x);
    float penX = startX;
    float penY = std::floor(y);
    {
        Batch batch(*this);
        for (const char* p = text; *p; ++p) {
            const signed char c = static_cast<signed char>(*p);
            if (c == 10) {
                penX = startX;
                penY += SpaceHeight();
                continue;
            }
            if (c < 32)
                continue; // also the bytes of 128 and above
            const float w = GlyphWidth(char16_t(c), true);
            // A space only moves the pen, which saves a quad without visible pixels.
            if (c != 32) {
                const GlyphRect& g = glyphs[uint8_t(c)];
                batch.Quad(0, penX, penY, w, (g.vBottom - g.vTop) * float(textureHeight) / textScale, g, color);
            }
            penX += w;
        }
    }
    device->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device->SetRenderState(RS_ALPHATESTENABLE, 0);
    device->SetRenderState(RS_FILLMODE, Wireframe ? FILL_WIREFRAME : FILL_SOLID);
    device->SetRenderState(RS_FOGENABLE, FogEnabled ? 1 : 0);
    return GFX_OK;
}

// Measures with this font but draws with drawFont, and stops at the same characters as DrawText so
// that the measured and drawn lengths agree.
Result CGameFont::DrawTextCentered(
    CGameFont* drawFont, uint32_t color, const char16_t* text, uint8_t alphaRef, const Rect& rect)
{
    if (!drawFont || !text)
        return GFX_E_FAIL;
    float width = 0;
    for (const char16_t* p = text; *p >= 32; ++p)
        width += GlyphWidth(*p, false);
    // The start is rounded up to an even pixel: a text 30 wide in a rectangle from 0 to 100 would
    // start at 35 and is drawn at 36.
    const float x = 2.0f * std::ceil((float(rect.left) + (float(rect.right - rect.left) - width) / 2.0f) / 2.0f);
    return drawFont->DrawText(x, float(rect.top), color, text, alphaRef);
}

Result CGameFont::DrawTextCenteredA(uint32_t color, const char* text, const Rect& rect)
{
    if (!device || !text)
        return GFX_E_FAIL;
    float width = 0;
    for (const char* p = text; static_cast<signed char>(*p) >= 32; ++p)
        if (uint8_t(*p) <= 127)
            width += GlyphWidth(char16_t(*p), false);
    BeginStates(true, 128);
    float penX = std::floor(float(rect.left) + (float(rect.right - rect.left) - width) / 2.0f);
    const float penY = float(rect.top);
    {
        Batch batch(*this);
        for (const char* p = text; static_cast<signed char>(*p) >= 32; ++p) {
            const char16_t c = char16_t(uint8_t(*p));
            // Unlike DrawTextA, the centred form keeps the glyphs' atlas size (it measured them that way).
            const float w = GlyphWidth(c, false);
            if (c != 32) {
                const GlyphRect& g = glyphs[c];
                batch.Quad(0, penX, penY, w, (g.vBottom - g.vTop) * float(textureHeight), g, color);
            }
            penX += w;
        }
    }
    device->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    device->SetRenderState(RS_FILLMODE, Wireframe ? FILL_WIREFRAME : FILL_SOLID);
    device->SetRenderState(RS_FOGENABLE, FogEnabled ? 1 : 0);
    return GFX_OK;
}

float CGameFont::LineOffset(const char16_t* text, float x, float right) const
{
    const float start = std::floor(x);
    float lineWidth = 0;
    for (const char16_t* p = text; *p && *p != 10; ++p) {
        if (*p == 32) {
            float sum = start + lineWidth;
            bool wraps = false;
            for (const char16_t* q = p + 1; *q > 32; ++q) {
                sum += GlyphWidth(*q, true);
                if (sum >= right) {
                    wraps = true;
                    break;
                }
            }
            if (wraps)
                break;
        }
        lineWidth += GlyphWidth(*p, true);
    }
    return std::floor((right - (start + lineWidth)) / 2.0f);
}

int32_t CGameFont::DrawTextWrapped(float x, float* y, uint32_t color, const char16_t* text, float right, float lineStep,
    uint8_t alphaRef, Rect* clipRect, int32_t alignment)
{
    if (!device || !y || !text)
        return 0;
    float startX = std::floor(x);
    *y = std::floor(*y);
    const float r = std::floor(right);
    // Here x is the right edge of the text: the start moves left by the whole text's width, and
    // the caller's clip rectangle moves by the same amount.
    if (alignment == 2) {
        float w = 0, h = 0;
        GetTextExtent(text, &w, &h);
        startX -= w;
        if (clipRect) {
            clipRect->left -= int32_t(w);
            clipRect->right -= int32_t(w);
        }
    }
    BeginStates(true, alphaRef);
    if (clipRect) {
        device->SetRenderState(RS_SCISSORTESTENABLE, 1);
        device->SetScissorRect(clipRect);
    }
    const size_t length = Length(text);
    int32_t lines = length ? 1 : 0;
    float penX = alignment == 1 ? startX + LineOffset(text, startX, r) : startX;
    {
        Batch batch(*this);
        for (size_t i = 0; i < length; ++i) {
            const char16_t c = text[i];
            bool newLine = c == 10;
            // At a space, the word after it is measured ahead. With the pen at 250, an edge at 300
            // and a word 60 wide, the sum reaches 310 and the space becomes the line break. A word
            // is never split, even if it is wider than the line.
            if (c == 32) {
                float sum = penX;
                for (size_t j = i + 1; j < length && text[j] > 32; ++j) {
                    sum += GlyphWidth(text[j], true);
                    if (sum >= r) {
                        newLine = true;
                        break;
                    }
                }
            }
            if (newLine) {
                *y += std::ceil(lineStep);
                ++lines;
                penX = alignment == 1 ? startX + LineOffset(text + i + 1, startX, r) : startX;
                continue; // the breaking character takes no width
            }
            const GlyphRect& g = glyphs[c];
            const float w = GlyphWidth(c, true);
            batch.Quad(pageOf[c], penX, *y, w, (g.vBottom - g.vTop) * float(textureHeight) / textScale, g, color);
            penX += w;
        }
    }
    device->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    device->SetRenderState(RS_FILLMODE, Wireframe ? FILL_WIREFRAME : FILL_SOLID);
    device->SetRenderState(RS_FOGENABLE, FogEnabled ? 1 : 0);
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device->SetRenderState(RS_ALPHATESTENABLE, 0);
    device->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    device->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    device->SetRenderState(RS_SCISSORTESTENABLE, 0);
    *y += lineStep;
    // Two lines at a step of 18.5 have moved *y by 19 + 18.5 = 37.5, as only steps between lines
    // are rounded up. Empty text moves it by 18.5 and returns 0.
    return lines;
}

// Adds up the whole string without regard to line breaks, in atlas pixels, and gives the height of
// one line.
Result CGameFont::GetTextExtent(const char16_t* text, float* width, float* height) const
{
    if (!text || !width || !height)
        return GFX_E_FAIL;
    float w = 0;
    for (const char16_t* p = text; *p; ++p)
        w += GlyphWidth(*p, false);
    *width = w;
    *height = SpaceHeight();
    return GFX_OK;
}

int32_t addGameFont(const char* fileName, uint32_t size, bool bold, bool italic, bool scaleToScreen)
{
    const size_t nameLength = fileName ? std::strlen(fileName) : 0;
    // The face name drops the ".ttf"; a shorter name has none to drop.
    if (nameLength <= 4) {
        LOG_ERROR("addGameFont: \"%s\" is not a font file name", fileName ? fileName : "");
        return -1;
    }
    if (NameLeavesDataFolders(fileName))
        return -1;
    const float scale = scaleToScreen ? ScreenWidth / 1024.0f : 1.0f;
    // The size is scaled before the key is built, so the same request at another screen width is
    // another font: 16 on a screen 1280 wide becomes 20.
    const uint32_t pixelSize = uint32_t(float(size) * scale);
    char key[512];
    std::snprintf(key, sizeof(key), "%s%u%d%d", fileName, pixelSize, bold ? 1 : 0, italic ? 1 : 0);
    for (int i = 0; i < kGameFontCount; ++i)
        if (GameFonts[i] && GameFonts[i]->Key() == key)
            return i;
    int index = -1;
    for (int i = 0; i < kGameFontCount && index < 0; ++i)
        if (!GameFonts[i])
            index = i;
    if (index < 0)
        return 0;
    StartupLog("AddFontResource()");
    // The file has to be registered before InitDeviceObjects asks for a face by name; that name is
    // the file name without its extension.
    if (!font::AddPrivateFont(os::ResolvePath(os::CurrentDir() + "/" + fileName)))
        return -1;
    const std::string face(fileName, nameLength - 4);
    auto* created = new CGameFont(face.c_str(), pixelSize, (bold ? 1u : 0u) | (italic ? 2u : 0u));
    GameFonts[index] = created;
    // The atlas comes first because RestoreDeviceObjects makes buffers only for existing pages. On
    // failure the slot is cleared again, so later look-ups do not meet a deleted font.
    if (created->InitDeviceObjects(D3DDevice) != GFX_OK) {
        StartupLog("Error init font: InitDeviceObjects");
        delete created;
        GameFonts[index] = nullptr;
        return -1;
    }
    if (created->RestoreDeviceObjects() != GFX_OK) {
        StartupLog("Error init font: RestoreDeviceObjects");
        delete created;
        GameFonts[index] = nullptr;
        return -1;
    }
    StartupLog("Init font Ok");
    return index;
}

// Clearing each pointer frees its slot for addGameFont and makes a second call harmless.
void DeleteGameFonts()
{
    for (CGameFont*& f : GameFonts) {
        delete f;
        f = nullptr;
    }
    delete MainFont;
    MainFont = nullptr;
}
