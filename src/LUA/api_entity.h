// Shared pieces of the entity script functions: the entity argument (a live entity or nil) and the lookups
// every function starts with.
#pragma once

#include "Entity/CEntity.h"
#include "LUA/bind/bind.h"
#include "core/math_helpers.h"
#include "platform/physics/physics_types.h"

class CEntityManager;

// Switches the way points of an enable group (those excluded from the search keep their state) and keeps the
// hero state's list of switched-off groups.
void WaypointsEnable(int32_t group, bool enable);

namespace entity_api {

// An entity argument: a CEntity from a script or nil. A reference that outlived its entity (kept across a level
// load) is caught by LiveEntity, never dereferenced.
struct EntityArg {
    CEntity* entity = nullptr;
};

// A nil argument (the offset that a script may leave out as nil).
struct NilArg { };

// The entity when it still exists (made by a script, or held by the entity manager); null with a warning
// naming the function otherwise.
CEntity* LiveEntity(EntityArg arg, const char* function);
bool IsLiveEntity(const CEntity* entity);
// The ability of a slot of a live entity; null with a warning when the entity or the ability is missing.
template <class A> A* EntityAbility(EntityArg arg, int slot, const char* function);
// The entity manager's player entity; null with a warning when there is none.
CEntity* PlayerEntity(const char* function);

void RegisterEntityPlayerFunctions(luab::Module& m); // the player, bone attachments and the world
void RegisterMusicFunctions(luab::Module& m); // level music tracks by their music number
void RegisterBetFunctions(luab::Module& m); // the player's bets

// A script's Vec3 as the engine's vector3.
inline vector3 V(const phys::Vec3& v)
{
    return vector3(v.x, v.y, v.z);
}

} // namespace entity_api

namespace luab::detail {
template <> struct Arg<entity_api::EntityArg> {
    using holder = entity_api::EntityArg;
    static bool check(lua_State* L, int i) { return lua_isnil(L, i) || toObject<CEntity>(L, i) != nullptr; }
    static holder get(lua_State* L, int i) { return { lua_isnil(L, i) ? nullptr : toObject<CEntity>(L, i) }; }
    static holder pass(holder h) { return h; }
};
template <> struct Arg<entity_api::NilArg> {
    using holder = entity_api::NilArg;
    static bool check(lua_State* L, int i) { return lua_isnil(L, i); }
    static holder get(lua_State*, int) { return {}; }
    static holder pass(holder h) { return h; }
};
} // namespace luab::detail

namespace entity_api {

void LogMissingAbility(const CEntity* entity, const char* ability, const char* function);
const char* AbilityName(int slot);

template <class A> A* AbilityOf(CEntity* entity, int slot, const char* function)
{
    if (!entity)
        return nullptr;
    A* ability = entity->GetAbility<A>(slot);
    if (!ability)
        LogMissingAbility(entity, AbilityName(slot), function);
    return ability;
}

template <class A> A* EntityAbility(EntityArg arg, int slot, const char* function)
{
    return AbilityOf<A>(LiveEntity(arg, function), slot, function);
}

// The ability of a slot of the player entity; null with a warning when the player or the ability is missing.
template <class A> A* PlayerAbility(int slot, const char* function)
{
    return AbilityOf<A>(PlayerEntity(function), slot, function);
}

} // namespace entity_api
