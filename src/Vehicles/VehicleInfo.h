// Vehicle descriptions: what makes a vehicle model drive, sound and look, read from the sectioned text files of
// "scripts/vehicles" (one file per vehicle model), and the descriptors the vehicle simulation is built from.
// Positions and directions are metres in the vehicle body's frame unless noted; angles are radians.
#pragma once

#include "platform/physics/physics.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Tyre force curve; every wheel starts with these values and no description changes them.
struct NxTireFunctionDesc {
    float extremumSlip = 1.0f;
    float extremumValue = 0.02f;
    float asymptoteSlip = 2.0f;
    float asymptoteValue = 0.01f;
    float stiffnessFactor = 1000000.0f;
};

// Wheel flag bits.
enum : uint32_t {
    kWheelSteerableInput = 1,
    kWheelSteerableAuto = 2,
    kWheelAffectedByHandbrake = 4,
    kWheelAccelerated = 8,
};

struct NxWheelDesc {
    phys::Vec3 position;
    float wheelRadius = 1.0f;
    float wheelWidth = 0.1f; // kept, no effect
    float wheelSuspension = 1.0f; // suspension travel
    float springRestitution = 1.0f;
    float springDamping = 0.0f;
    float springBias = 0.0f;
    float maxBrakeForce = 0.0f; // kept, no effect: wheels brake through their friction
    float frictionToSide = 0.9f; // across the rolling direction
    float frictionToFront = 0.5f; // along the rolling direction
    NxTireFunctionDesc longitudinalTireForce;
    NxTireFunctionDesc lateralTireForce;
    uint32_t wheelApproximation = 0;
    uint32_t wheelFlags = 0;
    uint32_t userData = 0;
    int32_t nakIndex = -1; // the Nak model that shows the wheel
};

struct NxVehicleDesc {
    NxVehicleDesc() = default;
    NxVehicleDesc(const NxVehicleDesc& other);
    NxVehicleDesc& operator=(const NxVehicleDesc& other);
    NxVehicleDesc(NxVehicleDesc&&) = default;
    NxVehicleDesc& operator=(NxVehicleDesc&&) = default;

    std::vector<std::unique_ptr<phys::ShapeDesc>> carShapes;
    std::vector<std::unique_ptr<NxWheelDesc>> carWheels;
    phys::Vec3 position; // world, metres
    float mass = 0.0f; // negative: invalid
    float motorForce = 0.0f; // at full pedal, shared by the driven wheels
    float transmissionEfficiency = 1.0f; // kept, not simulated
    float differentialRatio = 1.0f; // kept, not simulated
    phys::Vec3 steeringTurnPoint;
    phys::Vec3 steeringSteerPoint;
    float steeringMaxAngle = 0.0f; // degrees
    phys::Vec3 centerOfMass;
    float digitalSteeringDelta = 0.0f; // steering change per step
    float maxVelocity = 80.0f; // the motor stops pushing above this speed
    float cameraDistance = 5.0f;
    uint32_t userData = 0;
};

// A mesh drawn with the vehicle (kept, not drawn).
struct VehicleMeshPart {
    int32_t mesh = -1;
    phys::Vec3 offset;
    phys::Vec3 rotate; // yaw, pitch, roll
    phys::Vec3 scale { 1, 1, 1 };
};

// A fork-lift loader.
struct LoaderPart {
    int32_t mesh = -1;
    phys::Vec3 offset;
    phys::Vec3 rotate;
    float liftHeight = 0.0f; // highest lift
    float maxMass = 0.0f;
    float lift = 0.0f; // current lift

    // The lift moves by a fifth of the frame time, within [0, liftHeight]; true while it can move on.
    bool raise();
    bool lower();

    static bool isPresent(const LoaderPart& loader)
    {
        return loader.mesh != -1 && loader.liftHeight > 0 && loader.maxMass > 0;
    }
};

struct HeadLight {
    phys::Vec3 offset;
    phys::Vec3 direction;
    float rad = -1.0f; // game units; -1: no light
    int32_t color = -1;
    uint8_t NoAmb = 0;
    uint8_t type = 1;
    float spot_ang = 25.0f * 0.017453292f;
    float spot_ang1 = 25.0f * 0.017453292f;
    float attenstart = 0.0f;
};

struct VehicleSoundNames {
    std::string start, stop, idle, g1, g1cruise, spare, cant_leave;
};

struct VehicleInfo {
    std::string name;
    NxVehicleDesc vehicle;
    NxWheelDesc wheel; // template of every wheel
    phys::Vec3 cameraLocalPosition;
    std::vector<std::string> boomRigidEmitters;
    std::vector<std::string> boomParticleEmitters;
    VehicleSoundNames sounds;
    float camHLim = 0.93247783f;
    float camVLim = 0.93247783f;
    float camHRot = 1.5707964f;
    float camVRot = 0.0f;
    VehicleMeshPart cabin, doorLeft, doorRight, cargo;
    LoaderPart loader;
    std::array<HeadLight, 2> headlights;
    bool carLocked = false;

    // Reads one description file into a fresh record and stores it in the list under `name`, replacing a record
    // of that name. A file that cannot be read or is no text is logged and stored nowhere: false.
    static bool parse(const std::string& path, const std::string& name);
};

class VehicleInfoList {
public:
    // False for an empty or unknown name; otherwise copies the record.
    static bool find(const std::string& name, VehicleInfo& info);
    static bool loaded() { return s_loaded; }
    static void clear();
    static size_t size() { return s_infos.size(); }

private:
    friend struct VehicleInfo;
    friend void LoadVehicleInfos();
    friend void LoadVehicleInfosFrom(const std::string& folder);
    static std::map<std::string, VehicleInfo> s_infos;
    static bool s_loaded;
};

// Reads every description file of the folder ("scripts/vehicles" for the game): a file's name less its last nine
// characters, lower-cased, is its description's name. An empty folder keeps the table as it was.
void LoadVehicleInfosFrom(const std::string& folder);

// The description name of a mesh file: less its last four characters and its folders, lower-cased.
std::string VehicleNameFromMeshFile(const std::string& meshFile);
