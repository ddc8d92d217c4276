/*
 * Runs the script GUI's push buttons and check boxes by polling the mouse on each draw.
 * loadFromXml reads a description file, registers sprites under names built from the button's name
 * and puts them in a child image set; draw then picks one picture by index, plays sounds, sends
 * notifications and runs the button's Lua script. SICheck builds on the same draw but narrows the
 * clickable area to its box and keeps a second image set for the checked state. Most work goes
 * through the manager by name, so elements must be registered before their children are attached.
 */
#include "LUA/lua_chunks.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/file_system.h"
#include "core/math_helpers.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"
#include "gui/gui_private.h"
#include "persons/console_vars.h"
#include "sound/sound.h"

using namespace gui_detail;

namespace {
constexpr const char* kSource = "LUA/siButton";
constexpr uint8_t kEscapeKey = 0x01;

struct TexelRect {
    float v[4] = { 0, 0, 0, 0 };
    bool set = false;
    // Fewer than four numbers leave the rectangle as it was, which is all zeros when nothing was
    // read before.
    void read(const std::vector<CVar>& t)
    {
        if (t.size() < 4)
            return;
        for (int k = 0; k < 4; ++k)
            v[k] = t[size_t(k)].floatValue;
        set = true;
    }
};
} // namespace

SIButton::SIButton(const std::string& name)
    : SIInterfaceElement(kSIButton, name, nullptr)
{ }

SIButton::~SIButton()
{
    if (ScripInterfaceManager* m = GetScripInterfaceManager()) {
        // These suffixes must match the ones loadFromXml registers, or the sprites outlive the
        // button.
        m->deleteSprite(m_name + "activeSprite");
        m->deleteSprite(m_name + "unactiveSprite");
        m->deleteSprite(m_name + "disabledSprite");
        m->deleteSprite(m_name + "buttonCheckSprite");
        // The image set is our child: the base destructor destroys it with the other children.
    }
}

void SIButton::playSound(const std::string& file)
{
    if (file.empty())
        return;
    ScripInterfaceManager* m = GetScripInterfaceManager();
    SoundSource* s = m ? m->interfaceSound(file) : nullptr;
    if (!s)
        return;
    m->addSound(s);
    // The source is reused for later plays of the same file, so it is moved to the current camera
    // position each time.
    const float position[3] = { CameraPosition[0], CameraPosition[1], CameraPosition[2] };
    s->SetPositionAndRange(position, 0.0f, 1000.0f, 1.0f);
    s->Play(false, true, 0, true);
}

void SIButton::runScript()
{
    if (m_script.empty())
        return;
    // The file name is what stands between the first two double quotes: in dofile("a/b.lua") they
    // are at 7 and 15, giving a/b.lua. A script without a quoted name is not run.
    const size_t first = m_script.find('"');
    const size_t second = first == std::string::npos ? first : m_script.find('"', first + 1);
    if (second == std::string::npos)
        return;
    const std::string file = m_script.substr(first + 1, second - first - 1);
    if (!GetFileSystem()->Exists(file)) {
        LogWrite(kLogWarning, "not found file" + file, kSource, __LINE__, true);
        return;
    }
    // The whole script text is run; the file name served only for the existence check.
    RunLuaChunk(m_script);
}

void SIButton::draw(float)
{
    ScripInterfaceManager* m = GetScripInterfaceManager();
    if (!m)
        return;
    // The result is null when the child is missing or is not an image set. The button then still
    // reacts to the mouse, only without pictures.
    auto* set = dynamic_cast<SIImageSet*>(findChild(imageSetName()));
    if (!m_visible) {
        if (set)
            set->setVisible(false);
        return;
    }
    auto select = [&](uint32_t index) {
        if (set)
            set->setCurrent(index);
    };
    // A disabled button shows picture 2 and leaves before the mouse, the Escape key and the check
    // picture are looked at.
    if (!m_enabled) {
        select(2);
        return;
    }
    if (isMouseOver()) {
        // m_hover remembers the last state, so the sound and notification 10 come once on entering
        // and 11 once on leaving, not on each draw.
        if (!m_hover) {
            playSound(m_soundActivate);
            m_hover = true;
            notify(10);
        }
        select(1);
        const MouseEvent mouse = getMouseState();
        // A click ends this draw after notification, sound and script, in that order.
        // Notifications 1 and 4 and the Escape test are skipped for this frame.
        if (mouse.b1Click) {
            notify(3);
            playSound(m_soundClick);
            runScript();
            return;
        }
        if (mouse.b1Down)
            notify(1);
        if (mouse.b1DoubleClick)
            notify(4);
    } else {
        if (m_hover) {
            playSound(m_soundDeactivate);
            m_hover = false;
            notify(11);
        }
        select(0);
    }
    // loadFromXml leaves the image set hidden; this is where it becomes visible.
    if (set)
        set->setVisible(true);
    // Bit 0x80 marks a key that is down. Here the script runs before notification 3, the reverse
    // of a click.
    if (m_escapeKey && (KeyboardState[kEscapeKey] & 0x80)) {
        runScript();
        notify(3);
    }
    // Comes last so that picture 3 replaces the hover or idle picture chosen above.
    if (m_showCheck)
        select(3);
}

void SIButton::loadFromXml(const std::string& fileName, int32_t flags)
{
    std::unique_ptr<XmlNode> root = LoadDescription(fileName, "SIButton", kSource);
    ScripInterfaceManager* m = GetScripInterfaceManager();
    if (!root || !m)
        return;
    m_descriptionFile = fileName;
    std::string texture;
    TexelRect active, unactive, disabled, check;
    // Read ahead of the loop because a two-number position takes its size from this rectangle,
    // wherever the attribute stands in the file.
    if (XmlAttribute* a = root->FindAttribute("active_sprite_texture_coord"))
        active.read(Tokens(*a));
    for (int i = 0; i < root->GetAttributeCount(); ++i) {
        const XmlAttribute& a = *root->GetAttribute(i);
        const std::vector<CVar> t = Tokens(a);
        if (a.name == "texture_name")
            texture = t.empty() ? std::string() : t[0].text;
        else if (a.name == "unactive_sprite_texture_coord")
            unactive.read(t);
        else if (a.name == "disabled_sprite_texture_coord")
            disabled.read(t);
        else if (a.name == "check_sprite_texture_coord")
            check.read(t);
        else if (a.name == "position") {
            if (t.size() >= 4) {
                // Layout units become screen fractions: x 512 and y 384 both come out at about
                // 0.5.
                m_rect = { t[0].floatValue * kLayoutX, t[1].floatValue * kLayoutY, t[2].floatValue * kLayoutX,
                    t[3].floatValue * kLayoutY };
            } else if (t.size() == 2) {
                // The size comes from the active picture, one texel per layout unit: position 100
                // 200 with a 128 by 32 picture covers 100 to 228 and 200 to 232 before scaling.
                const float l = t[0].floatValue, tp = t[1].floatValue;
                const float w = active.v[2] - active.v[0], h = active.v[3] - active.v[1];
                m_rect = { l * kLayoutX, tp * kLayoutY, (l + w) * kLayoutX, (tp + h) * kLayoutY };
            } else {
                LogWrite(kLogError, "button [" + m_name + "]: position needs 2 or 4 numbers", kSource, __LINE__, true);
            }
        } else if (a.name == "absolute_position") {
            // These numbers are passed on unscaled. In the two-number form only the picture's size
            // is converted, so 128 texels add 0.125 to the left edge.
            if (t.size() >= 4)
                setRect(t[0].floatValue, t[1].floatValue, t[2].floatValue, t[3].floatValue);
            else if (t.size() == 2)
                setRect(t[0].floatValue, t[1].floatValue, t[0].floatValue + (active.v[2] - active.v[0]) * kLayoutX,
                    t[1].floatValue + (active.v[3] - active.v[1]) * kLayoutY);
        } else if (a.name == "escape_key")
            m_escapeKey = true;
        else if (a.name == "script")
            m_script = a.value;
        else if (a.name == "sound_activate")
            m_soundActivate = a.value;
        else if (a.name == "sound_deactivate")
            m_soundDeactivate = a.value;
        else if (a.name == "sound_click")
            m_soundClick = a.value;
    }
    auto sprite = [&](const char* suffix, const TexelRect& r) {
        m->addSprite(m_name + suffix, texture, int32_t(r.v[0]), int32_t(r.v[1]), int32_t(r.v[2]), int32_t(r.v[3]));
    };
    sprite("activeSprite", active);
    sprite("unactiveSprite", unactive);
    sprite("disabledSprite", disabled);
    sprite("buttonCheckSprite", check);
    const std::string set = imageSetName();
    m->addImageSet(set, m_name);
    // The order fixes the indices draw selects: 0 idle, 1 under the mouse, 2 disabled, 3 check.
    m->addImageSetSprite(set, m_name + "unactiveSprite");
    m->addImageSetSprite(set, m_name + "activeSprite");
    m->addImageSetSprite(set, m_name + "disabledSprite");
    m->addImageSetSprite(set, m_name + "buttonCheckSprite");
    m->setElementBlendType(set, 1);
    m->setElementPosition(set, 0, 0, 1, 1);
    m->hideElement(set);
    m->setElementRenderQueue(set, 0);
    if (XmlNode* labels = root->FindChild("ChildElements")) {
        for (int i = 0; i < labels->GetAttributeCount(); ++i) {
            const XmlAttribute& a = *labels->GetAttribute(i);
            const std::vector<CVar> t = Tokens(a);
            if (t.size() != 2)
                continue;
            // In ChildElements the attribute's name is the label's name and its value holds the
            // type and the description file. With flags set, label title of button ok becomes
            // title_ok, so buttons sharing one file get separate labels.
            const std::string childName = flags ? a.name + "_" + m_name : a.name;
            if (SIInterfaceElement* child = m->findOrCreateStaticText(childName, t[0].text, t[1].text))
                if (child != this)
                    child->setParent(this);
        }
    }
}

void SIButton::reloadScript()
{
    // Cleared first, so a refused path, an unreadable file or a missing attribute leaves the
    // button without a script.
    m_script.clear();
    const std::string& f = m_descriptionFile;
    // Only description files of the data tree: a saved game must not point the button at a file it brought.
    if (f.empty() || f[0] == '/' || f[0] == '\\' || f.find("..") != std::string::npos
        || f.find(':') != std::string::npos)
        return;
    std::unique_ptr<XmlNode> root = LoadXmlFile(f);
    if (!root)
        return;
    if (XmlAttribute* a = root->FindAttribute("script"))
        m_script = a->value;
}

SICheck::SICheck(const std::string& name)
    : SIButton(name)
    , m_imageSetName(name + "_check_image_set")
    , m_textName(name + "_text")
{
    // The SIButton constructor has set the button's type, so it is replaced here.
    m_type = kSICheck;
}

void SICheck::setChecked(bool checked)
{
    // The state is stored even when there is no manager; only the picture change needs one. Index
    // 1 is the checked picture, by the order used in loadFromXml.
    m_checked = checked;
    if (ScripInterfaceManager* m = GetScripInterfaceManager())
        m->setImageSetCurrent(m_imageSetName, checked ? 1 : 0);
}

void SICheck::toggle()
{
    setChecked(!*getChecked());
    // Sent after the change, so a listener reads the new state. setChecked alone sends nothing.
    notify(50);
}

void SICheck::draw(float dt)
{
    if (!m_visible || (m_pParent && !m_pParent->m_visible))
        return;
    const SIRect saved = m_screenRect;
    const SIRect& h = m_hitRect;
    const float l = saved.left + (saved.right - saved.left) * h.left;
    const float t = saved.top + (saved.bottom - saved.top) * h.top;
    // m_hitRect holds fractions, with right and bottom measured from the new left and top. A
    // screen rectangle from 100 to 300 with left 0 and right 0.25 becomes 100 to 150. The full
    // rectangle is put back after the button's draw.
    m_screenRect = { l, t, l + (saved.right - l) * h.right, t + (saved.bottom - t) * h.bottom };
    SIButton::draw(dt);
    m_screenRect = saved;
    // SIButton::draw has just updated m_hover and handled the click, so notification 3 and the
    // script come before the toggle and its 50.
    if (getMouseState().b1Click && m_hover)
        toggle();
}

void SICheck::loadFromXml(const std::string& fileName, int32_t)
{
    // Must come first: it sets m_rect, from which the box's share of the width is computed below.
    // The file is then read again for the check box's own attributes.
    SIButton::loadFromXml(fileName, 0);
    std::unique_ptr<XmlNode> root = LoadXmlFile(fileName);
    ScripInterfaceManager* m = GetScripInterfaceManager();
    if (!root || !m)
        return;
    TexelRect checkRect, uncheckRect;
    std::string texture;
    for (int i = 0; i < root->GetAttributeCount(); ++i) {
        const XmlAttribute& a = *root->GetAttribute(i);
        const std::vector<CVar> t = Tokens(a);
        if (a.name == "check_sprite_coord")
            checkRect.read(t);
        else if (a.name == "uncheck_sprite_coord")
            uncheckRect.read(t);
        else if (a.name == "texture_check")
            texture = t.empty() ? std::string() : t[0].text;
        else if (a.name == "text" && t.size() >= 2) {
            // The value lists the line number first and the text file second.
            m->addStaticTextFromUniFile(m_textName, t[1].text, t[0].intValue);
            m->setElementParent(m_textName, m_name);
        }
    }
    const std::string checkSprite = m_name + "checkSprite", uncheckSprite = m_name + "uncheckSprite";
    m->addSprite(checkSprite, texture, int32_t(checkRect.v[0]), int32_t(checkRect.v[1]), int32_t(checkRect.v[2]),
        int32_t(checkRect.v[3]));
    m->addSprite(uncheckSprite, texture, int32_t(uncheckRect.v[0]), int32_t(uncheckRect.v[1]),
        int32_t(uncheckRect.v[2]), int32_t(uncheckRect.v[3]));
    float r = 0;
    SISprite* box = m->findSprite(checkSprite);
    const float rw = m_rect.right - m_rect.left, rh = m_rect.bottom - m_rect.top;
    if (box && box->bottom - box->top != 0 && rw != 0 && rh != 0) {
        // r is the share of the element's width given to the box so that its proportions follow
        // the picture. A square picture in a rectangle 0.4 wide and 0.1 high gives 1 / 4 = 0.25.
        r = (float(box->right - box->left) / float(box->bottom - box->top)) / (rw / rh);
    } else {
        // Without a box picture, or with an empty rectangle, the proportion has no value: the box takes no
        // room and the label the whole element.
        LogWrite(kLogError, "check box [" + m_name + "] has no box picture or size", kSource, __LINE__, true);
    }
    m->addImageSet(m_imageSetName, m_name);
    // The unchecked picture goes in first, so that index 0 means unchecked, as setChecked expects.
    m->addImageSetSprite(m_imageSetName, uncheckSprite);
    m->addImageSetSprite(m_imageSetName, checkSprite);
    m->setElementBlendType(m_imageSetName, 1);
    m->setElementPosition(m_imageSetName, 0, 0, r, 1);
    m->setElementRenderQueue(m_imageSetName, 1);
    m->setImageSetCurrent(m_imageSetName, 0);
    // The same share bounds the area draw uses for the mouse. With r at 0.25 the label starts at
    // 0.26, leaving a small gap after the box.
    m_hitRect = { 0, 0, r, 1 };
    m->setElementPosition(m_textName, r + 0.01f, 0, 1, 1);
    m->setElementBlendType(m_textName, 1);
    m->showElement(m_textName);
    m->setElementRenderQueue(m_textName, 2);
}
