// The persons' part of the map scene.
#pragma once

// BoneBleeding::Update, the bleeding effects of the frame, runs in the translucent stage of the scene pass.
#include "persons/bone_attachments.h"

// The person pass of one rendered scene; nothing while "drawpersons" is 0. statesOnly only resets the
// drawing states. Main thread.
void UpdatePersons(bool statesOnly);
// Draws the hero's own first-person view (hands and weapon).
void DrawMainHeroView(int hero);
