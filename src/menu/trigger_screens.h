// What the trigger actions ask of the menu and the HUD: overlay screens, dialog lines, help texts, objectives
// and the end of the game.
#pragma once

#include <cstdint>

// Shows overlay screen 1..4, or hides it and releases its texture for 0; with `resultCounter` the overlay's
// result goes to counter 102. False when the screen cannot be shown.
bool ShowOverlayScreen(int32_t number, bool resultCounter);
// Speaks dialog line `line` at person `person`; false when it cannot be played.
bool PlayDialogLine(int32_t line, int32_t person);
// Ends the dialog line that plays: clears the playing flag and stops its voice.
void StopDialogLine();
// Shows line `line` of the level's help texts; false when there is none.
bool ShowLevelHelpTextLine(int32_t line);
// Adds objective `objective`; false when it cannot be added.
bool AddObjective(int32_t objective, int32_t state, int32_t shown);
// The end of the game: writes the profile as finished, silences every sound and opens the credits page.
void EndGameToCredits();
