// Placeholders for core pieces built alongside; removed as they land.
#include "core/GameMgr.h"

// The legacy frame's fade drawing is not built yet; the fade state the trigger actions set is kept here.
#include "core/screen_fade.h"

ScreenFadeState ScreenFade;
