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

// The hit directions are not built yet: no direction is shown.
#include "menu/frame_layer.h"

void ShowHitDirection(int, int) { }
