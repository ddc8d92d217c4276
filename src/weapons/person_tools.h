// Tools (items) that persons carry.
#pragma once

// Adds count of the tool to the person's tool list (to the pair that holds it, else to the first pair with no
// count); false when the person or tool is unknown or all 256 pairs are in use.
bool AddPersonTool(int personIndex, int toolId, int count);
// The hero takes the world tool he aims at once he has reached it (the person update's pick-up).
void UpdateHeroToolPickUp();

#include <cstdint>

// The tool id and count of a person's hand slot; false (values untouched) for a bad person or slot.
bool GetPersonHandTool(int personIndex, int handSlot, int32_t* toolId, int32_t* count);
// Stops the emitters of the tool that the person holds in hand slot 2 or 4; nothing without one.
void StopPersonToolEmitters(int personIndex, int handSlot);
// Drops the tool of a hand slot into the world: the new world tool's index, 0 when nothing was dropped (an
// empty slot, a person without entity or whose inventory drops its items), -1 for a bad person or slot. A dead
// person's slot keeps the tool id.
int DropPersonHandTool(int personIndex, int handSlot);
// Empties a hand slot without dropping it; a dead person's slot keeps the tool id.
void ClearPersonHandTool(int personIndex, int handSlot);
