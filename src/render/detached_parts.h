// Body parts cut off a person: a copy of the person's pose with its own bone matrices, the cut-off
// bones carried by physics actors, drawn with the person's mesh until the level ends. Main thread.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace phys {
class Actor;
}
struct Mesh;

struct DetachedPhysicsPart {
    int32_t bone = -1;
    phys::Actor* actor = nullptr;
    std::shared_ptr<void> owner; // the actor's user data, kept as long as the piece
};

struct DetachedPart {
    uint8_t active = 0;
    gfx::Vector3 boundsMax;
    gfx::Vector3 boundsMin;
    uint8_t visible = 0;
    int32_t meshIndex = -1;
    int32_t meshIndexCopy = -1;
    Mesh* mesh = nullptr; // the person's mesh slot, shared with the person
    const gfx::Matrix* lightMatrix = nullptr; // set by the shadow pass before it draws the part
    uint8_t burning = 0;
    gfx::Matrix world;
    gfx::Matrix* skinning = nullptr; // bone count, owned
    gfx::Matrix* model = nullptr; // bone count, owned
    std::vector<DetachedPhysicsPart> physicsParts; // filled by the person code's ragdoll builder

    DetachedPart() = default;
    DetachedPart(const DetachedPart&) = delete;
    DetachedPart& operator=(const DetachedPart&) = delete;
    ~DetachedPart() { Free(); }

    // False when the mesh slot holds no posed mesh (the part stays inactive).
    bool Init(int32_t personIndex, int32_t meshIndex);
    // Places every actor at the part's pose of its bone (position in centimetres).
    void PlaceActors(const gfx::Vector3& position);
    void UpdateFromPhysics();
    void Draw();
    void Free();
};

extern std::vector<DetachedPart*> DetachedParts;

// A new active part of the person's pose, appended to DetachedParts; null when the mesh slot is empty.
DetachedPart* CreateDetachedPart(int32_t personIndex, int32_t meshIndex);
// Once per frame: moves every active part from physics and draws the visible ones (nothing while skip is set).
void UpdateDetachedParts(bool skip);
// Level change: frees every part and empties the list.
void ReleaseDetachedParts();
