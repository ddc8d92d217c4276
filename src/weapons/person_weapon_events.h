// What the persons' animation advance asks of the tool descriptions and the shooting code.
#pragma once

#include <cstdint>

// Mesh index of the tool's model; -1 for an unknown tool.
[[nodiscard]] int32_t GetToolModelMesh(int32_t toolId);
// The tool's melee reach; 0 for an unknown tool.
[[nodiscard]] float GetToolMeleeReach(int32_t toolId);
// Resets the person's shot timers of the primary (secondary false) or secondary fire mode.
void ResetPersonShotState(int person, bool secondary);
// How a looping attack clip of the person goes on at its end: 1 it may loop, 2 the release clip was started
// instead, 0 the clip ends.
[[nodiscard]] int CheckHeroAttackRelease(int person);

struct vector3;
// Draws the weapons a person carries at its position; mode 0 in the person pass.
void DrawPersonWeapons(int person, const vector3& position, int mode);
// The laser sight of the person's weapon for this frame.
void UpdateLaserSight(int person);

// Where a tool's model carries its muzzle: the bone of the model, three angles in degrees (about x, y, z),
// the muzzle offset and a second offset along the barrel.
struct ToolMuzzle {
    int32_t bone = -1;
    float angles[3] = {};
    float offset[3] = {};
    float barrel[3] = {};
};
// False for a tool without a muzzle (or an unknown tool).
bool GetToolMuzzle(int32_t toolId, ToolMuzzle* muzzle);
