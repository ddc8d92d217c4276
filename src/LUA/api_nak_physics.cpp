// Script functions on the physics side of Nak models: the actor's sleep, kinematic switch, velocity and
// forces, transforms through its pose, ray casts into the scene, the segment test against a trigger box,
// explosions, decals and bullets fired from a model. Positions from scripts are centimetres; the actor works
// in metres.
#include "LUA/HeroStateAbilities.h"
#include "LUA/api_nak.h"
#include "LUA/bind/bind.h"
#include "LUA/script_values.h"
#include "PhysX/Physics.h"
#include "PhysX/RayCast.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/game_rand.h"
#include "core/math_helpers.h"
#include "effects/scene_effects.h"
#include "persons/persons.h"
#include "weapons/hero_weapons.h"
#include "world/nak_model_table.h"
#include "world/trigger_table.h"

namespace {

// The shape selection that every ray cast in this file passes.
constexpr uint32_t kAllShapes = 3;

// Copies the numbers without changing units. Where centimetres have to become metres or back, the
// caller multiplies by 0.01 or 100 itself.
phys::Vec3 ToVec(const vector3& v)
{
    return { v.x, v.y, v.z };
}
vector3 ToVector(const phys::Vec3& v)
{
    return { v.x, v.y, v.z };
}

// A dynamic actor that is not kinematic: the only kind that forces and velocities move.
bool Pushable(const phys::Actor& a)
{
    return a.isDynamic() && !a.readBodyFlag(phys::kBodyKinematic);
}

// The answer comes from the sleep state and not from the kinematic flag: 1 awake, 0 asleep, -1 for
// a bad index or a model without actor.
int32_t isDynBodyEnabled(int32_t nak)
{
    const phys::Actor* a = ScriptNakActor("isDynBodyEnabled", uint32_t(nak));
    return a ? (a->isSleeping() ? 0 : 1) : -1;
}
int32_t dynBodyEnable(int32_t nak)
{
    NakModel* r = ScriptNakModel("dynBodyEnable", uint32_t(nak));
    if (!r)
        return -1;
    // Written before the actor is looked up, so it also takes hold for a model that has no body
    // now. The call then answers -1, yet a body built later by setNakDraw stays dynamic.
    r->set<uint8_t>(1196, 1); // the first keep-dynamic flag: a rebuilt body stays dynamic
    phys::Actor* a = ScriptNakActor("dynBodyEnable", uint32_t(nak));
    if (!a)
        return -1;
    if (a->isDynamic())
        a->clearBodyFlag(phys::kBodyKinematic);
    // Clearing the flag alone would leave a sleeping actor where it is; waking it lets gravity and
    // contacts act on it.
    a->wakeUp(0.4f);
    return 1;
}
// Holds the body by making it kinematic. The keep-dynamic flag in the record is not touched, so
// one set by dynBodyEnable still counts when the body is rebuilt.
int32_t dynBodyDisable(int32_t nak)
{
    phys::Actor* a = ScriptNakActor("dynBodyDisable", uint32_t(nak));
    if (!a)
        return -1;
    if (a->isDynamic())
        a->raiseBodyFlag(phys::kBodyKinematic);
    return 1;
}
int32_t dynBodySetVelocity(int32_t nak, const vector3& velocity)
{
    phys::Actor* a = ScriptNakActor("dynBodySetVelocity", uint32_t(nak));
    if (!a)
        return -1;
    // A static or kinematic actor is passed over and the answer is still 1; only a missing actor
    // gives -1. The velocity is not scaled, so it is in the actor's metres.
    if (Pushable(*a))
        a->setLinearVelocity(ToVec(velocity));
    return 1;
}
int32_t dynBodyAddForceAtRelPos(int32_t nak, const vector3& force, const vector3& pos)
{
    phys::Actor* a = ScriptNakActor("dynBodyAddForceAtRelPos", uint32_t(nak));
    if (!a)
        return -1;
    if (!Pushable(*a))
        return 1;
    // A frozen body would not answer to the push, so the freeze is lifted first.
    if (a->readBodyFlag(phys::kBodyFrozen))
        a->clearBodyFlag(phys::kBodyFrozen);
    // The point is in the actor's own frame, and neither it nor the force is scaled. An impulse
    // changes the velocity at once, so one call is a complete kick.
    a->addForceAtLocalPos(ToVec(force), ToVec(pos), phys::ForceMode::Impulse, true);
    return 1;
}
int32_t dynBodyAddForceAtPos(int32_t nak, const vector3& force, const vector3& pos)
{
    phys::Actor* a = ScriptNakActor("dynBodyAddForceAtPos", uint32_t(nak));
    if (!a)
        return -1;
    // The point is in the world here, and the mode is Force, which acts over a simulation step: a
    // steady push needs a call in every step, unlike the impulse of dynBodyAddForceAtRelPos.
    if (Pushable(*a))
        a->addForceAtPos(ToVec(force), ToVec(pos), phys::ForceMode::Force, true);
    return 1;
}
int32_t setKinematicObjectAxisRot(uint32_t nak, const vector3& axis)
{
    if (!ScriptNakModel("setKinematicObjectAxisRot", nak))
        return -1;
    Physics* physics = Physics::current();
    if (!physics || nak >= physics->NakBodyRows.size()) {
        LOG_WARNING("setKinematicObjectAxisRot: no physics records");
        return -1;
    }
    // Only the row's angles are stored and the actor is not turned here, so the call also works
    // for a model whose row has no actor.
    physics->NakBodyRows[nak].angles = ToVec(axis);
    return 1;
}

// The transforms through the actor's world pose; (0, 0, 0) for a bad index or a model without actor.
template <phys::Vec3 (*Apply)(const phys::Mat34&, const phys::Vec3&)>
vector3 Transform(const char* function, uint32_t nak, const vector3& v)
{
    // The vector goes in and out without a centimetre scale, so the two position functions work in
    // the units of the pose, metres.
    const phys::Actor* a = ScriptNakActor(function, nak);
    return a ? ToVector(Apply(a->getGlobalPose(), ToVec(v))) : vector3 {};
}
// For a pure rotation the transposed matrix is the inverse. Directions use the rotation alone, so
// the actor's place has no effect on them.
phys::Vec3 InverseRotate(const phys::Mat34& p, const phys::Vec3& v)
{
    return p.M.transposed() * v;
}
phys::Vec3 Rotate(const phys::Mat34& p, const phys::Vec3& v)
{
    return p.M * v;
}
phys::Vec3 InverseMove(const phys::Mat34& p, const phys::Vec3& v)
{
    return p.inverseTransform(v);
}
// Rotates and then adds the actor's place. With an unrotated actor at (5, 0, 0) the point (1, 0,
// 0) becomes (6, 0, 0), while Rotate leaves it (1, 0, 0); InverseMove leads back from 6 to 1.
phys::Vec3 Move(const phys::Mat34& p, const phys::Vec3& v)
{
    return p.transform(v);
}
vector3 WorldToLocalVec(uint32_t nak, const vector3& v)
{
    return Transform<InverseRotate>("WorldToLocalVec", nak, v);
}
vector3 LocalToWorldVec(uint32_t nak, const vector3& v)
{
    return Transform<Rotate>("LocalToWorldVec", nak, v);
}
vector3 WorldToLocalPos(uint32_t nak, const vector3& p)
{
    return Transform<InverseMove>("WorldToLocalPos", nak, p);
}
vector3 LocalToWorldPos(uint32_t nak, const vector3& p)
{
    return Transform<Move>("LocalToWorldPos", nak, p);
}

// Works on a copy, so the script's vector keeps its length. With a unit direction the length
// argument is the true reach: (0, 0, 2) with length 500 casts 500 and not 1000.
gfx::Vector3 Unit(const vector3& v)
{
    gfx::Vector3 d = v;
    gfx::Vec3Normalize(&d, &d);
    return d;
}

bool rayDetect(uint32_t groups, const vector3& from, const vector3& dir, float length)
{
    return RayCastAny(from, Unit(dir), length, groups, kAllShapes);
}
// Nothing is written to `c` on a miss, so a contact object used again still holds its earlier hit.
bool rayGetContact(uint32_t groups, const vector3& from, const vector3& dir, float length, ContactElement& c)
{
    RayHitInfo hit;
    if (!RayCastHitInfo(from, Unit(dir), length, hit, groups, kAllShapes))
        return false;
    c.depth = hit.distance;
    c.pos = hit.point;
    c.normal = hit.normal;
    // The signed fields turn unsigned: an index of -1 reaches the script as 4294967295.
    c.colID = uint32_t(hit.collisionGroup);
    c.material = uint32_t(hit.shapeMaterial);
    c.objectID = uint32_t(hit.objectIndex);
    // This field carries the hit's game material number, whatever its name suggests.
    c.averageColor = uint32_t(hit.gameMaterial);
    return true;
}
// The two shorter forms below call this one and drop what they do not return. On a miss no output
// is written.
bool rayDetectDistPosNorm(uint32_t groups, const vector3& from, const vector3& dir, float length, vector3& pos,
    vector3& normal, float& distance)
{
    RayHitInfo hit;
    if (!RayCastHitInfo(from, Unit(dir), length, hit, groups, kAllShapes))
        return false;
    distance = hit.distance;
    pos = hit.point;
    normal = hit.normal;
    return true;
}
bool rayDetectDistPos(
    uint32_t groups, const vector3& from, const vector3& dir, float length, vector3& pos, float& distance)
{
    vector3 normal;
    return rayDetectDistPosNorm(groups, from, dir, length, pos, normal, distance);
}
bool rayDetectDist(uint32_t groups, const vector3& from, const vector3& dir, float length, float& distance)
{
    vector3 pos, normal;
    return rayDetectDistPosNorm(groups, from, dir, length, pos, normal, distance);
}

bool segmentTriggerIntersect(const vector3& a, const vector3& b, uint32_t trigger)
{
    if (trigger >= Triggers.size()) {
        LOG_WARNING("segmentTriggerIntersect: no trigger %u", trigger);
        return false;
    }
    // With the physics option off there is no test at all and the answer is false.
    if (!PhysXOption)
        return false;
    const Trigger& t = Triggers[trigger];
    const phys::Vec3 centre(t.centre[0] * 0.01f, t.centre[1] * 0.01f, t.centre[2] * 0.01f);
    const phys::Vec3 extents(
        (t.boxMax[0] - t.boxMin[0]) * 0.01f, (t.boxMax[1] - t.boxMin[1]) * 0.01f, (t.boxMax[2] - t.boxMin[2]) * 0.01f);
    // Both ends of the segment are scaled to metres like the box, and the box is turned by the
    // trigger's yaw only.
    return phys::SegmentOBBIntersect(ToVec(a) * 0.01f, ToVec(b) * 0.01f, centre, extents, phys::Mat33::rotY(t.yaw));
}

int32_t Boom(const vector3& pos, float radius, float duration, float damage, int debris)
{
    // Cut to an integer as every script number is: NaN and values outside the integer range give 0.
    AddExplosion(pos, radius, float(luab::detail::toInteger<int32_t>(damage)), duration, -1, 0xFFFFFFFFu, 0, debris);
    return 1;
}
int32_t createBoom(const vector3& pos, float radius, float duration, float damage)
{
    return Boom(pos, radius, duration, damage, 1);
}
int32_t createBoomNoFrag(const vector3& pos, float radius, float duration, float damage)
{
    return Boom(pos, radius, duration, damage, 0);
}

int32_t addScriptDecal(const vector3& pos, const vector3& dir, float size, int32_t kind, int32_t type)
{
    // CreateDecal takes pointers, so it is given copies and the script's vectors stay out of its
    // reach.
    gfx::Vector3 at = pos;
    const gfx::Vector3 along = dir;
    // Only the low byte is returned: 256 would read as 0 and -1 as 255.
    return CreateDecal(&at, &along, size, kind, type, 1, 1) & 0xFF;
}

// A value in -0.5 .. 0.5 from two draws of the game's generator, the first minus the second.
float ShotRandom()
{
    // Two statements fix the order of the draws; inside one expression the compiler could take
    // either first and turn the sign round.
    const int first = GameRand();
    const int second = GameRand();
    // The factor is 1 / 65534, so a difference of 32767 gives 0.5.
    return float(first - second) * 1.5259254723787308e-05f;
}

// One bullet of the tool from `start` along `dir`, spread by the tool's spread times the factor.
int32_t FireShot(uint32_t nak, uint32_t toolId, vector3 dir, const vector3& start, float spreadFactor, int shooter)
{
    const ToolShotView* tool = FindToolDesc(int32_t(toolId));
    if (!tool) {
        LOG_WARNING("addShoot: no tool %u", toolId);
        return 0;
    }
    // Script shots take their numbers from the tool's first fire mode.
    const ToolFireMode& mode = tool->modes[0];
    // Unit length before the spread makes the scatter independent of how long the script's vector
    // is. With spread 40 and factor 1 each axis moves by at most 0.5 * 0.04 = 0.02.
    dir.normalize();
    for (float* axis : { &dir.x, &dir.y, &dir.z })
        *axis += ShotRandom() * (float(mode.spread) * 0.001f) * spreadFactor;
    // Doubling the -0.5 to 0.5 value gives the base plus or minus the full range: base 50 with
    // range 10 lies between 40 and 60. The speed is formed in the same way.
    const float damage = float(mode.damageBase) + ShotRandom() * float(mode.damageRange) * 2.0f;
    const float speed = float(mode.speedBase) + ShotRandom() * float(mode.speedRange) * 2.0f;
    // The spread has changed the length, and the speed is passed separately, so the direction is
    // brought back to unit length.
    dir.normalize();
    SpawnBullet(start, dir, speed, damage, shooter, 0, nullptr, int32_t(toolId), 0.0f, float(mode.damageType), 1, 2.0f,
        150.0f, 0xFFC08000u, 0);
    if (game.m_pHeroState)
        game.m_pHeroState->StartShotEffect(int(nak), int32_t(toolId), start);
    return 1;
}

// The start point given in the actor's own frame (centimetres), in the world.
vector3 LocalStart(const phys::Actor& a, const vector3& local)
{
    // Scaled to metres for the pose and back afterwards: with an unrotated actor at x = 2 m, a
    // local x of 50 gives 0.5 + 2 = 2.5 m, returned as 250.
    return ToVector(a.getGlobalPose().transform(ToVec(local) * 0.01f) * 100.0f);
}

int32_t addShoot(uint32_t nak, uint32_t toolId, const vector3& dir, float offset, float spreadFactor)
{
    const phys::Actor* a = ScriptNakActor("addShoot", nak);
    if (!a)
        return 0;
    // The direction is used at the length the script gave, so only a unit vector makes `offset`
    // plain centimetres. With (0, 0, 1), offset 20 and the actor at (1, 0, 2) m, the start is
    // (100, 0, 220).
    const vector3 start = ToVector(ToVec(dir) * offset + a->getGlobalPosition() * 100.0f);
    return FireShot(nak, toolId, dir, start, spreadFactor, MainHeroIndex);
}
// The bullet keeps the start computed here: the hero-world-tool flag stops the bullet code from moving a main
// hero's bullet to the hand-held weapon's muzzle.
int32_t addShoot2(uint32_t nak, uint32_t toolId, const vector3& dir, const vector3& localStart, float spreadFactor)
{
    const phys::Actor* a = ScriptNakActor("addShoot2", nak);
    if (!a)
        return 0;
    // The old value is put back after the shot, so a flag set elsewhere survives. FireShot returns
    // normally for an unknown tool too, so the restore runs in that case as well.
    const uint8_t saved = HeroWorldToolFlag;
    HeroWorldToolFlag = 1;
    const int32_t result = FireShot(nak, toolId, dir, LocalStart(*a, localStart), spreadFactor, MainHeroIndex);
    HeroWorldToolFlag = saved;
    return result;
}
// Like addShoot2 but with the shooter named by the script, and the hero-world-tool flag stays as
// it is.
int32_t addShoot3(
    uint32_t nak, uint32_t toolId, uint32_t shooter, const vector3& dir, const vector3& localStart, float spreadFactor)
{
    const phys::Actor* a = ScriptNakActor("addShoot3", nak);
    if (!a)
        return 0;
    return FireShot(nak, toolId, dir, LocalStart(*a, localStart), spreadFactor, int(shooter));
}

} // namespace

// The number in out_values is the place of the distance argument, counted from 1: fifth, sixth and
// seventh in the three forms. A script number cannot be changed through a reference, so it comes
// back as an extra result, while the vectors are filled in place. Adding a parameter before the
// distance means changing that number.
void RegisterNakPhysicsFunctions(luab::Module& m)
{
    m.def("isDynBodyEnabled", isDynBodyEnabled)
        .def("dynBodyEnable", dynBodyEnable)
        .def("dynBodyDisable", dynBodyDisable)
        .def("dynBodySetVelocity", dynBodySetVelocity)
        .def("dynBodyAddForceAtRelPos", dynBodyAddForceAtRelPos)
        .def("dynBodyAddForceAtPos", dynBodyAddForceAtPos)
        .def("setKinematicObjectAxisRot", setKinematicObjectAxisRot)
        .def("WorldToLocalVec", WorldToLocalVec)
        .def("LocalToWorldVec", LocalToWorldVec)
        .def("WorldToLocalPos", WorldToLocalPos)
        .def("LocalToWorldPos", LocalToWorldPos)
        .def("rayDetect", rayDetect)
        .def("rayGetContact", rayGetContact)
        .def("rayDetectDist", rayDetectDist, luab::out_values<5> {})
        .def("rayDetectDistPos", rayDetectDistPos, luab::out_values<6> {})
        .def("rayDetectDistPosNorm", rayDetectDistPosNorm, luab::out_values<7> {})
        .def("segmentTriggerIntersect", segmentTriggerIntersect)
        .def("createBoom", createBoom)
        .def("createBoomNoFrag", createBoomNoFrag)
        .def("addScriptDecal", addScriptDecal)
        .def("addShoot", addShoot)
        .def("addShoot2", addShoot2)
        .def("addShoot3", addShoot3);
}
