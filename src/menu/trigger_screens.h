// What the trigger actions ask of the menu and the HUD: the overlay screens' result, dialog lines, help texts
// and objectives.
#pragma once

#include <cstdint>

// The level counter that receives the answer of an overlay screen (DeadScreenMode 1..4).
extern int32_t OverlayResultCounter;
// Speaks dialog line `line` at person `person`; false when it cannot be played.
bool PlayDialogLine(int32_t line, int32_t person);
// Ends the dialog line that plays: clears the playing flag and stops its voice.
void StopDialogLine();
// Shows line `line` of the level's help texts; false when there is none.
bool ShowLevelHelpTextLine(int32_t line);
// Adds objective `objective`; false when it cannot be added.
bool AddObjective(int32_t objective, int32_t state, int32_t shown);
