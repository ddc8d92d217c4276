// Physics callbacks that the entities provide to the physics manager's dispatch.
#pragma once

#include "platform/physics/physics.h"

#include <cstdint>

// Trigger handler of dynamic bodies in gravity volumes (actor groups 2 and 17): pushes the body along the
// volume's direction (normalised) times its strength.
void GravityVolumeForceHandler(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t status);

// Contact callback of a ragdoll part (actor group 3) touching `other`; answers 0.
int RagdollContactNotify(phys::Actor* part, phys::Actor* other, phys::ContactPair& pair, uint32_t events);
