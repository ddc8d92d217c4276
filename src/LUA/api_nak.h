// Shared pieces of the Nak model script functions (api_nak*.cpp): index checks that log a refused index once,
// the model's physics actor, and the registration parts of the group.
#pragma once

#include "platform/gfx/math/vector_math.h"
#include "platform/physics/physics_types.h"

#include <cstdint>

struct NakModel;
namespace luab {
class Module;
}
namespace phys {
class Actor;
}

// The record of Nak model `index` (compared without sign); null with a warning naming `function` otherwise.
NakModel* ScriptNakModel(const char* function, uint32_t index);
// The model's physics actor; null with a warning when the index is bad or the model has none.
phys::Actor* ScriptNakActor(const char* function, uint32_t index);

// Attaches Nak model meshNak's mesh to shape `shape` of targetNak's actor (also replayed by a saved game's
// load): -1 for a bad index of either model, a mesh model without mesh, a target without actor or a shape
// index not below the actor's shape count; else 1, the attachment stored when the shape carries a part record.
int MeshAttachToActorShape(uint32_t targetNak, uint32_t meshNak, uint32_t shape, const phys::Vec3& offset,
    const phys::Vec3& rotation, const phys::Vec3& scale);

// The model's motion index; -1 with a warning for a bad index. Scripts reach it under two names.
int32_t getNakModelMotion(uint32_t nak);

void RegisterNakEmitterFunctions(luab::Module& m);
void RegisterNakPhysicsFunctions(luab::Module& m);
