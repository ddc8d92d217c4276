/*
 * Lets the user type into text fields of the script GUI, one field at a time. The TextInput
 * functions gather characters, backspaces and Enter in the shared TextInputState, and do so only
 * while its active flag is set. A click handled in SITextEdit::draw claims that record, and later
 * draws move what was gathered into the field's own text and notify listeners. Enter, a click
 * elsewhere, hiding or destroying the field gives the record up. The field's text is 16-bit and is
 * cut to m_maxLength, where -1 means no limit.
 */
#include "core/LogMgr.h"
#include "core/string_utils.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"
#include "gui/gui_private.h"

using namespace gui_detail;

namespace {
constexpr const char* kSource = "LUA/SITextEdit";
}

TextInputStateRecord TextInputState;

namespace {
// Typed characters arrive in the 8-bit code page of the window's text input: ASCII, and the Cyrillic letters of
// code page 1251 (0xC0..0xFF, with 0xA8 and 0xB8 for the two forms of YO).
bool CodePageLetter(int code)
{
    return (code >= 0xC0 && code <= 0xFF) || code == 0xA8 || code == 0xB8;
}

// The 64 codes from 0xC0 follow the order of the Unicode block from U+0410, so one offset serves
// them: 0xE0 gives 0x410 + 0x20 = U+0430. The two YO forms lie outside that run and are mapped by
// hand.
char16_t CodePageToWide(unsigned char c)
{
    if (c >= 0xC0)
        return char16_t(0x410 + (c - 0xC0));
    if (c == 0xA8)
        return u'\u0401';
    if (c == 0xB8)
        return u'\u0451';
    return char16_t(c);
}
} // namespace

void TextInputTypeChar(int code)
{
    if (!TextInputState.active)
        return;
    // Codes 58 to 64, such as ':' and '@', are dropped, and of 91 to 96 only the underscore (95)
    // passes.
    const bool accepted = (code >= 32 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 128)
        || code == 95 || CodePageLetter(code);
    // The 255 limits what can wait between two draws, not the length of the field. A Cyrillic code
    // may turn negative as a char; appendNarrow casts it back to unsigned.
    if (accepted && TextInputState.buffer.size() < 255)
        TextInputState.buffer.push_back(char(code));
}

void TextInputBackspace()
{
    if (!TextInputState.active)
        return;
    // A character still waiting is removed here. With nothing waiting, the deletion concerns text
    // the field already holds, so a flag asks draw to do it.
    if (!TextInputState.buffer.empty())
        TextInputState.buffer.pop_back();
    else
        TextInputState.backspace = 1;
}

void TextInputEnter()
{
    // Only the flag changes here. The field notices on its next draw, when m_editing is still
    // true, and finishes the edit there.
    TextInputState.active = 0;
}

SITextEdit::SITextEdit(const std::string& name)
{
    m_name = name;
    m_type = kSITextEdit;
    setFont(0);
}

SITextEdit::~SITextEdit()
{
    // Only the field being edited may reset the shared record. Were it left active after this
    // field is gone, no other field could start, since draw claims it only when inactive.
    if (m_editing && TextInputState.active)
        TextInputState = TextInputStateRecord();
}

void SITextEdit::setRect(float left, float top, float right, float bottom)
{
    SIStaticText::setRect(left, top, right, bottom);
    // The text wraps inside the rectangle. A text laid out in screen fractions without a parent breaks its rows
    // at the x its row width names, so there the row width is the rectangle's right edge, not its width (which
    // broke a name at every blank, below the box).
    m_rowWidth = m_metricsMode == Relative && !m_pParent ? right : right - left;
    // For a text in screen fractions without a parent, x from 0.2 to 0.6 gives a row width of 0.6;
    // in the other modes it gives 0.4.
    m_rowHeight = bottom - top;
}

void SITextEdit::setText(const std::u16string& text)
{
    // A limit below -1 acts as 0. Without the max, the cast to size_t would make it a huge length
    // and nothing would be cut.
    if (m_maxLength != -1 && int32_t(text.size()) > m_maxLength)
        SIStaticText::setText(text.substr(0, size_t(std::max(m_maxLength, 0))));
    else
        SIStaticText::setText(text);
}

void SITextEdit::appendText(const std::u16string& text)
{
    if (text.empty())
        return;
    // Text is added in full and then trimmed: with a limit of 5, "abcd" plus "xyz" ends as
    // "abcdx". m_numSymbols must follow m_text at each change of length.
    m_text += text;
    m_numSymbols = int32_t(m_text.size());
    if (m_maxLength != -1 && m_maxLength < int32_t(m_text.size())) {
        m_text.resize(size_t(std::max(m_maxLength, 0)));
        m_numSymbols = int32_t(m_text.size());
    }
}

void SITextEdit::appendNarrow(const std::string& text)
{
    std::u16string wide;
    for (char c : text)
        wide += CodePageToWide(static_cast<unsigned char>(c));
    appendText(wide);
}

void SITextEdit::backspace()
{
    if (!m_text.empty())
        m_text.pop_back();
    m_numSymbols = int32_t(m_text.size());
}

void SITextEdit::setMaxLength(int32_t n)
{
    m_maxLength = n;
    // Lowering the limit shortens text already present at once, not at the next edit.
    if (n != -1 && n < int32_t(m_text.size())) {
        m_text.resize(size_t(std::max(n, 0)));
        m_numSymbols = int32_t(m_text.size());
    }
}

std::string SITextEdit::takeTypedText()
{
    std::string typed;
    // The swap empties the shared buffer, so a character is handed out only once.
    typed.swap(TextInputState.buffer);
    return typed;
}

void SITextEdit::update(float dt)
{
    SIInterfaceElement::update(dt);
    // The qualified call matters: a plain draw would run this class's typing code instead of
    // drawing the text.
    if (m_visible)
        SIStaticText::draw(dt);
}

// The typing; the text itself is drawn by update, over the field's background.
void SITextEdit::draw(float)
{
    if (!m_visible) {
        // Hiding the field ends the edit without sending 22.
        if (m_editing && TextInputState.active) {
            TextInputState.active = 0;
            m_editing = false;
        }
        return;
    }
    static const ARGBColor kRed { 255, 255, 0, 0 };
    static const ARGBColor kWhite { 255, 255, 255, 255 };
    if (getMouseState().b1Click) {
        if (isMouseOver()) {
            notify(3);
            // Clicking a field already being edited still sends 3 but does not restart the edit or
            // clear waiting characters.
            if (!TextInputState.active) {
                TextInputState.active = 1;
                m_editing = true;
                // Characters left over from an earlier edit would otherwise be appended to this
                // field.
                TextInputState.buffer.clear();
                setColorLerp(kRed, 3);
                setColorLerpLoop(true);
                notify(21);
            }
        } else if (m_editing) {
            TextInputState.active = 0;
            setColorLerp(kWhite, 3);
            setColorLerpLoop(false);
            notify(22);
            m_editing = false;
        }
    }
    if (m_editing && TextInputState.active) {
        const std::string typed = takeTypedText();
        if (!typed.empty()) {
            appendNarrow(typed);
            notify(20);
        }
        if (TextInputState.backspace) {
            TextInputState.backspace = 0;
            backspace();
            notify(20);
        }
        return;
    }
    // This is the end by Enter. A click elsewhere has already cleared m_editing above, so 22 is
    // not sent twice.
    if (m_editing && !TextInputState.active) {
        m_editing = false;
        setColorLerp(kWhite, 3);
        setColorLerpLoop(false);
        notify(22);
    }
}

void SITextEdit::loadFromXml(const std::string& fileName, int32_t)
{
    std::unique_ptr<XmlNode> root = LoadDescription(fileName, "SITextEdit", kSource);
    if (!root)
        return;
    ScripInterfaceManager* m = GetScripInterfaceManager();
    std::string texture, textFile;
    int32_t texel[4] = { 0, 0, 0, 0 };
    int32_t line = -1;
    // Attributes may come in any order, so the texture and text file are only noted here and used
    // after the loop. A two-number position gives a box 0.1 wide and high: 0.2 0.3 becomes 0.2 0.3
    // 0.3 0.4.
    for (int i = 0; i < root->GetAttributeCount(); ++i) {
        const XmlAttribute& a = *root->GetAttribute(i);
        const std::vector<CVar> t = Tokens(a);
        if (a.name == "texture_name")
            texture = t.empty() ? std::string() : t[0].text;
        else if (a.name == "texture_coord" && t.size() >= 4)
            for (int k = 0; k < 4; ++k)
                texel[k] = int32_t(t[size_t(k)].floatValue);
        else if (a.name == "position") {
            if (t.size() >= 4)
                setRect(t[0].floatValue, t[1].floatValue, t[2].floatValue, t[3].floatValue);
            else if (t.size() == 2)
                setRect(t[0].floatValue, t[1].floatValue, t[0].floatValue + 0.1f, t[1].floatValue + 0.1f);
        } else if (a.name == "parse_file" && t.size() >= 2) {
            line = t[0].intValue;
            textFile = t[1].text;
        }
    }
    if (!texture.empty() && m) {
        m_backgroundImage = m_name + "_background";
        m->addSprite(m_backgroundImage + "_sprite", texture, texel[0], texel[1], texel[2], texel[3]);
        m->addStaticImage(m_backgroundImage, m_backgroundImage + "_sprite", m_name);
        if (SIInterfaceElement* bg = m->findElement(m_backgroundImage)) {
            bg->m_blendType = 1;
            // A margin round the text, so that its first letter is not cut by the field's edge.
            bg->setRect(-0.05f, -0.2f, 1.05f, 1.2f);
            bg->setVisible(true);
        }
    }
    if (!textFile.empty()) {
        setTextFromUniFile(textFile, line);
        m_fileName = textFile;
        m_lineNum = line;
    }
}

int32_t ScripInterfaceManager::addTextEdit(const std::string& name, const std::string& xmlFile)
{
    if (name.empty()) {
        LogWrite(kLogError, "wrong TextEdit name", kSource, __LINE__, true);
        return 0;
    }
    if (m_elements.count(name))
        return 0;
    auto* edit = new SITextEdit(name);
    // Registration comes before loading because loadFromXml names this element as the parent of
    // its background image. A description that fails to load still leaves a registered field and
    // the answer 1.
    registerElement(edit);
    if (!xmlFile.empty())
        edit->loadFromXml(xmlFile, 0);
    return 1;
}
