// The save and load page of the 2D menu: 14 slots, the selected slot's date and preview, and the action and
// back buttons. The menu driver runs it once a frame while MenuState is 2 (save) or 3 (load) and no script GUI
// manager exists.
#pragma once

#include <cstdint>

// Set while another page is shown: entering this page lays its items out anew.
extern uint8_t SaveLoadScreenRebuild;

void SaveLoadScreen();
void BuildSaveLoadScreen();
