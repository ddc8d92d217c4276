// A box car on four sprung wheels for the vehicle simulation's tests and benchmark, and the forwarding of wheel
// contacts to their vehicle that the game's contact handler does.
#pragma once

#include "Vehicles/NxVehicle.h"
#include "Vehicles/vehicles.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace box_car {

constexpr float kG = 9.81f;
constexpr float kMass = 1000.0f;
constexpr float kRadius = 0.35f;
constexpr float kSuspension = 1.0f; // travel
constexpr float kSag = 0.08f; // how far the springs give under the car's weight
constexpr float kWheelY = -0.1f;
constexpr float kWheelX[4] = { -0.9f, -0.9f, 0.9f, 0.9f }; // rear pair, then front pair
constexpr float kWheelZ[4] = { -0.6f, 0.6f, -0.6f, 0.6f };
constexpr float kCentreOfMassY = -0.7f; // low enough not to tip over under full brakes
const phys::Vec3 kHalfSize { 1.2f, 0.25f, 0.7f };
// Height of the body above the ground at which the wheels' capsules just touch it: wheel y - radius - travel / 2
// - radius.
constexpr float kRideHeight = -kWheelY + 2.0f * kRadius + kSuspension * 0.5f;
// Spring stiffness per wheel (N/m) for the sag under a quarter of the car's weight.
constexpr float kSpring = kMass * kG / 4.0f / kSag;

// The car standing at `position`: rear wheels with `rearFlags` (driven and held by the handbrake unless given),
// front ones with `frontFlags` (also steered by input), critically damped springs, the wheels' friction across
// and along their rolling direction 0.99 and 0.2, 30 degrees of steering.
inline NxVehicleDesc Desc(
    const phys::Vec3& position, float motorForce, float maxVelocity, uint32_t rearFlags = 12, uint32_t frontFlags = 13)
{
    NxVehicleDesc d;
    auto box = std::make_unique<phys::BoxShapeDesc>();
    box->dimensions = kHalfSize;
    d.carShapes.push_back(std::move(box));
    d.mass = kMass;
    d.motorForce = motorForce;
    d.steeringMaxAngle = 30.0f;
    d.digitalSteeringDelta = 0.04f;
    d.maxVelocity = maxVelocity;
    d.centerOfMass = { 0.0f, kCentreOfMassY, 0.0f };
    for (int i = 0; i < 4; ++i) {
        auto w = std::make_unique<NxWheelDesc>();
        w->position = { kWheelX[i], kWheelY, kWheelZ[i] };
        w->wheelRadius = kRadius;
        w->wheelSuspension = kSuspension;
        // The wheel scales its spring and damper by (travel + radius) / travel.
        const float m = (kSuspension + kRadius) / kSuspension;
        w->springRestitution = kSpring / m;
        w->springDamping = 2.0f * std::sqrt(kSpring * kMass / 4.0f) / m;
        w->frictionToSide = 0.99f;
        w->frictionToFront = 0.2f;
        w->wheelFlags = i < 2 ? rearFlags : frontFlags;
        d.carWheels.push_back(std::move(w));
    }
    d.steeringTurnPoint = { kWheelX[0], 0, 0 };
    d.steeringSteerPoint = { kWheelX[2], 0, 0 };
    d.position = position;
    return d;
}

// Hands the wheel contacts of actors whose user data is a registered vehicle to that vehicle (other actors, such
// as the terrain's, keep other things there).
class WheelReport : public phys::UserContactReport {
public:
    void onContactNotify(phys::ContactPair& pair, uint32_t) override
    {
        for (int i = 0; i < 2; ++i) {
            auto* vehicle = pair.actors[i] ? static_cast<NxVehicle*>(pair.actors[i]->userData) : nullptr;
            if (vehicle && NxAllVehicles::contains(vehicle))
                vehicle->onWheelContacts(pair, i);
        }
    }
};

} // namespace box_car
