// What the gun turrets share, the turret brains mounted on persons and the turret object behaviours mounted on
// Nak models: the gun's description and the aiming maths (pure functions; any thread).
#pragma once

#include "core/math_helpers.h"

#include <string>

class XmlNode;

// A turret's gun as its description gives it.
struct TTurretGun {
    vector3 local_pos;
    vector3 local_rot; // radians: x pitch, y yaw, z roll
    float min_hor = -10.0f, max_hor = 10.0f, min_vert = -10.0f, max_vert = 10.0f; // degrees
    float rof = 1.0f; // shots per second
    float damage = 5.0f;
    float dps = 40.0f; // turning speed, degrees per second
    float deviation = 10.0f; // half-angle of the firing cone, degrees
    std::string mesh, sound, fx_mesh;
    int mesh_index = -1, fx_mesh_index = -1;
    float fx_shift = 0.0f, fx_scale = 1.0f;
    gfx::Matrix local = gfx::Matrix::Identity(); // the mount frame
};

// Reads the gun's keys of a description element (a missing key keeps its value) and builds its mount frame.
void ReadTurretGun(const XmlNode* element, TTurretGun& gun);
// Loads the gun's model and muzzle-flash meshes: -1 for a name that is empty or does not load.
void LoadTurretGunMeshes(TTurretGun& gun);

// The horizontal and vertical angles (radians) of `direction` seen from `reference`: each vector's angles
// are horizontal = -atan2(z, x) and vertical = the elevation above the x-z plane (zero for a zero vector),
// taken after both are turned so that the reference lies on the x axis.
void TurretRelativeAngles(const vector3& reference, const vector3& direction, float& horizontal, float& vertical);
// One turning step of `step` radians from `from` towards `to` along the shorter way; the goal itself once the
// step passes it.
float TurretTurnTowards(float from, float to, float step);
// A mount frame: the yaw-pitch-roll turn of `rotation` (x pitch, y yaw, z roll) with `position` added to its
// translation.
gfx::Matrix TurretMountMatrix(const vector3& position, const vector3& rotation);

// The translation row of a frame.
inline vector3 TurretTranslation(const gfx::Matrix& m)
{
    return vector3(m._41, m._42, m._43);
}
// The frame's turn alone, its translation cleared.
inline gfx::Matrix TurretRotationOnly(gfx::Matrix m)
{
    m._41 = m._42 = m._43 = 0.0f;
    return m;
}
// A direction turned by a frame (its translation does not count).
inline vector3 TurretDirection(const vector3& v, const gfx::Matrix& m)
{
    vector3 out;
    TransformNormal(&out, &v, &m);
    return out;
}
// The unit vector along v.
inline vector3 TurretUnit(vector3 v)
{
    v.normalize();
    return v;
}
