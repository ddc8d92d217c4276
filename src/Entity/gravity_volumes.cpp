// Gravity volumes push the loose bodies inside them.
#include "Entity/physics_handlers.h"
#include "platform/physics/physics.h"
#include "world/pvolumes.h"

#include <cmath>
#include <cstring>

namespace {
constexpr size_t kPushVelocityOffset = 44; // three floats of the volume record
}

void GravityVolumeForceHandler(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t /*status*/)
{
    const auto* volume = static_cast<const PVolume*>(triggerShape.getActor().userData);
    if (!volume || !volume->enabled)
        return;
    float push[3];
    std::memcpy(push, volume->record + kPushVelocityOffset, sizeof(push));
    phys::Actor& body = otherShape.getActor();
    if (!body.isDynamic() || body.readBodyFlag(phys::kBodyKinematic))
        return;
    body.addForce(phys::Vec3(push[0], push[1], push[2]), phys::ForceMode::Force, true);
}
