// The main hero's script state and abilities.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace gfx {
struct Matrix;
}
struct vector3;

class HeroStateAbilities {
public:
    HeroStateAbilities();
    ~HeroStateAbilities();
    void DrawEffects();
    // The saved-game part (".mhsav"); false when it could not be written or read.
    bool Save(std::ostream& out);
    bool Load(std::istream& in);
    // Releases the hero's shield actor (the killed-camera actor) when there is one.
    void ReleaseShieldActor();
    // The pose of the death-camera body (centimetres); false while there is none.
    bool GetShieldPose(gfx::Matrix* pose) const;
    // Creates the death-camera body at the pose (centimetres).
    void CreateShieldActor(const gfx::Matrix& pose);
    // The hero's hands switch, and the switch that keeps the hero in his vehicle.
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
};
