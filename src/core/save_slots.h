// Save slots of the current player: folders "save" + three digits below the profile folder.
#pragma once

// Deletes the files of a slot of the current player (999 is the work slot of the running game).
void DeleteSaveSlot(int slot);
