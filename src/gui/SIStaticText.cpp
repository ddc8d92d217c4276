/*
 * Shows text from a string or a Unicode text file, with wrapping, shadow, colour animation and
 * scrolling, and builds such elements from direct arguments or an XML description. The setters
 * fill m_text and m_numSymbols, the count of leading characters that draw shows. m_baseRect holds
 * the resting frame while m_rect is moved by scrolling, and draw writes the end of the wrapped
 * text back to m_rect.bottom, which scrollDown tests. Text and font must both be set before
 * anything appears.
 */
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/text_tables.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"
#include "gui/gui_private.h"
#include "render/game_font.h"

#include <cwchar>

using namespace gui_detail;

namespace {
constexpr const char* kSource = "LUA/SIStaticText";
}

// Shared by the readers of XML descriptions: it returns the parsed root, which the caller owns, or
// null after logging under the caller's own name and source. Callers therefore need a null check
// but no message of their own.
std::unique_ptr<XmlNode> gui_detail::LoadDescription(const std::string& file, const char* reader, const char* source)
{
    std::unique_ptr<XmlNode> root = LoadXmlFile(file);
    if (!root)
        LogWrite(kLogError, std::string(reader) + ": description file [" + file + "] cannot be read", source, __LINE__,
            true);
    return root;
}

SIStaticText::SIStaticText()
    : SIInterfaceElement(kSIStaticText, std::string(), nullptr)
{ }

SIStaticText::SIStaticText(const std::string& name, const std::string& file, int32_t line)
    : SIInterfaceElement(kSIStaticText, name, nullptr)
    , m_fileName(file)
    , m_lineNum(line)
{
    // A failed load leaves the text empty, which draw skips, so construction succeeds even when
    // the file or line is missing.
    setTextFromUniFile(file, line);
    setFont(0);
}

// Sets the visible frame and the resting frame together, so the scroll functions measure from the
// new position.
void SIStaticText::setRect(float left, float top, float right, float bottom)
{
    m_rect = { left, top, right, bottom };
    m_baseRect = m_rect;
}

// Empty input is ignored and the old text stays. New text becomes fully visible and starts
// unscrolled, with the top edge back at its resting place.
void SIStaticText::setText(const std::u16string& text)
{
    if (text.empty())
        return;
    m_text = text;
    m_rect.top = m_baseRect.top;
    m_numSymbols = int32_t(m_text.size());
    m_textScrollOffset = 0;
}

void SIStaticText::setTextNarrow(const std::string& text)
{
    if (text.empty())
        return;
    std::u16string wide;
    for (unsigned char c : text) {
        // Conversion is byte by byte in the current C locale, so multibyte sequences are not
        // joined. A byte without a wide equivalent becomes 0xFFFF, which keeps one character per
        // input byte.
        const wint_t w = std::btowc(c);
        wide.push_back(w == WEOF ? char16_t(0xFFFF) : char16_t(w));
    }
    setText(wide);
}

void SIStaticText::setTextFromUniFile(const std::string& file, int32_t line)
{
    if (file.empty())
        return;
    // A line number of -1 means the whole file, its lines joined without separators. Other values
    // fetch one line, and if that comes back empty the previous text is kept.
    if (line != -1) {
        std::u16string buffer(kUniTextLength, u'\0');
        textFromUniFile(file, line, buffer.data());
        // The buffer has a fixed size, so it is cut at the first terminator; otherwise the padding
        // zeros would count as characters in m_numSymbols.
        buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
        if (buffer.empty()) {
            LogWritef(kLogError, kSource, __LINE__, true,
                "addStaticTextFromUniFile(...) file[%s] or line [%d] not found", file.c_str(), line);
            return;
        }
        m_text = buffer;
    } else {
        std::vector<std::u16string> lines;
        if (!ReadUnicodeTextFile(file, lines))
            return;
        for (const std::u16string& l : lines)
            m_text += l;
        if (m_text.empty())
            return;
    }
    // The file spells a line break as a backslash followed by n. The backslash is erased and the n
    // overwritten, so the four characters A, \\, n, B become three. This has to come before the
    // count is taken below.
    for (size_t at = m_text.find(u"\\n"); at != std::u16string::npos; at = m_text.find(u"\\n")) {
        m_text.erase(at, 1);
        m_text[at] = u'\n';
    }
    m_numSymbols = int32_t(m_text.size());
}

void SIStaticText::setFont(int32_t index)
{
    m_fontIndex = index;
    m_pFont = GuiFont(index);
}

void SIStaticText::setShadow(const ARGBColor& color, float x, float y)
{
    m_shadowColor = color;
    m_shadowOffset[0] = x;
    m_shadowOffset[1] = y;
}

// Returns the width in the font's own units, or 0 when there is no font or the font reports an
// error, so the font must be set before measuring.
float SIStaticText::measureText(const std::u16string& text) const
{
    float w = 0, h = 0;
    if (!m_pFont || m_pFont->GetTextExtent(text.c_str(), &w, &h) != gfx::GFX_OK)
        return 0;
    return w;
}

// Drops everything up to and including the last '#', so "Title#Body" becomes "Body"; text without
// '#' is unchanged. m_numSymbols keeps the old length until draw lowers it.
void SIStaticText::stripHeader()
{
    const size_t at = m_text.rfind(u'#');
    if (at != std::u16string::npos)
        m_text.erase(0, at + 1);
}

bool SIStaticText::scrollUp(int32_t rows)
{
    if (!m_visible || m_rect.top > m_baseRect.top)
        return false;
    // The top edge is placed from the offset as it stood before this call, and the changed offset
    // shows at the next one. With step 20 and offset 40, one row puts the top 40 above rest and
    // leaves 20 for later.
    m_rect.top = m_baseRect.top - m_textScrollOffset;
    m_textScrollOffset -= float(rows) * m_scrollStep;
    // Scrolling past the start snaps back to the resting position and returns false, telling the
    // caller that the beginning is reached.
    if (m_rect.top > m_baseRect.top) {
        m_rect.top = m_baseRect.top;
        m_textScrollOffset = 0;
        return false;
    }
    return true;
}

bool SIStaticText::scrollDown(int32_t rows)
{
    // In Absolute metrics draw stores the end of the text in m_rect.bottom. Once that end lies
    // above the frame's bottom there is nothing further to reveal, and the call is refused.
    if (!m_visible || m_baseRect.bottom > m_rect.bottom)
        return false;
    m_rect.top = m_baseRect.top - m_textScrollOffset;
    m_textScrollOffset += float(rows) * m_scrollStep;
    return true;
}

void SIStaticText::draw(float dt)
{
    if (!m_visible || m_numSymbols == 0 || !m_pFont)
        return;
    // The count can exceed the text after stripHeader, so it is brought back into range before
    // substr uses it.
    if (m_numSymbols > int32_t(m_text.size()))
        m_numSymbols = int32_t(m_text.size());
    if (m_numSymbols <= 0)
        return;
    if (!advanceFlash(dt))
        return;
    // Shadow offsets are given for a 1024 by 768 screen. At a screen width of 2048, sx is 2 and an
    // offset of 3 becomes 6 pixels.
    const float sx = ScreenWidth / 1024.0f, sy = ScreenHeight / 768.0f;
    if (m_colorLerpActive) {
        m_colorLerpT += m_colorLerpSpeed * dt;
        if (m_colorLerpT > 1) {
            // A looping lerp swaps its ends and starts again at 0, so the colour runs back the way
            // it came instead of jumping. Otherwise it stops exactly on the target colour.
            if (m_colorLerpLoop) {
                std::swap(m_colorLerpFrom, m_colorLerpTo);
                m_colorLerpT = 0;
            } else {
                m_colorLerpT = 1;
                m_colorLerpActive = false;
            }
        }
        const float t = m_colorLerpT;
        const ARGBColor& f = m_colorLerpFrom;
        const ARGBColor& to = m_colorLerpTo;
        m_color = { f.a + (to.a - f.a) * t, f.r + (to.r - f.r) * t, f.g + (to.g - f.g) * t, f.b + (to.b - f.b) * t };
    }
    updateFade(dt);
    const uint32_t color = PackColor(m_color);
    // The shadow takes its alpha from the text so that both fade together; the alpha in
    // m_shadowColor is not used.
    const uint32_t shadowColor = PackColor({ m_color.a, m_shadowColor.r, m_shadowColor.g, m_shadowColor.b });

    float x = 0, y = 0, wrap = 0, advance = 0;
    if (m_metricsMode == Absolute) {
        x = m_screenRect.left;
        y = m_screenRect.top;
        // In this mode wrap is the right-hand coordinate, not a width: row width 300 at x = 100
        // gives 400.
        wrap = m_rowWidth + x;
        advance = m_rowHeight;
    } else {
        // Laid out before the first draw as well: an element drawn before its first update would otherwise
        // stand at the screen's corner for that frame.
        updateLayout();
        x = m_screenRect.left * ScreenWidth;
        y = m_screenRect.top * ScreenHeight;
        // With a parent the row sizes are fractions of this element's own rectangle, without one
        // they are fractions of the screen.
        if (m_pParent) {
            wrap = (m_screenRect.right - m_screenRect.left) * m_rowWidth * ScreenWidth;
            advance = (m_screenRect.bottom - m_screenRect.top) * m_rowHeight * ScreenHeight;
        } else {
            wrap = m_rowWidth * ScreenWidth;
            advance = m_rowHeight * ScreenHeight;
        }
    }
    const std::u16string shown = m_text.substr(0, size_t(m_numSymbols));
    const float dx = m_shadowOffset[0] * sx, dy = m_shadowOffset[1] * sy;

    // Zero or a positive row width selects wrapped drawing; a negative one selects the plain
    // single call further down.
    if (m_rowWidth >= 0) {
        gfx::Rect clip;
        bool clipped = false;
        int32_t alignment = m_centered ? 1 : 0;
        if (m_metricsMode == Absolute) {
            // Clipping uses the resting frame, which does not move with scrolling, so scrolled
            // text disappears at its edges.
            clip = { int32_t(m_baseRect.left), int32_t(m_baseRect.top), int32_t(m_baseRect.right),
                int32_t(m_baseRect.bottom) };
            clipped = true;
            if (m_rightAligned)
                alignment = 2;
        } else if (m_clip) {
            clip = { int32_t(m_baseRect.left * ScreenWidth), int32_t(m_baseRect.top * ScreenHeight),
                int32_t(m_baseRect.right * ScreenWidth), int32_t(m_baseRect.bottom * ScreenHeight) };
            clipped = true;
        }
        if (m_shadow) {
            // The shadow's clip and wrap edge move by the same offset as its text, so its lines
            // break at the same places. It has its own pen variable, which leaves y untouched for
            // the main text.
            gfx::Rect moved { clip.left + int32_t(dx), clip.top + int32_t(dy), clip.right + int32_t(dx),
                clip.bottom + int32_t(dy) };
            float sy2 = y + dy;
            m_pFont->DrawTextWrapped(x + dx, &sy2, shadowColor, shown.c_str(), wrap + dx, advance, 128,
                clipped ? &moved : nullptr, alignment);
        }
        float penY = y;
        m_pFont->DrawTextWrapped(
            x, &penY, color, shown.c_str(), wrap, advance, 128, clipped ? &clip : nullptr, alignment);
        // Stored for scrollDown in this mode alone, because relative rectangles hold fractions and
        // penY is in pixels.
        if (m_metricsMode == Absolute)
            m_rect.bottom = penY;
        return;
    }
    if (!m_centered) {
        if (m_shadow)
            m_pFont->DrawText(x + dx, y + dy, shadowColor, shown.c_str(), 128);
        m_pFont->DrawText(x, y, color, shown.c_str(), 128);
        return;
    }
    if (m_shadow) {
        // The rectangle has no width or height: both corners are the anchor point for the centred
        // text.
        gfx::Rect r { int32_t(x + dx), int32_t(y + dy), int32_t(x + dx), int32_t(y + dy) };
        m_pFont->DrawTextCentered(m_pFont, shadowColor, shown.c_str(), 128, r);
    }
    gfx::Rect r { int32_t(x), int32_t(y), int32_t(x), int32_t(y) };
    m_pFont->DrawTextCentered(m_pFont, color, shown.c_str(), 128, r);
}

// Returns 1 for a new element and 0 for an empty or taken name. A file or line that yields no text
// still gives 1.
int32_t ScripInterfaceManager::addStaticTextFromUniFile(const std::string& name, const std::string& file, int32_t line)
{
    if (name.empty()) {
        LogWrite(kLogError, "wrong StaticText name or fileName", kSource, __LINE__, true);
        return 0;
    }
    if (m_elements.count(name))
        return 0;
    registerElement(new SIStaticText(name, file, line));
    return 1;
}

SIInterfaceElement* ScripInterfaceManager::addStaticText(const std::string& name, const std::string& xmlFile)
{
    if (name.empty() || xmlFile.empty()) {
        LogWrite(kLogError, "wrong StaticText name or xmlName", kSource, __LINE__, true);
        return nullptr;
    }
    // A name already in use returns the existing element as it is, without reading the XML file.
    if (SIInterfaceElement* e = findElement(name))
        return e;
    std::unique_ptr<XmlNode> root = LoadDescription(xmlFile, "addStaticText", kSource);
    if (!root)
        return nullptr;
    std::string textFile;
    int32_t line = -1;
    SIRect rect;
    bool haveRect = false;
    float rowWidth = 0, rowHeight = 0;
    ARGBColor color;
    int32_t mode = Absolute;
    bool ignoreHeader = false;
    int32_t font = -1;
    // Values are gathered first and applied after the loop, since the constructor needs file and
    // line together and the position can be scaled only once the metrics mode is known. Attributes
    // with too few values leave the defaults in place.
    for (int i = 0; i < root->GetAttributeCount(); ++i) {
        const XmlAttribute& a = *root->GetAttribute(i);
        const std::vector<CVar> t = Tokens(a);
        if (a.name == "text_file")
            textFile = t.empty() ? std::string() : t[0].text;
        else if (a.name == "text_line_num" && !t.empty())
            line = t[0].intValue;
        else if (a.name == "position" && t.size() == 4) {
            rect = { t[0].floatValue, t[1].floatValue, t[2].floatValue, t[3].floatValue };
            haveRect = true;
        } else if (a.name == "row_width" && !t.empty())
            rowWidth = t[0].floatValue;
        else if (a.name == "row_height" && !t.empty())
            rowHeight = t[0].floatValue;
        else if (a.name == "color" && t.size() == 4)
            color = { t[0].floatValue, t[1].floatValue, t[2].floatValue, t[3].floatValue };
        else if (a.name == "metrics_mode" && !t.empty())
            mode = t[0].text == "relative" ? Relative : Absolute;
        else if (a.name == "ignore_header" && !t.empty())
            ignoreHeader = t[0].boolValue;
        else if (a.name == "font" && t.size() == 4 && !t[0].text.empty() && t[1].intValue != -1)
            font = addGameFont(t[0].text.c_str(), uint32_t(t[1].intValue), t[2].boolValue, t[3].boolValue, true);
    }
    if (textFile.empty())
        return nullptr;
    // A missing position is logged but does not stop creation; the element then gets the default
    // rectangle.
    if (!haveRect)
        LogWrite(kLogError, "static text [" + name + "]: position needs four numbers", kSource, __LINE__, true);
    auto* text = new SIStaticText(name, textFile, line);
    // Absolute positions are written for 1024 by 768, so a left edge of 512 becomes 1024 on a
    // screen 2048 wide. Relative ones are fractions and stay as they are.
    if (mode == Absolute)
        rect = { rect.left * ScreenWidth / 1024.0f, rect.top * ScreenHeight / 768.0f,
            rect.right * ScreenWidth / 1024.0f, rect.bottom * ScreenHeight / 768.0f };
    text->setRect(rect.left, rect.top, rect.right, rect.bottom);
    text->m_rowWidth = rowWidth * ScreenWidth / 1024.0f;
    text->m_rowHeight = rowHeight * ScreenHeight / 768.0f;
    text->setColor(color);
    text->setMetricsMode(mode);
    if (ignoreHeader)
        text->stripHeader();
    // Without a usable font attribute the font index 0 chosen by the constructor remains.
    if (font >= 0)
        text->setFont(font);
    registerElement(text);
    return text;
}
