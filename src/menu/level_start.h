// What the level load asks of the menu, HUD and PDA.
#pragma once

// Clears the shown flag of every objective.
void ClearObjectives();
// When the file exists the PDA loads its state from it and deletes it; false when nothing was loaded.
bool LoadPdaTemp(const char* path);
// Switches the breathing mode off, closes the crosshair and loads the five breathing sounds.
void KQ_SpecialInit();
// Clears the dialog state (no dialog shown or waiting).
void ClearDialogState();
// Writes the PDA's state to path for the next level (a level exit); false when nothing was written.
bool SavePdaState(const char* path);
