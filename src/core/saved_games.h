// Saved games as the level-load flow restores them: the restore of a pending saved game after a level was
// built, and the body of "last.sav" read after the loading screen.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>
#include <cstdio>

// What the flow applies itself after reading a saved game's body.
struct SavedGameBody {
    int32_t weaponGroup = 0;
    int32_t weaponSlot = 0;
    vector3 heroPosition;
    float heroYaw = 0.0f;
    char musicName[256] = {};
};

// Restores a pending saved game into the level now loaded; nothing when none is pending.
void LoadSavedGame();
// Reads the rest of "last.sav" from file (positioned after its header); false when it cannot be read.
bool ReadSavedGameBody(FILE* file, SavedGameBody& body);
