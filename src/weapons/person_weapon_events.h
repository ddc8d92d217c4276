// What the persons' animation advance asks of the tool descriptions and the shooting code.
#pragma once

#include <cstdint>

// Mesh index of the tool's model; -1 for an unknown tool.
[[nodiscard]] int32_t GetToolModelMesh(int32_t toolId);
// The tool's melee reach; 0 for an unknown tool.
[[nodiscard]] float GetToolMeleeReach(int32_t toolId);
// The end of a person's reload clip: fills the clip of the primary (secondary false) or secondary fire mode
// from its reserve (ReloadPersonClip).
void ResetPersonShotState(int person, bool secondary);
// How a looping attack clip of the person goes on at its end: 1 it may loop, 2 the release clip was started
// instead, 0 the clip ends.
[[nodiscard]] int CheckHeroAttackRelease(int person);

struct vector3;
// Places what hangs on the person's weapon this frame, relative to origin (the point its meshes are drawn
// relative to): the muzzle points, the flash mesh and light, the emitters, the casings and the bullets fired
// this frame. Empties the person's bullet anchors. Called once per drawn person after its meshes are posed.
void DrawPersonWeapons(int person, const vector3& origin);
// A free bullet anchor of the person, for SpawnBullet and SpawnProjectile to register the start point of what
// is fired this frame; null without a person or when all 16 are taken.
[[nodiscard]] float** FreeBulletAnchor(int person);
// A shell casing thrown from a point towards aim with the speed.
void SpawnShellCasing(const vector3& from, const vector3& aim, float speed, int kind, int person);
// The laser sight of the person's weapon for this frame.
void UpdateLaserSight(int person);
// Draws one laser beam from start along the unit direction; with collide a physics ray shortens it to the
// first hit. The length drawn.
float DrawLaserBeam(const vector3& start, const vector3& direction, float length, bool collide, float width,
    uint32_t colour, int person);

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
