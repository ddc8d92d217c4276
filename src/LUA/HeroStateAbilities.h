// The main hero's script state and abilities.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace gfx {
struct Matrix;
}
namespace phys {
class Actor;
class CcdSkeleton;
} // namespace phys
struct vector3;

class HeroStateAbilities {
public:
    HeroStateAbilities();
    ~HeroStateAbilities();
    void DrawEffects();
    // The saved-game part (".mhsav"); false when it could not be written or read.
    bool Save(std::ostream& out);
    bool Load(std::istream& in);
    // Reads a saved hero state as Load does and keeps nothing of it: true when Load would take it.
    static bool CheckSaved(std::istream& in);
    // Releases the hero's shield actor (the killed-camera actor) when there is one.
    void ReleaseShieldActor();
    // The pose of the death-camera body (centimetres). Without a body: false, and the pose is the identity at
    // the main hero's point.
    bool GetShieldPose(gfx::Matrix* pose) const;
    // Creates the death-camera body at the pose (centimetres).
    void CreateShieldActor(const gfx::Matrix& pose);
    // The hero's hands switch (switching the hands off keeps the hero's look angles in lookBaseA and lookBaseB;
    // switching them on clears "noclip"), and the switch that keeps the hero in his vehicle.
    void SetHandsDisabled(bool disabled);
    void SetDontLeaveVehicle(bool forbid);
    // The way-point groups that scripts switched off; a group is listed once.
    void AddDisabledWaypointGroup(int group);
    void RemoveDisabledWaypointGroup(int group);
    // The muzzle effect of a shot fired from Nak model `nak` with the tool, at `start` (centimetres).
    void StartShotEffect(int nak, int32_t toolId, const vector3& start);
    // The locks on the hero's movement and crouching, and the two limits of his turning.
    void SetMoveDisabled(bool disabled);
    void SetRotLimits(float first, float second);
    void SetDontCrouch(bool forbid);
    // The free-look flag: while set, the hero's view direction is the camera's, not his heading.
    bool IsFreeLook() const;
    // Reads the section "SoundEvents" of the file (through the file system): the footstep noise radii and
    // volumes. Without the file the radii are 300, 1000 and 150 and the volumes 0.
    void LoadSoundEvents(const std::string& path);
    const std::vector<int32_t>& DisabledWaypointGroups() const { return disabledWaypointGroups; }

    uint8_t handsDisabled = 0;
    uint8_t moveDisabled = 0;
    float yawLimit = 3.14159265f, pitchLimit = 3.14159265f;
    float lookBaseA = 0.0f, lookBaseB = 0.0f;
    uint8_t freeLook = 0;
    int32_t reservedInt = -1;
    float vehicleCameraOffset[3] = {};
    float vehiclePitchBase = 0.0f, vehicleYawBase = 0.0f;
    int32_t reservedValues[2] = {};
    uint8_t lookMatricesOn = 0;
    uint8_t dontCrouch = 0;
    float stepSoundRadius = 300.0f, runSoundRadius = 1000.0f, sneakSoundRadius = 150.0f;
    float stepSoundVolume = 0.0f, runSoundVolume = 0.0f, sneakSoundVolume = 0.0f;
    uint8_t dontLeaveVehicle = 0;
    // Set by the vehicle code while the hero drives: the view is the driver's and the hands are not drawn.
    uint8_t vehicleCamera = 0;

    // The shot effect of a weapon fired from a Nak model (StartShotEffect, drawn by DrawEffects).
    int32_t shotEffectActive = 0;
    int32_t shotFireMode = 0;
    uint8_t shellsPending = 0;
    int32_t shotToolId = 0;
    int32_t shotNakModel = -1;
    float shotOrigin[3] = {};
    float shotStartTime = 0.0f;
    float shotFlashRoll = 0.0f; // radians

private:
    std::vector<int32_t> disabledWaypointGroups;
    phys::Actor* deathCameraBody = nullptr;
    phys::CcdSkeleton* deathCameraSkeleton = nullptr;
};
