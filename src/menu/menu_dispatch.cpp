// The one callback of every menu element: by element type, event code and name, the action of the menu.
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/game_main.h"
#include "core/string_utils.h"
#include "menu/game_menu.h"
#include "menu/menu_private.h"
#include "menu/user_data_dir.h"
#include "platform/os/os.h"

#include <cstdio>

using namespace menu_detail;

namespace {

// Turns events of the menu's GUI elements into menu actions. GameMenuElementCallback drops the
// event codes it has no use for, then picks a handler by element type, and the handler compares
// the element's name with a prefix held by the menu plus a fixed suffix. Buttons open pages or
// raise request flags such as m_loadRequested, while switchers, bars and check boxes write
// straight into the global settings. A renamed element or a changed prefix therefore silently
// loses its action.
void ShowRestartNotice()
{
    Show(kRestartNotice);
}

// The text chosen in the player list, or an empty string when there is no GUI manager.
std::u16string SelectedPlayer()
{
    ScripInterfaceManager* gui = Gui();
    return gui ? gui->getListBoxSelectedText(kPlayerList) : std::u16string();
}

// Reached from the "name_ok" button and from event 22 of the name field, so both ways of
// confirming follow the same checks.
void NameEntered(CGameMenu& menu)
{
    std::u16string name;
    if (auto* edit = Find<SITextEdit>(kNameEdit, kSITextEdit))
        name = edit->getText();
    // An empty or missing field falls back to "Player", which then passes through the same
    // validity check as a typed name.
    if (name.empty())
        name = u"Player";
    // A name that cannot be a player's folder: the page stays, says why, and the field is emptied for another.
    if (!IsValidPlayerName(name)) {
        LOG_ERROR("player name [%s] refused", WideToString(name).c_str());
        if (auto* edit = Find<SITextEdit>(kNameEdit, kSITextEdit))
            while (!edit->getText().empty())
                edit->backspace();
        Show(kNameRefused);
        return;
    }
    menu.ChoosePlayer(name);
    menu.ShowProfileMenu();
}

// 1..14 for the slot buttons 01..14, else 0.
int SlotOfButton(const CGameMenu& menu, const std::string& name)
{
    // Button numbers have two digits, so the prefix followed by "07" gives 7, while "7" alone
    // matches nothing. Two digits and the terminator fit the four-character buffer.
    for (int n = 1; n <= 14; ++n) {
        char slot[4];
        std::snprintf(slot, sizeof slot, "%02d", n);
        if (name == menu.m_buttonPrefix + slot)
            return n;
    }
    return 0;
}

void OnButtonClick(CGameMenu& menu, SIInterfaceElement* element)
{
    const std::string& name = element->name();
    const std::string& p = menu.m_buttonPrefix;
    // Compares the whole name, so "load" does not catch "load_game" and the order of those two
    // tests does not matter.
    auto is = [&](const char* b) { return name == p + b; };
    if (is("options"))
        menu.ShowVideoMenu();
    else if (is("back"))
        menu.ShowMainMenu();
    else if (is("quit"))
        menu.ShowQuitQuestion();
    else if (is("quit_now"))
        QuitRequested = 1;
    else if (is("not_quit"))
        menu.ShowMainMenu();
    else if (is("profile"))
        menu.ShowProfileMenu();
    else if (is("delete_player"))
        menu.ShowDeletePlayerQuestion();
    else if (is("choose_player")) {
        // With a game that can go on, the change is put as a question first; its "del_yes" on page
        // 19 then makes the same two calls as the branch below.
        if (GameCanContinue())
            menu.ShowChangePlayerQuestion();
        else {
            menu.ChoosePlayer(SelectedPlayer());
            menu.ShowMainMenu();
        }
    } else if (is("new_player"))
        menu.ShowNewPlayerMenu();
    else if (is("name_ok"))
        NameEntered(menu);
    else if (is("del_yes")) {
        // Two questions share the yes and no buttons, and the page number tells them apart: 4 asks
        // about deleting a player, 19 about changing to another.
        if (menu.m_page == 4) {
            menu.DeletePlayer();
            menu.ShowProfileMenu();
        } else if (menu.m_page == 19) {
            menu.ChoosePlayer(SelectedPlayer());
            menu.ShowMainMenu();
        }
    } else if (is("del_no")) {
        if (menu.m_page == 4)
            menu.ShowProfileMenu();
        else if (menu.m_page == 19)
            menu.ShowMainMenu();
    } else if (is("video"))
        menu.ShowVideoMenu();
    else if (is("sound"))
        menu.ShowSoundMenu();
    else if (is("cruelty"))
        menu.ShowCrueltyMenu();
    else if (is("credits"))
        menu.ShowCredits();
    else if (is("return") || is("last_save")) {
        // Both buttons return to a game that can go on. Otherwise the newest save is selected and
        // its loading requested; with no save (-1) the click does nothing.
        if (GameCanContinue())
            menu.Close(0);
        else if (int slot = menu.FindNewestSaveSlot(); slot != -1) {
            menu.m_selectedSlot = slot;
            menu.m_loadRequested = 1;
        }
    } else if (is("new_game"))
        menu.ShowNewGameMenu();
    else if (is("control") || is("main_control"))
        menu.ShowMainControlMenu();
    else if (is("other_control"))
        menu.ShowOtherControlMenu();
    else if (is("save"))
        menu.ShowSaveMenu();
    else if (is("load"))
        menu.ShowLoadMenu();
    else if (int slot = SlotOfButton(menu, name); slot != 0)
        menu.InitSaveLoadScreen(slot);
    else if (is("load_game")) {
        if (menu.m_selectedSlot != -1)
            menu.m_loadRequested = 1;
    } else if (is("save_game")) {
        // Saving needs a game that can go on as well as a selected slot, whereas loading needs
        // just the slot.
        if (GameCanContinue() && menu.m_selectedSlot != -1)
            menu.m_saveRequested = 1;
    } else if (is("advance")) {
        // The switcher and the setting go to -1 together, so that they agree before the advanced
        // page opens.
        if (auto* sw = Find<SISwitcher>(menu.m_switcherPrefix + "video_options", kSISwitcher))
            sw->setCurrent(-1);
        GraphicsQuality = -1;
        menu.ShowAdvancedVideoMenu();
    } else if (is("default")) {
        // The one "default" button serves the control pages 6 to 9 and the video pages 11 to 14;
        // on other pages it does nothing.
        if (menu.m_page >= 6 && menu.m_page <= 9)
            menu.LoadDefaultControls();
        else if (menu.m_page >= 11 && menu.m_page <= 14)
            menu.LoadDefaultVideo();
    } else if (is("mouse_control"))
        menu.ShowMouseMenu();
    else if (is("begin_play")) {
        // Without a start level the click is dropped before the ended-game mark is touched or the
        // menu closed.
        if (StartLevelName.empty())
            return;
        GameEndedFlag = 0;
        if (!menu.m_profileDir.empty())
            os::RemoveFile(menu.m_profileDir + "GameEnded");
        menu.Close(0);
        StartNewGame();
    } else
        menu.OnKeyButtonClick(element);
}

void OnSlotDoubleClick(CGameMenu& menu, SIInterfaceElement* element)
{
    // The request concerns m_selectedSlot; the element's name merely confirms that a slot button
    // was hit, not which one.
    if (menu.m_selectedSlot == -1)
        return;
    if (SlotOfButton(menu, element->name()) == 0)
        return;
    if (menu.m_page == 16 && GameCanContinue())
        menu.m_saveRequested = 1;
    else if (menu.m_page == 15)
        menu.m_loadRequested = 1;
}

void OnSwitcher(CGameMenu& menu, SISwitcher* sw)
{
    const std::string& name = sw->name();
    const std::string& p = menu.m_switcherPrefix;
    const int32_t choice = *sw->getCurrent();
    struct Row {
        const char* name;
        int32_t* setting;
        // True where a change brings up the restart notice; of these rows just the texture filter
        // goes without it.
        bool restart;
    };
    // Each row ties a name suffix to the address of its setting, so a new switcher needs no more
    // than a row here.
    const Row rows[] = { { "level_texture", &TextureQuality, true }, { "screen_param", &DisplayModeIndex, true },
        { "quality_shades", &ShadowQuality, true }, { "video_options", &GraphicsQuality, true },
        { "filter_texture", &TextureFilter, false } };
    for (const Row& r : rows) {
        if (name != p + r.name)
            continue;
        *r.setting = choice;
        if (r.restart)
            ShowRestartNotice();
        return;
    }
}

void OnBar(CGameMenu& menu, SIBar* bar)
{
    const std::string& name = bar->name();
    const std::string& p = menu.m_barPrefix;
    // Gamma and the volumes are stored as whole hundredths with the rest cut off, so 0.75 becomes
    // 75. Mouse speed is scaled the other way: 50 becomes 0.5.
    const float v = bar->getValue();
    if (name == p + "gamma")
        SetGamma(unsigned(int32_t(v * 100)));
    else if (name == p + "sound_effects")
        SoundVolume = int32_t(v * 100);
    else if (name == p + "sound_music")
        MusicVolume = int32_t(v * 100);
    else if (name == p + "sound_speech")
        DynamicMusicVolume = int32_t(v * 100);
    else if (name == p + "mouse_speed")
        MouseSensitivity = v * 0.01f;
}

void SetDifficulty(CGameMenu& menu, int value)
{
    static const char* const kBoxes[3] = { "difficulties_easy", "difficulties_fair", "difficulties_hard" };
    Difficulty = value;
    // Makes the three boxes act as one choice: the box at the index of the value is ticked and the
    // others cleared, so clicking the ticked box leaves it ticked. The order of kBoxes thus has to
    // follow the difficulty values.
    for (int i = 0; i < 3; ++i)
        if (auto* box = Find<SICheck>(menu.m_checkPrefix + kBoxes[i], kSICheck))
            box->setChecked(i == value);
}

void OnCheckToggle(CGameMenu& menu, SICheck* check)
{
    const std::string& name = check->name();
    const std::string& p = menu.m_checkPrefix;
    const uint8_t c = check->m_checked ? 1 : 0;
    // Parallel to the menu's m_checks from index 3 on: m_checks[3] belongs to MenuSsao and
    // m_checks[14] to MenuDof. Reordering one list without the other would switch the wrong
    // effect.
    uint8_t* const graphics[12] = { &MenuSsao, &MenuParallax, &MenuSunrays, &MenuBump, &MenuMBlur, &MenuVolRays,
        &MenuLoShadows, &MenuHdr, &MenuSpecular, &MenuLightsNearClip, &MenuGrass, &MenuDof };
    // The blood, body and mute boxes are inverted: a ticked box stores 0 in its setting.
    if (name == p + "blood")
        BloodEnabled = uint8_t(1 - c);
    else if (name == p + "dead_body")
        DeadBodies = uint8_t(1 - c);
    else if (name == p + "sound_mute")
        SoundActive = 1 - c;
    else if (name == p + "mouseInverse")
        InvertMouse = c;
    else if (name == p + "difficulties_easy")
        SetDifficulty(menu, 0);
    else if (name == p + "difficulties_fair")
        SetDifficulty(menu, 1);
    else if (name == p + "difficulties_hard")
        SetDifficulty(menu, 2);
    else if (name == p + "drawDialogText")
        DialogSubtitles = c;
    else
        for (int i = 0; i < 12; ++i)
            if (name == p + menu.m_checks[size_t(3 + i)]) {
                *graphics[i] = c;
                ShowRestartNotice();
                return;
            }
}

void OnCheckHover(CGameMenu& menu, SIInterfaceElement* check, bool on)
{
    for (const char* d : { "difficulties_easy", "difficulties_fair", "difficulties_hard" })
        if (check->name() == menu.m_checkPrefix + d) {
            // The explanation's element carries no prefix: hovering over the easy box shows
            // "text_difficulties_easy".
            const std::string text = std::string("text_") + d;
            on ? Show(text) : Hide(text);
            return;
        }
}

} // namespace

void GameMenuElementCallback(SIInterfaceElement* element, int32_t code)
{
    // Codes the menu never acts on are dropped first: the callback-installed notice (12) arrives while the
    // menu is still being built.
    switch (code) {
    // Every code tested in the type switch below has to be listed here too, or its event never
    // gets that far.
    case 3:
    case 4:
    case 10:
    case 11:
    case 22:
    case 30:
    case 32:
    case 33:
    case 40:
    case 50:
        break;
    default:
        return;
    }
    CGameMenu* menu = CGameMenu::Get();
    if (!element || !menu)
        return;
    // The static casts below rely on type() naming the element's real class.
    switch (element->type()) {
    case kSIButton:
        // The highlight goes on only while m_keyCaptureAction is 128 but comes off whatever its
        // value, so a label cannot stay lit because that value changed in between.
        if (code == 3)
            OnButtonClick(*menu, element);
        else if (code == 4)
            OnSlotDoubleClick(*menu, element);
        else if (code == 10 && menu->m_keyCaptureAction == 128)
            menu->HighlightItem(element->name(), true);
        else if (code == 11)
            menu->HighlightItem(element->name(), false);
        break;
    case kSITextEdit:
        if (code == 22 && element->name() == kNameEdit)
            NameEntered(*menu);
        break;
    case kSISwitcher:
        if (code == 40)
            OnSwitcher(*menu, static_cast<SISwitcher*>(element));
        break;
    case kSIBar:
        if (code == 30 || code == 32 || code == 33)
            OnBar(*menu, static_cast<SIBar*>(element));
        break;
    case kSICheck:
        if (code == 50)
            OnCheckToggle(*menu, static_cast<SICheck*>(element));
        else if (code == 10 || code == 11)
            OnCheckHover(*menu, element, code == 10);
        break;
    default:
        break;
    }
}

void CGameMenu::HighlightItem(const std::string& elementName, bool on)
{
    // Names without the button prefix have no label to colour and are left alone.
    if (elementName.compare(0, m_buttonPrefix.size(), m_buttonPrefix) != 0)
        return;
    // Swaps the prefix and keeps the rest: with prefixes "b_" and "t_", the button "b_load" leads
    // to the label "t_load".
    const std::string label = m_textPrefix + elementName.substr(m_buttonPrefix.size());
    ScripInterfaceManager* gui = Gui();
    if (!gui)
        return;
    gui->setStaticTextColorLerpLoop(label, on ? 1 : 0);
    // Opaque red while highlighted, opaque white otherwise.
    gui->setElementColorLerpParam(label, on ? ARGBColor { 255, 255, 0, 0 } : ARGBColor { 255, 255, 255, 255 }, 3.0f);
}
