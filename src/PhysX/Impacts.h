// Impacts of game bodies, bone-bound part shapes, and the break-up of Nak models into pieces that become
// bodies a few per frame. Game tick; no locks.
#pragma once

#include "platform/gfx/math/vector_math.h"
#include "platform/physics/physics_types.h"

#include <cstdint>
#include <list>
#include <vector>

class Physics;
struct ColliderShape;

// A bone-bound collider's shape state: the user data of the shape (owned by the body).
struct BodyPartRecord {
    const ColliderShape* collider = nullptr;
    int32_t colliderSlot = -1;
    phys::Mat34 previousPose;
    float stepTime = 0.0f; // seconds between the last two moves; 0 until the first
    int32_t attachedMesh = -1;
    float attachedOffset[3] = { 0, 0, 0 };
    float attachedAngles[3] = { 0, 0, 0 };
    float attachedScale[3] = { 1, 1, 1 };
};

// One piece of a broken Nak model waiting to become a body.
struct BodySpawnDesc {
    int32_t mesh = -1;
    phys::Vec3 linearVelocity;
    phys::Vec3 angularVelocity;
    float scale[3] = { 1, 1, 1 };
    gfx::Matrix world; // row-vector, centimetres; its last row is the position
    uint8_t collideWithAll = 1; // 1: collision group 2, 0: group 18

    void Set(int mesh_, const float scale_[3], const phys::Vec3& linear, const phys::Vec3& angular,
        const gfx::Matrix& world_)
    {
        mesh = mesh_;
        for (int i = 0; i < 3; ++i)
            scale[i] = scale_[i];
        linearVelocity = linear;
        angularVelocity = angular;
        world = world_;
        collideWithAll = 1;
    }
};

// The pieces of one broken Nak model.
struct BreakPieceBatch {
    std::vector<BodySpawnDesc> pieces;
    int32_t budget = 5; // pieces that may become bodies per call

    // Makes up to `budget` bodies from the end of the list; answers the number taken when the batch ran
    // empty, 0 when it stopped at its budget.
    int spawn(Physics& physics);
};

// Breaks Nak model n into its pieces (the hit direction has no effect); false when the break must be tried
// again later (no mesh, no body, no crack sound, a blocked main part, no actor).
bool BreakNakModel(int nak, int mode, const phys::Vec3& direction);
// Moves the bone-bound part shapes of Nak model n with its bones.
void UpdateNakBoneShapes(int nak);
