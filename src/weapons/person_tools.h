// Tools (items) that persons carry.
#pragma once

// Adds count of the tool to the person's tool list; false when the person or tool is unknown or the list is full.
bool AddPersonTool(int personIndex, int toolId, int count);

// Stops the emitters of the tool that the person holds in hand slot 2 or 4; nothing without one.
void StopPersonToolEmitters(int personIndex, int handSlot);
// Drops the tool of hand slot 2 or 4 into the world, or takes it away (a dying person).
void DropPersonHandTool(int personIndex, int handSlot);
void ClearPersonHandTool(int personIndex, int handSlot);
