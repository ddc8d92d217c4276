// The persons' part of the map scene. Until the persons land their bodies in persons/pending.cpp do nothing.
#pragma once

// Updates (animates and queues) the persons of the pass.
void UpdatePersons(int pass);
// Draws the hero's own first-person view (hands and weapon).
void DrawMainHeroView(int hero);
// The bleeding effects of the frame, updated and drawn in the translucent stage of the scene pass.
struct BoneBleeding {
    static void Update();
};
