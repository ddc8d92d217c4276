// Script GUI globals the developer console reaches, and the GUI operation its command calls.
#pragma once

#include <cstdint>

extern uint8_t GuiEnabled; // "gui": the script GUI is drawn

// Sets the rectangle (left, top, right, bottom) of the named SI element; false when there is no GUI or no such
// element (the GUI logs it).
bool siElementSetPosition(const char* name, float left, float top, float right, float bottom);
