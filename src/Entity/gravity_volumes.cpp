// Gravity volumes push the loose bodies inside them.
#include "Entity/physics_handlers.h"
#include "platform/physics/physics.h"
#include "world/pvolumes.h"

#include <cmath>
#include <cstring>

namespace {
// Byte offsets into the raw record; the values are copied out with memcpy, so the record needs no
// float alignment.
constexpr size_t kDirectionOffset = 44; // three floats of the volume record
constexpr size_t kStrengthOffset = 84; // one float
} // namespace

void GravityVolumeForceHandler(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t /*status*/)
{
    const auto* volume = static_cast<const PVolume*>(triggerShape.getActor().userData);
    if (!volume || !volume->enabled)
        return;
    float direction[3], strength = 0.0f;
    std::memcpy(direction, volume->record + kDirectionOffset, sizeof(direction));
    std::memcpy(&strength, volume->record + kStrengthOffset, sizeof(strength));
    phys::Vec3 force(direction[0], direction[1], direction[2]);
    const float length = force.magnitude();
    // A zero direction stays zero, which avoids dividing by zero and results in no push.
    if (length != 0.0f)
        force = force / length;
    phys::Actor& body = otherShape.getActor();
    // Static and kinematic bodies are not moved by forces, so they are left out.
    if (!body.isDynamic() || body.readBodyFlag(phys::kBodyKinematic))
        return;
    // With the direction at unit length, strength alone sets the size: (0, -2, 0) with strength 50
    // pushes with (0, -50, 0).
    body.addForce(force * strength, phys::ForceMode::Force, true);
}
