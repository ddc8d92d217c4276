// Weapon and item globals the developer console reaches, and the item operations its commands call.
#pragma once

#include <cstdint>
#include <string>

extern uint8_t InfiniteBullets; // "infbullets": the hero's ammunition is not consumed
extern uint8_t Ricochet; // "ricohet": bullet ricochets

// The item belt's console commands: 1 when done, 0 for an empty argument.
float CashCommand(const char* name, const std::string& args); // "cash": the hero's money
float SetHealthCommand(const char* name, const std::string& args); // "set_health": the player's hit points
float SetArmorCommand(const char* name, const std::string& args); // "set_armor": the player's armour

// Lays a world tool of the named tool at position, its body scaled by `scale` (1 = natural size); its world
// tool index, or -1 on failure.
int CreateTool(const char* toolName, const float position[3], const float scale[3]);
// Fades the ambient colour to rgb (0..255 each) over the given seconds; false when there is no item belt.
bool StartAmbientFade(const float rgb[3], float seconds);
