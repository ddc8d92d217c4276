// Script GUI globals the developer console reaches, and the GUI operation its command calls.
#pragma once

#include <cstdint>

extern uint8_t GuiEnabled; // "gui": the script GUI is drawn

// Moves and sizes the named SI element; false when there is no such element.
bool siElementSetPosition(const char* name, float x, float y, float width, float height);
