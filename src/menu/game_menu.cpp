// The game menu object: construction, the building of every element, the pages and the per-frame step.
#include "menu/game_menu.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/render_frames.h"
#include "core/save_slots.h"
#include "menu/credits.h"
#include "menu/menu_private.h"
#include "menu/menu_state.h"
#include "persons/persons.h"
#include "sound/music.h"
#include "sound/sound.h"

#include <cstdio>

using namespace menu_detail;

namespace {
// Assigned only after the constructor has returned, so code that runs during construction still
// sees null here and gets null from Get.
CGameMenu* g_menu = nullptr;

// The order matters twice. BuildButtons gives each name the text entry 21 plus its index, so
// "return" takes 21 and "quit_now", at index 43, takes 64. ShowMainMenu shows indices 1 to 8,
// "new_game" to "profile", by number. Inserting a name in the middle shifts both. Each name also
// picks its layout file: "load" reads scripts/interface/button_load.xml.
const char* const kMenuButtons[kMenuButtonCount] = { "return", "new_game", "load", "save", "options", "control",
    "credits", "quit", "profile", "video", "sound", "cruelty", "back", "new_player", "choose_player", "delete_player",
    "name_ok", "del_yes", "del_no", "main_control", "other_control", "01", "02", "03", "04", "05", "06", "07", "08",
    "09", "10", "11", "12", "13", "14", "load_game", "save_game", "advance", "default", "mouse_control", "begin_play",
    "last_save", "not_quit", "quit_now" };
// The labels are text entries 620 plus the index, so "filter_texture" uses 624. The name is also
// part of the XML file name.
const char* const kSwitchers[]
    = { "screen_param", "level_texture", "quality_shades", "video_options", "filter_texture" };
// The labels are text entries 650 plus the index, so "mouse_speed" uses 654.
const char* const kBars[] = { "gamma", "sound_effects", "sound_music", "sound_speech", "mouse_speed" };
// ShowAdvancedVideoMenu shows indices 3 to 14, "SSAO" to "DOF", by position. A box added before or
// inside that range means changing the bounds there too. The boxes get no separate label element,
// unlike the bars and switchers.
const char* const kChecks[] = { "blood", "dead_body", "sound_mute", "SSAO", "Parallax", "Sunrays", "Bump", "MBlur",
    "VolRays", "LoShadows", "Hdr", "Specular", "LightsNearClip", "Grass", "DOF", "mouseInverse", "difficulties_easy",
    "difficulties_fair", "difficulties_hard", "drawDialogText" };
// Each name is both the element's name and the name of its XML file, so renaming one here means
// renaming the file and the Show calls that use it.
const char* const kTexts[] = { "text_click_key", "text_difficulties_easy", "text_difficulties_fair",
    "text_difficulties_hard", "text_difficulties", "text_question_quit", "text_data", "text_question_change_player",
    "text_question_del_player", "text_weapon_keys" };

// The queues interleave the two scenes: sky 1 at 10, city 1 at 11, sky 2 at 12, city 2 at 13. Each
// city therefore lies over its own sky, and the controls start above them at 14.
struct Background {
    const char* texture;
    int32_t texel[4];
    // Left, top, right and bottom as fractions of the screen: { 0, 0, 1, 0.66 } spans the full
    // width and the upper 66 percent of the height.
    SIRect rect;
    uint8_t queue;
};
// In the order of the name fields: sky 1, sky 2, city 1, city 2.
const Background kBackgrounds[4] = {
    { "textures/Interface/sky.dds", { 0, 0, 1024, 512 }, { 0, 0, 1, 0.66f }, 10 },
    { "textures/Interface/sky1.dds", { 0, 0, 1024, 512 }, { 0, 0, 1, 0.66f }, 12 },
    { "textures/Interface/Show_menu_sketch1.dds", { 0, 0, 1024, 768 }, { 0, 0, 1, 1 }, 11 },
    { "textures/Interface/Show_menu_sketch2.dds", { 0, 0, 1024, 768 }, { 0, 0, 1, 1 }, 13 },
};

// A static image of a new sprite, with its rectangle, blend type 1 and queue.
void AddPicture(const std::string& image, const std::string& sprite, const char* texture, const int32_t* texel,
    const SIRect& rect, uint8_t queue)
{
    // Not tested for null: InitMainMenu, which makes the calls, has already returned when there is
    // no manager. The sprite is registered first because the image refers to it by name.
    ScripInterfaceManager* gui = Gui();
    gui->addSprite(sprite, texture, texel[0], texel[1], texel[2], texel[3]);
    gui->addStaticImage(image, sprite, "");
    gui->setElementPosition(image, rect.left, rect.top, rect.right, rect.bottom);
    gui->setElementBlendType(image, 1);
    gui->setElementRenderQueue(image, queue);
}

// The width is in units of a screen 1024 wide; callers divide by 1024 to get a screen fraction. A
// missing element or one of another kind gives 0, which places a centred label's left edge at the
// middle.
float TextWidth(const std::string& name)
{
    auto* text = Find<SIStaticText>(name, kSIStaticText);
    return text ? text->measureText(text->getText()) : 0.0f;
}
} // namespace

namespace menu_detail {
void Show(const std::string& name)
{
    // Does nothing without a GUI manager, so the page methods need no test of their own.
    if (ScripInterfaceManager* gui = Gui())
        gui->showElement(name);
}

void Hide(const std::string& name)
{
    if (ScripInterfaceManager* gui = Gui())
        gui->hideElement(name);
}

bool GameCanContinue()
{
    // Needs both a running level and a living hero. ShowMainMenu uses it to offer "return", and
    // GameRunning uses it to let Escape resume.
    return LevelRunning && !HeroDead;
}
} // namespace menu_detail

uint8_t MenuEscapeLocked = 0;
uint8_t HeroDead = 0;
uint8_t LevelRunning = 0;
std::string SaveRoot;

bool CGameMenu::GameRunning() const
{
    // m_escapeResumes is raised by ShowMainMenu and ShowDeathMenu and dropped by HideAll, so it
    // holds only while such a page is up. On the death page the result is still false as long as
    // HeroDead is set.
    return m_escapeResumes != 0 && GameCanContinue();
}

CGameMenu* CGameMenu::Get()
{
    // Stops recursion: building the elements can trigger their callback, which may ask for the
    // menu again. Without this flag that nested call would find g_menu null and start a second
    // construction.
    static bool building = false;
    if (!g_menu) {
        // Element callbacks that arrive while the menu is being built find no menu yet.
        if (!Gui() || building)
            return nullptr;
        // Raised before the constructor and lowered after the pointer is stored, so nested calls
        // see either "building" or the finished menu.
        building = true;
        g_menu = new CGameMenu();
        building = false;
        // Only the work slot of the running game is emptied here. (A stale slot number kept in the
        // configuration must never wipe one of the player's own saves.)
        if (!g_menu->m_profileDir.empty())
            DeleteSaveSlot(999);
    }
    return g_menu;
}

bool CGameMenu::Exists()
{
    return g_menu != nullptr;
}

void CGameMenu::DestroyForTests()
{
    // Frees the object alone. The class declares no destructor, so the elements it registered
    // remain with the GUI manager.
    delete g_menu;
    g_menu = nullptr;
}

CGameMenu::CGameMenu()
{
    // Must come first: the pages below show elements by name, and m_playerName is still empty
    // until the player lookup inside InitMainMenu has run.
    InitMainMenu();
    if (!m_playerName.empty())
        ShowMainMenu();
    else
        ShowProfileMenu();
}

void CGameMenu::InitMainMenu()
{
    ScripInterfaceManager* gui = Gui();
    if (!gui)
        return;
    // m_profileDir is empty in a new object, so the first build skips this. On a rebuild the old
    // elements must go before the name lists are refilled below, because DestroyElements finds
    // them through those lists.
    if (!m_profileDir.empty())
        DestroyElements();
    for (int i = 0; i < 4; ++i) {
        const Background& b = kBackgrounds[i];
        AddPicture(m_backgroundNames[i], m_backgroundNames[i] + "sprite", b.texture, b.texel, b.rect, b.queue);
        // The first two entries are the skies; they scroll slowly while the city pictures stand
        // still.
        if (i < 2)
            gui->setElementScrollParams(m_backgroundNames[i], 0.01f, 0, 0);
    }
    const int32_t pictureTexel[4] = { 440, 853, 617, 997 };
    AddPicture(kPlayerImage, m_listPrefix + "sprite", "textures/Interface/Show_menu_sketch1.dds", pictureTexel,
        { 0.26f, 0.25f, 0.48f, 0.65f }, 14);

    // Starts again from the 44 fixed names, which also drops any key button names left in the
    // list. BuildButtons depends on this when it records where the key buttons begin.
    m_buttons.assign(kMenuButtons, kMenuButtons + kMenuButtonCount);
    m_switchers.assign(std::begin(kSwitchers), std::end(kSwitchers));
    m_bars.assign(std::begin(kBars), std::end(kBars));
    m_checks.assign(std::begin(kChecks), std::end(kChecks));
    BuildButtons();

    gui->addTextEdit(kNameEdit, "scripts/interface/textEdit_name.xml");
    if (auto* edit = Find<SITextEdit>(kNameEdit, kSITextEdit)) {
        edit->setVisible(true);
        edit->setRenderQueue(16);
        edit->setCallback(GameMenuElementCallback);
        // Matches the limit of ten characters that a valid player name has.
        edit->setMaxLength(10);
    }
    gui->addListBox(kPlayerList, kPlayerImage);
    gui->setElementRenderQueue(kPlayerList, 14);
    gui->setElementCallback(kPlayerList, GameMenuElementCallback);
    gui->setElementPosition(kPlayerList, 0.05f, 0.05f, 0.95f, 0.95f);
    gui->setListBoxRowHeight(kPlayerList, 0.06f);
    ListPlayers();
    if (auto* list = Find<SIListBox>(kPlayerList, kSIListBox)) {
        // Emptied first so that a rebuild does not list a player twice. PlayerList is a sorted
        // set, so the rows come out in name order without duplicates.
        list->clear();
        for (const std::u16string& name : PlayerList)
            list->addRow(name);
    }
    LoadCurrentPlayer();

    gui->addStaticTextFromUniFile(kRestartNotice, kSystemText, 16);
    gui->setElementRenderQueue(kRestartNotice, 15);
    // Below everything of the video pages (the brightness slider, the subtitle box, the last effect boxes and
    // the back button reach down to 0.88) and right of the logo.
    gui->setElementPosition(kRestartNotice, 0.27f, 0.885f, 0.62f, 0.96f);
    gui->hideElement(kRestartNotice);
    gui->setStaticTextColorLerpLoop(kRestartNotice, 1);
    gui->setElementColorLerpParam(kRestartNotice, ARGBColor { 255, 255, 0, 0 }, 3.0f);

    // Under the name field: why a typed name was not taken.
    gui->addStaticTextFromUniFile(kNameRefused, kSystemText, 17);
    gui->setElementRenderQueue(kNameRefused, 16);
    gui->setElementPosition(kNameRefused, 0.26f, 0.74f, 0.8f, 0.79f);
    gui->hideElement(kNameRefused);

    BuildSwitchers();
    BuildBars();
    BuildChecks();
    InitSaveLoadScreen(m_selectedSlot);
    // Unlike AddPicture, this adds no sprite of its own; it only names one, and it follows
    // InitSaveLoadScreen for the selected slot.
    gui->addStaticImage(m_saveLoadScreenName, m_saveLoadScreenName + "sprite", "");
    gui->setElementPosition(m_saveLoadScreenName, 0.26f, 0.26f, 0.58f, 0.61f);
    gui->setElementBlendType(m_saveLoadScreenName, 1);
    gui->setElementRenderQueue(m_saveLoadScreenName, 14);

    const int32_t logoTexel[4] = { 15, 786, 90, 825 };
    AddPicture(kLogo, "quorvelSprite", "textures/Interface/Show_menu_sketch1.dds", logoTexel,
        { 0.19f, 0.86588f, 0.26367f, 0.916666f }, 14);
    CreateTexts();
}

void CGameMenu::DestroyElements()
{
    ScripInterfaceManager* gui = Gui();
    // Looks the name up first, so an element that was never built or is already gone is skipped.
    // The manager itself is not tested; InitMainMenu has done that before calling.
    auto destroy = [gui](const std::string& name) {
        if (gui->m_elements.count(name))
            gui->destroyElement(name);
    };
    for (const std::string& b : m_buttons) {
        destroy(m_buttonPrefix + b);
        destroy(m_textPrefix + b);
    }
    for (const std::string& s : m_switchers) {
        destroy(m_switcherPrefix + s);
        destroy(m_textPrefix + s);
    }
    for (const std::string& b : m_bars) {
        destroy(m_barPrefix + b);
        destroy(m_textPrefix + b);
    }
    for (const std::string& c : m_checks)
        destroy(m_checkPrefix + c);
    // Cleared only now, since the loops above build the element names from these lists.
    m_buttons.clear();
    m_switchers.clear();
    m_bars.clear();
    m_checks.clear();
    for (const std::string& b : m_backgroundNames)
        destroy(b);
    destroy(kPlayerImage);
    destroy(kNameEdit);
    destroy("text_question_del_player");
    destroy(m_saveLoadScreenName);
    m_extraElements.clear();
}

void CGameMenu::BuildButtons()
{
    ScripInterfaceManager* gui = Gui();
    int line = 21;
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        // Stops at the first key button if the list already holds some: those are made by
        // AddKeyButton, and have neither a button file nor a text entry in this sequence.
        if (m_firstKeyButton != -1 && int(i) >= m_firstKeyButton)
            break;
        const std::string button = m_buttonPrefix + m_buttons[i];
        const std::string label = m_textPrefix + m_buttons[i];
        gui->addButton(button, "scripts/interface/button_" + m_buttons[i] + ".xml", "", 0);
        gui->enableButton(button, 1);
        gui->setElementRenderQueue(button, 14);
        gui->setElementCallback(button, GameMenuElementCallback);
        gui->addStaticTextFromUniFile(label, kSystemText, line);
        if (auto* text = Find<SIStaticText>(label, kSIStaticText)) {
            text->setRenderQueue(15);
            // With centring on, the left edge set below serves as the middle of the text. A button
            // from 0.2 to 0.4 across and 0.5 to 0.6 down gives a text at 0.3, shifted down by a
            // tenth of the height to 0.51 to 0.61.
            text->m_centered = true;
            SIRect r;
            gui->getElementPosition(button, &r.left, &r.top, &r.right, &r.bottom);
            const float h = (r.bottom - r.top) / 10;
            text->setRect(r.left + (r.right - r.left) / 2, r.top + h, r.right, r.bottom + h);
        }
        ++line;
    }
    // Recorded once, before any key button is added, so it is 44. Later builds start from the same
    // fixed names, so the index stays right and is kept.
    if (m_firstKeyButton == -1)
        m_firstKeyButton = int32_t(m_buttons.size());
    for (int i = 0; i < kKeyButtonCount; ++i) {
        AddKeyButton(kKeyButtons[i].name, kKeyButtons[i].action, kKeyButtons[i].labelLine);
        // Taken after the twelfth key button and kept for later builds. ShowMainControlMenu uses
        // it as the end of its range, so reordering kKeyButtons changes which keys that page
        // shows.
        if (i == 11 && m_otherKeysStart == -1)
            m_otherKeysStart = int32_t(m_buttons.size());
    }
}

void CGameMenu::CreateTexts()
{
    ScripInterfaceManager* gui = Gui();
    m_extraElements.assign(std::begin(kTexts), std::end(kTexts));
    for (const std::string& name : m_extraElements)
        gui->addStaticText(name, "scripts/interface/" + name + ".xml");
    // Queue 18 puts these texts above the labels at 15 and the name field at 16.
    for (const std::string& name : m_extraElements)
        gui->setElementRenderQueue(name, 18);
}

void CGameMenu::BuildBars()
{
    ScripInterfaceManager* gui = Gui();
    int line = 650;
    for (const std::string& name : m_bars) {
        const std::string bar = m_barPrefix + name;
        const std::string label = m_textPrefix + name;
        gui->addElementByKind(bar, kSIBar, "scripts/interface/bar_" + name + ".xml");
        gui->setElementRenderQueue(bar, 15);
        gui->setElementCallback(bar, GameMenuElementCallback);
        SIRect r;
        gui->getElementPosition(bar, &r.left, &r.top, &r.right, &r.bottom);
        gui->addStaticTextFromUniFile(label, kSystemText, line);
        if (auto* text = Find<SIStaticText>(label, kSIStaticText)) {
            // The factor is 1/1024. The label is centred over the bar and sits directly above it
            // with the same height: for a bar from 0.4 to 0.6 with its top at 0.5 and bottom at
            // 0.55, a text 102.4 wide starts at 0.45 and spans 0.45 to 0.5 vertically.
            const float w = TextWidth(label) * 0.0009765625f;
            text->setRect(r.left + (r.right - r.left) * 0.5f - w * 0.5f, r.top - (r.bottom - r.top), r.right, r.top);
            text->setRenderQueue(15);
        }
        ++line;
    }
    // On a first build the check boxes do not exist yet, so this call has to cope with missing
    // ones. BuildChecks calls it again once they are there.
    ApplyCheckValues(*this);
}

void CGameMenu::BuildChecks()
{
    ScripInterfaceManager* gui = Gui();
    for (const std::string& name : m_checks) {
        const std::string check = m_checkPrefix + name;
        gui->addElementByKind(check, kSICheck, "scripts/interface/check_" + name + ".xml");
        gui->setElementRenderQueue(check, 15);
        gui->setElementCallback(check, GameMenuElementCallback);
    }
    ApplyCheckValues(*this);
}

void CGameMenu::BuildSwitchers()
{
    ScripInterfaceManager* gui = Gui();
    int line = 620;
    for (const std::string& name : m_switchers) {
        const std::string sw = m_switcherPrefix + name;
        const std::string label = m_textPrefix + name;
        gui->addSwitcher(sw, "scripts/interface/switcher_" + name + ".xml");
        gui->setElementRenderQueue(sw, 15);
        gui->setElementCallback(sw, GameMenuElementCallback);
        gui->addStaticTextFromUniFile(label, kSystemText, line);
        if (auto* text = Find<SIStaticText>(label, kSIStaticText)) {
            SIRect r;
            gui->getElementPosition(sw, &r.left, &r.top, &r.right, &r.bottom);
            const float w = TextWidth(label);
            // The same placement as for the bars: centred by the measured width, one element
            // height above the switcher.
            text->setRect(r.left + (r.right - r.left) / 2 - w / 1024 / 2, r.top - (r.bottom - r.top), r.right, r.top);
            text->setRenderQueue(15);
        }
        ++line;
    }
    if (auto* modes = Find<SISwitcher>(m_switcherPrefix + "screen_param", kSISwitcher)) {
        // Built once per element: a rebuilt menu has a new switcher, a refresh keeps the listed modes.
        if (modes->m_optionNames.empty()) {
            for (const auto& [h, w] : DisplayModes) { // the list holds (height, width)
                char text[32];
                // Width goes first in the text although the pair stores it second: an entry (768,
                // 1024) is listed as 1024x768.
                std::snprintf(text, sizeof text, "%ux%u", w, h);
                modes->addSwitch(std::u16string(text, text + std::char_traits<char>::length(text)));
            }
        }
        // Options are added in the order of DisplayModes, so the mode's index there is also the
        // option's index. It must be set after the options exist.
        modes->setCurrent(DisplayModeIndex);
    }
    const std::pair<const char*, int32_t> current[]
        = { { "level_texture", TextureQuality }, { "quality_shades", ShadowQuality },
              { "video_options", GraphicsQuality }, { "filter_texture", TextureFilter } };
    // These switchers take the stored setting directly as the option index, so the option order in
    // their XML files must agree with the values of the settings.
    for (const auto& [name, value] : current)
        if (auto* sw = Find<SISwitcher>(m_switcherPrefix + name, kSISwitcher))
            sw->setCurrent(value);
}

// ---- pages ----

void CGameMenu::HideAll()
{
    // Every page starts from here, so a page that Escape may leave for the game has to raise this
    // again after the call. m_isOpen and m_creditsShown are left as they are.
    m_escapeResumes = 0;
    for (const std::string& b : m_backgroundNames)
        Hide(b);
    for (const char* name : { kNameEdit, kNameRefused, kPlayerList, kPlayerImage, "text_question_del_player" })
        Hide(name);
    for (const char* s : { "screen_param", "level_texture", "quality_shades" })
        Hide(m_switcherPrefix + s);
    Hide(m_saveLoadScreenName);
    Hide(kLogo);
    Hide("text_data");
    Hide(kRestartNotice);
    for (const std::string& x : m_buttons) {
        Hide(m_buttonPrefix + x);
        Hide(m_textPrefix + x);
    }
    for (const std::string& x : m_switchers) {
        Hide(m_switcherPrefix + x);
        Hide(m_textPrefix + x);
    }
    for (const std::string& x : m_bars) {
        Hide(m_barPrefix + x);
        Hide(m_textPrefix + x);
    }
    for (const std::string& x : m_checks)
        Hide(m_checkPrefix + x);
    for (const std::string& x : m_extraElements)
        Hide(x);
    // Callers set their page number after HideAll; set before, it would be lost.
    m_page = 0;
}

void CGameMenu::ShowBackground()
{
    // The order of these calls does not decide what covers what; the render queues do.
    Show("BackGroundSky_1");
    Show("BackGroundCity_1");
    Show("BackGroundSky_2");
    Show("BackGroundCity_2");
    Show(kLogo);
}

void CGameMenu::ShowItem(const std::string& name)
{
    // Takes the bare name: "load" shows the button "NameButtonload" and its label "MenuTextload".
    Show(m_buttonPrefix + name);
    Show(m_textPrefix + name);
}

void CGameMenu::ShowMainMenu()
{
    // Without any player the main page would leave the screen empty: the profile page opens instead.
    if (PlayerList.empty()) {
        ShowProfileMenu();
        return;
    }
    HideAll();
    m_creditsShown = 0;
    m_escapeResumes = 1;
    m_isOpen = 1;
    ShowBackground();
    // Indices 1 to 8 of kMenuButtons. Index 0, "return", is left out because it depends on the
    // test below.
    for (int i = 1; i <= 8; ++i)
        ShowItem(m_buttons[size_t(i)]);
    // Offered when there is something to go back to, either a live level or at least one used save
    // slot, and never once the player has finished the game.
    if (!GameEndedFlag && (GameCanContinue() || FindNewestSaveSlot() != -1))
        ShowItem("return");
    m_page = 1;
}

void CGameMenu::ShowNewPlayerMenu()
{
    HideAll();
    ShowBackground();
    Show(kNameEdit);
    Show(kPlayerList);
    Show(kPlayerImage);
    ShowItem("name_ok");
    m_page = 3;
}

void CGameMenu::ShowDeletePlayerQuestion()
{
    HideAll();
    ShowBackground();
    Show("text_question_del_player");
    ShowItem("del_yes");
    ShowItem("del_no");
    // ShowChangePlayerQuestion shows the same "del_yes" and "del_no" buttons, so the page number,
    // 4 here and 19 there, is what tells the two questions apart.
    m_page = 4;
}

void CGameMenu::ShowChangePlayerQuestion()
{
    HideAll();
    ShowBackground();
    Show("text_question_change_player");
    ShowItem("del_yes");
    ShowItem("del_no");
    m_page = 19;
}

void CGameMenu::ShowQuitQuestion()
{
    HideAll();
    ShowBackground();
    ShowItem("quit_now");
    ShowItem("not_quit");
    Show("text_question_quit");
    m_page = 18;
}

void CGameMenu::ShowDeathMenu()
{
    HideAll();
    m_creditsShown = 0;
    // Set after HideAll, which clears it.
    m_escapeResumes = 1;
    m_isOpen = 1;
    ShowBackground();
    ShowItem("last_save");
    ShowItem("load");
    ShowItem("back");
    m_page = 17;
}

void CGameMenu::ShowCredits()
{
    HideAll();
    ShowBackground();
    m_page = 5;
    StartCredits();
    // Makes IsUp true. HideAll does not clear it; ShowMainMenu and ShowDeathMenu do.
    m_creditsShown = 1;
}

void CGameMenu::ShowOptionsMenu()
{
    // Also the base of the video, advanced, sound and cruelty pages, which call this method, add
    // their controls and then replace page number 10 with their own.
    HideAll();
    ShowBackground();
    for (const char* b : { "video", "sound", "cruelty", "back", "default" })
        ShowItem(b);
    m_page = 10;
}

void CGameMenu::ShowVideoMenu()
{
    ShowOptionsMenu();
    for (const char* s : { "video_options", "screen_param", "level_texture", "filter_texture" }) {
        Show(m_switcherPrefix + s);
        Show(m_textPrefix + s);
    }
    ShowItem("advance");
    Show(m_barPrefix + "gamma");
    Show(m_textPrefix + "gamma");
    Show(m_checkPrefix + "drawDialogText");
    m_page = 11;
}

void CGameMenu::ShowAdvancedVideoMenu()
{
    ShowOptionsMenu();
    // "SSAO" to "DOF" in kChecks; the bounds are tied to the order of that table.
    for (size_t i = 3; i <= 14; ++i)
        Show(m_checkPrefix + m_checks[i]);
    m_page = 12;
}

void CGameMenu::ShowSoundMenu()
{
    ShowOptionsMenu();
    for (const char* b : { "sound_effects", "sound_music" }) {
        Show(m_barPrefix + b);
        Show(m_textPrefix + b);
    }
    Show(m_checkPrefix + "sound_mute");
    m_page = 13;
}

void CGameMenu::ShowCrueltyMenu()
{
    ShowOptionsMenu();
    Show(m_checkPrefix + "blood");
    Show(m_checkPrefix + "dead_body");
    m_page = 14;
}

void CGameMenu::ShowControlMenu()
{
    // The shared base of the three control pages. HideAll leaves the page number at 0, and those
    // pages set 7, 8 or 9 after this call.
    HideAll();
    ShowBackground();
    for (const char* b : { "main_control", "other_control", "mouse_control", "default", "back" })
        ShowItem(b);
}

void CGameMenu::ShowMainControlMenu()
{
    ShowControlMenu();
    // Runs from the first key button up to, but not including, the last one before
    // m_otherKeysStart. If either index is still -1 the loop shows nothing, and the size test
    // guards against a shorter list.
    for (int i = m_firstKeyButton; i >= 0 && i < m_otherKeysStart - 1 && i < int(m_buttons.size()); ++i)
        ShowItem(m_buttons[size_t(i)]);
    ShowItem("useTools");
    // The hero reloads on the whistle action: its key is chosen here with the others.
    ShowItem("whistle");
    Show("text_weapon_keys"); // the weapon keys, which are not bound here
    m_page = 7;
}

void CGameMenu::ShowOtherControlMenu()
{
    ShowControlMenu();
    for (const char* b : { "flashlight", "first_aid", "first_aid_big", "heat_visor", "mine", "regenerator", "armor",
             "quickSave", "quickLoad", "screenshoot", "jump", "crouch" })
        ShowItem(b);
    m_page = 8;
}

void CGameMenu::ShowMouseMenu()
{
    ShowControlMenu();
    Show(m_barPrefix + "mouse_speed");
    Show(m_textPrefix + "mouse_speed");
    Show(m_checkPrefix + "mouseInverse");
    m_page = 9;
}

void CGameMenu::ShowNewGameMenu()
{
    // HideAll resets the page number, so it is saved and put back at the end: opened from the main
    // page, this page still counts as page 1.
    const int32_t page = m_page;
    HideAll();
    ShowBackground();
    Show("text_difficulties");
    for (const char* c : { "difficulties_easy", "difficulties_fair", "difficulties_hard" })
        Show(m_checkPrefix + c);
    ShowItem("begin_play");
    ShowItem("back");
    m_page = page;
}

void CGameMenu::Close(int quiet)
{
    // From here on CanResume is false. HideAll leaves this flag alone, so it has to be cleared
    // separately.
    m_isOpen = 0;
    HideAll();
    FireKeyBlocked = 1;
    MenuState = 0;
    StopMusic();
    StopAmbient();
    // Comes after the music and ambient sounds are stopped, so that what it restores is not cut
    // off again.
    if (!quiet)
        RestoreSoundStates();
    if (ScripInterfaceManager* gui = Gui())
        gui->stopSounds();
}

void CGameMenu::Update(float frameTime)
{
    // Done before the logo is looked up, so a key capture is completed even when there is no logo
    // element and the method returns early.
    FinishKeyCapture(*this);
    auto* logo = FindAny(kLogo);
    if (!logo)
        return;
    // The alpha swings between 0 and 255 and the speed changes sign at each end. From 250 with a
    // frame time of 0.02 and speed 500 it reaches 260, is cut to 255 and turns round; the next
    // such frame gives 245.
    float alpha = logo->getAlpha() + frameTime * m_logoPulse;
    if (alpha >= 255.0f) {
        m_logoPulse = -m_logoPulse;
        alpha = 255.0f;
    } else if (alpha <= 0.0f) {
        m_logoPulse = -m_logoPulse;
        alpha = 0.0f;
    }
    logo->setAlpha(alpha);
}
