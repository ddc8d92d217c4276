// Body values of a model that its ".msh" file does not carry: mass, impact class, the part table of a
// breakable model and the bone binding of its colliders. One entry per mesh slot, filled from the model's
// settings file beside the model (the same file as the crack sound) the first time a body asks for it.
#pragma once

#include "render/mesh.h"

#include <cstdint>
#include <string>
#include <vector>

// One piece of a breakable model.
struct MeshPart {
    uint8_t used = 1;
    int32_t partMesh = -1;
    float offset[3] = { 0, 0, 0 }; // centimetres, scaled by the Nak model's scale
    float angles[3] = { 0, 0, 0 }; // pitch, yaw, roll in degrees
};

// What the physics code reads of one collider record beyond the mesh file's fields.
struct ColliderBinding {
    uint8_t boneBound = 0;
    int32_t bone = -1;
    uint8_t trigger = 0;
};

struct MeshBodyInfo {
    std::string modelFile; // the mesh file the entry was filled for
    float mass = 0.0f;
    int32_t impactClass = 0;
    int32_t mainPart = -1;
    std::vector<MeshPart> parts;
    // Where the player holds a carried body of the model: offset from the eye (centimetres, in the view's
    // frame) and its turn (radians: pitch, yaw, roll), from "carry_offset" and "carry_angles" (degrees).
    float carryOffset[3] = { 0, 0, 0 };
    float carryAngles[3] = { 0, 0, 0 };
    ColliderBinding colliders[kMeshColliderCount];
};

// The entry of a loaded mesh slot, read from its settings file when the slot's model changed; null for an
// index out of range or a free slot.
[[nodiscard]] MeshBodyInfo* GetMeshBodyInfo(int mesh);
// Forgets every entry (the next use reads the files again).
void ClearMeshBodyInfo();
// The settings file of a model: its file name up to the first "." followed by ".xml".
std::string ModelSettingsFile(const char* modelFile);
// A collider's pusher byte (the mesh file's physics flag of the record).
inline bool ColliderIsPusher(const ColliderShape& c)
{
    return c.physicsFlag != 0;
}
