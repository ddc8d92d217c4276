// The persons' part of the map scene.
#pragma once

// The person pass of one rendered scene; nothing while "drawpersons" is 0. statesOnly only resets the
// drawing states. Main thread.
void UpdatePersons(bool statesOnly);
// Draws the hero's own first-person view (hands and weapon).
void DrawMainHeroView(int hero);
// The bleeding effects of the frame, updated and drawn in the translucent stage of the scene pass.
struct BoneBleeding {
    static void Update();
};
