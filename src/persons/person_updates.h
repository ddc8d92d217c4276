// Per-frame person work run by the game tick's visibility job.
#pragma once

// Clears the posed byte of every person motion (the start of a frame's person work).
void ClearPersonMotionsVisibility();
// In-view flags, camera distance and level of detail of every live person (in a shadow view only the
// in-view flags of that view).
void UpdatePersonsVisibility();
// Channel advance and pose of every live person not yet posed this frame (dead persons only in view).
void UpdatePersonsAnimation();
// The pending wound decals of persons in view.
void ApplyPendingWoundDecals();
// The same, under the name the game tick calls.
void ProcessPersonPendingFlags();
// The first half of the person pass (unless the ClipThread runs it), then the drawing.
void UpdateAndDrawPersons(bool statesOnly);
// The drawing states and, unless statesOnly, the bodies, attachments and eyes of the live persons in view
// and posed. (The console variable "drawpersons" holds the name DrawPersons.)
void DrawPersonsPass(bool statesOnly);
// Destroys every motion controller and empties PersonMotions.
void ReleasePersonMotions();
// Level of detail of a camera distance: a new level about every 750 units, at most lodCount - 1.
[[nodiscard]] int PersonLodLevel(float distance, int lodCount);
