/*
 * Builds a panel from an XML layout and keeps its parts together. The constructor creates buttons,
 * texts, images and cameras through the GUI manager, under names built from the panel's name, and
 * remembers only those names. Showing, hiding, moving the mouse image and deleting all go back to
 * the manager with them, so without a manager these steps are skipped. The camera element, also
 * defined here, reads a rectangle from its own XML file and has the camera view copied into it
 * when drawn.
 */
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/render_frames.h"
#include "effects/render_passes.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"
#include "gui/gui_private.h"
#include "render/game_font.h"

using namespace gui_detail;

namespace {
constexpr const char* kSource = "LUA/SIElementPanel";

// Keeps empty fields, so the count depends only on the separators: "a;;b" gives three strings,
// "a;" two, and an empty input one empty string. The ten-field check in the constructor relies on
// this.
std::vector<std::string> SplitFields(const std::string& value, char separator)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = value.find(separator, start);
        out.push_back(value.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return out;
        start = at + 1;
    }
}
} // namespace

SIElementPanel::SIElementPanel(const std::string& name, const std::string& layoutFile)
    : SIInterfaceElement(kSIElementPanel, name, nullptr)
    , m_panelName(name)
    , m_layoutFile(layoutFile)
{
    // Base of the layering: images use 10, buttons and texts 11, cameras 12 and the mouse 13, as
    // higher queues are meant to be drawn later.
    m_renderQueue = 10;
    ScripInterfaceManager* m = GetScripInterfaceManager();
    std::unique_ptr<XmlNode> root = LoadDescription(layoutFile, "SIElementPanel", kSource);
    if (!root || !m)
        return; // an empty panel: it shows nothing and creates nothing
    int32_t font = -1;
    if (XmlAttribute* a = root->FindAttribute("font")) {
        const std::vector<CVar> t = Tokens(*a);
        // A malformed font attribute leaves the index at -1, and the texts are then not given a
        // font here.
        if (t.size() == 4 && !t[0].text.empty() && t[1].intValue != -1)
            font = addGameFont(t[0].text.c_str(), uint32_t(t[1].intValue), t[2].boolValue, t[3].boolValue, true);
    }
    const uint8_t queue = m_renderQueue;
    if (XmlNode* buttons = root->FindChild("Buttons")) {
        for (int i = 0; i < buttons->GetAttributeCount(); ++i) {
            const XmlAttribute& a = *buttons->GetAttribute(i);
            // The suffix keeps equal attribute names in different panels apart: "ok" in panel
            // "menu" becomes "ok_menu".
            const std::string name = a.name + "_" + m_panelName;
            if (m->addButton(name, a.value, std::string(), 1) == 1)
                m->setElementRenderQueue(name, uint8_t(queue + 1));
            m_elementNames.push_back(name);
        }
    }
    if (XmlNode* texts = root->FindChild("StaticTexts")) {
        for (int i = 0; i < texts->GetAttributeCount(); ++i) {
            const XmlAttribute& a = *texts->GetAttribute(i);
            const std::string name = a.name + "_" + m_panelName;
            // The value itself selects the form: a name containing ".xml" is a text description
            // file, anything else must be ten fields separated by semicolons.
            if (a.value.find(".xml") != std::string::npos) {
                if (!m->addStaticText(name, a.value))
                    continue;
                m_textNames.push_back(name);
                m->setElementRenderQueue(name, uint8_t(queue + 1));
                if (font >= 0)
                    m->setStaticTextFont(name, uint32_t(font));
                continue;
            }
            const std::vector<std::string> f = SplitFields(a.value, ';');
            if (f.size() != 10) {
                LogWrite(kLogError, "panel text [" + name + "] needs ten fields", kSource, __LINE__, true);
                continue;
            }
            // atof yields 0 for text that is not a number, so a bad field passes as 0; only the
            // field count is checked.
            auto number = [](const std::string& s) { return float(std::atof(s.c_str())); };
            if (m->addStaticTextFromUniFile(name, f[0], int32_t(number(f[1]))) != 1)
                continue;
            m_textNames.push_back(name);
            // Sizes and positions are written for a 1024 by 768 layout and passed on as fractions:
            // 512 across and 384 down both become 0.5, whatever the real resolution.
            m->setStaticTextRowSize(name, number(f[4]) / 1024.0f, number(f[5]) / 768.0f);
            m->setElementPosition(name, number(f[2]) / 1024.0f, number(f[3]) / 768.0f, 0, 0);
            m->setElementColor(name, number(f[6]), number(f[7]), number(f[8]), number(f[9]));
            m->setElementRenderQueue(name, uint8_t(queue + 1));
            if (font >= 0)
                m->setStaticTextFont(name, uint32_t(font));
        }
    }
    if (XmlNode* images = root->FindChild("StaticImages")) {
        for (int i = 0; i < images->GetAttributeCount(); ++i) {
            const XmlAttribute& a = *images->GetAttribute(i);
            const std::string name = a.name + "_" + m_panelName;
            m->addSpriteImageFromConfig(name, a.value, std::string());
            m->setElementRenderQueue(name, queue);
            m_elementNames.push_back(name);
        }
    }
    if (XmlNode* cameras = root->FindChild("Cameras")) {
        for (int i = 0; i < cameras->GetAttributeCount(); ++i) {
            const XmlAttribute& a = *cameras->GetAttribute(i);
            const std::string name = a.name + "_" + m_panelName;
            if (m->addCameraRender(name, a.value, std::string()) == 1)
                m->setElementRenderQueue(name, uint8_t(queue + 2));
            m_elementNames.push_back(name);
        }
    }
    if (XmlAttribute* mouse = root->FindAttribute("Mouse")) {
        // Kept out of m_elementNames because draw has to move this one alone.
        m_mouseName = m_panelName + "Mouse";
        if (m->addButton(m_mouseName, mouse->value, std::string(), 0) == 1)
            m->setElementRenderQueue(m_mouseName, uint8_t(queue + 3));
    }
    // Has to come last, since it passes the flag to the names collected above. Within a
    // constructor the call resolves to this class's own version.
    setVisible(true);
}

// This class does not put its parts into m_children, so it deletes them by name here, before the
// base destructor detaches the panel itself.
SIElementPanel::~SIElementPanel()
{
    ScripInterfaceManager* m = GetScripInterfaceManager();
    if (!m)
        return;
    // Deletes the named elements, but never this panel or one of its ancestors (already being destroyed
    // when the panel goes with its parent).
    auto destroy = [&](const std::string& name) {
        // Looked up afresh for each name, because an earlier delete may have taken this element
        // along as a child.
        auto it = m->m_elements.find(name);
        if (it == m->m_elements.end() || !it->second)
            return;
        for (SIInterfaceElement* p = this; p; p = p->m_pParent)
            if (p == it->second)
                return;
        delete it->second;
    };
    for (const std::string& name : m_elementNames)
        destroy(name);
    for (const std::string& name : m_textNames)
        destroy(name);
    if (!m_mouseName.empty())
        destroy(m_mouseName);
}

void SIElementPanel::setVisible(bool visible)
{
    SIInterfaceElement::setVisible(visible);
    ScripInterfaceManager* m = GetScripInterfaceManager();
    if (!m)
        return;
    // The parts are not tied to the panel's own flag, so it is copied to them one by one.
    for (const std::string& name : m_elementNames)
        m->setElementVisible(name, visible);
    for (const std::string& name : m_textNames)
        m->setElementVisible(name, visible);
    if (!m_mouseName.empty())
        m->setElementVisible(m_mouseName, visible);
}

void SIElementPanel::draw(float)
{
    // Set before the early return, so a panel without a mouse image raises the flag as well.
    FireKeyBlocked = 1;
    ScripInterfaceManager* m = GetScripInterfaceManager();
    if (!m || m_mouseName.empty())
        return;
    m->showElement(m_mouseName);
    float l = 0, t = 0, r = 0, b = 0;
    if (m->getElementPosition(m_mouseName, &l, &t, &r, &b) != 1)
        return;
    const MouseEvent mouse = getMouseState();
    // All four edges are passed, so the old rectangle had to be read first to keep the size: an
    // image 0.04 wide with the cursor at 0.50 spans 0.50 to 0.54.
    m->setElementPosition(m_mouseName, mouse.posX, mouse.posY, mouse.posX + (r - l), mouse.posY + (b - t));
}

// When the description cannot be loaded, m_rect stays all zero, which makes the copied area empty.
SICameraRender::SICameraRender(const std::string& name, const std::string& descriptionFile)
    : SIInterfaceElement(kSICameraRender, name, nullptr)
    , m_descriptionFile(descriptionFile)
    , m_nameCopy(name)
{
    std::unique_ptr<XmlNode> root = LoadDescription(descriptionFile, "SICameraRender", kSource);
    if (!root)
        return;
    for (int i = 0; i < root->GetAttributeCount(); ++i) {
        const XmlAttribute& a = *root->GetAttribute(i);
        const std::vector<CVar> t = Tokens(a);
        if (t.size() != 2)
            continue;
        if (a.name == "position") {
            m_rect.left = t[0].floatValue / 1024.0f;
            m_rect.top = t[1].floatValue / 768.0f;
        } else if (a.name == "size") {
            // Built on left and top, so "position" has to precede "size" in the file. Position
            // 256, 192 with size 512, 384 gives 0.25 to 0.75 on both axes.
            m_rect.right = m_rect.left + t[0].floatValue / 1024.0f;
            m_rect.bottom = m_rect.top + t[1].floatValue / 768.0f;
        }
    }
}

void SICameraRender::draw(float)
{
    if (!m_visible)
        return;
    // Uses m_rect and not m_screenRect, so a parent's rectangle has no influence. The casts cut to
    // whole pixels: 0.25 on a screen 1920 wide is 480.
    CopyCameraViewToRect(int32_t(m_rect.left * ScreenWidth), int32_t(m_rect.top * ScreenHeight),
        int32_t(m_rect.right * ScreenWidth), int32_t(m_rect.bottom * ScreenHeight));
}
