// Person-side state that the one-time scene set-up resets.
#pragma once

// Empties the tables of loaded person meshes.
void ResetMeshTables();
// Camera distance of the main-hero control (the mouse wheel keeps it between 100 and 350 later).
extern float HeroCameraDistance;
// The global hero point.
extern float HeroPoint[3];
