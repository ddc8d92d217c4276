// The game menu: the front-end and pause menu, built from script GUI elements and driven by one element
// callback. Main thread only. The object is made on first use and kept for the whole run.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class SIInterfaceElement;

class CGameMenu {
public:
    // The one menu, built on the first call (it then shows the main page, or the player page when no
    // player is known). Null only while no GUI manager exists.
    static CGameMenu* Get();
    // Whether the menu has been made (Get makes it on first use).
    static bool Exists();
    // Tests only: forgets the object so that the next Get builds a new one.
    static void DestroyForTests();

    // ---- building ----
    void InitMainMenu();
    void DestroyElements();
    void BuildButtons();
    void AddKeyButton(const std::string& name, int action, int labelLine);
    void BuildSwitchers();
    void BuildBars();
    void BuildChecks();
    void CreateTexts();

    // ---- pages ----
    void HideAll();
    void ShowBackground();
    void ShowMainMenu();
    void ShowProfileMenu();
    void ShowNewPlayerMenu();
    void ShowDeletePlayerQuestion();
    void ShowChangePlayerQuestion();
    void ShowQuitQuestion();
    void ShowDeathMenu();
    void ShowCredits();
    void ShowOptionsMenu();
    void ShowVideoMenu();
    void ShowAdvancedVideoMenu();
    void ShowSoundMenu();
    void ShowCrueltyMenu();
    void ShowControlMenu();
    void ShowMainControlMenu();
    void ShowOtherControlMenu();
    void ShowMouseMenu();
    void ShowNewGameMenu();
    void ShowSaveMenu();
    void ShowLoadMenu();
    void InitSaveLoadScreen(int slot);
    // Leaves the menu; quiet = 1 when the caller restores the game's sounds itself.
    void Close(int quiet);
    // Per frame while the menu is up: the key capture, then the logo pulse.
    void Update(float frameTime);

    // ---- items ----
    void ShowItem(const std::string& name);
    void HighlightItem(const std::string& elementName, bool on);
    void OnKeyButtonClick(SIInterfaceElement* button);
    void BeginKeyCapture(int action);
    void CenterText(const std::string& name);

    // ---- players ----
    void ListPlayers();
    void LoadCurrentPlayer();
    // False when the name is refused (not a plain folder name, or an eleventh player).
    bool ChoosePlayer(const std::u16string& name);
    void DeletePlayer();
    void SaveCurrentPlayer();
    void UpdatePlayerButtons();

    // ---- save slots ----
    // The newest used slot 1..14 by the time of its "last.sav", or -1.
    int FindNewestSaveSlot() const;
    bool SaveSlotExists(unsigned slot) const;

    // ---- settings ----
    void LoadDefaultVideo();
    void LoadDefaultControls();

    // Queries of the window procedure.
    bool IsUp() const { return m_creditsShown != 0; }
    // Escape resumes: the top page is shown and a level runs whose hero lives.
    bool GameRunning() const;
    bool CanResume() const { return m_isOpen != 0; }

    uint8_t m_creditsShown = 0;
    uint8_t m_isOpen = 1;
    uint8_t m_escapeResumes = 0;
    uint8_t m_loadRequested = 0;
    uint8_t m_saveRequested = 0;
    int32_t m_selectedSlot = -1;
    int32_t m_keyCaptureAction = 128;
    std::string m_profileDir;
    std::string m_playerName;
    std::string m_backgroundNames[4] = { "BackGroundSky_1", "BackGroundSky_2", "BackGroundCity_1", "BackGroundCity_2" };
    std::string m_saveLoadScreenName = "MenuSaveLoadScreen";
    std::string m_buttonPrefix = "NameButton";
    std::string m_textPrefix = "MenuText";
    std::string m_switcherPrefix = "MenuSwitcher_";
    std::string m_textEditPrefix = "MenuTextEdit_";
    std::string m_listPrefix = "MenuList_";
    std::string m_barPrefix = "MenuBar_";
    std::string m_checkPrefix = "MenuCheck_";
    int32_t m_firstKeyButton = -1;
    int32_t m_otherKeysStart = -1;
    int32_t m_page = 20;
    std::vector<std::string> m_buttons;
    std::vector<std::string> m_switchers;
    std::vector<std::string> m_bars;
    std::vector<std::string> m_checks;
    std::vector<std::string> m_extraElements;
    float m_logoPulse = 500.0f;

private:
    CGameMenu();
};

// The one callback of every menu element (element, event code).
void GameMenuElementCallback(SIInterfaceElement* element, int32_t code);
// Gamma level 0..75 (larger values become 75) as the device's gamma ramp.
void SetGamma(unsigned level);
// Turns the menu into a running game and asks the load thread for the first level.
void StartNewGame();

// A player name is a plain folder name: 1 to 10 letters, digits, blanks, '_' and '-', not all blanks.
bool IsValidPlayerName(const std::u16string& name);
// Deletes a folder with everything in it, never following links out of it; false when it is no folder.
bool DeleteFolderTree(const std::string& folder);

// The player profiles known to the menu (at most 10), sorted.
extern std::set<std::u16string> PlayerList;
// The current player has finished the game (its "GameEnded" file exists).
extern uint8_t GameEndedFlag;
extern int32_t PlayerCount;
// A level is loaded and can be resumed; cleared when another player becomes current.
extern uint8_t LevelRunning;
// Set when the hero starts dying.
extern uint8_t HeroDead;

// Set by scripts and interactive objects: Esc does not switch menu pages.
extern uint8_t MenuEscapeLocked;
// The death screen.
extern int32_t DeadScreenMode;
void ReleaseDeadScreenTexture();
// Credits, options and new-game pages.
void CloseCreditsText();
void LeaveOptionsPages();
void EndNewGamePage();
void ReleaseMenuScreenTextures();
// Text fields of the menu: the typed character goes to every field whose edit byte is set.
void ClearTextFieldEditing();
void MenuTextInput(char c);
// Carried-over file of the PDA.
void DeletePdaTemp();
// The current player's profile folder: the user data folder, "Profile", a slash, the player's name and a
// slash. Set when a player is chosen; empty before.
extern std::string SaveRoot;
