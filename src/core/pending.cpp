// Placeholders for core pieces built alongside; removed as they land.
#include "core/GameMgr.h"
// The settings dialog is not built yet: the dialog is not shown (as after a clean exit).
#include "core/settings_dialog.h"

uint8_t SettingsCancelled = 0;
uint8_t SettingsHardwareTnL = 1;
int32_t DialogShadowMapSize = 256;
void RunSettingsDialog() { }

// The legacy frame's fade drawing is not built yet; the fade state the trigger actions set is kept here.
#include "core/screen_fade.h"

ScreenFadeState ScreenFade;
