// The weapons' part of the map scene: tools lying in the world and tracers. Until the weapons land their
// bodies in weapons/pending.cpp draw nothing.
#pragma once

void DrawTools();
void DrawTracers();
