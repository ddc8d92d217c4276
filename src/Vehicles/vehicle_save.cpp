// The vehicles of a saved game: one record per Nak model slot in one binary archive, and the rebuilding of each
// saved vehicle in the physics manager that a restore creates.
#include "PhysX/Physics.h"
#include "Vehicles/NxVehicle.h"
#include "Vehicles/vehicles.h"
#include "core/LogMgr.h"
#include "core/guarded_archive.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <cmath>
#include <exception>

namespace {

constexpr size_t kMaxSavedWheels = 16;

// Three floats as three 4-byte items.
void WritePhysVec3(boost::archive::binary_oarchive& ar, const phys::Vec3& v)
{
    ar << v.x << v.y << v.z;
}
void ReadPhysVec3(GuardedInputArchive& ar, phys::Vec3& v)
{
    ar >> v.x >> v.y >> v.z;
}

// A pose as four triples: the three rows of the rotation, then the translation.
void WritePhysPose(boost::archive::binary_oarchive& ar, const phys::Mat34& pose)
{
    for (int row = 0; row < 3; ++row)
        WritePhysVec3(ar, pose.M.getRow(row));
    WritePhysVec3(ar, pose.t);
}
void ReadPhysPose(GuardedInputArchive& ar, phys::Mat34& pose)
{
    for (int row = 0; row < 3; ++row) {
        phys::Vec3 v;
        ReadPhysVec3(ar, v);
        pose.M.setRow(row, v);
    }
    ReadPhysVec3(ar, pose.t);
}

// Everything one record of the archive holds after its active byte, read in full before anything is changed.
struct SavedVehicle {
    int32_t nakIndex = 0;
    uint8_t nakActive = 0;
    float nakWorldMatrix[16] = {};
    float enterTime = 0.0f;
    uint8_t enterBusy = 0;
    uint8_t spareByte1 = 0;
    std::vector<std::string> boomRigidEmitters;
    std::vector<std::string> boomParticleEmitters;
    phys::Vec3 cameraLocalPosition;
    uint8_t spareByte2 = 0;
    uint8_t carLocked = 0;
    uint16_t wheelCount = 0;
    std::array<phys::Vec3, kMaxSavedWheels> wheelPositions {};
    phys::Mat34 bodyPose;
    phys::Vec3 linearVelocity;
    phys::Vec3 angularVelocity;
    uint8_t lastPoseValid = 0;
    phys::Mat34 lastPose;
};

bool Finite(const phys::Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool Finite(const phys::Mat34& pose)
{
    return Finite(pose.M.getRow(0)) && Finite(pose.M.getRow(1)) && Finite(pose.M.getRow(2)) && Finite(pose.t);
}

// A pose or speed that is no number would be handed to the physics scene as it is.
bool AllFinite(const SavedVehicle& s)
{
    if (!std::all_of(
            std::begin(s.nakWorldMatrix), std::end(s.nakWorldMatrix), [](float f) { return std::isfinite(f); }))
        return false;
    for (size_t i = 0; i < s.wheelCount; ++i)
        if (!Finite(s.wheelPositions[i]))
            return false;
    return std::isfinite(s.enterTime) && Finite(s.cameraLocalPosition) && Finite(s.bodyPose) && Finite(s.linearVelocity)
        && Finite(s.angularVelocity) && Finite(s.lastPose);
}

// False (with a log row) when the archive ended or broke before the record did.
bool ReadRecord(GuardedInputArchive& ar, SavedVehicle& s)
{
    ar >> s.nakIndex >> s.nakActive;
    for (float& f : s.nakWorldMatrix)
        ar >> f;
    ar >> s.enterTime >> s.enterBusy >> s.spareByte1;
    ar >> s.boomRigidEmitters >> s.boomParticleEmitters;
    ReadPhysVec3(ar, s.cameraLocalPosition);
    ar >> s.spareByte2 >> s.carLocked >> s.wheelCount;
    if (s.wheelCount > kMaxSavedWheels) {
        LOG_ERROR("vehicle save is damaged: the vehicle of Nak model %d has %u wheels (at most %u)", int(s.nakIndex),
            unsigned(s.wheelCount), unsigned(kMaxSavedWheels));
        return false;
    }
    for (size_t i = 0; i < s.wheelCount; ++i)
        ReadPhysVec3(ar, s.wheelPositions[i]);
    ReadPhysPose(ar, s.bodyPose);
    ReadPhysVec3(ar, s.linearVelocity);
    ReadPhysVec3(ar, s.angularVelocity);
    ar >> s.lastPoseValid;
    ReadPhysPose(ar, s.lastPose);
    return true;
}

} // namespace

bool Vehicle::SaveVehicles(boost::archive::binary_oarchive& ar) const
{
    // A record only counts as a vehicle while its simulation still lives (the registry may have released it) and
    // its Nak model exists: anything else is written as no vehicle, which is what it would be rebuilt as.
    const NxVehicle* nx = created && nxVehicle && NxAllVehicles::contains(nxVehicle) ? nxVehicle : nullptr;
    phys::Actor* body = nx ? nx->actor : nullptr;
    const bool onNak = NakModels && nakIndex >= 0 && nakIndex < NakModelCount;
    const uint8_t active = body && onNak ? 1 : 0;
    if (created && !active)
        LOG_WARNING("vehicle of Nak model %d has no body any more and is saved as none", int(nakIndex));
    try {
        ar << active;
        if (!active)
            return true;
        const NakModel& nak = NakModels[nakIndex];
        const uint8_t nakActive = nak.bytes[0];
        ar << nakIndex << nakActive;
        const gfx::Matrix world = nak.worldMatrix();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                ar << world.m[r][c];
        const uint8_t busy = enterBusy ? 1 : 0, locked = carLocked ? 1 : 0;
        ar << enterTime << busy << spareByte1;
        ar << boomRigidEmitters << boomParticleEmitters;
        WritePhysVec3(ar, cameraLocalPosition);
        ar << spareByte2 << locked;

        // The position each wheel was built at, in centimetres like those the creation measures from the wheel
        // models: the creation scales the saved positions by 0.01 and places the wheel's capsule below it, so
        // the capsule's own position (in metres, already lowered) would come back shrunk and lower each time.
        const uint16_t wheelCount = uint16_t(std::min(nx->wheels.size(), kMaxSavedWheels));
        ar << wheelCount;
        for (size_t i = 0; i < wheelCount; ++i) {
            const NxWheel* wheel = nx->wheels[i].get();
            const auto* simple = dynamic_cast<const NxWheel1*>(wheel);
            WritePhysVec3(ar, (simple ? simple->maxPosition : wheel->getWheelPos()) * 100.0f);
        }
        WritePhysPose(ar, body->getGlobalPose());
        WritePhysVec3(ar, body->getLinearVelocity());
        WritePhysVec3(ar, body->getAngularVelocity());
        const uint8_t poseValid = lastPoseValid ? 1 : 0;
        ar << poseValid;
        WritePhysPose(ar, lastPose);
        return true;
    } catch (const std::exception& e) {
        LOG_ERROR("vehicle of Nak model %d could not be saved: %s", int(nakIndex), e.what());
        return false;
    }
}

bool Vehicle::LoadVehicles(GuardedInputArchive& ar)
{
    uint8_t active = 0;
    SavedVehicle s;
    try {
        ar >> active;
        if (!active)
            return true;
        if (!ReadRecord(ar, s))
            return false;
    } catch (const std::exception& e) {
        LOG_ERROR("vehicle save is damaged or cut short: %s", e.what());
        return false;
    }

    // The record must be the one of its own Nak model: the index is written into the Nak model table below.
    Physics* physics = Physics::current();
    const int n = s.nakIndex;
    if (!NakModels || n < 0 || n >= NakModelCount || !physics || size_t(n) >= physics->Vehicles.size()
        || &physics->Vehicles[size_t(n)] != this) {
        LOG_ERROR("vehicle save is damaged: a record names Nak model %d, which is not its own", n);
        return false;
    }
    if (!AllFinite(s)) {
        LOG_ERROR("vehicle save is damaged: the vehicle of Nak model %d has a pose or speed that is no number", n);
        return false;
    }
    if (created) {
        LOG_ERROR("vehicle of Nak model %d exists already and is not loaded over", n);
        return false;
    }

    nakIndex = n;
    NakModel& nak = NakModels[n];
    nak.active() = s.nakActive;
    gfx::Matrix world;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            world.m[r][c] = s.nakWorldMatrix[4 * r + c];
    nak.setWorldMatrix(world);
    enterTime = s.enterTime;
    enterBusy = s.enterBusy != 0;
    spareByte1 = s.spareByte1;
    boomRigidEmitters = s.boomRigidEmitters;
    boomParticleEmitters = s.boomParticleEmitters;
    cameraLocalPosition = s.cameraLocalPosition;
    spareByte2 = s.spareByte2;
    carLocked = s.carLocked != 0;
    savedWheelCount = s.wheelCount;
    savedWheelPositions = s.wheelPositions;
    savedPose = s.bodyPose;
    lastPoseValid = s.lastPoseValid != 0;
    lastPose = s.lastPose;

    if (!CreateVehicle(n, *this) || !created || !VehicleBodyActor(*this)) {
        LOG_WARNING("vehicle of Nak model %d could not be rebuilt from the saved game", n);
        return true;
    }
    // The creation takes these from the vehicle's description; the saved game keeps what the game made of
    // them (a script may have locked or unlocked the car).
    boomRigidEmitters = s.boomRigidEmitters;
    boomParticleEmitters = s.boomParticleEmitters;
    cameraLocalPosition = s.cameraLocalPosition;
    carLocked = s.carLocked != 0;

    phys::Actor* body = VehicleBodyActor(*this);
    body->setGlobalPose(s.bodyPose);
    body->setLinearVelocity(s.linearVelocity);
    body->setAngularVelocity(s.angularVelocity);
    return true;
}
