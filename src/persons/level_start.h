// What the level load asks of the persons.
#pragma once

// Empties the bone attachment lists of the persons.
void ClearBoneAttachments();
// Reloads the 64 blood pulse emitters.
void ResetBloodEmitters();
// Initialises the first-person hero controller for the level.
void InitMainHeroController();
