// Forwarded script functions that take the engine's own Vec3: decals and the hero's car hand-over.
#include "LUA/api_forwarders.h"
#include "LUA/bind/bind.h"
#include "core/math_helpers.h"
#include "effects/scene_effects.h"
#include "platform/physics/physics_types.h"
#include "weapons/hero_weapons.h"

namespace {

vector3 ToVector(const phys::Vec3& v)
{
    return { v.x, v.y, v.z };
}

// A decal of the kind with decal type 0 and no further options.
void AddDecal(const phys::Vec3& position, const phys::Vec3& direction, float size, int kind)
{
    gfx::Vector3 p = ToVector(position);
    const gfx::Vector3 d = ToVector(direction);
    (void)CreateDecal(&p, &d, size, kind, 0, 0, 0);
}

void ActivateMainHeroCarAt(uint32_t group, uint32_t slot, uint32_t animation, const phys::Vec3& position, float yaw)
{
    if (group < uint32_t(kHeroWeaponGroups) && slot < uint32_t(kHeroWeaponGroupSlots))
        ActivateMainHeroCar(group, slot, animation, ToVector(position), yaw);
}
void DeactivateMainHeroCarAt(uint32_t group, uint32_t slot, const phys::Vec3& position, float yaw)
{
    if (group < uint32_t(kHeroWeaponGroups) && slot < uint32_t(kHeroWeaponGroupSlots))
        DeactivateMainHeroCar(group, slot, ToVector(position), yaw);
}

} // namespace

void RegisterVectorForwarders(luab::Module& m)
{
    m.def("AddDecal", AddDecal)
        .def("ActivateMainHeroCar", ActivateMainHeroCarAt)
        .def("DeactivateMainHeroCar", DeactivateMainHeroCarAt);
}
