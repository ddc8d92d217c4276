/*
 * Turns directions into angle pairs, steps an angle towards a goal, and builds a gun's description
 * into a mount frame and mesh indices. The aiming functions work on their arguments alone and keep
 * no state between calls. A gun is filled in two stages: ReadTurretGun stores the mesh names, then
 * LoadTurretGunMeshes turns those names into indices, so it has to run second.
 */
#include "Entity/Misc/turret_aim.h"

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Misc/desc_attributes.h"
#include "core/xml_tree.h"
#include "persons/mesh_table.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTurnEpsilon = 1.1920929e-7f;

// The angles of a direction: horizontal about the y axis, vertical above the x-z plane.
void TurretDirectionAngles(const vector3& v, float& horizontal, float& vertical)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector has no direction, and the division by length below would give NaN.
    if (length == 0.0f) {
        horizontal = vertical = 0.0f;
        return;
    }
    horizontal = -std::atan2(v.z, v.x);
    // The ratio is never negative, so acos yields 0 to pi/2 and the sign has to come from y: (3,
    // 4, 0) gives acos(0.6) = 0.927, and (3, -4, 0) gives -0.927. The clamp keeps a ratio rounded
    // just above 1 from becoming NaN.
    vertical = std::acos(std::clamp(std::sqrt(v.x * v.x + v.z * v.z) / length, -1.0f, 1.0f));
    if (v.y < 0.0f)
        vertical = -vertical;
}

} // namespace

void TurretRelativeAngles(const vector3& reference, const vector3& direction, float& horizontal, float& vertical)
{
    float h = 0.0f, v = 0.0f;
    TurretDirectionAngles(reference, h, v);
    gfx::Matrix turn;
    // Negated angles undo the reference's own turn: (0, 0, 1) has h = -pi/2 and v = 0, which makes
    // this a pure yaw of +pi/2.
    gfx::MatrixRotationYawPitchRoll(&turn, -h, 0.0f, -v);
    vector3 turned;
    TransformNormal(&turned, &direction, &turn);
    TurretDirectionAngles(turned, horizontal, vertical);
}

float TurretTurnTowards(float from, float to, float step)
{
    const int s = AngleDelta(from, to, nullptr);
    const float next = from + step * float(s);
    // Opposite signs before and after the step cancel to 0, which means the goal was passed: from
    // 0 to 0.05 with step 0.1, s = 1 leads to 0.1, the sign flips, and 0.05 is returned.
    return std::fabs(float(AngleDelta(next, to, nullptr) + s)) < kTurnEpsilon ? to : next;
}

gfx::Matrix TurretMountMatrix(const vector3& position, const vector3& rotation)
{
    gfx::Matrix m;
    gfx::MatrixRotationYawPitchRoll(&m, rotation.y, rotation.x, rotation.z);
    m._41 += position.x;
    m._42 += position.y;
    m._43 += position.z;
    return m;
}

void ReadTurretGun(const XmlNode* e, TTurretGun& gun)
{
    ReadDescVector(e, "local_pos", gun.local_pos);
    ReadDescVector(e, "local_rot", gun.local_rot);
    ReadDescFloat(e, "min_hor", gun.min_hor, 0.0f);
    ReadDescFloat(e, "max_hor", gun.max_hor, 0.0f);
    ReadDescFloat(e, "min_vert", gun.min_vert, 0.0f);
    ReadDescFloat(e, "max_vert", gun.max_vert, 0.0f);
    ReadDescFloat(e, "rof", gun.rof, 0.0f);
    ReadDescFloat(e, "dps", gun.dps, 0.0f);
    ReadDescFloat(e, "deviation", gun.deviation, 0.0f);
    ReadDescFloat(e, "damage", gun.damage, 0.0f);
    ReadDescText(e, "mesh", gun.mesh);
    ReadDescText(e, "sound", gun.sound);
    ReadDescText(e, "fx_mesh", gun.fx_mesh);
    ReadDescFloat(e, "fx_shift", gun.fx_shift, gun.fx_shift);
    ReadDescFloat(e, "fx_scale", gun.fx_scale, gun.fx_scale);
    // Must follow the reads of local_pos and local_rot; changing either later leaves this frame
    // stale.
    gun.local = TurretMountMatrix(gun.local_pos, gun.local_rot);
}

void LoadTurretGunMeshes(TTurretGun& gun)
{
    const auto load = [](const std::string& name) { return name.empty() ? -1 : LoadMesh(name.c_str(), 0); };
    gun.mesh_index = load(gun.mesh);
    gun.fx_mesh_index = load(gun.fx_mesh);
}
