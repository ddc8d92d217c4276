// Placeholders for core pieces built alongside; removed as they land.
#include "core/GameMgr.h"
// The settings dialog and the legacy renderer's frame are not built yet: the
// dialog is not shown (as after a clean exit) and the frame draws nothing.
#include "core/render_frames.h"
#include "core/settings_dialog.h"

uint8_t SettingsCancelled = 0;
uint8_t SettingsHardwareTnL = 1;
int32_t DialogShadowMapSize = 256;
void RunSettingsDialog() { }

void RenderFrameLegacy() { }

#include "core/save_slots.h"

// Saved games are not built yet: there is nothing in a slot to delete.
void DeleteSaveSlot(int) { }
// The end-of-frame save, load and capture requests are not built yet: none is served.
#include "core/frame_requests.h"

void ServeFrameRequests(bool) { }
// Saved games are not built yet: none is pending, and no body can be read.
#include "core/saved_games.h"

void LoadSavedGame() { }
bool ReadSavedGameBody(FILE*, SavedGameBody&)
{
    return false;
}

// The automatic save is not built yet: the request is not kept.
#include "core/frame_requests.h"

void MakeAutoSave() { }
// The legacy frame's fade drawing is not built yet; the fade state the trigger actions set is kept here.
#include "core/screen_fade.h"

ScreenFadeState ScreenFade;
