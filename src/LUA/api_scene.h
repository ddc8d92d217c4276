// The scene script functions (api_scene*.cpp): where persons and Nak models are (triggers, property volumes,
// boxes and balls around points, persons and models), way points, sectors and orientation, the list tables,
// and the two zone searches the AI doors use.
#pragma once

#include <cstdint>

namespace luab {
class Module;
}
struct vector3;

// The AI doors' searches around Nak model `nak` (a box of half-size r around its current position); -1 for a
// bad model (with a warning), 1 and the person's index in `person` when one is found, else 0.
// The first active person passing the party rule whose index is not `skip`.
int IsAnyPersonInNakModelZoneExcept(uint32_t nak, float r, int& person, int skip);
// The first active person that has a ragdoll whose root part lies in the box.
int IsAnyRagdollInNakModelZone(uint32_t nak, float r, int& person);

// On which side of Nak model `nak` the point lies, seen along `forward` turned by the model's world matrix: 1
// left, -1 right, 0 for a bad model; the angle (degrees) between the two directions in `angle`.
int32_t getNakModelTargetSector(uint32_t nak, const vector3& forward, const vector3& point, float& angle);

// The registration parts of the group.
void RegisterSceneZoneFunctions(luab::Module& m); // damage, knocks, kills, triggers, volumes, zones
void RegisterSceneOrientationFunctions(luab::Module& m); // sizes, sectors, orientation, vectors and numbers
void RegisterSceneListFunctions(luab::Module& m); // list tables, way points, tools
