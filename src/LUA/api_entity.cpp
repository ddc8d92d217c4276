// Script functions of the AI entities: finding an entity, its position and heading, behaviour requests, senses,
// brains, hostility group and RPG parameters; the CEntity class and the BehaviorType numbers. An entity that is
// nil, gone, or lacks the ability a function needs makes the function do nothing or answer its failure value,
// with one warning in the log.
#include "LUA/api_entity.h"

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/patrol_behaviors.h"
#include "Entity/Behavior/script_behaviors.h"
#include "Entity/Brain/CBrain.h"
#include "Entity/Brain/attached_brain.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/script_ai_objects.h"
#include "LUA/HeroStateAbilities.h"
#include "LUA/script_api.h"
#include "LUA/script_values.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "persons/hero_frame.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/physics/physics.h"
#include "world/nak_model_table.h"
#include "world/waypoints.h"

#include <climits>
#include <new>
#include <string>
#include <unordered_set>

namespace entity_api {

namespace {

using phys::Vec3;

// The entities that scripts made with CEntity(); each leaves the set when Lua collects it. Never destroyed, so
// that a Lua state closed late in the program's exit still finds it.
std::unordered_set<const CEntity*>& ScriptMadeEntities()
{
    static auto* made = new std::unordered_set<const CEntity*>();
    return *made;
}

constexpr int kStaminaParam = 72;
constexpr int kCanPushParam = 10;
constexpr int kNoCollidablePersonParam = 11;
// EntityIgnorePush moves the shapes of a person's controller between these two collision groups:
// 27 while pushes are ignored, 8 otherwise.
constexpr uint16_t kIgnorePushGroup = 27;
constexpr uint16_t kPersonGroup = 8;
constexpr int kBattleFireState = 1;

} // namespace

bool IsLiveEntity(const CEntity* entity)
{
    if (!entity)
        return false;
    // Entities made by scripts are known through this set, not through the manager, so they count
    // as live even when no level has an entity manager.
    if (ScriptMadeEntities().count(entity))
        return true;
    const CEntityManager* em = game.m_pEM;
    if (!em)
        return false;
    // The player is compared separately, so the answer for it does not depend on its being in one
    // of the slots.
    if (em->GetPlayer() == entity)
        return true;
    // Compared by address only: a stale reference is never read.
    for (int slot = 0; slot < em->GetSlotCount(); ++slot)
        if (em->GetEntity(slot) == entity)
            return true;
    return false;
}

// The gate for entity arguments that come from Lua. A script can keep a reference longer than the
// entity lives, so the pointer must pass here before anything is read through it.
CEntity* LiveEntity(EntityArg arg, const char* function)
{
    if (!arg.entity) {
        LOG_WARNING("%s: no entity (nil)", function);
        return nullptr;
    }
    if (!IsLiveEntity(arg.entity)) {
        LOG_WARNING("%s: the entity no longer exists", function);
        return nullptr;
    }
    return arg.entity;
}

const char* AbilityName(int slot)
{
    switch (slot) {
    case kRpgSlot:
        return "RPG";
    case kAnimationSlot:
        return "animation";
    case kPerceptionSlot:
        return "perception";
    case kMoverSlot:
        return "mover";
    case kBrainSlot:
        return "brain";
    case kBehaviorSlot:
        return "behaviour";
    default:
        // This word completes the warning for a slot without a name of its own: "has no needed
        // ability".
        return "needed";
    }
}

void LogMissingAbility(const CEntity* entity, const char* ability, const char* function)
{
    // The person slot is read from the entity, so callers must pass one that has already been
    // found live.
    LOG_WARNING("%s: entity ( %i ) has no %s ability", function, entity->GetPersonSlot(), ability);
}

CEntity* PlayerEntity(const char* function)
{
    CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    if (!player)
        LOG_WARNING("%s: there is no player entity", function);
    return player;
}

namespace {

// ---- the CEntity class

// The class table's __call: an empty entity owned by Lua.
int NewScriptEntity(lua_State* L)
{
    // Lua passes the called class table as the first argument of __call, so a plain CEntity()
    // arrives with exactly one value on the stack.
    if (lua_gettop(L) != 1)
        return luaL_error(L, "CEntity: the constructor takes no arguments");
    if (!luab::detail::pushMetatable<CEntity>(L))
        return luaL_error(L, "CEntity: the class is not registered");
    // The userdata is made before the entity because lua_newuserdata can raise a Lua error, which
    // would leave an entity made earlier without an owner.
    auto* box = static_cast<luab::detail::Box*>(lua_newuserdata(L, sizeof(luab::detail::Box)));
    // The box starts empty, so if a later step fails the collector finds a box that points to no
    // entity.
    box->ptr = nullptr;
    box->destroy = nullptr;
    // The metatable lies below the box. A copy of it is pushed and consumed by lua_setmetatable,
    // then the original is removed, which leaves only the box above the argument.
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_remove(L, -2);
    CEntity* entity = new (std::nothrow) CEntity();
    if (!entity)
        return luaL_error(L, "CEntity: out of memory");
    try {
        ScriptMadeEntities().insert(entity);
    } catch (const std::bad_alloc&) {
        // The entity is freed first because luaL_error does not return. The exception is caught
        // here so that it does not travel through Lua's own frames.
        delete entity;
        return luaL_error(L, "CEntity: out of memory");
    }
    // The box takes the entity only after the set knows it, so the destroy function can rely on
    // finding it there.
    box->ptr = entity;
    box->destroy = [](void* p) {
        auto* made = static_cast<CEntity*>(p);
        // Taken out of the set before it is deleted, so IsLiveEntity does not go on answering true
        // for a freed address.
        ScriptMadeEntities().erase(made);
        delete made;
    };
    return 1;
}

int GetPers(CEntity& entity)
{
    // The check compares addresses, so it can be made before the entity is read. A script gets -1
    // for an entity that is gone.
    if (!IsLiveEntity(&entity)) {
        LOG_WARNING("%s", "GetPers: the entity no longer exists");
        return -1;
    }
    return entity.GetPersonSlot();
}

// ---- lookup

CEntity* GetEntityPlayer()
{
    // Quiet when there is no player, unlike PlayerEntity, so a script can use this to test for
    // one.
    return game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
}

CEntity* GetEntityByID(uint32_t id)
{
    CEntityManager* em = game.m_pEM;
    if (!em) {
        LOG_WARNING("%s", "GetEntityByID: there is no entity manager");
        return nullptr;
    }
    // The main hero's index leads to the player before the slot range is tested. The sign test
    // keeps a hero index of -1 from matching the id 4294967295.
    if (MainHeroIndex >= 0 && id == uint32_t(MainHeroIndex))
        return em->GetPlayer();
    if (id >= uint32_t(em->GetSlotCount())) {
        LOG_WARNING("GetEntityByID: id %u is outside the %i entity slots", id, em->GetSlotCount());
        return nullptr;
    }
    return em->GetEntity(int(id));
}

CEntity* GetEntityByTechName(const std::string& name)
{
    CEntityManager* em = game.m_pEM;
    if (!em) {
        LOG_WARNING("%s", "GetEntityByTechName: there is no entity manager");
        return nullptr;
    }
    // Only active entities are searched, and the first one whose person carries the name is
    // returned.
    for (int n = 0; n < em->GetActiveCount(); ++n) {
        CEntity* entity = em->GetActiveEntity(n);
        const Person* person = entity ? entity->GetPerson() : nullptr;
        // The name sits in a fixed-size array. strnlen stops at the array's end, so a name that
        // fills it without a terminating zero is still read within bounds. Letter case matters.
        if (person
            && name
                == std::string(
                    person->sceneDescription, strnlen(person->sceneDescription, sizeof(person->sceneDescription))))
            return entity;
    }
    LOG_WARNING("GetEntityByTechName: no entity is named \"%s\"", name.c_str());
    return nullptr;
}

// ---- position and heading

Person* EntityPerson(EntityArg arg, const char* function)
{
    CEntity* entity = LiveEntity(arg, function);
    if (!entity)
        return nullptr;
    // Reached only for a live entity, so a failed call logs either the entity's problem or the
    // absent person, not both.
    if (!entity->GetPerson())
        LOG_WARNING("%s: entity ( %i ) has no person", function, entity->GetPersonSlot());
    return entity->GetPerson();
}

Vec3 GetEntityPosition(EntityArg e)
{
    const Person* person = EntityPerson(e, "GetEntityPosition");
    // A failed call gives the zero vector, which a script cannot tell from an entity that stands
    // at the origin.
    return person ? Vec3(person->position.x, person->position.y, person->position.z) : Vec3();
}

void SetEntityPosition(EntityArg e, const Vec3& position)
{
    // Both a person and a mover are needed. The position goes through the mover instead of being
    // written into the person here.
    if (!EntityPerson(e, "SetEntityPosition"))
        return;
    if (auto* mover = EntityAbility<CMoverAb>(e, kMoverSlot, "SetEntityPosition"))
        mover->SetPosition(vector3(position.x, position.y, position.z));
}

float GetEntityDirection(EntityArg e)
{
    const Person* person = EntityPerson(e, "GetEntityDirection");
    return person ? person->yaw : 0.0f;
}

void SetEntityDirection(EntityArg e, float yaw)
{
    Person* person = EntityPerson(e, "SetEntityDirection");
    if (!person)
        return;
    person->yaw = yaw;
    // The entity can be read directly here, because EntityPerson returned a person only after
    // finding it live.
    if (e.entity->IsPlayer()) {
        // The hero's view turns with it and looks level.
        HeroYawAccumulator = yaw;
        HeroPitchAccumulator = 0.0f;
    }
}

void EntityLookAt(EntityArg e, const Vec3& point)
{
    if (auto* animation = EntityAbility<CAnimationAb>(e, kAnimationSlot, "EntityLookAt"))
        animation->TurnToPoint(vector3(point.x, point.y, point.z));
}

// ---- behaviours

// The entity's behaviour: the current one, else the default one.
CBehavior* ActiveBehavior(const CBehaviorAb& holder)
{
    return holder.GetCurrent() ? holder.GetCurrent() : holder.GetDefault();
}

int GetEntityBehavior(EntityArg e)
{
    const auto* holder = EntityAbility<CBehaviorAb>(e, kBehaviorSlot, "GetEntityBehavior");
    const CBehavior* behavior = holder ? ActiveBehavior(*holder) : nullptr;
    // The failure value is the same number that scripts know as BehaviorType.Invalide, so they can
    // compare against that name.
    return behavior ? behavior->GetType() : kInvalidBehaviorType;
}

// Hands the behaviour that make() builds to the entity's behaviour holder as its next behaviour.
template <class Make> void Request(EntityArg e, const char* function, Make make)
{
    // The holder is looked up before make() runs, so no behaviour is built that nobody would take
    // over. make() is called before Request returns, which lets the callers capture their
    // arguments by reference.
    auto* holder = EntityAbility<CBehaviorAb>(e, kBehaviorSlot, function);
    if (!holder)
        return;
    CBehavior* behavior = make();
    if (!behavior) {
        LOG_WARNING("%s: that behaviour is not available", function);
        return;
    }
    holder->SetNextBehavior(behavior);
}

void EntityStay(EntityArg e)
{
    Request(e, "EntityStay", [] { return CreateStayBehavior(); });
}
// The run flag is accepted so that scripts can pass it, but it has no effect on the behaviour that
// is made.
void EntityMove(EntityArg e, const Vec3& point, bool /*run*/)
{
    Request(e, "EntityMove", [&] { return new CMoveBehavior(V(point)); });
}
void EntitySearch(EntityArg e, const Vec3& point)
{
    Request(e, "EntitySearch", [&] { return CreateSearchBehavior(V(point)); });
}
void EntityCheck(EntityArg e, const Vec3& point)
{
    Request(e, "EntityCheck", [&] { return CreateCheckBehavior(V(point)); });
}
void EntityPatrol(EntityArg e, const std::string& path)
{
    Request(e, "EntityPatrol", [&] { return new CPatrolBehavior(path); });
}
void EntityPatrolAtPoint(EntityArg e, const Vec3& point, float radius)
{
    // The radius is divided by a hundred on the way, so a script's 250 becomes 2.5, while the
    // point is passed on without that factor.
    Request(e, "EntityPatrolAtPoint", [&] { return new CPatrolAtPointBehavior(V(point), radius * 0.01f); });
}
void EntityToStay(EntityArg e, const std::string& set)
{
    Request(e, "EntityToStay", [&] { return CreateToStayBehavior(set); });
}

// An optional second entity: nil is allowed, a gone entity refuses the call.
bool OptionalEntity(EntityArg other, const char* function, CEntity*& out)
{
    // The output is null both for nil and for an entity that is gone; only the return value tells
    // an allowed call from a refused one.
    out = nullptr;
    if (!other.entity)
        return true;
    out = LiveEntity(other, function);
    return out != nullptr;
}

void EntityBattle(EntityArg e, EntityArg enemy)
{
    CEntity* target;
    // With nil as the enemy the behaviour is still requested, with no target given. An enemy that
    // is gone leaves the entity's behaviours as they are.
    if (OptionalEntity(enemy, "EntityBattle", target))
        Request(e, "EntityBattle", [&] { return CreateBattleBehavior(target); });
}
void EntityTeamMate(EntityArg e, EntityArg leader)
{
    CEntity* target;
    if (OptionalEntity(leader, "EntityTeamMate", target))
        Request(e, "EntityTeamMate", [&] { return CreateTeamMateBehavior(target); });
}
void EntityCoverAttack(EntityArg e, const Vec3& point)
{
    CEntity* entity = LiveEntity(e, "EntityCoverAttack");
    // The behaviour holder is checked before the search, so no cover point is looked for on behalf
    // of an entity that could not use it.
    if (!entity || !EntityAbility<CBehaviorAb>(e, kBehaviorSlot, "EntityCoverAttack"))
        return;
    // Without a free cover point nothing happens.
    if (SpecAIObject* cover = FindCoverAttackPoint(entity, V(point)))
        Request(e, "EntityCoverAttack", [&] { return CreateCoverAttackBehavior(cover); });
}
void EntityAnimationGroup(EntityArg e, const std::string& group)
{
    Request(e, "EntityAnimationGroup", [&] { return CreateAnimationGroupBehavior(group); });
}
void EntityAnimationMotion(EntityArg e, uint32_t clip, bool motion)
{
    // Queued as the next behaviour, with false as the last argument; the instant form below passes
    // true and sets the current behaviour instead.
    Request(e, "EntityAnimation", [&] { return CreateAnimationBehavior(clip, motion, false); });
}
void EntityAnimation(EntityArg e, uint32_t clip)
{
    EntityAnimationMotion(e, clip, true);
}
// Animations by name are not played.
void EntityAnimationByName(EntityArg, const std::string&) { }

void EntityInstantAnimationMotion(EntityArg e, uint32_t clip, bool motion)
{
    auto* holder = EntityAbility<CBehaviorAb>(e, kBehaviorSlot, "EntityInstantAnimation");
    if (!holder)
        return;
    // The behaviour becomes the current one directly instead of going through Request, which would
    // only set the next one.
    if (CBehavior* behavior = CreateAnimationBehavior(clip, motion, true))
        holder->SetCurrentBehavior(behavior);
    else
        LOG_WARNING("%s", "EntityInstantAnimation: that behaviour is not available");
}
void EntityInstantAnimation(EntityArg e, uint32_t clip)
{
    EntityInstantAnimationMotion(e, clip, true);
}
void EntityHelicopter(EntityArg e, const std::string& /*name*/)
{
    Request(e, "EntityHelicopter", [] { return CreateHelicopterBehavior(); });
}
void EntityHelicopterMove(EntityArg e, const Vec3& point)
{
    auto* holder = EntityAbility<CBehaviorAb>(e, kBehaviorSlot, "EntityHelicopterMove");
    if (!holder)
        return;
    CBehavior* behavior = ActiveBehavior(*holder);
    // Only the current behaviour or, without one, the default is looked at. A helicopter behaviour
    // that has merely been requested does not accept a move yet.
    if (!behavior || behavior->GetType() != kHelicopterBehaviorType) {
        LOG_ERROR("у entity ( %i ) отсутствует поведение Behavior::Helicopter", e.entity->GetPersonSlot());
        return;
    }
    HelicopterBehaviorMoveTo(behavior, V(point));
}
void SetAsDefaultBehavior(EntityArg e)
{
    if (auto* holder = EntityAbility<CBehaviorAb>(e, kBehaviorSlot, "SetAsDefaultBehavior"))
        holder->MakeNextDefault();
}
bool IsEntityFire(EntityArg e)
{
    const auto* holder = EntityAbility<CBehaviorAb>(e, kBehaviorSlot, "IsEntityFire");
    const CBehavior* behavior = holder ? ActiveBehavior(*holder) : nullptr;
    // The type is tested first because the firing query is meant for a battle behaviour; for other
    // types the answer is false without asking it.
    return behavior && behavior->GetType() == kBattleBehaviorType && IsBattleBehaviorFiring(behavior);
}
static_assert(kBattleFireState == 1); // the firing state that IsBattleBehaviorFiring answers for

// ---- senses, brains, groups and parameters

void SetEntityFocus(EntityArg e, bool focus)
{
    // Without a behaviour holder the call ends here, so the brain and the senses are not switched
    // off for an entity that cannot be locked.
    auto* holder = EntityAbility<CBehaviorAb>(e, kBehaviorSlot, "SetEntityFocus");
    if (!holder)
        return;
    // Focus true switches the brain and perception off and locks the behaviour, which leaves the
    // entity to the script; false undoes both. An entity that lacks one of the two abilities is
    // still handled.
    for (int slot : { kBrainSlot, kPerceptionSlot })
        if (CAbility* ability = e.entity->GetAbility(slot)) {
            if (focus)
                ability->Disable();
            else
                ability->Enable();
        }
    holder->SetLocked(focus);
    // Damage and death requests pass a lock only while it lasts.
    if (!focus)
        holder->SetDamagePassesWhileLocked(false);
}
void SetEntityFocusPass(EntityArg e, bool focus, bool pass)
{
    // The plain call comes first because it clears the pass flag when focus ends. The flag is then
    // on only if both arguments are true: false with true gives no pass.
    SetEntityFocus(e, focus);
    if (auto* holder = EntityAbility<CBehaviorAb>(e, kBehaviorSlot, "SetEntityFocus"))
        holder->SetDamagePassesWhileLocked(focus && pass);
}

void EntityEnable(EntityArg e, bool enable)
{
    CEntity* entity = LiveEntity(e, "EntityEnable");
    // The player is left alone without a warning, so a script cannot disable it through this
    // function.
    if (!entity || entity->IsPlayer())
        return;
    if (enable)
        entity->Enable();
    else
        entity->Disable();
}

void BrainTarget(EntityArg e, EntityArg target)
{
    CEntity* other;
    // A nil target clears the present one, while a target that is gone leaves it in place.
    if (!OptionalEntity(target, "BrainTarget", other))
        return;
    if (auto* perception = EntityAbility<CPerceptionAb>(e, kPerceptionSlot, "BrainTarget")) {
        perception->SetTarget(other);
        // The battle mark is dropped whenever the target changes, so a mark that belonged to the
        // previous target does not carry over.
        perception->SetBattleTarget(false);
    }
}

void SetHostilityGroup(EntityArg e, int32_t group)
{
    if (CEntity* entity = LiveEntity(e, "SetHostilityGroup"))
        entity->SetGroup(group);
}
int32_t GetHostilityGroup(EntityArg e)
{
    const CEntity* entity = LiveEntity(e, "GetHostilityGroup");
    // The -1 for a failed call is also a value that SetHostilityGroup would accept, so it is no
    // certain sign of failure.
    return entity ? entity->GetGroup() : -1;
}

bool AttachEntityToNakModelBone(
    EntityArg e, uint32_t nak, const std::string& bone, const vector3& offset, const vector3& rotation)
{
    auto* brains = EntityAbility<CBrainAb>(e, kBrainSlot, "AttachEntityToNakModelBone");
    // An entity holds one attached brain at a time. A second call answers false without its own
    // warning and leaves the first attachment in place.
    if (!brains || brains->FindBrain(kAttachedBrainType))
        return false;
    // The count is raised to at least 0 before the conversion; a negative count would otherwise
    // become a huge unsigned number and let every index through.
    if (nak >= uint32_t(std::max(NakModelCount, 0))) {
        LOG_WARNING("AttachEntityToNakModelBone: Nak model %u does not exist", nak);
        return false;
    }
    CBrain* brain = CreateAttachedBrain(nak, bone, offset, rotation);
    if (!brain) {
        LOG_WARNING("%s", "AttachEntityToNakModelBone: the attached brain is not available");
        return false;
    }
    brains->AddBrain(brain);
    return true;
}

void CreateTurretForNak(uint32_t nak, const std::string& description, const std::string& bone)
{
    CEntityManager* em = game.m_pEM;
    if (!em)
        return;
    if (nak >= uint32_t(std::max(NakModelCount, 0))) {
        LOG_WARNING("CreateTurretForNak: Nak model %u does not exist", nak);
        return;
    }
    if (!AddTurretObjectBehavior(em->GetObjectBehaviors(), nak, description, bone))
        LOG_WARNING("CreateTurretForNak: no turret for Nak model %u", nak);
}

void SetBattleState(EntityArg e, bool armed)
{
    auto* rpg = EntityAbility<CRpgAb>(e, kRpgSlot, "SetBattleState");
    if (!rpg)
        return;
    // Arming and the weapon group change together, so the two do not disagree after the call.
    rpg->SetArmed(armed);
    rpg->SetWeaponGroup(armed ? "avtomat" : "nowpn");
    // Perception is optional here: an entity without it still changes its weapon state. With it,
    // the current target is dropped in both directions.
    if (auto* perception = e.entity->GetAbility<CPerceptionAb>(kPerceptionSlot))
        perception->SetTarget(nullptr);
}
void EntitySetBattleGroup(EntityArg e, const std::string& name)
{
    if (auto* rpg = EntityAbility<CRpgAb>(e, kRpgSlot, "EntitySetBattleGroup")) {
        // The name is stored as the battle group and also applied at once, whether or not the
        // entity is in battle. The normal group below works the same way.
        rpg->SetBattleWeaponGroup(name);
        rpg->SetWeaponGroup(name);
    }
}
void EntitySetNormalGroup(EntityArg e, const std::string& name)
{
    if (auto* rpg = EntityAbility<CRpgAb>(e, kRpgSlot, "EntitySetNormalGroup")) {
        rpg->SetNormalWeaponGroup(name);
        rpg->SetWeaponGroup(name);
    }
}
// Stamina never rises from a script; a negative value means -1.
void EntitySetStamina(EntityArg e, float value)
{
    auto* rpg = EntityAbility<CRpgAb>(e, kRpgSlot, "EntitySetStamina");
    if (!rpg)
        return;
    // With a current value of 50, a request for 80 stays at 50, 20 gives 20, and -5 gives -1. Once
    // the value is -1 this function cannot raise it, since even 0 is above the current value.
    const float current = rpg->GetParamFloat(kStaminaParam);
    if (value > current)
        rpg->SetParamFloat(kStaminaParam, current);
    else if (value < 0.0f)
        rpg->SetParamFloat(kStaminaParam, -1.0f);
    else
        rpg->SetParamFloat(kStaminaParam, value);
}
void EntityCanPush(EntityArg e, bool allow)
{
    if (auto* rpg = EntityAbility<CRpgAb>(e, kRpgSlot, "EntityCanPush"))
        rpg->SetParamBool(kCanPushParam, allow);
}
void EntityIgnorePush(EntityArg e, bool ignore)
{
    auto* rpg = EntityAbility<CRpgAb>(e, kRpgSlot, "EntityIgnorePush");
    if (!rpg)
        return;
    // The parameter is stored before the physics actor is looked for, so the choice is kept even
    // when there is no actor to change.
    rpg->SetParamBool(kNoCollidablePersonParam, ignore);
    const auto* mover = e.entity->GetAbility<CMoverAb>(kMoverSlot);
    phys::Actor* actor = mover ? mover->GetControllerActor() : nullptr;
    if (!actor)
        return;
    // The group follows the parameter as it is stored, not the argument. If the parameter does not
    // exist, the shapes get the ordinary person group.
    const CVar* param = rpg->GetParam(kNoCollidablePersonParam);
    const uint16_t group = param && param->boolValue ? kIgnorePushGroup : kPersonGroup;
    phys::Shape* const* shapes = actor->getShapes();
    // Counts down and tests before it decrements, so three shapes are visited as 2, 1, 0 and an
    // actor without shapes is skipped.
    for (uint32_t n = actor->getNbShapes(); n-- > 0;)
        if (shapes[n])
            shapes[n]->setGroup(group);
}

// Takes over the event: it goes to the queue, or is deleted when there is none. The event's data
// must be a TSoundDesc, because the casts below do not check it.
void PostPlayerEvent(CEvent* event, CEntity* player, const vector3& position, float radius)
{
    event->sender = player;
    event->target = nullptr;
    static_cast<TSoundDesc*>(event->GetData())->position = position;
    static_cast<TSoundDesc*>(event->GetData())->radius = radius;
    if (EventQueue* queue = GetEventQueue())
        queue->Push(event);
    else
        delete event;
}
void PlayerUnDangerousEvent(const Vec3& position, float radius)
{
    // The event is created only once a player is found, so a call without one has nothing to free.
    if (CEntity* player = PlayerEntity("PlayerUnDangerousEvent"))
        PostPlayerEvent(new CSoundEvent(), player, V(position), radius);
}
void PlayerDangerousEvent(float radius)
{
    CEntity* player = PlayerEntity("PlayerDangerousEvent");
    if (!player)
        return;
    const Person* person = player->GetPerson();
    // The event is placed where the player's person stands; without a person it is placed at the
    // zero vector.
    PostPlayerEvent(new CDangerousEvent(), player, person ? person->position : vector3(), radius);
}

} // namespace

} // namespace entity_api

// Way points that are not excluded from the search follow their enable group's switch; the hero state keeps
// the switched-off groups so that a loaded game switches them off again.
void WaypointsEnable(int32_t group, bool enable)
{
    // Waypoints with a nonzero locked value keep their state, even if their group number matches.
    for (Waypoint& w : Waypoints)
        if (w.locked == 0 && int32_t(w.switchGroup) == group)
            w.enabled = enable ? 1 : 0;
    // The group is recorded even when no waypoint matched it. Without a hero state the switch
    // still works, but nothing remembers it for a saved game.
    if (HeroStateAbilities* hero = game.m_pHeroState) {
        if (enable)
            hero->RemoveDisabledWaypointGroup(group);
        else
            hero->AddDisabledWaypointGroup(group);
    }
}

// Expects the Lua state to be ready for registration. CEntity is registered first, because the
// block after it looks the class up by its global name.
void RegisterEntityScriptFunctions(lua_State* L)
{
    using namespace entity_api;
    luab::Module m(L);
    m.class_<CEntity>("CEntity").def("GetPers", GetPers);
    lua_getglobal(L, "CEntity");
    // The class table's own metatable receives __call, which is what makes CEntity() work in a
    // script. The final pop removes that metatable and the class table, so the stack ends as it
    // began.
    lua_getmetatable(L, -1);
    lua_pushcfunction(L, NewScriptEntity);
    lua_setfield(L, -2, "__call");
    lua_pop(L, 2);

    // These names and numbers are what scripts compare with the result of GetEntityBehavior. The
    // spelling "Invalide" is part of that interface, and Die, RobotBattle and RobotFrozen are
    // given as plain numbers.
    m.enum_("BehaviorType",
        { { "Invalide", kInvalidBehaviorType }, { "Dummy", kDummyBehaviorType }, { "Stay", kStayBehaviorType },
            { "Move", kMoveBehaviorType }, { "Patrol", kPatrolBehaviorType },
            { "PatrolAtPoint", kPatrolAtPointBehaviorType }, { "Battle", kBattleBehaviorType },
            { "Search", kSearchBehaviorType }, { "ToStay", kToStayBehaviorType },
            { "Animation", kAnimationBehaviorType }, { "Check", kCheckBehaviorType }, { "Die", 15 },
            { "Helicopter", kHelicopterBehaviorType }, { "HelicopterDie", kHelicopterDieBehaviorType },
            { "TeamMate", kTeamMateBehaviorType }, { "RobotBattle", 26 }, { "RobotFrozen", 27 },
            { "Asphyxiate", kAsphyxiateBehaviorType }, { "CriticalDamage", kCriticalDamageBehaviorType },
            { "FoundCorpse", kFoundCorpseBehaviorType }, { "InteractiveObject", kInteractiveObjectBehaviorType } });

    m.def("GetEntityPlayer", GetEntityPlayer)
        .def("GetEntityByID", GetEntityByID)
        .def("GetEntityByTechName", GetEntityByTechName)
        .def("GetEntityPosition", GetEntityPosition)
        .def("SetEntityPosition", SetEntityPosition)
        .def("GetEntityDirection", GetEntityDirection)
        .def("SetEntityDirection", SetEntityDirection)
        .def("EntityLookAt", EntityLookAt);

    // EntityAnimation is registered three times and EntityInstantAnimation twice, and the
    // arguments select the overload. The form with a name is accepted but does nothing, so a
    // script that uses it still runs.
    m.def("GetEntityBehavior", GetEntityBehavior)
        .def("EntityStay", EntityStay)
        .def("EntityMove", EntityMove)
        .def("EntitySearch", EntitySearch)
        .def("EntityCheck", EntityCheck)
        .def("EntityPatrol", EntityPatrol)
        .def("EntityPatrolAtPoint", EntityPatrolAtPoint)
        .def("EntityToStay", EntityToStay)
        .def("EntityBattle", EntityBattle)
        .def("EntityTeamMate", EntityTeamMate)
        .def("EntityCoverAttack", EntityCoverAttack)
        .def("EntityAnimationGroup", EntityAnimationGroup)
        .def("EntityAnimation", EntityAnimation)
        .def("EntityAnimation", EntityAnimationMotion)
        .def("EntityAnimation", EntityAnimationByName)
        .def("EntityInstantAnimation", EntityInstantAnimation)
        .def("EntityInstantAnimation", EntityInstantAnimationMotion)
        .def("EntityHelicopter", EntityHelicopter)
        .def("EntityHelicopterMove", EntityHelicopterMove)
        .def("SetAsDefaultBehavior", SetAsDefaultBehavior)
        .def("IsEntityFire", IsEntityFire);

    // SetEntityFocus has two forms; the one with three arguments also decides whether damage
    // passes the lock.
    m.def("SetEntityFocus", SetEntityFocus)
        .def("SetEntityFocus", SetEntityFocusPass)
        .def("EntityEnable", EntityEnable)
        .def("BrainTarget", BrainTarget)
        .def("SetHostilityGroup", SetHostilityGroup)
        .def("GetHostilityGroup", GetHostilityGroup)
        .def("AttachEntityToNakModelBone", AttachEntityToNakModelBone)
        .def("CreateTurretForNak", CreateTurretForNak)
        .def("SetBattleState", SetBattleState)
        .def("EntitySetBattleGroup", EntitySetBattleGroup)
        .def("EntitySetNormalGroup", EntitySetNormalGroup)
        .def("EntitySetStamina", EntitySetStamina)
        .def("EntityCanPush", EntityCanPush)
        .def("EntityIgnorePush", EntityIgnorePush)
        .def("WaypointsEnable", WaypointsEnable)
        .def("PlayerUnDangerousEvent", PlayerUnDangerousEvent)
        .def("PlayerDangerousEvent", PlayerDangerousEvent);

    // The player, music and bet functions join the same module, so this one call registers them
    // together with the entity functions.
    RegisterEntityPlayerFunctions(m);
    RegisterMusicFunctions(m);
    RegisterBetFunctions(m);
}
