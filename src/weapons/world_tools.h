// Tools lying in the world: the Tools table, its bodies and its drawing, and what the entities ask of it.
#pragma once

#include "core/math_helpers.h"
#include "weapons/tool_names.h"
#include "weapons/tool_tables.h" // the table helpers the physics code calls

#include <cstddef>
#include <cstdint>

namespace gfx {
struct Matrix;
}

constexpr int kMaxWorldTools = 4096;
constexpr int kToolEffectCount = 16;
constexpr size_t kToolPathSize = 258; // bytes 34..291

// One lying tool (1056 bytes). The scene file stores records of this layout, so the offsets are fixed.
struct Tool {
    uint8_t invalid; // the tool could not be loaded; the entry is ignored
    uint8_t hidden; // hidden by a trigger action: not drawn, no body
    uint8_t taken; // picked up: no longer in the world
    uint8_t pad3;
    int32_t count; // units the pick-up gives
    float position[3]; // centimetres
    float angles[3]; // radians about x, y, z (degrees in the scene file)
    uint8_t pad32[2];
    char path[kToolPathSize]; // "tools/tool_NNNN.tol"
    // Each effect array has room for 32 entries; the first 16 are the effects.
    int32_t effectKind[kToolEffectCount]; // 1 local flag, 2 global flag, 3 person attitude
    uint8_t pad356[64];
    int32_t effectIndex[kToolEffectCount]; // flag index or person index
    uint8_t pad484[64];
    int32_t effectValue[kToolEffectCount];
    uint8_t pad612[64];
    int32_t toolId; // set from the path at load
    uint8_t keepOnPickup; // a pick-up leaves the entry in the world
    uint8_t pad681[3];
    uint32_t ammoA; // rounds the lying weapon carries per fire mode
    uint32_t ammoB;
    uint8_t pad692[4];
    uint8_t onNakModel; // rides on the body of Nak model nakIndex
    uint8_t pad697[3];
    int32_t nakIndex;
    uint8_t pad704[240];
    phys::Actor* actor; // the body's actor, null when it has none (run time; file bytes are dropped)
    uint8_t pad952[16];
    float world[16]; // world matrix at body creation, row-vector order
    uint8_t pad1032[13];
    uint8_t drawFlag; // draw values handed to the mesh draw
    uint8_t pad1046[2];
    int32_t drawValue;
    float drawAmount;
};
static_assert(sizeof(Tool) == 1056);
static_assert(offsetof(Tool, count) == 4 && offsetof(Tool, position) == 8 && offsetof(Tool, angles) == 20);
static_assert(offsetof(Tool, path) == 34 && offsetof(Tool, effectKind) == 292 && offsetof(Tool, effectIndex) == 420);
static_assert(offsetof(Tool, effectValue) == 548 && offsetof(Tool, toolId) == 676);
static_assert(offsetof(Tool, keepOnPickup) == 680 && offsetof(Tool, ammoA) == 684 && offsetof(Tool, ammoB) == 688);
static_assert(offsetof(Tool, onNakModel) == 696 && offsetof(Tool, nakIndex) == 700 && offsetof(Tool, actor) == 944);
static_assert(offsetof(Tool, world) == 968 && offsetof(Tool, drawFlag) == 1045);
static_assert(offsetof(Tool, drawValue) == 1048 && offsetof(Tool, drawAmount) == 1052);

extern Tool Tools[kMaxWorldTools];
extern int32_t NumTools;
// The world tool the pointer selects, -1 none; DrawTools clears it each frame.
extern int32_t ActiveTool;

// Appends a lying tool of `toolId` at position (centimetres), its body scaled by scalePercent (100 = natural
// size); its entry index, or -1 when the table is full, the id has more than four digits, or the tool cannot
// be loaded, has no model or gets no body.
[[nodiscard]] int AddTool(int toolId, const vector3& position, const vector3& scalePercent);
// The uses-ammunition byte of the tool's fire mode (secondary false: the first one); false for an unknown tool.
[[nodiscard]] bool ToolUsesAmmo(int toolId, bool secondary);
// The first-mode rounds of world tool `index`; nothing for an index outside the table.
void SetWorldToolAmmo(int index, int ammo);
// The hero throws the weapon in hand 200 units in front of the camera: 0 when done or nothing to drop, -1
// when he cannot (not the hero, no weapon in hand, no room in front, an empty charged melee weapon).
int DropHeroWeapon(int person);
// Runs the 16 pick-up effects of entry `tool`.
void ApplyToolEffects(int tool);
// An identity matrix moved by v.
void SetTranslationMatrix(gfx::Matrix* out, const vector3& v);
