// Vehicles of the level's dynamic objects.
#pragma once

#include "Vehicles/VehicleInfo.h"
#include "platform/physics/physics.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Per-step control of the level's vehicles: the player's vehicle with input, the others when enabled.
void ControlLevelVehicles();
struct Vehicle;
// One vehicle's fixed step: the driver's keys (or the handbrake), the car's impacts and engine sounds; a vehicle
// whose model has no health left is destroyed instead.
void ControlVehicle(Vehicle* vehicle, bool isPlayer);

class NxVehicle;
class GuardedInputArchive;
namespace boost::archive {
class binary_oarchive;
}

// The registry of the simulated vehicles: it owns them from their creation on.
class NxAllVehicles {
public:
    static void add(NxVehicle* vehicle); // nothing when registered already
    static bool contains(const NxVehicle* vehicle);
    static void remove(NxVehicle* vehicle); // prints "Vehicle not in List" for an unknown one
    static size_t count();
    // Steps every registered vehicle.
    static void updateAllVehicles(float step);
    // Deletes every vehicle simulation of the scene.
    static void releaseAllVehicles(phys::Scene* scene);
};

// The voices of a vehicle (-1: none) and the vehicle they belong to.
struct VehicleSounds {
    struct Vehicle* vehicle = nullptr;
    int32_t start = -1, stop = -1, idle = -1, g1 = -1, g1cruise = -1, cant_leave = -1;

    // Each plays at the vehicle's body, and only while sound is on.
    void playStart() const;
    void playStop() const;
    void playIdle() const;
    void playCruise() const;
    // Gears 1 and 5 have a voice; every other engine sound stops first.
    void playGear(int gear) const;
    void stopIdle() const;
    // Stops every engine voice but `voice` (-1: all).
    void stopAllExcept(int voice) const;
};

// Releases a voice's sound buffer while sound is on.
void ReleaseVoiceBuffer(int voice);

// One record per Nak model slot; a zero record is no vehicle. The simulated vehicle belongs to NxAllVehicles.
struct Vehicle {
    uint8_t created = 0; // the vehicle exists
    int32_t nakIndex = 0;
    float enterTime = 0.0f; // game time the driver got in or out
    bool enterBusy = false;
    VehicleSounds sounds;
    uint8_t spareByte1 = 0;
    bool carLocked = false;
    std::vector<std::string> boomRigidEmitters;
    std::vector<std::string> boomParticleEmitters;
    NxVehicle* nxVehicle = nullptr;
    float steering = 0.0f; // -1, 0 or +1
    bool analogSteering = false;
    float acceleration = 0.0f; // -1, 0 or +1
    bool analogAcceleration = false;
    bool handBrake = false;
    phys::Vec3 cameraLocalPosition; // driver's eye, body frame, metres
    std::array<phys::Vec3, 16> savedWheelPositions {}; // body frame, centimetres
    uint16_t savedWheelCount = 0; // non-zero while the vehicle is being restored
    phys::Mat34 savedPose;
    uint8_t spareByte2 = 0;
    float camHLim = 0.0f, camVLim = 0.0f, camHRot = 0.0f, camVRot = 0.0f;
    VehicleMeshPart cabin, doorLeft, doorRight, cargo;
    LoaderPart loader;
    std::array<HeadLight, 2> headlights {};
    phys::Actor* loaderActor = nullptr; // released with the scene
    int32_t firstHornShape = 0;
    bool lastPoseValid = false;
    phys::Mat34 lastPose;

    // Contact of the vehicle's body with `other`.
    void onContactNotify(phys::Actor* other, phys::ContactPair& pair, uint32_t events);

    // The record in a saved game's vehicle archive (one call per Nak model slot, in slot order, on one archive).
    // False, with a log row, when the archive could not be written.
    bool SaveVehicles(boost::archive::binary_oarchive& archive) const;
    // Reads the record written by SaveVehicles into this record of the physics manager's array (all inactive
    // after the manager was re-created) and rebuilds the vehicle where it was, moving as it moved. False, with a
    // log row and neither the record nor the Nak models changed, for a damaged or cut record: the rest of the
    // archive is then not to be read. A vehicle that cannot be rebuilt stays inactive (true).
    bool LoadVehicles(GuardedInputArchive& archive);
};

// Releases what a created vehicle record holds: its two vehicle objects (through NxAllVehicles) and its five
// engine voices. The record's fields are left for the caller to clear.
void ReleaseVehicleParts(Vehicle& vehicle);

// Index of the Nak model whose vehicle the hero drives, -1 when none.
extern int PlayerVehicleNak;
// Updates of vehicles with horn shapes since the program started.
extern uint32_t VehicleHornCounter;

// The hero can step out of vehicle `nak`: the way from his place to the exit beside the car is free.
[[nodiscard]] bool CanLeaveVehicle(uint32_t nak);
// The vehicle on Nak model `nak` falls apart into free bodies and its record is cleared; a driver is put out.
void DestroyVehicle(int nak);
// The bodies and persons the moving car runs into this step.
void CheckVehicleImpacts(Vehicle& vehicle);
// Releases the wheel shapes of the body and deletes the wheels.
void ReleaseVehicleWheelShapes(NxVehicle* vehicle);

// Per-frame update of one vehicle; `player` is 1 for the hero's vehicle.
void UpdateVehicle(Vehicle& vehicle, int player);

// Handlers of the physics manager's contact and trigger tables.
void VehicleContactHandler(phys::ContactPair& pair, uint32_t events);
void VehicleTriggerHandler(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t status);
void VehiclePersonTriggerHandler(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t status);

// Level start: the vehicle descriptions of "scripts/vehicles", the vehicle of Nak model `nak` (false when
// it was not made) and the joints of its vehicle parts.
void LoadVehicleInfos();
// The result says whether the vehicle was built (the record's created flag says the same).
bool CreateVehicle(int nak, Vehicle& vehicle);
void CreateVehicleJoints(int nak);
// The vehicle's body actor (null while it has none) and its Nak model (-1 while it has none).
phys::Actor* VehicleBodyActor(const Vehicle& vehicle);
int VehicleNakIndex(const Vehicle& vehicle);

// Script services on the vehicle built on Nak model `nak`. Speed, motor revolutions and gear answer -1 for a
// bad index, a model without vehicle or a vehicle without car data (0 without motor or gearbox); the commands do
// nothing then.
[[nodiscard]] float getVehicleVelocity(uint32_t nak);
[[nodiscard]] float getVehicleMotorRpm(uint32_t nak);
[[nodiscard]] int getVehicleGear(uint32_t nak);
void SetVehicleLock(uint32_t nak, bool locked);
// The main hero leaves his vehicle, if any, and drives this one.
void SitInVehicle(uint32_t nak);
// The main hero leaves the vehicle, unless the hero state forbids it.
void LeaveVehicle(uint32_t nak);
// The driver's view angles (radians, as the hero's yaw and pitch): the seat's rest angles turned with the body and
// moved by the free-look offsets, which are first held within the seat's view limits. False unless the hero
// drives with the vehicle camera on.
bool DriverViewAngles(float& yawOffset, float& pitchOffset, float& yaw, float& pitch);
