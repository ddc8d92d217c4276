// The hand-held computer: its elements drawn into the hand model's screen texture, opening and closing, the
// terminal search with its WiFi gauge, and the menu, bets, info and notes pages.
#include "menu/PDA.h"

#include "Entity/Ability/BrainAb.h"
#include "Entity/Brain/BetBrains.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CVar.h"
#include "Entity/Misc/AIObjects.h"
#include "LUA/model_textures.h"
#include "core/GameMgr.h"
#include "core/action_input.h"
#include "core/frame_timing.h"
#include "core/text_tables.h"
#include "core/xml_tree.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/game_font.h"
#include "weapons/ItemBelt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr const char* kPdaModel = "Models/PREDMET/MHEROTOOL/cpc/cpc.msh";
constexpr const char* kPdaDescription = "scripts/objects/SpecSubjects/PDA.xml";
constexpr const char* kPdaHudTexture = "textures/interface/Hud_512.dds";
constexpr const char* kPdaSystemText = "txt/system.txt";
// Number of the input action that toggles the device; Update polls it.
constexpr int kPdaKeyAction = 50;
// Least time between two switches, in the unit of Update's dt. The key is polled as held down, so
// without this delay one long press would open and close the device again and again.
constexpr float kPdaToggleDelay = 0.5f;

constexpr const char* kWallpaper = "PDA_Wallpaper";
constexpr const char* kBetsIcon = "CPC_BetsMenuIcon";
constexpr const char* kInfoIcon = "CPC_InfoMenuIcon";
constexpr const char* kNotesIcon = "CPC_NotesMenuIcon";
constexpr const char* kBetsCaption = "PDA_bets_caption";
constexpr const char* kInfoCaption = "PDA_info_caption";
constexpr const char* kNotesCaption = "PDA_notes_caption";
constexpr const char* kWiFiLevel = "CPC_WiFiLevelIcon";
constexpr const char* kWiFiFrame = "CPC_WiFiFrameIcon";
constexpr const char* kBetIcon = "CPC_BetIcon";
constexpr const char* kShopIcon = "CPC_ShopIcon";
constexpr const char* kHackIcon = "CPC_HackIcon";
constexpr const char* kReadingIcon = "CPC_ReadingIcon";
constexpr const char* kCashText = "PDA_cash_text";
constexpr const char* kCashCounter = "PDA_CashCountIcon";
constexpr const char* kBetText = "KQ_bet_text";
constexpr const char* kBetKill = "KQ_bet_kill";
constexpr const char* kBetKillCount = "KQ_bet_kill_count";
constexpr const char* kBetTime = "KQ_bet_time";
constexpr const char* kBetTimeCount = "KQ_bet_time_count";
constexpr const char* kInfoText = "PDA_InfoText";
constexpr const char* kNotesText = "PDA_Notes_text";
constexpr const char* kNotesList = "test_ListBox";

// The index is the menu selection: 0 bets, 1 info, 2 notes. Captions, rectangles and the branches
// in UpdateMenuPage rely on the same order.
constexpr const char* kMenuIcons[3] = { kBetsIcon, kInfoIcon, kNotesIcon };
constexpr const char* kCaptions[3] = { kBetsCaption, kInfoCaption, kNotesCaption };
// The order must match the terminalTex rectangles in Build. All four icons share one place on the
// screen, which is why Update hides them all before SearchTerminal shows one.
constexpr const char* kTerminalIcons[4] = { kBetIcon, kShopIcon, kHackIcon, kReadingIcon };
// Runs parallel to kBetTextRects and kBetTextLines; a new text needs an entry in all three.
constexpr const char* kBetTexts[5] = { kBetText, kBetKill, kBetKillCount, kBetTime, kBetTimeCount };

// Edges in pixels, either of a picture's source area or of a place on the screen texture.
struct PdaRect {
    float l, t, r, b;
};
constexpr PdaRect kMenuIconRects[3] = { { 23, 107, 101, 209 }, { 23, 229, 101, 331 }, { 23, 351, 101, 454 } };
constexpr PdaRect kCaptionRects[3] = { { 120, 140, 200, 160 }, { 120, 250, 200, 270 }, { 120, 370, 200, 390 } };
constexpr PdaRect kTerminalIconRect = { 300, 430, 374, 502 };
constexpr PdaRect kCashCounterRect = { 120, 15, 270, 40 };
constexpr PdaRect kBetTextRects[5] = { { 20, 10, 400, 150 }, { 20, 160, 250, 200 }, { 260, 160, 400, 200 },
    { 20, 220, 200, 260 }, { 260, 220, 400, 260 } };
// The two count fields begin with the text of their label; UpdateBetsPage replaces it before it
// shows them.
constexpr int kBetTextLines[5] = { 830, 834, 834, 835, 835 };
// Eleven edges bound ten digits of 28 pixels each: digit 3 reaches from 84 to 112.
constexpr int kDigitSpriteEdges[11] = { 0, 28, 56, 84, 112, 140, 168, 196, 224, 252, 280 };

// The gauge: left, signed height, right, bottom of the full bar.
constexpr float kGaugeLeft = 320, kGaugeHeight = -250, kGaugeRight = 357, kGaugeBottom = 418;

void PdaPlace(ScripInterfaceManager& gui, const char* name, const PdaRect& r)
{
    gui.setElementPosition(name, r.l, r.t, r.r, r.b);
}

// An image of a sprite of the texture, in the screen texture's pixels.
void PdaImage(ScripInterfaceManager& gui, RenderTargetTexture* screen, const char* name, const char* texture,
    const PdaRect& tex, const PdaRect& rect, uint8_t queue, bool flashing)
{
    // The sprite's name is derived from the element's, so CPC_BetIcon uses CPC_BetIcon_sprite;
    // element names must therefore be unique.
    const std::string sprite = std::string(name) + "_sprite";
    gui.addSprite(sprite, texture, int32_t(tex.l), int32_t(tex.t), int32_t(tex.r), int32_t(tex.b));
    gui.addStaticImage(name, sprite, "");
    gui.setElementMetrics(name, 1);
    gui.setElementBlendType(name, 1);
    PdaPlace(gui, name, rect);
    gui.setElementRenderQueue(name, queue);
    if (flashing)
        gui.setElementFlashingParam(name, 0, 0.3f);
    gui.setElementRenderTarget(name, screen);
}

// Line -1 is for texts that get their content later: the info text from ChangeInfo, the notes text
// from UpdateNotesPage. With rows set, the text also gets a row size, as the longer texts do.
void PdaText(ScripInterfaceManager& gui, RenderTargetTexture* screen, const char* name, int line, const PdaRect& rect,
    int32_t font, bool rows)
{
    gui.addStaticTextFromUniFile(name, line >= 0 ? kPdaSystemText : "", line);
    gui.setElementMetrics(name, 1);
    gui.setStaticTextFont(name, uint32_t(font));
    PdaPlace(gui, name, rect);
    gui.setElementRenderQueue(name, 3);
    if (rows)
        gui.setStaticTextRowSize(name, 350, 30);
    gui.setElementRenderTarget(name, screen);
}

// One wheel step: +1 down, -1 up, 0 without a step.
int PdaWheelStep(const MouseEvent& mouse)
{
    // Down wins when both directions are reported at once.
    if (mouse.wheelDown != 0)
        return 1;
    if (mouse.wheelUp != 0)
        return -1;
    return 0;
}

// The sign of step picks the direction; both scroll calls get a positive number of steps.
void PdaScrollText(ScripInterfaceManager& gui, const char* name, int step)
{
    if (step > 0)
        gui.scrollStaticTextDown(name, step);
    else if (step < 0)
        gui.scrollStaticTextUp(name, -step);
}

} // namespace

// Build goes first because Hide returns at once while nothing is built. Build hides its elements
// itself, apart from the wallpaper and the terminal icons, which Update hides on each run.
CPDA::CPDA()
{
    Build();
    ReadDescription();
    Hide(0);
}

// A missing file, attribute or value leaves m_searchRadius as it was.
void CPDA::ReadDescription()
{
    std::unique_ptr<XmlNode> root = LoadXmlFile(kPdaDescription);
    if (!root)
        return;
    if (const XmlAttribute* a = root->FindAttribute("search_radius")) {
        std::vector<CVar> tokens;
        a->SplitValue(tokens);
        // World positions are compared in hundredths of a metre, so a search_radius of 15 becomes
        // 1500.
        if (!tokens.empty())
            m_searchRadius = tokens[0].floatValue * 100.0f; // metres in the file
    }
}

// Creates the elements once and ties each to the texture of the hand model's screen. m_built is
// set only after all of them exist; while it is false, Show, Hide, Update, AddNote and ChangeInfo
// do nothing.
void CPDA::Build()
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    if (m_built || !gui)
        return;
    RenderTargetTexture* screen = getModelSubsetTexture(kPdaModel, 1);
    if (!screen)
        return; // without a screen the PDA stays inert
    const int32_t font = addGameFont("font.ttf", 20, false, false, false);

    PdaImage(*gui, screen, kWallpaper, "textures/interface/PDA_wallpaper.dds", { 0, 0, 381, 511 }, { 0, 0, 381, 511 },
        0, false);
    const PdaRect menuTex[3] = { { 401, 10, 484, 109 }, { 401, 109, 484, 210 }, { 401, 210, 484, 310 } };
    for (int i = 0; i < 3; ++i) {
        PdaImage(*gui, screen, kMenuIcons[i], kPdaHudTexture, menuTex[i], kMenuIconRects[i], 1, true);
        PdaText(*gui, screen, kCaptions[i], 806 + i, kCaptionRects[i], font, false);
    }
    // The rectangle is the full bar, equal to the gauge constants: its top of 168 is 418 - 250.
    // The frame around it is 5 pixels larger on each side. A change of the bar has to be made in
    // the constants too, since Update places it from them.
    PdaImage(*gui, screen, kWiFiLevel, kPdaHudTexture, { 305, 128, 385, 373 }, { 320, 168, 357, 418 }, 2, true);
    gui->setElementSizeMode(kWiFiLevel, 4);
    PdaImage(*gui, screen, kWiFiFrame, kPdaHudTexture, { 350, 128, 385, 373 }, { 315, 163, 362, 423 }, 1, false);
    const PdaRect terminalTex[4]
        = { { 369, 373, 443, 445 }, { 212, 373, 287, 445 }, { 287, 373, 364, 445 }, { 140, 373, 212, 445 } };
    for (int i = 0; i < 4; ++i)
        PdaImage(*gui, screen, kTerminalIcons[i], kPdaHudTexture, terminalTex[i], kTerminalIconRect, 1, true);

    // The digit sprites must exist before the counter refers to them by name below, where they are
    // added in the order 0 to 9.
    for (int d = 0; d < 10; ++d)
        gui->addSprite("bigDigit" + std::to_string(d), "textures/interface/hud_512.dds", kDigitSpriteEdges[d], 478,
            kDigitSpriteEdges[d + 1], 511);
    PdaText(*gui, screen, kCashText, 805, { 10, 10, 200, 30 }, font, false);
    gui->addDigitCounter(
        kCashCounter, 7, "", kCashCounterRect.l, kCashCounterRect.t, kCashCounterRect.r, kCashCounterRect.b);
    gui->setElementMetrics(kCashCounter, 1);
    for (int d = 0; d < 10; ++d)
        gui->addDigitCounterSprite(kCashCounter, "bigDigit" + std::to_string(d));
    gui->setDigitCounterValue(kCashCounter, 0);
    gui->setElementRenderQueue(kCashCounter, 1);
    gui->setElementRenderTarget(kCashCounter, screen);

    for (int i = 0; i < 5; ++i)
        PdaText(*gui, screen, kBetTexts[i], kBetTextLines[i], kBetTextRects[i], font, true);
    PdaText(*gui, screen, kInfoText, -1, { 10, 10, 400, 500 }, font, true);
    PdaText(*gui, screen, kNotesText, -1, { 10, 10, 400, 500 }, font, true);

    gui->addListBox(kNotesList, "");
    gui->setElementMetrics(kNotesList, 1);
    gui->setElementPosition(kNotesList, 0, 0, 300, 300);
    gui->setElementRenderQueue(kNotesList, 1);
    gui->setListBoxRowHeight(kNotesList, 40);
    // The list may not be found under this name and type, so its font and selection colour are set
    // only when it is.
    if (auto* list = static_cast<SIListBox*>(gui->findElementOfType(kNotesList, kSIListBox))) {
        list->setFont(addGameFont("font.ttf", 30, true, false, false));
        list->m_selectionColor = ARGBColor { 255, 255, 0, 0 };
    }
    gui->setElementRenderTarget(kNotesList, screen);

    // From here on the other methods work; the calls below bring the elements into the closed
    // state.
    m_built = true;
    gui->hideElement(kWiFiLevel);
    gui->hideElement(kWiFiFrame);
    ShowMenu(false);
    HideBetTexts();
    gui->hideElement(kInfoText);
    HideNotes();
}

// Switches the icons, captions and cash display together. The WiFi gauge is not included, so
// callers that enter or leave the menu page switch it themselves.
void CPDA::ShowMenu(bool on)
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    if (!gui)
        return;
    for (int i = 0; i < 3; ++i) {
        gui->setElementVisible(kMenuIcons[i], on);
        gui->setElementVisible(kCaptions[i], on);
    }
    gui->setElementVisible(kCashText, on);
    gui->setElementVisible(kCashCounter, on);
}

void CPDA::HideBetTexts()
{
    if (ScripInterfaceManager* gui = GetScripInterfaceManager())
        for (const char* name : kBetTexts)
            gui->hideElement(name);
}

// Hides both views of the notes page, the list and the opened text, so callers need not know which
// one is up.
void CPDA::HideNotes()
{
    if (ScripInterfaceManager* gui = GetScripInterfaceManager()) {
        gui->hideElement(kNotesList);
        gui->hideElement(kNotesText);
    }
}

// Does nothing when already open or when the last switch is less than kPdaToggleDelay ago. The
// device opens on the menu page, while the menu selection from last time is kept.
void CPDA::Show()
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    if (!m_built || m_open || m_toggleTime < kPdaToggleDelay || !gui)
        return;
    m_open = true;
    // Restarts the delay, which Hide checks as well.
    m_toggleTime = 0.0f;
    GetItemBelt()->selectItem("cpc");
    gui->showElement(kWiFiLevel);
    gui->showElement(kWiFiFrame);
    ShowMenu(true);
    m_page = MenuPage;
}

// A nonzero flag also makes the item belt return to the weapon, as Update asks for when the player
// closes the device. The same delay as in Show applies, so a call too soon after opening has no
// effect.
void CPDA::Hide(int flag)
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    if (!m_built || !m_open || m_toggleTime < kPdaToggleDelay || !gui)
        return;
    m_open = false;
    m_toggleTime = 0.0f;
    if (flag)
        GetItemBelt()->returnToWeapon();
    gui->hideElement(kWiFiLevel);
    gui->hideElement(kWiFiFrame);
    ShowMenu(false);
    // The search may have shown any of these, and the page may be any of the four, so everything
    // is hidden without asking which.
    for (const char* name : kTerminalIcons)
        gui->hideElement(name);
    HideBetTexts();
    gui->hideElement(kInfoText);
    HideNotes();
    m_page = MenuPage;
}

// Takes in a note file once. An unreadable or empty file is dropped, and the caller is not told.
void CPDA::AddNote(const std::string& file)
{
    if (!m_built || file.empty())
        return;
    std::vector<std::u16string> lines;
    if (!ReadUnicodeTextFile(file, lines))
        return;
    std::u16string text;
    // The lines are joined with nothing put between them.
    for (const std::u16string& line : lines)
        text += line;
    // Duplicates are found by their text, not their file name: the same text from a second file is
    // not added again.
    if (text.empty() || std::find(m_noteTexts.begin(), m_noteTexts.end(), text) != m_noteTexts.end())
        return;
    // Texts and files share their index, so both lists must grow together.
    m_noteTexts.push_back(std::move(text));
    m_noteFiles.push_back(file);
}

// Replaces the info text but does not show it. m_infoSet lets UpdateMenuPage show the text on
// entering the info page; file and line are kept beside it.
void CPDA::ChangeInfo(const std::string& file, int line)
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    if (!m_built || !gui)
        return;
    gui->setStaticTextFromUniFile(kInfoText, file, line);
    m_infoSet = true;
    m_infoFile = file;
    m_infoLine = line;
}

// The terminal is remembered by its id and looked up on each call, so one that no longer exists
// gives null instead of a stale pointer.
const AIObjInteractive* CPDA::CurrentTerminal() const
{
    if (m_terminalId < 0 || !game.m_pAIObjects)
        return nullptr;
    const SpecAIObject* object = game.m_pAIObjects->FindById(m_terminalId);
    return object && object->GetType() == AIObjectType::Interactive ? dynamic_cast<const AIObjInteractive*>(object)
                                                                    : nullptr;
}

// 0 means that there is no current terminal. SearchTerminal accepts the kinds 1, with the bet
// icon, and 3, with the hack icon.
int CPDA::TerminalKind() const
{
    const AIObjInteractive* terminal = CurrentTerminal();
    return terminal ? terminal->GetTerminalKind() : 0;
}

// Finds the nearest terminal of kind 1 or 3 around the main hero and sets the gauge level from its
// distance. Needs the interface manager, which Update has checked before the call.
void CPDA::SearchTerminal()
{
    const Person* hero = MainHeroPerson();
    std::vector<SpecAIObject*> found;
    // Cleared first, so the gauge is empty on every way out that finds no terminal.
    m_wifiLevel = 0.0f;
    if (!hero || !game.m_pAIObjects
        || !game.m_pAIObjects->FindInRadius(AIObjectType::Interactive, hero->position, m_searchRadius, found))
        return;
    const AIObjInteractive* nearest = nullptr;
    float nearestDistance = 0.0f;
    for (SpecAIObject* object : found) {
        const auto* terminal = dynamic_cast<const AIObjInteractive*>(object);
        if (!terminal || (terminal->GetTerminalKind() != 1 && terminal->GetTerminalKind() != 3))
            continue;
        const vector3 d = terminal->GetPosition() - hero->position;
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // At equal distance the terminal found first stays.
        if (nearest && !(distance < nearestDistance))
            continue;
        nearest = terminal;
        nearestDistance = distance;
        // The level falls linearly with distance: with a radius of 1500, a distance of 375 gives
        // 0.75. A radius of 0 would divide by zero, so it counts as full level.
        float level = m_searchRadius > 0.0f ? 1.0f - distance / m_searchRadius : 1.0f;
        // The ends are adjusted so that a terminal in range still shows a little and one close by
        // fills the bar: at radius 1500, distance 1470 gives 0.02, raised to 0.05, and distance 90
        // gives 0.94, set to 1.
        if (level < 0.05f)
            level = 0.05f;
        if (level > 0.92f)
            level = 1.0f;
        m_wifiLevel = level;
    }
    if (!nearest)
        return;
    // Set only when a terminal is found; out of range, the id of the last one stays.
    m_terminalId = nearest->GetId();
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    if (m_page == MenuPage) {
        if (nearest->GetTerminalKind() == 1)
            gui->showElement(kBetIcon);
        else
            gui->showElement(kHackIcon);
    }
    // The bar flashes on a weak signal, below 0.3, or when a terminal has addressed the player.
    // That flag is used up here, so it makes the bar flash for one search only.
    gui->setElementFlashing(kWiFiLevel, m_wifiLevel < 0.3f || m_addressedByTerminal ? 1 : 0);
    m_addressedByTerminal = false;
}

// Runs the device for one frame: first the key, then the search and the gauge, which also work
// while it is closed, and last the open page. Disabled input stops the key and the pages but not
// the gauge.
void CPDA::Update(float dt)
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    if (!m_built || !gui)
        return;
    m_toggleTime += dt;
    if (!m_inputDisabled && IsActionDown(kPdaKeyAction)) {
        if (m_open)
            Hide(1);
        else
            Show();
    }
    // Must come before the search, which shows at most one of them again; an icon of a terminal
    // out of range thus disappears.
    for (const char* name : kTerminalIcons)
        gui->hideElement(name);
    SearchTerminal();
    // Only the top edge moves: level 0 puts it at 418, no height at all, 0.5 at 293 and 1 at 168.
    gui->setElementPosition(
        kWiFiLevel, kGaugeLeft, kGaugeBottom + kGaugeHeight * m_wifiLevel, kGaugeRight, kGaugeBottom);
    if (!m_open || m_inputDisabled)
        return;

    if (m_page == MenuPage) {
        const int step = PdaWheelStep(getMouseState());
        // The selection stops at both ends: a step down from 2 gives 3 and is held at 2.
        const int selection = std::clamp(m_menuSelection + step, 0, 2);
        // The highlight starts anew only when the selection really changes, so turning the wheel
        // at an end does not restart it.
        if (selection != m_menuSelection) {
            m_menuSelection = selection;
            m_menuHighlight = 0.0f;
        }
    }
    switch (m_page) {
    case MenuPage:
        UpdateMenuPage();
        break;
    case BetsPage:
        UpdateBetsPage();
        break;
    case InfoPage:
        UpdateInfoPage();
        break;
    case NotesPage:
        UpdateNotesPage();
        break;
    default:
        break;
    }
    // Comes after the page, which may have changed m_page or the visible elements.
    Layout();
}

// Puts the elements back in their places and refreshes the cash. The menu icons are left out,
// because UpdateMenuPage places them with the selected one enlarged, and Update places the gauge.
void CPDA::Layout()
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    for (const char* name : kTerminalIcons)
        PdaPlace(*gui, name, kTerminalIconRect);
    gui->setDigitCounterValue(kCashCounter, GetItemBelt()->getCash());
    PdaPlace(*gui, kCashCounter, kCashCounterRect);
    // A text of this name is scrolled by the wheel when a script made one.
    PdaScrollText(*gui, "test_text", PdaWheelStep(getMouseState()));
    for (int i = 0; i < 3; ++i)
        PdaPlace(*gui, kCaptions[i], kCaptionRects[i]);
    for (int i = 0; i < 5; ++i)
        PdaPlace(*gui, kBetTexts[i], kBetTextRects[i]);
}

// Sets up the whole menu on each run, whatever page was up before, then handles a click and
// enlarges the selected icon.
void CPDA::UpdateMenuPage()
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    HideBetTexts();
    gui->hideElement(kInfoText);
    HideNotes();
    gui->showElement(kWiFiLevel);
    gui->showElement(kWiFiFrame);
    ShowMenu(true);
    // All three return to their normal size first; otherwise an icon that lost the selection would
    // stay enlarged.
    for (int i = 0; i < 3; ++i) {
        gui->setElementFlashing(kMenuIcons[i], 0);
        PdaPlace(*gui, kMenuIcons[i], kMenuIconRects[i]);
    }
    // The margin grows by 30 per unit of frame time up to 10 pixels: at a frame time of 0.02 it
    // gains 0.6 per frame and is full after 17 frames.
    m_menuHighlight = std::min(m_menuHighlight + getFrameTime() * 30.0f, 10.0f);
    if (getMouseState().b1Click) {
        gui->hideElement(kWiFiLevel);
        gui->hideElement(kWiFiFrame);
        ShowMenu(false);
        // The bets page needs no preparation, since UpdateBetsPage shows its texts on each run.
        if (m_menuSelection == 0) {
            m_page = BetsPage;
        } else if (m_menuSelection == 1) {
            m_page = InfoPage;
            if (m_infoSet)
                gui->showElement(kInfoText);
        } else {
            m_page = NotesPage;
            // The list is built on each entry, so notes added since the last visit appear.
            FillNotesList();
        }
    }
    // With selection 1 and the full margin of 10, the rectangle 23, 229, 101, 331 becomes 13, 219,
    // 111, 341.
    const PdaRect& base = kMenuIconRects[m_menuSelection];
    const float h = m_menuHighlight;
    gui->setElementPosition(kMenuIcons[m_menuSelection], base.l - h, base.t - h, base.r + h, base.b + h);
}

// Reads a line of the system text at its first use and then serves it from m_betLines, because the
// bets page asks for it on each run. The reference points into that cache, so use it before the
// next call, which may add to it.
const std::u16string& CPDA::BetLine(int line)
{
    for (const auto& [number, text] : m_betLines)
        if (number == line)
            return text;
    std::vector<char16_t> buffer(kUniTextLength, u'\0');
    textFromUniFile(kPdaSystemText, line, buffer.data());
    // The string ends at the first zero in the buffer, so the unused rest is not stored.
    m_betLines.emplace_back(line, std::u16string(buffer.data()));
    return m_betLines.back().second;
}

// Shows the player's running bet with the kills left and, for a timed bet, the time left. The
// right button goes back to the menu before anything is looked up.
void CPDA::UpdateBetsPage()
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    if (getMouseState().b2Click) {
        m_page = MenuPage;
        HideBetTexts();
        gui->showElement(kWiFiLevel);
        gui->showElement(kWiFiFrame);
        ShowMenu(true);
        return;
    }
    CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    const auto* brains = player ? player->GetAbility<CBrainAb>(kBrainSlot) : nullptr;
    const CBetBrain* bet = nullptr;
    int type = 0;
    // The first brain found in this order decides; a second bet running beside it would not be
    // shown.
    for (int t :
        { kBetFatalityKillerBrainType, kBetUndamagedKillBrainType, kBetHeadKillerBrainType, kBetTimeKillerBrainType }) {
        bet = brains ? dynamic_cast<const CBetBrain*>(brains->FindBrain(t)) : nullptr;
        if (bet) {
            type = t;
            break;
        }
    }
    // Everything is hidden and then only what applies is shown, so the timer of an earlier bet
    // does not stay on the screen.
    HideBetTexts();
    int line = 810;
    if (type == kBetFatalityKillerBrainType)
        line = 830;
    else if (type == kBetUndamagedKillBrainType)
        line = 831;
    else if (type == kBetHeadKillerBrainType)
        line = 833;
    else if (type == kBetTimeKillerBrainType)
        line = 832;
    gui->setStaticTextWText(kBetText, BetLine(line));
    gui->showElement(kBetText);
    if (!bet)
        return;
    // Counts down: a target of 5 with 2 done shows 3.
    gui->setStaticTextText(kBetKillCount, std::to_string(bet->GetTarget() - bet->GetCount()));
    gui->showElement(kBetKill);
    gui->showElement(kBetKillCount);
    if (const auto* timed = dynamic_cast<const Bet_TimeKiller_Brain*>(bet)) {
        float t = timed->GetRemaining();
        if (!(std::fabs(t) < 1.0e8f))
            t = 0.0f; // no whole minutes to show, and no int overflow
        // 125.7 seconds give 2 minutes and 5 seconds, shown as 02:05; fractions are cut off. Below
        // the limit above, the minutes have at most seven digits, so the buffer is large enough.
        const int minutes = int(t / 60.0f);
        const int seconds = int(t - float(minutes) * 60.0f);
        char text[32];
        std::snprintf(text, sizeof text, "%02i:%02i", minutes, seconds);
        gui->setStaticTextText(kBetTimeCount, text);
        gui->showElement(kBetTime);
        gui->showElement(kBetTimeCount);
    }
}

// The text was made visible by UpdateMenuPage if one was set; here it is only scrolled, until the
// right button returns to the menu.
void CPDA::UpdateInfoPage()
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    const MouseEvent mouse = getMouseState();
    PdaScrollText(*gui, kInfoText, PdaWheelStep(mouse));
    if (mouse.b2Click) {
        gui->hideElement(kInfoText);
        m_page = MenuPage;
        gui->showElement(kWiFiLevel);
        gui->showElement(kWiFiFrame);
        ShowMenu(true);
    }
}

// Opens the notes page in list mode and gives a row to each note whose text contains a '#'. List
// rows and m_noteRows are filled in step, which UpdateNotesPage needs to get from a row to its
// note.
void CPDA::FillNotesList()
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    m_notesMode = 0;
    m_noteRows.clear();
    auto* list = static_cast<SIListBox*>(gui->findElementOfType(kNotesList, kSIListBox));
    if (list)
        list->clear();
    gui->showElement(kNotesList);
    for (size_t i = 0; i < m_noteTexts.size(); ++i) {
        const std::u16string& text = m_noteTexts[i];
        const size_t last = text.rfind(u'#');
        if (last == std::u16string::npos)
            continue;
        // The title lies between the first character and the last '#': in "#Door#Closed" that mark
        // is at 5, so four characters from 1 give "Door". With the mark at 0, last - 1 would wrap
        // around and take the whole rest as title, hence the test.
        const std::u16string title = last > 1 ? text.substr(1, last - 1) : std::u16string();
        if (list)
            list->addRow(title);
        m_noteRows.push_back(i);
    }
}

// m_notesMode is 0 for the list and 1 for an opened note. The right button goes back one level,
// from the note to the list or from the list to the menu.
void CPDA::UpdateNotesPage()
{
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    const MouseEvent mouse = getMouseState();
    auto* list = static_cast<SIListBox*>(gui->findElementOfType(kNotesList, kSIListBox));
    if (mouse.b2Click) {
        if (m_notesMode == 0) {
            m_page = MenuPage;
            HideNotes();
            gui->showElement(kWiFiLevel);
            gui->showElement(kWiFiFrame);
            ShowMenu(true);
            return;
        }
        // The list is only shown again, not refilled.
        gui->showElement(kNotesList);
        gui->hideElement(kNotesText);
        m_notesMode = 0;
    } else if (mouse.b1Click && m_notesMode == 0) {
        gui->hideElement(kNotesList);
        gui->showElement(kNotesText);
        m_notesMode = 1;
        // Asks for the note's text to be set once, below in this same run.
        m_notesReload = true;
    }
    const int step = PdaWheelStep(mouse);
    // In the list the wheel moves the selection; in an opened note it scrolls the text.
    if (m_notesMode == 0) {
        if (list && step > 0)
            list->selectNext();
        else if (list && step < 0)
            list->selectPrevious();
        return;
    }
    // The list holds rows only for notes with a title; each row maps back to its own note.
    if (m_notesReload && !m_noteTexts.empty()) {
        // Without a list or a selection no row fits, and the text element keeps what it had.
        const int row = list ? list->m_selected : -1;
        if (row >= 0 && size_t(row) < m_noteRows.size() && m_noteRows[size_t(row)] < m_noteTexts.size()) {
            const std::u16string& text = m_noteTexts[m_noteRows[size_t(row)]];
            const size_t last = text.rfind(u'#');
            // Only the part after the last '#' is shown, since the title before it already stands
            // in the list.
            if (last != std::u16string::npos)
                gui->setStaticTextWText(kNotesText, text.substr(last + 1));
        }
        m_notesReload = false;
    }
    PdaScrollText(*gui, kNotesText, step);
}
