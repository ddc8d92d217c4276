// The game menu as the window procedure and the main loop see it.
#pragma once

#include <cstdint>
#include <string>

class CGameMenu {
public:
    // The menu object, or null while it does not exist.
    static CGameMenu* Get();
    void InitMainMenu();
    void ShowMainMenu();
    void Close(int resume);
    bool IsUp() const;          // the menu's first byte
    bool GameRunning() const;   // its byte 2
    bool CanResume() const;     // its byte 1
};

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
// The current player's profile folder: the user data folder, "Profile", a backslash, the player's name and a
// backslash. Set when a player is chosen; empty before.
extern std::string SaveRoot;
