/*
 * Gives the persons of the person table their senses, aim and steps. Sight and way tests combine
 * world traces with tests against other persons. A step first checks locks and, for some kinds,
 * the cooldown, then stores its direction and move point, tests the way, starts a clip, and sets
 * the move state only once the clip was accepted. PersUpdateAim turns the aim target into a pitch
 * and a yaw offset, from which PersGetAimDir makes a direction. PersFollowPerson sits above this
 * and sends a person after a leader.
 */
#include "Entity/Behavior/console_vars.h"
#include "Entity/Misc/person_ai.h"
#include "Entity/Misc/person_aim.h"
#include "Entity/Misc/person_moves.h"
#include "Entity/Misc/person_orders.h"
#include "PhysX/Physics.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "core/math_helpers.h"
#include "persons/anim_channels.h"
#include "persons/hero_frame.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_movement.h"
#include "persons/persons.h"
#include "weapons/hit_tests.h"
#include "world/ground_queries.h"
#include "world/map_visibility.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float kAiPi = 3.14159265f;
constexpr float kAiTwoPi = 2.0f * kAiPi;
constexpr uint32_t kSightGroups = 151; // groups 0, 1, 2, 4, 7
// Differs from kSightGroups in one group: 3 in place of 2.
constexpr uint32_t kMoveGroups = 0x9B; // groups 0, 1, 3, 4, 7
constexpr int kFreeSpaceGroup = 30; // persons of this group never test their way
constexpr uint8_t kMoveBlocked = 18;
// Counted from the start of the person's animation bank, like the clip numbers below.
constexpr int kClipLayerStart = 98; // clips from here on play on channel A over the body
constexpr int kClipTurnRight = 33, kClipTurnLeft = 34, kClipDying = 103;
constexpr float kStepReach = 1000.0f; // the move point lies this far along the step

enum MoveState : uint8_t {
    kNone = 0,
    kWalk = 1,
    kRun = 2,
    kStrafeA = 3,
    kStrafeB = 4,
    kStepBack = 5,
    kDodgeFarA = 6,
    kDodgeFarB = 7,
    kDodgeA = 10,
    kDodgeB = 11,
};

// Jitter of up to 5 units: (r1 - r2) / 65535 x 10.
float AimJitter()
{
    // Two statements fix the order of the draws; within one expression the compiler could choose
    // it.
    const int r1 = GameRand();
    const int r2 = GameRand();
    return float(r1 - r2) / 65535.0f * 10.0f;
}

vector3 AiNormalised(const vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back unchanged, which avoids a division by zero.
    return length > 0.0f ? v * (1.0f / length) : v;
}

float AiLength(const vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The unit X axis turned about the vertical axis by the angle (the yaw convention of the persons).
vector3 TurnedX(float angle)
{
    // Angle 0 gives (1, 0, 0) and a quarter turn gives (0, 0, -1).
    return vector3(std::cos(angle), 0.0f, -std::sin(angle));
}

float HalfWidth(const Person& p)
{
    // Takes the X extent of the box alone; its depth along Z plays no part.
    return (p.collisionMax.x - p.collisionMin.x) * 0.5f;
}

// The body point the person update keeps above the feet; before the first pose of the person, the middle of
// its collision box.
vector3 CentrePoint(const Person& p)
{
    if (p.viewPoint.y > p.position.y)
        return p.viewPoint;
    return vector3(p.position.x, p.position.y + (p.collisionMin.y + p.collisionMax.y) * 0.5f, p.position.z);
}

bool IsLocked(const Person& p)
{
    return p.trig.locked != 0 || p.movementLocked != 0;
}

int ChannelA(const Person& p)
{
    return p.channels[kChannelA].anim;
}

// Animation, move state and lock conditions that keep any step from starting.
bool StepRefused(const Person& p)
{
    // Channels hold absolute clip numbers, so the bank is added before comparing: in bank 128 the
    // dying clip is 128 + 103 = 231.
    const int bank = int(p.animBank);
    const int a = ChannelA(p);
    return a == bank + kClipThrow || a == bank + kClipReload || a == bank + kClipDying || p.moveState == kMoveBlocked
        || IsLocked(p);
}

bool CooledDown(const Person& p)
{
    return GameTime - p.ai.lastStepTime >= p.ai.stepCooldown;
}

// Called once a clip has been accepted. It restarts the cooldown, and the old state must be
// compared before it is overwritten: the blend values are zeroed on a change of state but kept
// when the same step is repeated.
void Started(Person& p, uint8_t state)
{
    p.ai.lastStepTime = GameTime;
    if (p.moveState != state)
        std::fill(std::begin(p.ai.stepBlend), std::end(p.ai.stepBlend), 0.0f);
    p.moveState = state;
}

bool FullBody(int index, int clip, float blend, uint8_t mode)
{
    return SetPersonAnim(index, clip, 1, blend, mode, 0, 0);
}

// The clip goes to channel B. Strafe and PersStepForward choose this when channel A holds a clip
// from kClipLayerStart on, which can then stay.
bool Layer(int index, Person& p, int clip, float blend)
{
    return SetPersonLayerAnim(index, &p.channels[kChannelB], clip, 1, blend, 0, 0);
}

// The shared start of a step: refusals, the move direction and point, the free-space test.
struct StepPlan {
    bool cooldown; // the step waits for the step cooldown
    bool side; // along the side direction, else along the facing
    float pointSign; // the move point at p + sign x 1000 D
    float testSign; // the way tested: sign x D
    float testDistance;
};

// A refusal by state or cooldown leaves the person untouched, but the direction and move point are
// stored before the way is tested and so change even when it is blocked. Stepping back at yaw 0
// stores direction (1, 0, 0), puts the move point 1000 units towards -X and tests 100 units that
// way.
bool PrepareStep(int index, Person& p, const StepPlan& plan)
{
    if (StepRefused(p) || (plan.cooldown && !CooledDown(p)))
        return false;
    const vector3 d = TurnedX(p.yaw + (plan.side ? kAiPi / 2.0f : 0.0f));
    p.ai.moveDirection = d;
    p.ai.movePoint = p.position + d * (plan.pointSign * kStepReach);
    return PersCanMove(d * plan.testSign, plan.testDistance, index);
}

// Side steps: a target person's fighting clip first, else the plain one (as a layer over an aim clip).
bool Strafe(int32_t index, bool a)
{
    Person* p = GetPerson(index);
    if (!p || !PrepareStep(index, *p, { true, true, a ? 1.0f : -1.0f, a ? -1.0f : 1.0f, 100.0f }))
        return false;
    const uint8_t state = a ? kStrafeA : kStrafeB;
    // The step is already running: the clip is not restarted and the cooldown not renewed, though
    // PrepareStep has just refreshed the move point and tested the way again.
    if (p->moveState == state)
        return true;
    const int bank = int(p->animBank);
    bool set = p->targetPerson != -1 && FullBody(index, bank + (a ? 26 : 28), 0.4f, 2);
    if (!set) {
        const int clip = bank + (a ? 16 : 17);
        // In bank 128 the layer is used when channel A holds clip 226 (128 + 98) or higher.
        set = ChannelA(*p) >= bank + kClipLayerStart ? Layer(index, *p, clip, 0.4f) : FullBody(index, clip, 0.4f, 2);
    }
    if (set)
        Started(*p, state);
    return set;
}

// Dodges; the far ones only in bank 128, twice as far, without blending into a layer.
bool Dodge(int32_t index, bool a, bool far)
{
    Person* p = GetPerson(index);
    // Dodges do not wait for the step cooldown, but Started renews it, so a dodge delays the
    // strafes and steps that do.
    if (!p || (far && p->animBank != 128)
        || !PrepareStep(index, *p, { false, true, a ? 1.0f : -1.0f, a ? -1.0f : 1.0f, far ? 200.0f : 100.0f }))
        return false;
    const uint8_t state = far ? (a ? kDodgeFarA : kDodgeFarB) : (a ? kDodgeA : kDodgeB);
    if (p->moveState == state)
        return true;
    const int clip = int(p->animBank) + (far ? (a ? 40 : 39) : (a ? 38 : 37));
    const bool set = FullBody(index, clip, 0.2f, far ? 0 : 2) || (!far && Layer(index, *p, clip, 0.2f));
    if (set)
        Started(*p, state);
    return set;
}

} // namespace

// Scales one draw to a whole number from 0 to x - 1 for a whole x above 0. With x = 3 a draw of
// 16384 gives 1.5 and so 1.
int RandomInt(float x)
{
    // Without this exit, n = 0 would pass the comparison below and the result would be -1.
    if (x == 0.0f)
        return 0;
    const long double v = (long double)GameRand() * (long double)(1.0f / 32767.0f) * (long double)x;
    const int n = int(v);
    // The highest draw can bring n up to x itself, which is one too many: for x = 3 a draw of
    // 32767 gives about 3, and the result is 2.
    return (long double)uint32_t(n) >= (long double)x ? n - 1 : n;
}

bool IsSightBlocked(const vector3& from, const vector3& to, int e1, int e2, uint32_t* flags)
{
    if (IsLineBlocked(from, to, kSightGroups))
        return true;
    if (SegmentHitsPerson(from, to, false, e1, e2) == -1)
        return false;
    // Bit 0 says that a person and not the world is in the way. It is only added here, so the
    // caller clears the flags first.
    if (flags)
        *flags |= 1u;
    return true;
}

// On entry aim is the point the shot starts from; on return it is the point to aim at. Three
// heights are tried in turn: the middle (result 2), 5 below the top (1) and 10 above the feet (3);
// 0 means that none was clear. With feet at 0 and top at 180 these are 90, 175 and 10. After a
// result of 0 for valid persons, aim has still been overwritten, with the last height tried.
int PersCanShoot(
    vector3* aim, const vector3& feet, const vector3& top, int target, int shooter, uint32_t* flags, int32_t* side)
{
    const Person* s = GetPerson(shooter);
    const Person* t = GetPerson(target);
    // Cleared before the early exit, so the caller reads a defined value even for a missing
    // person.
    if (flags)
        *flags = 0;
    if (!aim || !s || !t)
        return 0;
    // A copy is needed because aim is overwritten before the tests use the start point.
    vector3 from = *aim;
    from.x += AimJitter();
    from.z += AimJitter();
    const float w = HalfWidth(*t);
    // The side holds 0 for none, else the choice plus one: a stored 3 means choice 2, a shift by
    // -w. It is reused only while the shooter's current target is the one asked about; otherwise a
    // new side is drawn.
    const bool remembered = s->targetPerson == target && side && *side != 0;
    const int chosen = remembered ? *side - 1 : RandomInt(3);
    const vector3 d = AiNormalised(from - feet);
    const vector3 across(d.z, d.y, -d.x);
    // Moves the tested points half a body width to one side, or not at all for choice 1. The
    // returned aim point stays on the target's middle line.
    const float shift = chosen == 0 ? w : chosen == 2 ? -w : 0.0f;
    const vector3 movedFeet = feet + across * shift;
    const vector3 movedTop = top + across * shift;
    *aim = vector3(feet.x, (feet.y + top.y) * 0.5f, feet.z);
    // Draws new jitter for the end point at each height, while the start point keeps the jitter
    // drawn above. Flags set at a blocked height stay set even if a later one is clear.
    const auto clear = [&](float y) {
        const vector3 point(movedFeet.x + AimJitter(), y, movedFeet.z + AimJitter());
        return !IsSightBlocked(from, point, target, shooter, flags);
    };
    int result = 0;
    if (clear((movedFeet.y + movedTop.y) * 0.5f)) {
        result = 2;
    } else {
        aim->y = top.y - 5.0f;
        if (clear(movedTop.y - 5.0f)) {
            result = 1;
        } else {
            aim->y = feet.y + 10.0f;
            if (clear(movedFeet.y + 10.0f))
                result = 3;
        }
    }
    // A clear line stores the side for the next call. A failure against the current target forgets
    // it, so that the next call draws again.
    if (side) {
        if (result != 0)
            *side = chosen + 1;
        else if (s->targetPerson == target)
            *side = 0;
    }
    return result;
}

// Returns the heading as an angle close to the person's yaw, so that a turn takes the short way
// round. It also changes the person: a yaw below minus one full turn or above 0 is shifted by one
// turn. Without a person the plain heading comes back.
float PersHeadingTo(const vector3& from, const vector3& to, int person)
{
    const float e = DirectionToYaw(to - from);
    Person* p = GetPerson(person);
    if (!p)
        return e;
    if (p->yaw < -kAiTwoPi)
        p->yaw += kAiTwoPi;
    if (p->yaw > 0.0f)
        p->yaw -= kAiTwoPi;
    // With yaw -0.2 and heading -6.0 the gap is 5.8, more than half a turn, so the heading becomes
    // about 0.28.
    if (std::fabs(p->yaw - e) > kAiPi)
        return std::fabs(e) > std::fabs(p->yaw) ? e + kAiTwoPi : e - kAiTwoPi;
    return e;
}

vector3 PersGetAimDir(int person)
{
    const Person* p = GetPerson(person);
    if (!p)
        return vector3();
    // The motion's own direction is used unless the person aims by angles; without a motion the
    // angles serve in both cases.
    if (!p->ai.aimsByAngles && p->personMotion)
        return p->personMotion->m_aimDir;
    // (1, 0, 0) turned about Z by minus the pitch, then about Y by the yaw and the aim offset.
    const float a = p->yaw + p->ai.aimYawOffset;
    const float c = std::cos(p->aimPitch);
    // A positive pitch points down: yaw 0, no offset and pitch 0.5 give about (0.88, -0.48, 0).
    return vector3(c * std::cos(a), -std::sin(p->aimPitch), -c * std::sin(a));
}

void PersUpdateAim(int person)
{
    Person* p = GetPerson(person);
    if (!p || !p->ai.aiming)
        return;
    // Reset before the exits below, so a person that does not aim by angles, or whose target is
    // too near, aims level and straight ahead. One that is not aiming at all keeps its old values.
    p->aimPitch = 0.0f;
    p->ai.aimYawOffset = 0.0f;
    if (!p->ai.aimsByAngles)
        return;
    const vector3 chest = p->position + vector3(0.0f, 80.0f, 0.0f);
    const vector3 eye = p->position + vector3(0.0f, 160.0f, 0.0f);
    const float h = AiLength(p->ai.aimTarget - chest);
    const float o = p->personMotion ? AiLength(p->personMotion->m_firePos - chest) : 0.0f;
    // The target must be more than 250 units from the chest and farther away than the fire
    // position; nearer, the angles would swing wildly or point behind the weapon.
    if (!(h > 250.0f && h > o))
        return;
    const vector3 v = p->ai.aimTarget - eye;
    const vector3 n = AiNormalised(v);
    const vector3 flat = AiNormalised(vector3(v.x, 0.0f, v.z));
    // Rounding can push the product just above 1, for which acos has no result.
    const float c = std::min(n.x * flat.x + n.y * flat.y + n.z * flat.z, 1.0f);
    // This may shift the stored yaw by a full turn, so the yaw is read for the offset only
    // afterwards.
    const float heading = PersHeadingTo(eye, p->ai.aimTarget, person);
    // The cosine has no sign, so the height difference supplies it. A target 100 ahead and 100
    // below the eye gives about 0.785; one straight above has a zero flat direction, hence cosine
    // 0 and a quarter turn up.
    p->aimPitch = v.y <= 0.0f ? std::acos(c) : -std::acos(c);
    p->ai.aimYawOffset = WrapAnglePi(heading - p->yaw);
}

int TraceAimRay(int person, float distance)
{
    if (person != MainHeroIndex || !GetPerson(person))
        return 0; // the aim ray is the hero's view
    const vector3 from(ViewPosition[0], ViewPosition[1], ViewPosition[2]);
    const vector3 direction(CameraViewDirection[0], CameraViewDirection[1], CameraViewDirection[2]);
    const vector3 to = from + direction * distance;
    // The three tests get the same full ray and a later hit replaces an earlier one. The result
    // therefore ranks the kinds of hit, with 3 for a person highest, and does not tell which is
    // nearest.
    int result = 0;
    if (RaycastBetween(from, to, nullptr, 3, nullptr, nullptr, nullptr))
        result = 1;
    if (TraceBulletRay(from, direction, to) != -1)
        result = 2;
    if (RayTestPersons(from, direction, to, nullptr, nullptr, person, nullptr, 0) != -1)
        result = 3;
    return result;
}

// Gives 2 while a move state is set, 1 while channel B plays a turning clip, else 0. A move hides
// a turn, and a missing person counts as idle.
int32_t PersGetActivity(int32_t person)
{
    const Person* p = GetPerson(person);
    if (!p)
        return 0;
    if (p->moveState != 0)
        return 2;
    const int b = p->channels[kChannelB].anim;
    const int bank = int(p->animBank);
    return b == bank + kClipTurnRight || b == bank + kClipTurnLeft ? 1 : 0;
}

// Sweeps a capsule ahead of the body through the physics scene, then a line against other persons.
// The direction must have length 1 for the distance to hold. Without a scene only the persons are
// tested.
bool PersIsMoveBlocked(const vector3& direction, float distance, int person, int /*targetPerson*/, int tight)
{
    const Person* p = GetPerson(person);
    if (!p)
        return false;
    const float r = HalfWidth(*p);
    const vector3 c(p->position.x, CentrePoint(*p).y, p->position.z);
    const vector3 start = c + direction * (r * 0.5f);
    // The end lies at the full distance from the body's centre: with r = 30 and distance 100 the
    // segment starts 15 ahead and runs 85 further.
    const vector3 end = start + direction * (distance - r * 0.5f);
    // The capsule reaches down to 20 above the feet (tight: 10) and is never wider than the body: a capsule as
    // wide as the body is high would find walls a body length to the side in the way.
    float k = std::min(start.y - p->position.y - (tight ? 10.0f : 20.0f), r);
    // Keeps a usable radius when the centre is too low: 15 above the feet would give 15 - 20 = -5.
    if (!(k > 0.0f))
        k = 5.0f;
    const Physics* physics = Physics::current();
    if (physics && physics->m_scene) {
        phys::Capsule capsule;
        // The physics scene works in hundredths of the game's units, so 100 units become 1.
        capsule.segment.p0 = phys::Vec3(start.x * 0.01f, start.y * 0.01f, start.z * 0.01f);
        capsule.segment.p1 = phys::Vec3(end.x * 0.01f, end.y * 0.01f, end.z * 0.01f);
        capsule.radius = k * 0.01f;
        if (physics->m_scene->checkOverlapCapsule(capsule, phys::kAllShapes, kMoveGroups))
            return true;
    }
    // Other persons are not tested while aiControlOffB is set. The target comes from the person's
    // own record, not from the argument.
    return !p->aiControlOffB && SegmentHitsPerson(start, end, false, person, p->targetPerson) != -1;
}

bool PersCanMove(const vector3& direction, float distance, int person)
{
    const Person* p = GetPerson(person);
    if (!p || IsLocked(*p))
        return false;
    // Comes after the lock test, so a locked person of this group still cannot move.
    if (p->group == kFreeSpaceGroup)
        return true;
    // Chooses between the capsule and a single line at centre height. A way found clear by either
    // must still pass ProbePersonMove.
    if (NewTrace) {
        if (PersIsMoveBlocked(direction, distance, person, p->targetPerson, 0))
            return false;
    } else if (const vector3 c = CentrePoint(*p);
               IsSightBlocked(c, c + direction * distance, p->targetPerson, person, nullptr)) {
        return false;
    }
    return ProbePersonMove(direction, distance, person);
}

bool PersStrafeA(int32_t person)
{
    return Strafe(person, true);
}

bool PersStrafeB(int32_t person)
{
    return Strafe(person, false);
}

bool PersStrafe(int person)
{
    const Person* p = GetPerson(person);
    if (!p)
        return false;
    // Tries the current side first, so a person strafing to B does not change direction while that
    // way is free.
    if (p->moveState == kStrafeB)
        return PersStrafeB(person) || PersStrafeA(person);
    return PersStrafeA(person) || PersStrafeB(person);
}

bool PersDodgeA(int32_t person)
{
    return Dodge(person, true, false);
}

bool PersDodgeB(int32_t person)
{
    return Dodge(person, false, false);
}

bool PersDodgeFarA(int32_t person)
{
    return Dodge(person, true, true);
}

bool PersDodgeFarB(int32_t person)
{
    return Dodge(person, false, true);
}

bool PersStepBack(int person)
{
    Person* p = GetPerson(person);
    if (!p || !PrepareStep(person, *p, { true, false, -1.0f, -1.0f, 100.0f }))
        return false;
    const int bank = int(p->animBank);
    bool set = p->targetPerson != -1 && FullBody(person, bank + 30 + GameRand() % 2, 0.2f, 2);
    // Draws clip 14 or 15 anew on each try, so a refused clip may be followed by the other one.
    // Unlike a strafe, a step back already running is started again once the cooldown has passed.
    for (int attempt = 0; attempt < 2 && !set; ++attempt)
        set = Layer(person, *p, bank + 14 + GameRand() % 2, 0.2f);
    if (set)
        Started(*p, kStepBack);
    return set;
}

bool PersStepForward(int32_t person, int32_t fullBody)
{
    Person* p = GetPerson(person);
    if (!p || StepRefused(*p) || !CooledDown(*p))
        return false;
    const vector3 d = TurnedX(p->yaw);
    p->ai.moveDirection = d;
    p->ai.movePoint = p->position + d * kStepReach;
    // A person set to always run goes on even when the way is blocked.
    if (!PersCanMove(d, 100.0f, person) && !p->ai.alwaysRun)
        return false;
    // Walks below a third of full health or when set to walk, unless set to run: with a maximum of
    // 90 a health of 29 walks and 30 runs.
    const bool walk = !p->ai.alwaysRun && (p->health < p->maxHealth / 3.0f || p->ai.alwaysWalk);
    const int bank = int(p->animBank);
    const int clip = bank + (walk ? kClipWalk : kClipRun);
    const bool set = fullBody || ChannelA(*p) < bank + kClipLayerStart ? FullBody(person, clip, 0.2f, 2)
                                                                       : Layer(person, *p, clip, 0.2f);
    if (!set)
        return false;
    const uint8_t state = walk ? kWalk : kRun;
    // Changes between standing, walking and running keep the blend values, which Started would
    // zero; coming from another state clears them.
    const bool moving = p->moveState == kNone || p->moveState == kWalk || p->moveState == kRun;
    p->ai.lastStepTime = GameTime;
    if (!moving)
        std::fill(std::begin(p->ai.stepBlend), std::end(p->ai.stepBlend), 0.0f);
    p->moveState = state;
    return true;
}

void PersFollowPerson(int32_t person, int32_t leader)
{
    Person* p = GetPerson(person);
    const Person* l = GetPerson(leader);
    if (!p || !l)
        return;
    const float now = GameTime;
    // A stored time ahead of the clock would block following until the clock caught up.
    if (p->ai.followTime > now)
        p->ai.followTime = now;
    if (now - p->ai.followTime < p->ai.followCooldown)
        return;
    if (const Person* t = GetPerson(p->targetPerson); t && t->attitudeToHero < 0) {
        const auto near = [t](const vector3& at) {
            const vector3 d = at - t->position;
            // The limit is 700 units, squared. A target with a negative attitude to the hero, this
            // close to the leader or the follower, suspends following without touching the
            // cooldown.
            return d.x * d.x + d.y * d.y + d.z * d.z < 490000.0f;
        };
        if (near(l->position) || near(p->position))
            return; // fighting
    }
    const float d = AiLength(l->position - p->position);
    // Sends the person to where the leader stands now. The route does not track the leader, so it
    // is renewed by later calls, 4 seconds apart at the earliest.
    const auto goAfter = [&] {
        p->ai.followTime = now;
        p->ai.followCooldown = 4.0f;
        p->ai.followStarted = 0;
        PersonGoTo(person, l->position, 1, 1, 1);
    };
    if (d > 400.0f) {
        const int activity = PersGetActivity(person);
        // A person under way gets a new goal only while still more than 400 from the old one;
        // nearer, it finishes that route first.
        if (activity == 2 && AiLength(p->goalPoint - p->position) > 400.0f) {
            goAfter();
            return;
        }
        // A new walk starts only from rest, with channel B on the bank's first clip; other clips
        // are left to end.
        if (p->moveState != 0 || p->channels[kChannelB].anim != int(p->animBank) || activity == 1)
            return;
        p->animBank = 128;
        SetPersonAnim(person, 128, 1, 0.2f, 2, 0, 0);
        goAfter();
        if (p->moveState != 0)
            p->moveState = kWalk;
        return;
    }
    // Stops within 250 units, while walking begins beyond 400. At 300 a walking person goes on and
    // a standing one stays, which prevents constant starting and stopping at one limit.
    if (d <= 250.0f && !p->ai.followStarted && p->moveState != 0)
        PersonAnimToIdle(person);
}
