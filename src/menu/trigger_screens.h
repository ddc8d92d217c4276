// What the trigger actions ask of the menu and the HUD: the overlay screens' result, dialog lines, help texts
// and objectives.
#pragma once

#include <cstdint>

// The level counter that receives the answer of an overlay screen (DeadScreenMode 1..4).
extern int32_t OverlayResultCounter;
// Shows dialog line `line` of "txt/dialogs.txt" and plays its voice at person `person` (-1: at the camera);
// false when the speaker is inactive or dead (nothing happens then).
bool PlayDialogLine(int32_t line, int32_t person);
// Ends the dialog line that plays: clears the playing flag and stops its voice.
void StopDialogLine();
// Shows line `line` of "txt/levels_help.txt" as the help line; false when there is no such line.
bool ShowLevelHelpTextLine(int32_t line);
// Adds objective `line` of "txt/objectives.txt" of that kind (0 main); false when an active entry already
// holds the line. `active` other than 0 adds it active.
bool AddObjective(int32_t line, int32_t kind, int32_t active);
