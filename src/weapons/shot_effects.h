// The hit effects shared by bullets, instant hits and melee blows: emitter bursts at a point, the AI's notice
// of a shot, and the emitters loaded once per level for blood, debris, bubbles and burns.
#pragma once

#include <cstdint>

struct Bullet;

// Emitter slots (-1 when the file could not be loaded), loaded by InitShoots.
extern int32_t DebrisEmitter;
extern int32_t BloodEmitters[3];
extern int32_t WaterBubbleEmitter;
extern int32_t BurnEmitter;

// One burst of the emitter at the point, its particles flying along dir; -1 does nothing.
void StartEmitterAt(int emitter, const float point[3], const float dir[3]);
// One burst of the emitter at the point with the velocity it has (the bubble trail of a shot into water).
void StartEmitterBurst(int emitter, const float point[3]);
// The burst of a hit effect: lit by the scene's light at the point when the emitter asks for it; its particles
// fly against the bullet (againstBullet) or along the normal.
void StartHitEmitter(
    int emitter, uint32_t tint1, const float point[3], const float normal[3], bool againstBullet, const Bullet* bullet);
// Tells the AI about a shot of the player's person with a tool: a danger event of the tool's noise radius.
void PostShotNoise(int shooter, int32_t tool);
