// Script functions on the persons of the person table and on the main hero: position, heading, health and
// death, drawing and enabling, weapon ammunition, group and tools, distances and zone tests between persons,
// the hero's camera, crouch, grenades and control locks, two screen effects and the laser-aim beams.
// A bad person index gives the function's failure value and one warning in the log.
#include "Entity/Ability/MoverPostUpdateAb.h"
#include "Entity/Ability/RagdollAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/person_orders.h"
#include "LUA/HeroStateAbilities.h"
#include "LUA/anim_scripts.h"
#include "LUA/bind/bind.h"
#include "LUA/cursors.h"
#include "LUA/script_api.h"
#include "PhysX/Physics.h"
#include "PhysX/RayCast.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/draw_queues.h"
#include "effects/post_effects.h"
#include "gui/SIElement.h"
#include "persons/console_vars.h"
#include "persons/hero_control.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "weapons/hero_weapons.h"
#include "weapons/person_tools.h"
#include "weapons/tool_loading.h"
#include "world/culling.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// The rotation getters' failure value. The setters do not filter it, so a script that passes a
// failed answer back stores -1000 as an angle.
constexpr float kNoAngle = -1000.0f;
// A vertical bound that isPersonInPersonZone applies on top of its radius; it matters only for
// radii above 90.
constexpr float kPersonZoneHeight = 90.0f;
// Subtracted from the main hero's tool id in getPersonTool, so that tool 9903 is reported to
// scripts as 3.
constexpr int kMainHeroToolBase = 9900;
// The group mask for the rays of drawLaserAimSector: all bits set except 21 and 25.
constexpr uint32_t kLaserRayGroups = 0xFDDFFFFFu;
// A fan has at most this many beams; a finer fan would stall the frame that asks for it.
constexpr int kMaxSectorBeams = 1024;

// What getPersonPosition answers for an index past the table.
const vector3 kNoPersonPosition(0.0f, 0.0f, 0.0f);

// Which limit a person index is checked against.
enum class Limit { Table, Count };

// The person at a script's index: below the table size or the person count, and not an empty slot. Otherwise
// null, with one warning naming the function.
Person* ScriptPerson(const char* function, uint32_t index, Limit limit = Limit::Count)
{
    // A negative PersonCount is raised to 0 before the cast, because -1 as uint32_t would become
    // 4294967295 and let every index pass. Negative script indices rely on the same conversion:
    // they turn into huge numbers, so one comparison refuses them.
    const uint32_t bound = limit == Limit::Table ? uint32_t(kMaxPersons) : uint32_t(std::max(PersonCount, 0));
    // The table size is tested again because under Limit::Count the bound is PersonCount, and
    // nothing here keeps that within the table. Only then is Models read, and its slot may still
    // be null.
    Person* p = index < bound && index < uint32_t(kMaxPersons) ? Models[index] : nullptr;
    // The index goes into the log as a signed number, so a script's -1 appears as -1 and not as
    // 4294967295.
    if (!p)
        LogWritef(kLogWarning, __FILE__, __LINE__, false, "%s: no person %d", function, int32_t(index));
    return p;
}

// The entity of a person: the player's entity for the main hero, else the entity of the person's slot.
CEntity* PersonEntity(uint32_t index)
{
    CEntityManager* em = game.m_pEM;
    if (!em)
        return nullptr;
    // The main hero is recognised before the table bound is tested. The sign test is needed: with
    // MainHeroIndex at -1, an index of -1 from a script would otherwise match it after the cast
    // and get the player's entity.
    if (MainHeroIndex >= 0 && index == uint32_t(MainHeroIndex))
        return em->GetPlayer();
    return index < uint32_t(kMaxPersons) ? em->GetEntity(int(index)) : nullptr;
}
// Looks the ability up through the entity and does not consult the person table. A missing
// manager, entity or ability all end in null and the same single warning, so callers need only
// test the pointer and return their failure value.
template <class T> T* PersonAbility(const char* function, uint32_t index, int slot)
{
    CEntity* entity = PersonEntity(index);
    T* ability = entity ? entity->GetAbility<T>(slot) : nullptr;
    if (!ability)
        LogWritef(
            kLogWarning, __FILE__, __LINE__, false, "%s: person %d has no entity or ability", function, int32_t(index));
    return ability;
}
CRpgAb* PersonRpg(const char* function, uint32_t index)
{
    return PersonAbility<CRpgAb>(function, index, kRpgSlot);
}
// Unlike PersonAbility, this logs nothing: callers treat a missing player or ability as an
// ordinary case and skip the step or fall back.
CMoverPostUpdateAb* PlayerPostMover()
{
    CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    return player ? player->GetAbility<CMoverPostUpdateAb>(kMoverPostUpdateSlot) : nullptr;
}

// Without the sign test, a MainHeroIndex of -1 would match a script index of -1, and the setters
// would then write the hero's globals.
bool IsMainHero(uint32_t index)
{
    return MainHeroIndex >= 0 && index == uint32_t(MainHeroIndex);
}
vector3 CameraPoint()
{
    return vector3(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
}
// This is also how setPersonPosition moves the main hero, so both script routes write the same
// three numbers.
void SetCameraPoint(const vector3& v)
{
    CameraPosition[0] = v.x;
    CameraPosition[1] = v.y;
    CameraPosition[2] = v.z;
}

// ---- persons

int getMainHeroID()
{
    // Handed on unfiltered: it is negative while there is no main hero, and ScriptPerson refuses
    // such an index.
    return MainHeroIndex;
}

// The failure value equals the answer for a person standing at the origin; only the warning in the
// log tells the two apart.
vector3 getPersonPosition(int person)
{
    const Person* p = ScriptPerson("getPersonPosition", uint32_t(person), Limit::Table);
    return p ? p->position : kNoPersonPosition;
}
// For the main hero this writes the camera point and leaves the record's position alone.
// getPersonPosition reads the record, so this call by itself does not change what that function
// answers for the hero.
void setPersonPosition(int person, const vector3& pos)
{
    Person* p = ScriptPerson("setPersonPosition", uint32_t(person), Limit::Table);
    if (!p)
        return;
    if (IsMainHero(uint32_t(person)))
        SetCameraPoint(pos);
    else
        p->position = pos;
}
// Three sources, in this order: the stored head position for an ordinary person, the movement
// ability's eye for the main hero, and the hero's record position raised by StandBox[4] when that
// ability is missing. The record must exist even for the hero, because the last case reads it.
vector3 getPersonHeadPosition(int person)
{
    const Person* p = ScriptPerson("getPersonHeadPosition", uint32_t(person), Limit::Table);
    if (!p)
        return vector3(0.0f, 0.0f, 0.0f);
    if (!IsMainHero(uint32_t(person)))
        return p->headPosition;
    if (const CMoverPostUpdateAb* post = PlayerPostMover())
        return post->GetEyePosition();
    // Without the player's movement the eye stands at the top of the standing box.
    return p->position + vector3(0.0f, StandBox[4], 0.0f);
}

float getPersonRotY(uint32_t person)
{
    const Person* p = ScriptPerson("getPersonRotY", person, Limit::Table);
    if (!p)
        return kNoAngle;
    // The main hero's heading lives in a global and not in the record, so p->yaw must not be used
    // for the hero.
    return IsMainHero(person) ? HeroYaw : p->yaw;
}
void setPersonRotY(uint32_t person, float yaw)
{
    Person* p = ScriptPerson("setPersonRotY", person, Limit::Table);
    if (!p)
        return;
    // Both globals take the new angle in one step; setting only HeroYaw would leave the
    // accumulator at the old heading.
    if (IsMainHero(person))
        HeroYaw = HeroYawAccumulator = yaw;
    else
        p->yaw = yaw;
}
// Only the main hero has a pitch; every other person answers "no angle".
float getPersonRotX(uint32_t person)
{
    // The hero is tested first, so this path needs no person record. For others ScriptPerson is
    // called only for its warning about a bad index.
    if (IsMainHero(person))
        return HeroPitch;
    (void)ScriptPerson("getPersonRotX", person, Limit::Table);
    return kNoAngle;
}
void setPersonRotX(uint32_t person, float pitch)
{
    // As with the yaw, value and accumulator are set together. For another person the pitch is
    // dropped, and a valid index gives no warning about that.
    if (IsMainHero(person))
        HeroPitch = HeroPitchAccumulator = pitch;
    else
        (void)ScriptPerson("setPersonRotX", person, Limit::Table);
}

// Reads the hit points of the RPG ability, whereas getPersonHealthRelMax works on the health
// fields of the person's record. An index passes here if it has an entity with that ability.
float getPersonHealth(int person)
{
    const CRpgAb* rpg = PersonRpg("getPersonHealth", uint32_t(person));
    return rpg ? rpg->GetParamFloat(kRpgHP) : -1.0f;
}
int setPersonHealth(int person, float hp)
{
    CRpgAb* rpg = PersonRpg("setPersonHealth", uint32_t(person));
    if (!rpg)
        return -1;
    // The value is handed over as the script gave it; no limit against a maximum is applied here.
    rpg->SetParamFloat(kRpgHP, hp);
    return 1;
}
// A percentage: health 30 of a maximum of 120 gives 25. The zero test avoids a division by zero,
// and a bad index also gives 0 instead of the -1 used by most neighbours.
float getPersonHealthRelMax(int person)
{
    const Person* p = ScriptPerson("getPersonHealthRelMax", uint32_t(person), Limit::Table);
    // A person without maximum health has none of it left.
    return p && p->maxHealth != 0.0f ? p->health / p->maxHealth * 100.0f : 0.0f;
}
int setPersonHealthRelMax(int person, float percent)
{
    Person* p = ScriptPerson("setPersonHealthRelMax", uint32_t(person), Limit::Table);
    if (!p)
        return -1;
    // The reverse of getPersonHealthRelMax: 25 percent of a maximum of 120 stores 30. The
    // percentage is not clamped, so 150 stores more than the maximum.
    p->health = percent * 0.01f * p->maxHealth;
    return 1;
}
// Three answers: 1 dead, 0 alive, -1 unknown. Lua treats each of these numbers as true, so a
// script has to compare the result with 1. The record is checked first, so an index without a
// person stops there with one warning.
int isPersonDead(int person)
{
    if (!ScriptPerson("isPersonDead", uint32_t(person), Limit::Table))
        return -1;
    const CRpgAb* rpg = PersonRpg("isPersonDead", uint32_t(person));
    return rpg ? (rpg->IsDead() ? 1 : 0) : -1;
}
// Death is requested as a damage event and not written into the health directly. The 1 returned
// means that the event was queued, not that the person is already dead.
int personKill(int person)
{
    if (!ScriptPerson("personKill", uint32_t(person), Limit::Table))
        return -1;
    CEntity* entity = PersonEntity(uint32_t(person));
    if (!entity) {
        LogWritef(kLogWarning, __FILE__, __LINE__, false, "personKill: person %d has no entity", person);
        return -1;
    }
    // Allocated here and handed to the event queue, which holds it from Push on; this function
    // neither keeps nor deletes it.
    auto* event = new CDamageEvent();
    // The largest finite float, so no finite health value exceeds the damage.
    event->data.amount = FLT_MAX;
    event->data.amount2 = 0.0f;
    event->data.damageKind = 5;
    event->target = entity;
    GetEventQueue()->Push(event);
    return 1;
}

// A byte of the person's record as the scripts read and write it: the value, or 1 after a write; -1 for no person.
int GetPersonByte(const char* function, uint32_t person, uint8_t Person::*field)
{
    // Uses the default limit, so the index must be below PersonCount, which can be stricter than
    // the table bound of the position functions. A stored byte reads as 0 to 255 and so cannot be
    // mistaken for the -1 of a missing person.
    const Person* p = ScriptPerson(function, person);
    return p ? int(p->*field) : -1;
}
int SetPersonByte(const char* function, uint32_t person, uint8_t Person::*field, uint8_t value)
{
    Person* p = ScriptPerson(function, person);
    if (!p)
        return -1;
    p->*field = value;
    return 1;
}
int isPersonDraw(uint32_t person)
{
    return GetPersonByte("isPersonDraw", person, &Person::draw);
}
int setPersonDraw(uint32_t person, bool on)
{
    return SetPersonByte("setPersonDraw", person, &Person::draw, on ? 1 : 0);
}
int isPersonEnable(uint32_t person)
{
    return GetPersonByte("isPersonEnable", person, &Person::enabled);
}
// The flag is set even when the person has no ragdoll to follow it.
int setPersonEnable(uint32_t person, bool on)
{
    Person* p = ScriptPerson("setPersonEnable", person);
    if (!p)
        return -1;
    p->enabled = on ? 1 : 0;
    // The lookup comes after the flag is written, so a -1 from here on does not mean that nothing
    // changed: draw a distinction between a bad person, where the flag is untouched, and a missing
    // ragdoll, where it is already set.
    CRagdollAb* ragdoll = PersonAbility<CRagdollAb>("setPersonEnable", person, kRagdollSlot);
    if (!ragdoll)
        return -1;
    if (on)
        ragdoll->CreateRagdoll();
    else
        ragdoll->DestroyRagdoll();
    return 1;
}

// The offset between two persons' positions; false (with its warning) unless both are persons.
bool PersonOffset(const char* function, uint32_t a, uint32_t b, vector3* d)
{
    // The second person is looked up only when the first one exists, which keeps it to one warning
    // per call. On failure the output is left unwritten, so callers must test the result before
    // reading it. The offset points from a to b.
    const Person* pa = ScriptPerson(function, a);
    const Person* pb = pa ? ScriptPerson(function, b) : nullptr;
    if (!pb)
        return false;
    *d = pb->position - pa->position;
    return true;
}
// Saves the square root when a script only compares distances; the limit must then be squared too.
// An offset of (3, 4, 0) gives 25 here and 5 from getPersToPersDist. A sum of squares is never
// negative, so -1 is unmistakable.
float getPersToPersDistSq(uint32_t a, uint32_t b)
{
    vector3 d;
    return PersonOffset("getPersToPersDistSq", a, b, &d) ? d.x * d.x + d.y * d.y + d.z * d.z : -1.0f;
}
float getPersToPersDist(uint32_t a, uint32_t b)
{
    vector3 d;
    return PersonOffset("getPersToPersDist", a, b, &d) ? std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) : -1.0f;
}
// A cube around the person, not a ball: each axis on its own, the bounds included.
bool WithinCube(const vector3& d, float r)
{
    // With r = 10 an offset of (9, 9, 9) is inside, although the straight distance is about 15.6.
    // A negative r contains nothing.
    return std::fabs(d.x) <= r && std::fabs(d.y) <= r && std::fabs(d.z) <= r;
}
int isMainHeroInPersonZone(uint32_t person, float r)
{
    vector3 d;
    // With no main hero the negative index becomes a huge one in the cast; ScriptPerson refuses it
    // and the answer is -1.
    if (!PersonOffset("isMainHeroInPersonZone", person, uint32_t(MainHeroIndex), &d))
        return -1;
    return WithinCube(d, r) ? 1 : 0;
}
int isPersonInPersonZone(uint32_t a, uint32_t b, float r)
{
    vector3 d;
    if (!PersonOffset("isPersonInPersonZone", a, b, &d))
        return -1;
    // The height cap is the difference from isMainHeroInPersonZone. With r = 200 an offset of (50,
    // 120, 0) lies in the cube, but 120 exceeds 90, so the answer is 0.
    return WithinCube(d, r) && std::fabs(d.y) <= kPersonZoneHeight ? 1 : 0;
}

// The person, unless the test refuses it: then null, with a warning that gives the reason.
Person* PersonUnless(const char* function, uint32_t person, bool (*refused)(const Person&), const char* reason)
{
    // The test runs only on an existing person, so it may use its reference freely. It is a plain
    // function pointer, so the lambdas passed in cannot capture anything.
    Person* p = ScriptPerson(function, person);
    if (p && refused(*p)) {
        LogWritef(kLogWarning, __FILE__, __LINE__, false, "%s: person %d %s", function, int32_t(person), reason);
        return nullptr;
    }
    return p;
}
// The person with a tool in hand.
Person* ArmedPerson(const char* function, uint32_t person)
{
    // Tool ids of 0 and below count as empty hands, which makes the ammunition functions answer
    // -1.
    return PersonUnless(
        function, person, [](const Person& p) { return p.toolState.toolId <= 0; }, "holds no tool");
}
int getPersonWeaponAmmo(uint32_t person)
{
    const Person* p = ArmedPerson("getPersonWeaponAmmo", person);
    return p ? p->weaponAmmo : -1;
}
int setPersonWeaponAmmo(uint32_t person, int32_t ammo)
{
    Person* p = ArmedPerson("setPersonWeaponAmmo", person);
    if (!p)
        return -1;
    // Stored as given, without comparing it with the clip size that getPersonWeaponAmmoMax
    // reports.
    p->weaponAmmo = ammo;
    return 1;
}
int getPersonWeaponAmmoMax(uint32_t person)
{
    const Person* p = ArmedPerson("getPersonWeaponAmmoMax", person);
    // Only the first mode's clip counts. A tool without a description or with a clip size of 0
    // gives -1 without a warning, since the person itself was valid.
    const ToolShotView* tool = p ? FindToolDesc(p->toolState.toolId) : nullptr;
    return tool && tool->modes[0].clipSize > 0 ? int(tool->modes[0].clipSize) : -1;
}
int setPersonCanReload(uint32_t person, bool on)
{
    return SetPersonByte("setPersonCanReload", person, &Person::canReload, on ? 1 : 0);
}

// The person whose group scripts may touch: not a locked group.
Person* GroupPerson(const char* function, uint32_t person)
{
    // The lock covers reading as well as writing: getPersonGroup answers -1 for a locked person
    // and does not reveal the group.
    return PersonUnless(
        function, person, [](const Person& p) { return p.groupLocked != 0; }, "has a locked group");
}
int getPersonGroup(uint32_t person)
{
    const Person* p = GroupPerson("getPersonGroup", person);
    return p ? p->group : -1;
}
int setPersonGroup(uint32_t person, uint32_t group)
{
    Person* p = GroupPerson("setPersonGroup", person);
    if (!p)
        return -1;
    p->group = int32_t(group);
    return 1;
}

int getPersonTool(uint32_t person)
{
    const Person* p = ScriptPerson("getPersonTool", person, Limit::Table);
    if (!p)
        return -1;
    return IsMainHero(person) ? p->toolState.toolId - kMainHeroToolBase : p->toolState.toolId;
}
int dropPersonTool(uint32_t person, int hand)
{
    if (!ScriptPerson("dropPersonTool", person, Limit::Table))
        return -1;
    // The hand number is doubled before it is passed on: hand 0 becomes 0 and hand 1 becomes 2. It
    // is not range-checked here.
    DropPersonHandTool(int(person), hand * 2);
    return 1;
}
void PersonClearAllAttachedTools(uint32_t person)
{
    Person* p = ScriptPerson("PersonClearAllAttachedTools", person, Limit::Table);
    if (!p)
        return;
    // The record is cleared before the mesh is looked up, so its entries are emptied even when the
    // person has no loaded mesh.
    for (auto& entry : p->attachedTools)
        entry[0] = entry[1] = 0;
    Mesh* mesh = p->meshIndex >= 0 && p->meshIndex < kMeshSlots ? Meshes[p->meshIndex] : nullptr;
    if (!mesh)
        return;
    // The bone count comes from the mesh, while attachMesh is a table of limited size; the smaller
    // of the two keeps the loop inside it.
    const int bones = std::min(int(mesh->boneCount), kMeshBoneTableSize);
    for (int i = 0; i < bones; ++i)
        mesh->attachMesh[i] = -1;
}

// The byte is stored unchanged, whereas the draw and reload setters reduce their argument to 0 or
// 1.
int setPersonGodModeByMainHero(uint32_t person, uint8_t value)
{
    return SetPersonByte("setPersonGodModeByMainHero", person, &Person::godModeByMainHero, value);
}

// ---- the main hero

void disableMainHeroControl()
{
    // Blocking new input is not enough: the movement input and state are also reset below, since
    // values already set would otherwise remain in force while control is off.
    ControlDisabled = 1;
    MainHeroControlDisabled = 1;
    FireKeyBlocked = 1;
    HeroMoveInput = vector3(0.0f, 0.0f, 0.0f);
    HeroMoveState = kHeroStill;
    if (CMoverPostUpdateAb* post = PlayerPostMover())
        post->Disable();
}
void enableMainHeroControl()
{
    // Clears the same three flags that disableMainHeroControl raises. They are plain flags and not
    // counters, so one call here clears them after several disables. The movement input stays at
    // zero until something writes it again.
    ControlDisabled = 0;
    MainHeroControlDisabled = 0;
    FireKeyBlocked = 0;
    if (CMoverPostUpdateAb* post = PlayerPostMover())
        post->Enable();
}
void setMainHeroDisableHands(bool on)
{
    // Without a hero state the request is dropped silently and not remembered for later; the other
    // three setters that go through m_pHeroState behave the same way.
    if (game.m_pHeroState)
        game.m_pHeroState->SetHandsDisabled(on);
}
void setMainHeroDisableMove(bool on)
{
    if (game.m_pHeroState)
        game.m_pHeroState->SetMoveDisabled(on);
}
void setMainHeroRotLimits(float first, float second)
{
    if (game.m_pHeroState)
        game.m_pHeroState->SetRotLimits(first, second);
}
void setMainHeroDontCrouch(bool on)
{
    if (game.m_pHeroState)
        game.m_pHeroState->SetDontCrouch(on);
}
int getMainHeroCrouch()
{
    return HeroCrouched;
}
void setMainHeroCrouch(int value)
{
    // Only the low byte is kept, so 256 would be stored as 0.
    HeroCrouched = uint8_t(value);
}
void getMainHeroCameraPos(vector3& out)
{
    out = CameraPoint();
}
void setMainHeroCameraPos(const vector3& pos)
{
    SetCameraPoint(pos);
}
// The point looked at comes first and the camera's own position second; swapping the arguments
// would reverse the view direction a script derives from them.
void getMainHeroAtFrom(vector3& at, vector3& from)
{
    at = vector3(CameraLookAt[0], CameraLookAt[1], CameraLookAt[2]);
    from = CameraPoint();
}
void setMainHeroNoClip(bool on)
{
    NoClip = on ? 1 : 0;
}

// Shared by the four grenade setters, which differ only in the global they pass. The number is
// recorded before loading, and the result of LoadTool is not looked at, so the global keeps the
// number whatever the load does.
void SetGrenadeTool(int32_t& global, uint32_t tool)
{
    global = int32_t(tool);
    LoadTool(int(tool), true);
}
void setGrenadeToolNum(uint32_t tool)
{
    SetGrenadeTool(GrenadeToolNum, tool);
}
void setMainHeroGrenadeToolNum(uint32_t tool)
{
    SetGrenadeTool(MainHeroGrenadeToolNum, tool);
}
void setGrenadeToolNum2(uint32_t tool)
{
    SetGrenadeTool(GrenadeToolNum2, tool);
}
void setMainHeroGrenadeToolNum2(uint32_t tool)
{
    SetGrenadeTool(MainHeroGrenadeToolNum2, tool);
}

// ---- screen effects and laser aims

void setMotionBlur(uint32_t factor)
{
    // A factor of 0 switches the effect off; any other value switches it on with that strength.
    enableMotionBlurFx(factor != 0, factor);
}
void setSepia(float p1, float p2, float p3, const ARGBColor& c1, const ARGBColor& c2)
{
    const float numbers[3] = { p1, p2, p3 };
    uint8_t channels[8];
    const uint32_t packed[2] = { PackARGBColor(c1), PackARGBColor(c2) };
    // Splits each packed colour from its top byte down, the shifts being 24, 16, 8 and 0:
    // 0x11223344 becomes 0x11, 0x22, 0x33, 0x44. The first colour fills channels 0 to 3 and the
    // second 4 to 7.
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 4; ++k)
            channels[c * 4 + k] = uint8_t(packed[c] >> (24 - 8 * k));
    enableSepiaFx(numbers, channels);
}

// Only appends to LaserAimBeams; nothing is drawn during the call. The direction is copied without
// being normalised.
void AddLaserBeam(
    const vector3& start, const vector3& dir, float length, uint8_t flag, float width, uint32_t colour, uint32_t tag)
{
    LaserAimBeam beam;
    for (int i = 0; i < 3; ++i) {
        // Indexing from x relies on x, y and z lying next to each other as three floats in
        // vector3.
        beam.start[i] = (&start.x)[i];
        beam.direction[i] = (&dir.x)[i];
    }
    beam.length = length;
    beam.flags = flag;
    beam.width = width;
    beam.color = colour;
    beam.owner = int32_t(tag);
    LaserAimBeams.push_back(beam);
}
float drawLaserAim(const vector3& start, const vector3& dir, float length, uint8_t flag, float width,
    const ARGBColor& colour, uint32_t tag)
{
    AddLaserBeam(start, dir, length, flag, width, PackARGBColor(colour), tag);
    // A constant, not a sign of success.
    return 0.0f;
}

// The unit x axis turned by theta about y, then by the fan's orientation.
vector3 FanDirection(float theta, const gfx::Matrix& orientation)
{
    // The order matters: turning first keeps all beams in the fan's own plane, which the
    // orientation then tilts as a whole. Both steps are rotations, so the result keeps unit
    // length, and the caller can multiply it by the beam length.
    gfx::Matrix turn;
    gfx::MatrixRotationY(&turn, theta);
    const gfx::Vector3 x(1.0f, 0.0f, 0.0f);
    gfx::Vector3 a, b;
    gfx::Vec3TransformNormal(&a, &x, &turn);
    gfx::Vec3TransformNormal(&b, &a, &orientation);
    return vector3(b.x, b.y, b.z);
}
// Spreads beams from -halfAngle to +halfAngle in increments of step and queues each through
// AddLaserBeam. Returns 1 once the fan has been queued, and 0 with nothing queued when the
// arguments are unusable, the scene is missing for rays, or the fan is out of view.
int drawLaserAimSector(const vector3& origin, float length, float step, float halfAngle, const vector3& angles,
    uint8_t useRay, float width, const ARGBColor& colour, uint32_t tag)
{
    length = std::fabs(length);
    step = std::fabs(step);
    const float h = std::fabs(halfAngle);
    // Signs were dropped above, so only zeros need refusing; a zero step would divide by zero in
    // the beam count. A step equal to the half angle is still accepted and gives three beams.
    if (length == 0.0f || step == 0.0f || h == 0.0f || step > h)
        return 0;
    // The beams are counted beforehand, so that a step too small to move the angle cannot loop for ever.
    const double beams = std::floor(2.0 * double(h) / double(step)) + 1.0;
    // With h = 0.5 and step = 0.25 the count is floor(4) + 1 = 5, which includes both edges. It
    // stays a double until it has passed this test, as a huge quotient would not fit an int, and
    // the negated comparison also refuses NaN.
    if (!(beams <= kMaxSectorBeams)) {
        LogWritef(kLogWarning, __FILE__, __LINE__, false, "drawLaserAimSector: more than %d beams asked for",
            kMaxSectorBeams);
        return 0;
    }
    Physics* physics = Physics::current();
    // The scene is needed only for shortening beams; without useRay the fan works with no physics
    // at all.
    if (useRay && (!physics || !physics->m_scene))
        return 0;
    gfx::Matrix orientation;
    // The call takes yaw, pitch, roll, so the script's angles go in as y, x, z.
    gfx::MatrixRotationYawPitchRoll(&orientation, angles.y, angles.x, angles.z);

    // The visibility test uses the origin and the tips of the two outermost beams, before any ray
    // is cast, so a fan out of view costs no ray casts.
    const vector3 ends[3]
        = { origin, origin + FanDirection(h, orientation) * length, origin + FanDirection(-h, orientation) * length };
    if (!IsPointSetInClipVolume(&ends[0].x, 3, int(sizeof(vector3))))
        return 0;
    const uint32_t packed = PackARGBColor(colour);
    for (int i = 0; i < int(beams); ++i) {
        // Computed afresh from the index instead of adding step each time, so rounding errors do
        // not pile up. Rounding can still carry the last angle just past h, and the test below
        // then drops that beam.
        const float theta = -h + float(i) * step;
        if (theta > h)
            break;
        const vector3 dir = FanDirection(theta, orientation);
        float beam = length;
        phys::RaycastHit hit;
        // A hit shortens the beam to the obstacle, and a miss keeps the full length. The hit
        // distance is in physics metres and the beam length in centimetres, hence the factor: 2.5
        // becomes 250.
        if (useRay && RayCastClosest(origin, dir, length, hit, kLaserRayGroups, phys::kAllShapes))
            beam = hit.distance * 100.0f;
        AddLaserBeam(origin, dir, beam, 0, width, packed, tag);
    }
    return 1;
}

} // namespace

// Defined outside the unnamed namespace, so unlike the other script functions here it can also be
// called from other source files.
int persSetAdditionToolParam(uint32_t person, const vector3& first, const vector3& second)
{
    Person* p = ScriptPerson("persSetAdditionToolParam", person);
    if (!p)
        return -1;
    // Both vectors are overwritten together; a script that wants to change one must pass the other
    // again.
    p->additionalToolParams[0] = first;
    p->additionalToolParams[1] = second;
    return 1;
}

void RegisterPersonFunctions(luab::Module& m)
{
    // The strings are the names that scripts call, so renaming a C++ function is harmless while
    // changing a string breaks the scripts that use it.
    m.def("getMainHeroID", getMainHeroID)
        .def("getPersonPosition", getPersonPosition)
        .def("setPersonPosition", setPersonPosition)
        .def("getPersonHeadPosition", getPersonHeadPosition)
        .def("getPersonRotY", getPersonRotY)
        .def("setPersonRotY", setPersonRotY)
        .def("getPersonRotX", getPersonRotX)
        .def("setPersonRotX", setPersonRotX);

    // The orders of the person AI (their bodies live with the AI).
    m.def("PersAiControl", PersAiControl)
        .def("PersSetBase", PersSetBase)
        .def("PersWaitAnyBase", PersWaitAnyBase)
        .def("PersSetShootLight", PersSetShootLight)
        .def("PersSetTraccer", PersSetTraccer);

    // Two views of health are registered side by side: the plain pair works on the RPG ability,
    // the RelMax pair on the person's record in percent.
    m.def("getPersonHealth", getPersonHealth)
        .def("setPersonHealth", setPersonHealth)
        .def("getPersonHealthRelMax", getPersonHealthRelMax)
        .def("setPersonHealthRelMax", setPersonHealthRelMax)
        .def("isPersonDead", isPersonDead)
        .def("personKill", personKill);

    m.def("isPersonDraw", isPersonDraw)
        .def("setPersonDraw", setPersonDraw)
        .def("isPersonEnable", isPersonEnable)
        .def("setPersonEnable", setPersonEnable)
        .def("getPersToPersDist", getPersToPersDist)
        .def("getPersToPersDistSq", getPersToPersDistSq)
        .def("isMainHeroInPersonZone", isMainHeroInPersonZone)
        .def("isPersonInPersonZone", isPersonInPersonZone);

    m.def("getPersonWeaponAmmo", getPersonWeaponAmmo)
        .def("setPersonWeaponAmmo", setPersonWeaponAmmo)
        .def("getPersonWeaponAmmoMax", getPersonWeaponAmmoMax)
        .def("setPersonCanReload", setPersonCanReload)
        .def("getPersonGroup", getPersonGroup)
        .def("setPersonGroup", setPersonGroup)
        .def("getPersonTool", getPersonTool)
        .def("dropPersonTool", dropPersonTool)
        .def("PersonClearAllAttachedTools", PersonClearAllAttachedTools)
        .def("persSetAdditionToolParam", persSetAdditionToolParam)
        .def("setPersonGodModeByMainHero", setPersonGodModeByMainHero);

    // These act on the one main hero through globals, the hero state or the player's entity, so
    // they take no person index.
    m.def("disableMainHeroControl", disableMainHeroControl)
        .def("enableMainHeroControl", enableMainHeroControl)
        .def("setMainHeroDisableHands", setMainHeroDisableHands)
        .def("setMainHeroDisableMove", setMainHeroDisableMove)
        .def("setMainHeroRotLimits", setMainHeroRotLimits)
        .def("setMainHeroDontCrouch", setMainHeroDontCrouch)
        .def("getMainHeroCrouch", getMainHeroCrouch)
        .def("setMainHeroCrouch", setMainHeroCrouch)
        .def("getMainHeroCameraPos", getMainHeroCameraPos)
        .def("setMainHeroCameraPos", setMainHeroCameraPos)
        .def("getMainHeroAtFrom", getMainHeroAtFrom)
        .def("setMainHeroNoClip", setMainHeroNoClip)
        .def("setGrenadeToolNum", setGrenadeToolNum)
        .def("setMainHeroGrenadeToolNum", setMainHeroGrenadeToolNum)
        .def("setGrenadeToolNum2", setGrenadeToolNum2)
        .def("setMainHeroGrenadeToolNum2", setMainHeroGrenadeToolNum2);

    m.def("setMotionBlur", setMotionBlur)
        .def("setSepia", setSepia)
        .def("drawLaserAim", drawLaserAim)
        .def("drawLaserAimSector", drawLaserAimSector);
}
