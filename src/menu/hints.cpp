/*
 * Loads on-screen hints from XML files, keeps them in a list and lays the visible one out on
 * shared GUI elements: a background and three texts. CreateHint turns a file into an entry;
 * ShowHint marks one entry visible and starts its countdown; update counts the times down, pushes
 * the visible entry's texts and rectangles to the elements and fades out the texts that got
 * nothing. The elements are held by the GUI manager and found by name at each use, so the code
 * copes with a missing manager or element.
 */
#include "Entity/CVar.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/config.h"
#include "core/text_tables.h"
#include "core/xml_tree.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"
#include "menu/HintManager.h"

#include <vector>

namespace {

constexpr float kFadeSeconds = 0.5f;
constexpr float kRowHeight = 20.0f;
const char* const kPanelTexture = "textures/interface/hint_panel.dds";
const char* const kPanelSprite = "HintManagerBack_sprite";

// The keywords of "action_key" and where each takes the name of its control from.
struct KeyKeyword {
    const char* word;
    bool isAction; // an action's bound control, else a fixed control code
    int number;
};
// KeyName compares whole words with their case, so "use" finds no row and leaves the key text
// empty.
constexpr KeyKeyword kKeyKeywords[] = {
    { "PDA", true, 50 },
    { "Use", true, 8 },
    { "Attack", true, 6 },
    { "Run", true, 35 },
    { "Block", true, 48 },
    { "LetfMouse", false, 240 },
    { "RightMouse", false, 241 },
    { "Fonarik", true, 44 },
    { "MouseWheel", false, 254 },
};

// A missing attribute gives an empty list, so callers test the token count and need no separate
// check for presence.
std::vector<CVar> Tokens(const XmlNode& root, const char* name)
{
    std::vector<CVar> tokens;
    if (const XmlAttribute* a = root.FindAttribute(name))
        a->SplitValue(tokens);
    return tokens;
}

// Writes all four values or none: with three or five tokens the rectangle keeps what the Hint was
// created with.
void ReadRect(const XmlNode& root, const char* name, float* out)
{
    const std::vector<CVar> t = Tokens(root, name);
    if (t.size() != 4)
        return;
    for (size_t i = 0; i < 4; ++i)
        out[i] = t[i].floatValue;
}

void ReadTableText(const XmlNode& root, const char* name, std::u16string& out)
{
    const std::vector<CVar> t = Tokens(root, name);
    if (t.size() != 2)
        return;
    // The buffer starts as zeros, so the text reads back as empty if the call writes nothing; the
    // assignment below copies up to the first zero.
    std::vector<char16_t> text(kUniTextLength, u'\0');
    textFromUniFile(t[0].text, t[1].intValue, text.data());
    out = text.data();
}

std::u16string KeyName(const std::string& keyword)
{
    for (const KeyKeyword& k : kKeyKeywords)
        if (keyword == k.word)
            return k.isAction ? GetActionKeyName(k.number) : GetKeyCodeName(unsigned(k.number));
    return std::u16string();
}

// Apart from the name, which CreateHint has checked, an attribute that is missing or has the wrong
// token count leaves that field at its default and does not reject the hint.
std::unique_ptr<Hint> BuildHint(const XmlNode& root)
{
    auto hint = std::make_unique<Hint>();
    if (const XmlAttribute* a = root.FindAttribute("name"))
        hint->name = a->value;
    const std::vector<CVar> life = Tokens(root, "life_time");
    if (!life.empty())
        hint->lifeTime = life[0].floatValue;
    ReadRect(root, "back_pos", hint->backPos);
    ReadRect(root, "hint_text_pos", hint->hintTextPos);
    ReadTableText(root, "action_text", hint->actionText);
    ReadRect(root, "action_text_pos", hint->actionTextPos);
    ReadTableText(root, "hint_text", hint->hintText);
    ReadRect(root, "action_key_pos", hint->actionKeyPos);
    // The control's name is resolved here once and stored as text; update only passes it on.
    if (const XmlAttribute* a = root.FindAttribute("action_key"))
        hint->actionKey = KeyName(a->value);
    return hint;
}

// A panel element by name; null while it is missing (a missing panel texture leaves no background).
SIInterfaceElement* PanelElement(ScripInterfaceManager& gui, const char* name)
{
    auto it = gui.m_elements.find(name);
    return it == gui.m_elements.end() ? nullptr : it->second;
}

// The panel's static text of that name, or null while it is missing or of another kind.
SIStaticText* PanelText(ScripInterfaceManager& gui, const char* name)
{
    SIInterfaceElement* e = PanelElement(gui, name);
    return e && e->type() == kSIStaticText ? static_cast<SIStaticText*>(e) : nullptr;
}

// Converts from the 1024 x 768 layout to screen pixels, each axis by its own factor. On a 1280 x
// 1024 screen { 100, 90, 500, 180 } becomes { 125, 120, 625, 240 }.
void ScaledRect(const float* pos, float* out)
{
    const float sx = ScreenWidth / 1024.0f, sy = ScreenHeight / 768.0f;
    out[0] = pos[0] * sx;
    out[1] = pos[1] * sy;
    out[2] = pos[2] * sx;
    out[3] = pos[3] * sy;
}

// Runs for each non-empty text in every update while the hint is visible. The background is faded
// in from here, so a hint without texts never raises it.
void ShowPanelText(
    ScripInterfaceManager& gui, const char* name, const std::u16string& text, const float* pos, const ARGBColor& colour)
{
    SIStaticText* t = PanelText(gui, name);
    if (t) {
        t->fadeIn(kFadeSeconds);
        t->setText(text);
        float r[4];
        ScaledRect(pos, r);
        t->setRect(r[0], r[1], r[2], r[3]);
        // The row width follows the screen like the rectangle does, while the row height stays at
        // kRowHeight on any screen.
        t->m_rowWidth = (pos[2] - pos[0]) * ScreenWidth / 1024.0f;
        t->m_rowHeight = kRowHeight;
        t->setColor(colour);
    }
    if (SIInterfaceElement* back = PanelElement(gui, kHintBackName))
        back->fadeIn(kFadeSeconds);
}

// New elements get absolute metrics, alpha blending, the first render queue and start hidden.
void PreparePanelElement(ScripInterfaceManager& gui, const char* name)
{
    SIInterfaceElement* e = PanelElement(gui, name);
    if (!e)
        return;
    e->setMetricsMode(Absolute);
    e->m_blendType = 1;
    e->setRenderQueue(0);
    e->setVisible(false);
}

} // namespace

HintManager::HintManager()
{
    Init();
}

// The GUI manager may be gone before this object, and elements may be missing from it, so both are
// checked before anything is destroyed.
HintManager::~HintManager()
{
    m_hints.clear();
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    if (!gui)
        return;
    for (const char* name : { kHintBackName, kHintActionTextName, kHintActionKeyName, kHintTextName })
        if (PanelElement(*gui, name))
            gui->destroyElement(name);
}

void HintManager::Init()
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    if (!gui)
        return;
    // Elements restored with the saved GUI state are reused as they are.
    if (!PanelElement(*gui, kHintBackName)) {
        if (!gui->findSprite(kPanelSprite))
            gui->addSprite(kPanelSprite, kPanelTexture, 0, 0, 255, 255);
        // Only an element created just now is prepared; preparing a reused one would hide it and
        // reset its state.
        if (gui->addStaticImage(kHintBackName, kPanelSprite, std::string()) == 1)
            PreparePanelElement(*gui, kHintBackName);
    }
    for (const char* name : { kHintActionTextName, kHintActionKeyName, kHintTextName }) {
        if (PanelElement(*gui, name))
            continue;
        if (gui->addStaticTextFromUniFile(name, std::string(), -1) == 1)
            PreparePanelElement(*gui, name);
    }
}

// The pointer stays good when more hints are added, because the list holds unique_ptrs and growing
// it moves only those, not the hints.
Hint* HintManager::findHint(const std::string& name)
{
    if (name.empty())
        return nullptr;
    for (const std::unique_ptr<Hint>& h : m_hints)
        if (h->name == name)
            return h.get();
    return nullptr;
}

void HintManager::CreateHint(const std::string& path)
{
    if (path.empty())
        return;
    std::unique_ptr<XmlNode> root = LoadXmlFile(path);
    if (!root) {
        LOG_ERROR("CreateHint: the hint file \"%s\" cannot be read", path.c_str());
        return;
    }
    const XmlAttribute* name = root->FindAttribute("name");
    if (!name || name->value.empty()) {
        LOG_ERROR("CreateHint: the hint file \"%s\" names no hint", path.c_str());
        return;
    }
    // The name is known only after parsing, so the duplicate check comes this late. The first hint
    // of a name wins, and loading its file again changes nothing.
    if (findHint(name->value))
        return;
    m_hints.push_back(BuildHint(*root));
}

// Keeps at most one hint visible, since all of them share the same elements. Showing the current
// hint again restarts its time; an unknown name leaves the current hint on.
void HintManager::ShowHint(const std::string& name)
{
    Hint* hint = findHint(name);
    if (!hint)
        return;
    for (const std::unique_ptr<Hint>& h : m_hints)
        h->visible = false;
    hint->visible = true;
    hint->timeLeft = hint->lifeTime;
}

void HintManager::HideHint(const std::string& name)
{
    if (Hint* hint = findHint(name))
        hint->visible = false;
}

// Call it with the time since the last call. It also has to run when no hint is visible, because
// the fade-outs are started here.
void HintManager::update(float dt)
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    bool anyText = false;
    bool given[3] = { false, false, false };
    const char* const names[3] = { kHintActionTextName, kHintActionKeyName, kHintTextName };
    const ARGBColor colours[3] = { { 255, 255, 255, 255 }, { 255, 255, 255, 0 }, { 255, 255, 255, 255 } };
    for (const std::unique_ptr<Hint>& h : m_hints) {
        // Hidden hints count down too and are held at 0. With 0.25 left and a step of 0.5 the hint
        // reaches -0.25 and is hidden in this same call; at exactly 0 it is still shown.
        h->timeLeft -= dt;
        if (h->timeLeft < 0) {
            h->visible = false;
            h->timeLeft = 0;
        }
        // Tested after the countdown, so hints expire on time even while there is no GUI.
        if (!h->visible || !gui)
            continue;
        const std::u16string* texts[3] = { &h->actionText, &h->actionKey, &h->hintText };
        const float* positions[3] = { h->actionTextPos, h->actionKeyPos, h->hintTextPos };
        for (int i = 0; i < 3; ++i) {
            if (texts[i]->empty())
                continue;
            ShowPanelText(*gui, names[i], *texts[i], positions[i], colours[i]);
            given[i] = true;
            anyText = true;
        }
        if (SIInterfaceElement* back = PanelElement(*gui, kHintBackName)) {
            float r[4];
            ScaledRect(h->backPos, r);
            back->setRect(r[0], r[1], r[2], r[3]);
        }
    }
    if (!gui)
        return;
    if (!anyText)
        if (SIInterfaceElement* back = PanelElement(*gui, kHintBackName))
            back->fadeOut(kFadeSeconds);
    // Handles the texts singly: when a hint without a key text replaces one that had it, only the
    // key element fades out.
    for (int i = 0; i < 3; ++i)
        if (SIInterfaceElement* e = PanelElement(*gui, names[i]); e && !given[i])
            e->fadeOut(kFadeSeconds);
}
