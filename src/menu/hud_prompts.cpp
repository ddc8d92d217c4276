// The HUD's key prompts (an icon in the middle of the screen and a text naming the key), the item belt's tool
// prompt, the help line and the terminal sounds.
#include "Entity/SimClock.h"
#include "core/action_input.h"
#include "core/config.h"
#include "core/text_tables.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"
#include "menu/HelpString.h"
#include "menu/Hud.h"
#include "menu/console_vars.h"
#include "menu/hud_private.h"
#include "persons/console_vars.h"
#include "sound/sound.h"

#include <map>
#include <memory>
#include <vector>

namespace {

// Turns a prompt mode into an icon and a text on the screen by way of one table: ShowPrompt takes
// m_promptMode, finds its row, fades out the elements that would clash and fades in the row's own.
// Texts come from txt/system.txt through a cache or from the HUD's members, with the bound key's
// name appended where the row has an action. The help line runs apart from this: SetLine loads it
// and restarts its clock, and Draw has to be called each frame to show it and let it expire.
// Terminal sounds are played at the camera.
constexpr float kFade = 0.5f;
constexpr int kUseAction = 8;
constexpr int kUseToolsAction = 46;
constexpr int kPdaAction = 50;
constexpr float kHelpLineTime = 4.5f;

// Where a prompt's text comes from: None skips the text step altogether, ToolText takes
// m_infoTexts[3] and UseText takes m_useText.
enum class Base { None, SystemLine, ToolText, UseText };

struct Prompt {
    int mode;
    const char* icon; // null: no icon
    float iconRect[4];
    Base base;
    int line; // of txt/system.txt
    int action; // -1: no key
    float leftRect[4]; // x of the left edge is the screen centre
    // Faded out before and after the row's own elements are shown. A row must not list an element
    // it shows itself: with kLeftText in "after", its text would be faded in and at once faded out
    // again.
    std::vector<const char*> before;
    std::vector<const char*> after;
};

const std::vector<const char*> kAfter = { kFatalityIcon, kKeyText, kRightText };
const std::vector<const char*> kBeforeUse = { kNeedPdaIcon, kConnectingIcon };
constexpr float kUseRect[4] = { 481, 442, 557, 570 };

const std::vector<Prompt>& Prompts()
{
    // Built once, on the first call, with each row holding its own copies of the lists. There is
    // no row for mode 0 or 10, so both end in ShowPrompt's branch that hides everything.
    static const std::vector<Prompt> prompts = {
        { 1, kNeedPdaIcon, { 493, 472, 531, 532 }, Base::SystemLine, 841, kPdaAction, { 0, 550, 570, 570 },
            { kConnectingIcon, kUseIcon }, kAfter },
        { 2, kConnectingIcon, { 461, 472, 563, 532 }, Base::SystemLine, 851, kUseAction, { 0, 550, 570, 570 },
            { kNeedPdaIcon, kUseIcon }, kAfter },
        { 3, kUseIcon, { 481, 442, 557, 570 }, Base::ToolText, 0, kUseAction, { 0, 550, 570, 570 }, kBeforeUse,
            kAfter },
        { 4, kUseIcon, { 481, 442, 557, 570 }, Base::UseText, 0, kUseAction, { 0, 550, 570, 570 }, kBeforeUse, kAfter },
        { 5, nullptr, {}, Base::UseText, 0, -1, { 0, 570, 670, 590 }, { kNeedPdaIcon, kConnectingIcon, kUseIcon },
            kAfter },
        { 6, kUseIcon, { 481, 442, 557, 570 }, Base::SystemLine, 870, kUseAction, { 0, 550, 570, 570 }, kBeforeUse,
            kAfter },
        { 7, kUseIcon, { 481, 442, 557, 570 }, Base::SystemLine, 871, kUseAction, { 0, 550, 570, 570 }, kBeforeUse,
            kAfter },
        { 8, kUseIcon, { 481, 442, 557, 570 }, Base::SystemLine, 880, kUseAction, { 0, 550, 570, 570 }, kBeforeUse,
            kAfter },
        { 9, kUseIcon, { 481, 442, 557, 570 }, Base::SystemLine, 890, kUseAction, { 0, 550, 570, 570 }, kBeforeUse,
            kAfter },
        { 11, kUseIcon, { 481, 442, 557, 570 }, Base::SystemLine, 872, kUseAction, { 0, 550, 570, 570 }, kBeforeUse,
            kAfter },
        { 12, kFatalityIcon, { 481, 442, 557, 570 }, Base::None, 0, -1, {}, { kNeedPdaIcon, kConnectingIcon, kUseIcon },
            { kLeftText, kKeyText, kRightText } },
        { 13, nullptr, {}, Base::SystemLine, 872, kUseToolsAction, { 0, 550, 570, 570 },
            { kNeedPdaIcon, kConnectingIcon, kUseIcon, kToolText, kKeyText, kRightText }, {} },
    };
    return prompts;
}

const Prompt* FindPrompt(int mode)
{
    for (const Prompt& p : Prompts())
        if (p.mode == mode)
            return &p;
    return nullptr;
}

// The system text line of a mode, read on its first use and kept for the run.
const std::u16string& SystemLine(int line)
{
    // Map entries do not move, so a reference returned earlier stays valid when further lines are
    // added.
    static std::map<int, std::u16string> cache;
    auto it = cache.find(line);
    if (it == cache.end()) {
        // make_unique zeroes the buffer, so a read that writes nothing gives an empty string,
        // which is then cached like any other line.
        auto buffer = std::make_unique<char16_t[]>(kUniTextLength);
        textFromUniFile("txt/system.txt", line, buffer.get());
        it = cache.emplace(line, std::u16string(buffer.get())).first;
    }
    return it->second;
}

std::u16string WithKey(const std::u16string& base, int action)
{
    // The base "Open" and a key named "E" give "Open [ E ]".
    return base + u" [ " + GetActionKeyName(action) + u" ]";
}

void FadeOut(ScripInterfaceManager& gui, const std::vector<const char*>& names)
{
    for (const char* name : names)
        gui.fadeOutElement(name, kFade);
}

} // namespace

void Hud::ShowPrompt()
{
    ScripInterfaceManager& gui = *GetScripInterfaceManager();
    const Prompt* p = FindPrompt(m_promptMode);
    // Taking the mode uses it up: unless it is set again before the next call, that call finds no
    // row and fades the prompt out.
    m_promptMode = 0;
    if (!p) {
        FadeOut(gui,
            { kNeedPdaIcon, kConnectingIcon, kUseIcon, kFatalityIcon, kLeftText, kRightText, kKeyText, kToolText });
        return;
    }
    FadeOut(gui, p->before);
    if (p->icon) {
        gui.setElementPosition(p->icon, LayoutX(p->iconRect[0]), LayoutY(p->iconRect[1]), LayoutX(p->iconRect[2]),
            LayoutY(p->iconRect[3]));
        gui.fadeInElement(p->icon, kFade);
    }
    if (p->base != Base::None) {
        std::u16string text;
        if (p->mode == 13) {
            // Composed once per run: a key rebound later does not show here.
            static const std::u16string composed = WithKey(SystemLine(p->line), p->action);
            text = composed;
        } else {
            const std::u16string& base = p->base == Base::SystemLine ? SystemLine(p->line)
                : p->base == Base::ToolText                          ? m_infoTexts[3]
                                                                     : m_useText;
            text = p->action >= 0 ? WithKey(base, p->action) : base;
        }
        gui.setStaticTextWText(kLeftText, text);
        gui.setElementPosition(
            kLeftText, ScreenWidth / 2, LayoutY(p->leftRect[1]), LayoutX(p->leftRect[2]), LayoutY(p->leftRect[3]));
        gui.fadeInElement(kLeftText, kFade);
    }
    FadeOut(gui, p->after);
}

void Hud::ShowToolPrompt()
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    if (!gui)
        return;
    // A missing element and one of another type both give null here and are passed over.
    if (auto* left = dynamic_cast<SIStaticText*>(gui->findElement(kLeftText))) {
        left->m_centered = false;
        left->m_rightAligned = true;
    }
    gui->setStaticTextWText(kToolText, WithKey(m_infoTexts[3], kUseToolsAction));
    gui->setElementPosition(kToolText, LayoutX(930), LayoutY(520), LayoutX(1500), LayoutY(540));
    gui->fadeInElement(kToolText, kFade);
}

// ---- help line ----

namespace {
// Owns the one help line; a pointer got from Get() dangles after Release(), and the next Get()
// makes a fresh object.
std::unique_ptr<HelpString> g_helpString;
}

HelpString* HelpString::Get()
{
    if (!g_helpString)
        g_helpString = std::make_unique<HelpString>();
    return g_helpString.get();
}

void HelpString::Release()
{
    g_helpString.reset();
}

bool HelpString::SetLine(int n)
{
    auto buffer = std::make_unique<char16_t[]>(kUniTextLength);
    textFromUniFile("txt/dialogs.txt", n, buffer.get());
    // An empty line counts as a failure and leaves the line now on show, and its clock, untouched.
    if (buffer[0] == 0)
        return false;
    text = buffer.get();
    line = n;
    shownTime = 0.0f;
    return true;
}

void HelpString::Draw()
{
    // Leaving before the clock advances freezes the line: it goes on with its remaining time once
    // NoHints is 0 again.
    if (NoHints != 0)
        return;
    if (text.empty()) {
        shownTime = 0.0f;
        line = -1;
        return;
    }
    shownTime += GetSimClock().frameStep;
    // With steps of 0.5 the ninth call reaches 4.5 and still draws, and the tenth clears the text.
    // The line number stays until the next Draw, which finds the text empty and sets it to -1.
    if (shownTime > kHelpLineTime) {
        text.clear();
        shownTime = 0.0f;
        return;
    }
    if (ScripInterfaceManager* gui = GetScripInterfaceManager())
        gui->queueTextInRect(0, 0, ScreenHeight / 2, text, 0xFFFFFFFFu, ScreenWidth, ScreenHeight, 128);
}

// ---- terminal sounds ----

void PlayTerminalSound(const char* file)
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    if (!gui || !file)
        return;
    // The sound table owns the source; the GUI manager keeps it only by name, so a second play of the same file
    // reuses it instead of handing the manager the same pointer twice.
    SoundSource* sound = gui->interfaceSound(file);
    if (!sound)
        return;
    // Set before each play, since the source may be a reused one and the camera may have moved.
    sound->SetPositionAndRange(CameraPosition, 0.0f, 1000.0f, 1.0f);
    sound->Play(0, 1, 0, 1);
}
