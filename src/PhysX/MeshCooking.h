// Shapes from a model's collision data: its colliders (boxes, capsules, spheres) and its separate collision
// model cooked into a triangle mesh; the static actors of the map's static mesh instances. Level build and
// game tick; no locks.
#pragma once

#include "platform/physics/physics.h"

#include <cstdint>

struct StaticMeshInstance;

// Appends the shapes of model `mesh` scaled by `scale` to `desc` (the descriptions are registered with the
// physics manager, which frees them with the level). pusherFound (may be null) becomes 1 when a used
// collider is a pusher. True when desc ends with at least one shape and is valid; false for mesh -1, a free
// slot or without the physics manager.
bool MakeActorDescFromMesh(int mesh, const phys::Vec3& scale, phys::ActorDesc& desc, uint8_t* pusherFound = nullptr);
// Cooks the triangles of model `mesh` (corners reversed, not shared, x scale x 0.01) into shapeDesc's mesh.
// False for mesh -1, a model without triangles, a refused description or failed cooking.
bool CookMeshShape(int mesh, const phys::Vec3& scale, phys::TriangleMeshShapeDesc& shapeDesc);

// The physics side of one static mesh instance: the user data of its actor (actor group 7).
struct StaticMeshActorRecord {
    StaticMeshInstance* instance = nullptr;
    int32_t meshIndex = -1;
    float scale[3] = { 1, 1, 1 };
    phys::Actor* actor = nullptr;
    int32_t index = -1; // the instance's own index
};

// Builds the static actor of static mesh `index` of the main map. With fill the description is made from
// the model and the actor stored in the record; otherwise desc is used as it is. second selects the name
// "StaticType1" (else "StaticType0"). False for an index out of range, no mesh, no valid description or a
// refused actor.
bool CreateStaticMeshActor(int index, bool second, phys::ActorDesc& desc, bool fill);
// The record of static mesh `index`, null when it has none.
StaticMeshActorRecord* GetStaticMeshActorRecord(int index);
