// Placeholders for the menu and HUD pieces still to come; each answers its failure value.
#include "menu/HintManager.h"
#include "menu/Hud.h"

HintManager::HintManager() { }
HintManager::~HintManager() { }
void HintManager::update(float) { }

Hud* Hud::Get()
{
    return nullptr;
}
void Hud::Release() { }
void Hud::Update(float) { }
void Hud::SetPromptMode(int) { }

// Menu operations whose owner is not built yet; each answers its failure value.
#include "menu/console_vars.h"

bool SelectNextObjective()
{
    return false;
}
bool SelectPrevObjective()
{
    return false;
}

#include "menu/game_menu.h"

// The death screen, the text fields of the older menu pages and the PDA come later.
int32_t DeadScreenMode = 0;
void ClearTextFieldEditing() { }
void MenuTextInput(char) { }
void DeletePdaTemp() { }
// Dialog lines are not built yet: no line plays.
#include "menu/dialog_line.h"

bool GetDialogLineOfSpeaker(int, int*)
{
    return false;
}

// The HUD texts, the breathing, the death screen, objectives and overlays are not built yet: nothing is drawn.
#include "menu/frame_layer.h"

void UpdateSpecialGauge() { }
void DrawDeadScreen() { }
void DrawObjectives() { }
void DrawHudTexts() { }
void DrawUseHint() { }
void DrawHitDirections() { }
void DrawFullScreenMenuSprite(int, int, uint32_t, float, float) { }
void DrawMenuText(const char*, float, float, float, float, uint32_t) { }

// The level load's calls; not built yet.
#include "menu/level_start.h"

void ClearObjectives() { }
bool LoadPdaTemp(const char*)
{
    return false;
}
void KQ_SpecialInit() { }

// The multiplayer menu is not built: no multiplayer game runs.
#include "menu/multiplayer.h"

int32_t MultiplayerSwitches[2] = {};

// The dialogs are not built: there is no dialog state to clear yet.
#include "menu/level_start.h"
void ClearDialogState() { }

// The HUD's icon flag, the PDA, the hints, the help line and the terminal sounds are not built yet.
#include "menu/HelpString.h"
#include "menu/HintManager.h"
#include "menu/Hud.h"
#include "menu/PDA.h"
#include "menu/multiplayer.h"

uint8_t MultiplayerSkinNumber = 0;
void Hud::SetDrawHiddenIcon(bool) { }
bool Hud::IsHiddenIconVisible() const
{
    return false;
}
CPDA* Hud::GetPDA()
{
    return nullptr;
}
void CPDA::EnableInput(bool) { }
void CPDA::AddNote(const std::string&) { }
void CPDA::ChangeInfo(const std::string&, int) { }
int CPDA::TerminalKind() const
{
    return 0;
}
void HintManager::ShowHint(const std::string&) { }
void HintManager::HideHint(const std::string&) { }
void HintManager::CreateHint(const std::string&) { }
HelpString* HelpString::Get()
{
    return nullptr;
}
void HelpString::SetLine(int) { }
void PlayTerminalSound(const char*) { }
// The overlay screens' answers, dialog lines, help texts and objectives are not built yet for the trigger
// actions: nothing is shown or played.
#include "menu/dialog_line.h"
#include "menu/trigger_screens.h"

bool IsDialogPlaying()
{
    return false;
}
int32_t OverlayResultCounter = 0;
bool PlayDialogLine(int32_t, int32_t)
{
    return false;
}
void StopDialogLine() { }
bool ShowLevelHelpTextLine(int32_t)
{
    return false;
}
bool AddObjective(int32_t, int32_t, int32_t)
{
    return false;
}

// The hit directions are not built yet: no direction is shown.
#include "menu/frame_layer.h"

void ShowHitDirection(int, int) { }

// The hint panel and the PDA's carried state are not built yet: nothing is rebuilt or written.
#include "menu/HintManager.h"
#include "menu/level_start.h"
void HintManager::Init() { }
bool SavePdaState(const char*)
{
    return false;
}

// The HUD's info and tool texts, its life bar and the hand-held computer's open state are not built yet.
#include "menu/Hud.h"
#include "menu/PDA.h"

void Hud::SetInfoTexts(const std::u16string&, const std::u16string&, const std::u16string&, const std::u16string&) { }
void Hud::ShowToolText(const std::u16string&) { }
void Hud::SetShownHealth(float) { }
bool CPDA::IsOpen() const
{
    return false;
}
void CPDA::Hide(int) { }

// The HUD prompt text and the PDA's terminal link that the interactive objects use.
#include "menu/Hud.h"
#include "menu/PDA.h"

void Hud::SetPromptText(const std::u16string&) { }
float CPDA::SignalStrength() const
{
    return 0.0f; // no terminal chosen
}
const void* CPDA::CurrentTerminal() const
{
    return nullptr;
}
void CPDA::SetTerminalInRange() { }
