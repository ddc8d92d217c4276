// What the map scene asks of the render passes: the map geometry pass, decals, dynamic lights and emitters.
// Built by their own Parts; until then their bodies in effects/pending.cpp draw nothing.
#pragma once

struct LevelMap;

void PrepareDynamicLights();
void CommitDynamicLights();
void SetEffectViewConstants(int set);
// Draws the visible per-material geometry of the slot with the map material effects.
void DrawMapGeometry(LevelMap* slot);
void DrawDecals();
void UpdateEmitterCycles();
void RandomizeParticleDrift(float x, float y, float z);
void SimulateEmitters();
