// What the hero control and the hero motion need of the weapons: the reload key and what a dying person
// lets fall.
#pragma once

// Starts reloading the hero's weapon (alternate: the second fire mode).
void StartHeroReload(bool alternate);
// Drops the tool the person holds in hand slot 2 or 4 into the world.
void DropPersonHandTool(int person, int handSlot);
