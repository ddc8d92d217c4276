// Orders that level scripts and triggers give single persons of the person table (animation bank, straight
// moves to a way point, AI control, tracer and shot-light switches, slot swaps) and the per-person work the
// person update runs for them (the way-point move's frame, the mesh synchronisation with ground snapping).
#include "Entity/Misc/group_relations.h"
#include "Entity/Misc/person_ai.h"
#include "Entity/Misc/person_orders.h"
#include "PhysX/GameDynamicBody.h"
#include "core/LogMgr.h"
#include "core/frame_timing.h"
#include "core/math_helpers.h"
#include "persons/anim_channels.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_movement.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "weapons/tool_desc.h"
#include "world/ground_queries.h"
#include "world/waypoints.h"

#include <cmath>
#include <utility>

namespace {

constexpr float kOrderPi = 3.14159265f;
constexpr int kClipDeath = 124; // bank-relative: the dying animation on channel A
constexpr int kClipAim = 98;
constexpr uint32_t kGroundGroups = 131; // groups 0, 1 and 7
constexpr float kGroundDrop = 400.0f;

// The person of a script or trigger index; null (logged) for an index outside the table or an empty slot.
Person* OrderedPerson(int64_t index, const char* order)
{
    Person* p = index >= 0 && index < PersonCount ? GetPerson(int(index)) : nullptr;
    if (!p)
        LOG_WARNING("%s: no person %lld", order, static_cast<long long>(index));
    return p;
}

bool Dying(const Person& p)
{
    return p.channels[kChannelA].anim == int(p.animBank) + kClipDeath;
}

float OrderLength(const vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The bank's first animation, as a finished move or base order leaves the person.
void BankIdle(int index, const Person& p)
{
    SetPersonAnim(index, int(p.animBank), 1, 0.2f, 1, 0, 0);
}

} // namespace

int PersSetBase(uint32_t person, uint8_t kind, uint8_t value)
{
    Person* p = OrderedPerson(person, "PersSetBase");
    if (!p)
        return -1;
    if (Dying(*p))
        return 0;
    p->ai.baseValue = value;
    if (!p->ai.keepBank && kind <= 3) {
        p->animBank = uint32_t(kind) * 128u;
        SetPersonAnimNow(int(person), int(p->animBank), 1, 0.2f, 0, 0);
    }
    return 1;
}

int PersWaitAnyBase(uint32_t person)
{
    const Person* p = OrderedPerson(person, "PersWaitAnyBase");
    if (!p)
        return -1;
    if (p->ai.waitFlags[0] || p->ai.waitFlags[1])
        return 0;
    const int b = p->channels[kChannelB].anim;
    return b == 0 || b == 128 || b == 256 ? 1 : 0; // bank 384's first animation does not count
}

int PersSetTraccer(uint32_t person, uint8_t on)
{
    Person* p = OrderedPerson(person, "PersSetTraccer");
    if (!p)
        return -1;
    p->ai.tracerOff = on == 0 ? 1 : 0;
    return int(person);
}

int PersSetShootLight(uint32_t person, uint8_t on)
{
    Person* p = OrderedPerson(person, "PersSetShootLight");
    if (!p)
        return -1;
    p->ai.shotLightOff = on == 0 ? 1 : 0;
    return int(person);
}

int PersSeeHero(int32_t person)
{
    Person* p = OrderedPerson(person, "PersSeeHero");
    if (!p)
        return -1;
    if (p->yaw < -2.0f * kOrderPi)
        p->yaw += 2.0f * kOrderPi;
    const float look = p->yaw + p->ai.aimYawOffset + p->ai.lookOffset;
    const vector3 l(std::cos(look), 0.0f, -std::sin(look));
    p->ai.lookOffset2 = 0.0f;
    Person* hero = MainHeroPerson();
    if (person == MainHeroIndex || !hero || !hero->inUse || !hero->enabled || !hero->draw || hero->isDead)
        return -1;
    const vector3 toHero = hero->position - p->position;
    const float d = OrderLength(toHero);
    if (!(d < float(p->sightRange)))
        return -1;
    const vector3 n = d > 0.0f ? toHero * (1.0f / d) : toHero;
    p->ai.facingCosine = l.x * n.x + l.y * n.y + l.z * n.z;
    if (p->ai.facingCosine < 0.0f || p->ai.facingCosine < p->fovCosine)
        return 0;
    if (!(d < float(p->sightRange2)) || PersGetRelation(person, MainHeroIndex) >= 0)
        return -1;
    vector3 from = p->position + vector3(0.0f, p->boxMax.y - 10.0f, 0.0f);
    const vector3 feet = hero->position;
    const vector3 top = hero->position + vector3(0.0f, hero->boxMax.y, 0.0f);
    if (PersCanShoot(&from, feet, top, MainHeroIndex, person, nullptr, &hero->ai.sideCounter) == 0)
        return 0;
    p->ai.seenPoint = from;
    p->ai.seenPerson = MainHeroIndex;
    return 1;
}

int PersAiControl(uint32_t person, uint8_t on)
{
    Person* p = OrderedPerson(person, "PersAiControl");
    if (!p)
        return -1;
    p->aiControlOffB = p->aiControlOff = on == 0 ? 1 : 0;
    if (on == 0)
        return 1;
    p->ai.seenPerson = -1;
    p->ai.alertFlags[0] = p->ai.alertFlags[1] = 0;
    if (PersSeeHero(int32_t(person)) == 0)
        return 1;
    // Also when seeing was impossible (-1): the person turns on the hero.
    p->targetPerson = MainHeroIndex;
    if (p->toolState.toolId != 0 && ToolIsAimedWeapon(p->toolState.toolId)) {
        if (p->animBank == 0)
            p->animBank = 128;
        SetPersonAnim(int(person), int(p->animBank) + kClipAim, 1, 0.2f, 1, 0, 0);
    }
    return 1;
}

int32_t PersStartMoveToBase(
    int32_t person, int32_t waypoint, float speed, uint8_t turnKind, float factor, float timeout)
{
    Person* p = OrderedPerson(person, "PersStartMoveToBase");
    if (!p)
        return -1;
    if (timeout == 0.0f)
        timeout = 1.0f;
    if (p->ai.movingToWaypoint && p->ai.moveWaypoint == waypoint)
        return 1;
    if (Dying(*p))
        return 0;
    // A way point the level does not have starts no move (the person would walk to the origin).
    const Waypoint* w = GetWaypoint(waypoint);
    if (!w) {
        LOG_WARNING("PersStartMoveToBase: no way point %d", int(waypoint));
        return -1;
    }
    const vector3 end(w->position[0], w->position[1], w->position[2]);
    p->ai.waitFlags[0] = p->ai.waitFlags[1] = 0;
    if (turnKind >= 1 && turnKind <= 4) {
        FacePersonTo(p->position, end, person);
        static constexpr float kTurnBack[5] = { 0.0f, 0.0f, kOrderPi, 1.5f * kOrderPi, 0.5f * kOrderPi };
        p->yaw -= kTurnBack[turnKind];
    }
    p->ai.movingToWaypoint = 1;
    p->ai.moveWaypoint = waypoint;
    p->ai.moveProgress = 0.0f;
    p->ai.moveSpeed = speed;
    p->ai.speedFactor = factor == 0.0f ? 1.0f : factor;
    p->ai.moveTimeout = timeout;
    p->ai.arrivalTimer = 0.0f;
    p->ai.moveStart = p->position;
    p->ai.moveEnd = end;
    p->ai.moveLength = OrderLength(end - p->position);
    return 0;
}

int32_t PersMoveToBase(int32_t person)
{
    Person* p = OrderedPerson(person, "PersMoveToBase");
    if (!p)
        return -1;
    if (!p->ai.movingToWaypoint || p->isDead)
        return 0;
    if (Dying(*p))
        return 1;
    p->moveState = 0;
    const vector3 line = p->ai.moveEnd - p->ai.moveStart;
    const vector3 d = p->ai.moveLength > 0.0f ? line * (1.0f / p->ai.moveLength) : vector3();
    p->ai.moveProgress += std::fabs(p->ai.frameMoveAmount) * p->ai.speedFactor;
    if (p->ai.moveProgress > p->ai.moveLength)
        p->ai.moveProgress = p->ai.moveLength;
    p->position = p->ai.moveStart + d * p->ai.moveProgress;
    p->pushVelocity = vector3();
    return 1;
}

bool PersWayPointMoveFrame(int32_t person, const vector3& rootMotion)
{
    Person* p = person >= 0 && person < PersonCount ? Models[person] : nullptr;
    if (!p || !p->ai.movingToWaypoint || p->isDead)
        return false;
    // The clip's walk sets the pace along the line; while it moves the person its step counts as not settled,
    // so the time-out only runs once the person stands.
    const float step = std::sqrt(rootMotion.x * rootMotion.x + rootMotion.z * rootMotion.z);
    p->ai.frameMoveAmount = step;
    p->ai.stepBlend[0] = step;
    if (PersMoveToBase(person) != 1)
        return false;
    PersSyncMeshInstance(person);
    return true;
}

int32_t PersCheckBaseReached(int32_t person, int32_t keepAnimation)
{
    Person* p = OrderedPerson(person, "PersCheckBaseReached");
    if (!p)
        return -1;
    if (p->isDead)
        return 0;
    if (p->ai.stepBlend[0] != 0.0f || Dying(*p)) {
        p->ai.arrivalTimer = 0.0f;
    } else {
        if (p->ai.arrivalTimer == 0.0f)
            p->ai.arrivalTimer = GameTime;
        if (GameTime - p->ai.arrivalTimer > p->ai.moveTimeout) {
            p->ai.movingToWaypoint = 0;
            if (!keepAnimation)
                BankIdle(person, *p);
            p->position = p->ai.moveEnd;
            return 1;
        }
    }
    if (p->ai.moveProgress >= p->ai.moveLength) {
        p->ai.movingToWaypoint = 0;
        if (!keepAnimation)
            BankIdle(person, *p);
        return 1;
    }
    return 0;
}

int32_t PersSwapSlots(int32_t a, int32_t b)
{
    if (!OrderedPerson(a, "PersSwapSlots") || !OrderedPerson(b, "PersSwapSlots") || a == b)
        return -1;
    std::swap(Models[a], Models[b]);
    std::swap(Ragdolls[a], Ragdolls[b]);
    // The records moved with their motion controllers and ragdoll parts: these must name the new slots, or the
    // person update and the shot code would act on the other person.
    for (PersonMotion* m : PersonMotions)
        if (m && (m->m_personIndex == a || m->m_personIndex == b))
            m->m_personIndex = m->m_personIndex == a ? b : a;
    for (int slot : { a, b })
        for (RagdollPart& part : Ragdolls[slot].parts)
            if (part.owner)
                part.owner->objIndex = slot;
    return -1;
}

int32_t PersSyncMeshInstance(int32_t person)
{
    Person* p = OrderedPerson(person, "PersSyncMeshInstance");
    if (!p)
        return -1;
    if (p->isDead)
        return 0;
    PersonMotion* motion = p->personMotion;
    Mesh* mesh = motion ? motion->m_pMesh : nullptr;
    if (mesh) {
        motion->SetupMeshState();
        motion->UpdatePose();
    }
    // The first reference bone the mesh has: its root, else its pelvis, else its spine; the feet without any.
    int32_t bone = -1;
    if (mesh)
        for (int32_t candidate : { mesh->named.root, mesh->named.pelvis, mesh->named.spine })
            if (candidate >= 0 && uint32_t(candidate) < mesh->boneCount) {
                bone = candidate;
                break;
            }
    gfx::Vector3 reference;
    GetMeshBoneWorldPos(&reference, mesh, bone, person);
    p->ai.referencePoint = reference;
    gfx::Vector3 hit;
    const gfx::Vector3 below(reference.x, reference.y - kGroundDrop, reference.z);
    if (!RaycastBetween(reference, below, &hit, kGroundGroups, nullptr, nullptr, nullptr))
        return 0;
    p->position = hit;
    return 1;
}
