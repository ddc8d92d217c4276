// The vehicle simulation: a dynamic body carrying the vehicle's shapes and its wheels, and the driving logic
// that turns the driver's controls into steering angles, drive forces and brake values every fixed step.
// All calls come from the game-tick thread; wheel contacts are written during the physics fetch.
#pragma once

#include "Vehicles/VehicleInfo.h"
#include "platform/physics/physics.h"

#include <memory>
#include <vector>

// One wheel of a vehicle.
class NxWheel {
public:
    virtual ~NxWheel() = default;
    virtual void tick(bool handBrake, float motorTorque, float brakeTorque, float dt) = 0;
    virtual phys::Actor* getTouchedActor() const = 0; // null without ground contact
    virtual phys::Vec3 getWheelPos() const = 0; // on the body
    virtual void setAngle(float radians) = 0; // steering
    virtual void drawDebug(bool, bool) { }
    virtual void getWheelPose(phys::Mat34& out) const = 0; // where the wheel is drawn
    virtual float getRpm() const = 0;

    bool hasGroundContact() const { return getTouchedActor() != nullptr; }

    // The wheel of one description on the vehicle's body actor; null when its shape is refused.
    static std::unique_ptr<NxWheel> createWheel(phys::Actor& actor, const NxWheelDesc& desc);

    uint32_t userData = 0;
    int nakIndex = -1;
    uint32_t wheelFlags = 0;
};

// What the vehicle's contact handler found under a wheel since its last tick.
struct WheelContact {
    phys::Actor* touchedActor = nullptr;
    phys::Vec3 contactPosition; // world
    phys::Vec3 contactPositionLocal; // body frame
    phys::Vec3 contactNormal;
    float relativeVelocity = 0.0f; // along the car's x axis
    float relativeVelocitySide = 0.0f; // along the car's z axis
};

// A spring-loaded swept capsule reaching down from the wheel's position; its anisotropic material grips
// across the rolling direction and slides along it.
class NxWheel1 final : public NxWheel {
public:
    ~NxWheel1() override;
    void tick(bool handBrake, float motorTorque, float brakeTorque, float dt) override;
    phys::Actor* getTouchedActor() const override { return contact.touchedActor; }
    phys::Vec3 getWheelPos() const override;
    void setAngle(float radians) override;
    void getWheelPose(phys::Mat34& out) const override;
    float getRpm() const override;

    WheelContact contact;
    phys::CapsuleShape* wheelCapsule = nullptr;
    phys::Scene* scene = nullptr;
    phys::Material* material = nullptr;
    float frictionToSide = 0.0f;
    float frictionToFront = 0.0f;
    float turnAngle = 0.0f; // radians, in [0, 2 pi)
    float turnVelocity = 0.0f; // revolutions per second
    float radius = 0.0f;
    float maxSuspension = 0.0f;
    phys::Vec3 maxPosition;

private:
    friend class NxWheel;
    NxWheel1() = default;
};

class NxVehicle {
public:
    ~NxVehicle();

    // Builds and registers the vehicle of a description; null for no description or a failed build.
    static NxVehicle* create(phys::Scene& scene, const NxVehicleDesc* desc);

    void setControls(float steering, bool analogSteering, float acceleration, bool analogAcceleration, bool handBrake);
    void step(float dt);
    // Fills the contact values of the wheels touched in this pair; carIndex is the body actor's place in it.
    void onWheelContacts(phys::ContactPair& pair, int carIndex);

    // The drive share of each touching driven wheel for this step (0 when none).
    float driveTorquePerWheel() const;

    std::vector<std::unique_ptr<NxWheel>> wheels;
    phys::Actor* actor = nullptr;
    phys::Scene* scene = nullptr;
    float steeringWheelState = 0.0f;
    float accelerationPedal = 0.0f;
    float brakePedal = 0.0f;
    bool handBrake = false;
    float digitalSteeringDelta = 0.0f;
    phys::Vec3 steeringTurnPoint;
    phys::Vec3 steeringSteerPoint;
    float steeringMaxAngle = 0.0f;
    float motorForce = 0.0f;
    phys::Vec3 localVelocity;
    bool braking = false;
    bool releaseBraking = false;
    float maxVelocity = 0.0f;
    phys::Material* material = nullptr;
    phys::Actor* groundActor = nullptr;
    bool actorGivenAway = false;
    bool enabled = false;

private:
    NxVehicle() = default;
    bool build(phys::Scene& scene, const NxVehicleDesc& desc);
    void steerInput(float steering, bool analog);
    void pedalInput(float acceleration, bool analog);
    void updateLocalVelocity();
    phys::Actor* findGroundActor() const;
};

// Checks a vehicle description as the build does, printing the reason of a refusal.
bool IsVehicleDescValid(const NxVehicleDesc& desc);
