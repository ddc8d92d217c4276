/*
 * Lets the user step through a list of texts with two buttons, and derives from that a bar whose
 * roll button slides between the same two buttons. The options are child text elements found by
 * name, and stepping hides one and shows another. loadFromXml creates the children through the
 * manager, which looks the parent up by name, so the element must be registered before it loads.
 * Button callbacks lead back to next, prev or setDragging, and those report to the owner through
 * notify. m_textArea is shared by both classes but ordered differently in each.
 */
#include "core/LogMgr.h"
#include "core/text_tables.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"
#include "gui/gui_private.h"
#include "render/game_font.h"

#include <algorithm>

using namespace gui_detail;

namespace {
constexpr const char* kSource = "LUA/SISwitcher";

// Fetches one line of a text file, cut at its terminator; an empty result means the line was not
// found or is blank.
std::u16string TableLine(const std::string& file, int32_t line)
{
    std::u16string buffer(kUniTextLength, u'\0');
    textFromUniFile(file, line, buffer.data());
    buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
    return buffer;
}
} // namespace

SISwitcher::SISwitcher(const std::string& name)
    : SIInterfaceElement(kSISwitcher, name, nullptr)
    , m_backgroundName(name + "_backGround")
    , m_prevButtonName(name + "_prevButton")
    , m_nextButtonName(name + "_nextButton")
{ }

// The texts are centred relative to the element's width, so a new rectangle means laying them out
// again.
void SISwitcher::setRect(float left, float top, float right, float bottom)
{
    SIInterfaceElement::setRect(left, top, right, bottom);
    layoutTexts();
}

// Accepts null so that callers can pass a findChild result straight in.
static void ShowElement(SIInterfaceElement* e, bool show)
{
    if (e)
        e->setVisible(show);
}

void SISwitcher::next()
{
    if (m_optionNames.empty())
        return;
    if (!m_defaultName.empty())
        ShowElement(findChild(m_defaultName), false);
    // The cast turns a negative index into a huge one, so this single comparison rejects both ends
    // of the range.
    if (size_t(m_current) < m_optionNames.size())
        ShowElement(findChild(m_optionNames[size_t(m_current)]), false);
    // Stepping stops at the last option and does not wrap round. The notification goes out even if
    // the index stayed the same.
    m_current = std::min(m_current + 1, int32_t(m_optionNames.size()) - 1);
    ShowElement(findChild(m_optionNames[size_t(m_current)]), true);
    notify(40);
}

void SISwitcher::prev()
{
    if (m_optionNames.empty())
        return;
    if (!m_defaultName.empty())
        ShowElement(findChild(m_defaultName), false);
    if (size_t(m_current) < m_optionNames.size())
        ShowElement(findChild(m_optionNames[size_t(m_current)]), false);
    m_current = std::max(m_current - 1, 0);
    ShowElement(findChild(m_optionNames[size_t(m_current)]), true);
    notify(40);
}

// Selects an option directly and, unlike next and prev, sends no notification. Values outside the
// list are clamped to its ends.
void SISwitcher::setCurrent(int32_t n)
{
    if (m_optionNames.empty())
        return;
    if (size_t(m_current) < m_optionNames.size())
        ShowElement(findChild(m_optionNames[size_t(m_current)]), false);
    if (SIInterfaceElement* def = m_defaultName.empty() ? nullptr : findChild(m_defaultName)) {
        def->setVisible(false);
        // With a default text present, -1 shows that text in place of an option and leaves
        // m_current as it was. Without one, -1 falls through to the clamp and selects option 0.
        if (n == -1) {
            def->setVisible(true);
            return;
        }
    }
    m_current = std::clamp(n, 0, int32_t(m_optionNames.size()) - 1);
    ShowElement(findChild(m_optionNames[size_t(m_current)]), true);
}

// Tries _static_0, _static_1 and so on until a name is free among the options, because the options
// are later found by name alone.
std::string SISwitcher::makeOptionName() const
{
    for (int i = 0;; ++i) {
        std::string name = m_name + "_static_" + std::to_string(i);
        if (std::find(m_optionNames.begin(), m_optionNames.end(), name) == m_optionNames.end())
            return name;
    }
}

void SISwitcher::centreText(SIStaticText* text)
{
    if (!text)
        return;
    // The measured width becomes a fraction of a 1024-wide screen, then of this element. For a
    // text of 102.4 units, an element 0.5 wide and an area from 0.2 to 0.8, d is 0.3 - 0.1 = 0.2,
    // so the text spans 0.4 to 0.6.
    const float w = text->measureText(text->getText()) / 1024.0f;
    const float width = m_rect.right - m_rect.left;
    const float d = (m_textArea[3] - m_textArea[0]) / 2 - (width != 0 ? w / width / 2 : 0);
    text->setRect(m_textArea[0] + d, m_textArea[1], m_textArea[3] - d, m_textArea[2]);
}

void SISwitcher::layoutTexts()
{
    for (const std::string& name : m_optionNames)
        centreText(dynamic_cast<SIStaticText*>(findChild(name)));
    if (!m_defaultName.empty())
        centreText(dynamic_cast<SIStaticText*>(findChild(m_defaultName)));
}

void SISwitcher::addSwitch(const std::u16string& text)
{
    if (text.empty())
        return;
    auto* option = new SIStaticText();
    option->m_name = makeOptionName();
    option->setParent(this);
    option->setText(text);
    option->setRenderQueue(1);
    // The list is still empty when the first option arrives, so that one starts visible and later
    // ones hidden.
    option->setVisible(m_optionNames.empty());
    option->setFont(addGameFont("font.ttf", 10, false, false, true));
    // Centring measures the text, so it has to follow both setText and setFont.
    centreText(option);
    m_optionNames.push_back(option->m_name);
}

void SISwitcher::loadFromXml(const std::string& fileName, int32_t)
{
    std::unique_ptr<XmlNode> root = LoadDescription(fileName, "SISwitcher", kSource);
    ScripInterfaceManager* m = GetScripInterfaceManager();
    if (!root || !m)
        return;
    std::string bgTexture;
    float bgRect[4] = { 0, 0, 0, 0 };
    // Attributes take effect in file order. Texts are centred with the text area known at that
    // moment, so text_coordinat has to come before addSwitch and default, or be followed by
    // position, which lays them out again.
    for (int i = 0; i < root->GetAttributeCount(); ++i) {
        const XmlAttribute& a = *root->GetAttribute(i);
        const std::vector<CVar> t = Tokens(a);
        if (a.name == "texture_backGround" && t.size() >= 5) {
            for (int k = 0; k < 4; ++k)
                bgRect[k] = t[size_t(k)].floatValue;
            bgTexture = t[4].text;
        } else if (a.name == "text_coordinat" && t.size() >= 4) {
            m_textArea[0] = t[0].floatValue;
            m_textArea[1] = t[1].floatValue;
            // The file gives left, top, right, bottom, but the switcher keeps bottom in slot 2 and
            // right in slot 3, the order centreText reads.
            m_textArea[2] = t[3].floatValue;
            m_textArea[3] = t[2].floatValue;
        } else if (a.name == "buttonNext" || a.name == "buttonPrevious") {
            const std::string& button = a.name == "buttonNext" ? m_nextButtonName : m_prevButtonName;
            const std::string file = t.empty() ? std::string() : t[0].text;
            // The callback and queue are set when addButton returns 1; otherwise the name is left
            // alone.
            if (m->addButton(button, file, m_name, 0) == 1) {
                m->setElementCallback(button, SISwitcherButtonCallback);
                m->setElementRenderQueue(button, 1);
            }
        } else if (a.name == "addSwitch") {
            // Values come in pairs of line number and file name, and an unpaired last one is
            // ignored. A line that cannot be found is logged and the remaining pairs are still
            // read.
            for (size_t k = 0; k + 1 < t.size(); k += 2) {
                const std::u16string line = TableLine(t[k + 1].text, t[k].intValue);
                if (line.empty())
                    LogWritef(kLogError, kSource, __LINE__, true,
                        "addSwitch: textFromUniFile(...) file[%s] or line [%d] not found", t[k + 1].text.c_str(),
                        t[k].intValue);
                else
                    addSwitch(line);
            }
        } else if (a.name == "position" && t.size() >= 4) {
            setRect(t[0].floatValue, t[1].floatValue, t[2].floatValue, t[3].floatValue);
        } else if (a.name == "default" && t.size() >= 2) {
            m_defaultName = m_name + "_defaultSwitch";
            m->addStaticTextFromUniFile(m_defaultName, t[1].text, t[0].intValue);
            // The element is looked up instead of testing the return value, so one already
            // registered under this name is adopted too. It stays hidden until setCurrent(-1).
            if (auto* text = dynamic_cast<SIStaticText*>(m->findElement(m_defaultName))) {
                text->setParent(this);
                text->setFont(addGameFont("font.ttf", 10, false, false, true));
                centreText(text);
                text->setRenderQueue(1);
                text->setVisible(false);
            }
        }
    }
    if (bgTexture.empty())
        return;
    const std::string sprite = m_name + "_backGround" + "_strite";
    m->addSprite(sprite, bgTexture, int32_t(bgRect[0]), int32_t(bgRect[1]), int32_t(bgRect[2]), int32_t(bgRect[3]));
    m->addStaticImage(m_backgroundName, sprite, m_name);
    SIInterfaceElement* bg = findChild(m_backgroundName);
    if (!bg)
        return;
    bg->m_blendType = 1;
    bg->setRect(0, 0, 1, 1);
    SIInterfaceElement* prevButton = findChild(m_prevButtonName);
    SIInterfaceElement* nextButton = findChild(m_nextButtonName);
    // The background fills the gap between the buttons, whichever is on the left. With the left
    // button ending at 0.1 and the right one starting at 0.9, it spans 0.1 to 0.9. Without both
    // buttons it covers the whole element.
    if (prevButton && nextButton) {
        if (prevButton->m_rect.right < nextButton->m_rect.left)
            bg->setRect(prevButton->m_rect.right, 0, nextButton->m_rect.left, 1);
        else
            bg->setRect(nextButton->m_rect.right, 0, prevButton->m_rect.left, 1);
    }
    bg->setVisible(true);
}

SIBar::SIBar(const std::string& name)
    : SISwitcher(name)
    , m_rollButtonName(name + "_rollButton")
{
    // The base constructor sets the switcher type. The callbacks check this tag before casting, so
    // it must name the derived class.
    m_type = kSIBar;
}

float SIBar::getValue() const
{
    const SIInterfaceElement* roll = findChild(m_rollButtonName);
    if (!roll)
        return 0;
    const float a = m_textArea[0], b = m_textArea[2];
    const float travel = (b - a) - (roll->m_rect.right - roll->m_rect.left);
    // A roll button as wide as its track cannot move: it reads as the left end.
    if (travel == 0) {
        LogWrite(kLogError, "bar [" + m_name + "] has no travel for its roll button", kSource, __LINE__, true);
        return 0;
    }
    return 1 - (b - roll->m_rect.right) / travel;
}

// The inverse of getValue: 0.5 on that same track puts the left edge at 0.1 + 0.5 * 0.6 = 0.4. The
// value is not clamped here, so callers keep it between 0 and 1, as next and prev do.
void SIBar::setValue(float value)
{
    ScripInterfaceManager* m = GetScripInterfaceManager();
    SIInterfaceElement* roll = findChild(m_rollButtonName);
    if (!m || !roll)
        return;
    const float a = m_textArea[0], b = m_textArea[2];
    const float w = roll->m_rect.right - roll->m_rect.left;
    const float left = a + value * ((b - a) - w);
    m->setElementPosition(m_rollButtonName, left, roll->m_rect.top, left + w, roll->m_rect.bottom);
}

void SIBar::next()
{
    setValue(std::min(getValue() + 0.1f, 1.0f));
    notify(32);
}

void SIBar::prev()
{
    setValue(std::max(getValue() - 0.1f, 0.0f));
    notify(33);
}

void SIBar::setDragging(bool dragging)
{
    m_dragging = dragging;
    notify(dragging ? 31 : 30);
    // The mouse position is the starting point for the first movement that draw measures.
    m_grabX = getMouseState().posX;
}

void SIBar::draw(float)
{
    const MouseEvent mouse = getMouseState();
    // A b1Click during a drag ends it before the roll button is moved again.
    if (mouse.b1Click && m_dragging)
        setDragging(false);
    if (!m_dragging)
        return;
    SIInterfaceElement* roll = findChild(m_rollButtonName);
    const float width = m_screenRect.right - m_screenRect.left;
    if (roll && width != 0) {
        // Mouse travel is divided by the bar's screen width because the roll's rectangle is a
        // fraction of the bar: 0.05 across a bar 0.5 wide moves it by 0.1.
        float d = (mouse.posX - m_grabX) / width;
        const SIRect r = roll->m_rect;
        // The step is shortened so that the roll stops exactly at the end of the track and keeps
        // its width.
        if (r.left + d < m_textArea[0])
            d = m_textArea[0] - r.left;
        if (r.right + d > m_textArea[2])
            d = m_textArea[2] - r.right;
        m_grabX = mouse.posX;
        roll->setRect(r.left + d, r.top, r.right + d, r.bottom);
    }
    // Leaving the bar ends the drag, after this frame's movement has been applied.
    if (!isMouseOver())
        setDragging(false);
}

void SIBar::loadFromXml(const std::string& fileName, int32_t flags)
{
    // The base pass comes first because it creates the two buttons that bound the track. The file
    // is then read again without a message, since LoadDescription has already logged a failure.
    SISwitcher::loadFromXml(fileName, flags);
    std::unique_ptr<XmlNode> root = LoadXmlFile(fileName);
    ScripInterfaceManager* m = GetScripInterfaceManager();
    if (!root || !m)
        return;
    for (int i = 0; i < root->GetAttributeCount(); ++i) {
        const XmlAttribute& a = *root->GetAttribute(i);
        if (a.name != "roll_button")
            continue;
        const std::vector<CVar> t = Tokens(a);
        if (m->addButton(m_rollButtonName, t.empty() ? std::string() : t[0].text, m_name, 0) == 1) {
            m->setElementCallback(m_rollButtonName, SIBarRollCallback);
            m->showElement(m_rollButtonName);
        }
    }
    SIInterfaceElement* next = findChild(m_nextButtonName);
    SIInterfaceElement* prev = findChild(m_prevButtonName);
    if (next && prev) {
        // The track replaces the text area read by the base class. Here slot 2 is the right end,
        // which getValue, setValue and draw rely on, while the switcher keeps its right edge in
        // slot 3.
        m_textArea[0] = prev->m_rect.right;
        m_textArea[1] = 0;
        m_textArea[2] = next->m_rect.left;
        m_textArea[3] = 1;
    }
}

void SISwitcherButtonCallback(SIInterfaceElement* element, int32_t code)
{
    if (code != 3 || !element || !element->m_pParent)
        return;
    SIInterfaceElement* p = element->m_pParent;
    // The type tag is what makes the static_cast below valid; a bar passes as well because it
    // derives from SISwitcher.
    if (p->m_type != kSISwitcher && p->m_type != kSIBar)
        return;
    auto* s = static_cast<SISwitcher*>(p);
    if (element->m_name == s->m_nextButtonName)
        s->next();
    else if (element->m_name == s->m_prevButtonName)
        s->prev();
}

void SIBarRollCallback(SIInterfaceElement* element, int32_t code)
{
    // Reacts to code 1, where the step buttons react to code 3, and starts a drag that draw then
    // carries on.
    if (code != 1 || !element || !element->m_pParent || element->m_pParent->m_type != kSIBar)
        return;
    auto* bar = static_cast<SIBar*>(element->m_pParent);
    if (element->m_name == bar->m_rollButtonName)
        bar->setDragging(true);
}

int32_t ScripInterfaceManager::addSwitcher(const std::string& name, const std::string& xmlFile)
{
    if (name.empty() || m_elements.count(name))
        return 0;
    auto* s = new SISwitcher(name);
    // Registration comes before loading because the loader creates children by passing this
    // element's name as their parent. If the XML cannot be read, the empty switcher stays
    // registered and the result is still 1.
    registerElement(s);
    if (!xmlFile.empty())
        s->loadFromXml(xmlFile, 0);
    return 1;
}
