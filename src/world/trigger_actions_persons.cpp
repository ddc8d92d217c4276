// Trigger actions on the persons of the person table: state and placement, animation, movement, AI switches
// and inventory.
#include "Entity/Misc/person_moves.h"
#include "Entity/Misc/person_orders.h"
#include "core/game_rand.h"
#include "effects/trigger_effects.h"
#include "persons/anim_channels.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "persons/person_movement.h"
#include "persons/persons.h"
#include "weapons/hero_weapons.h"
#include "weapons/person_tools.h"
#include "weapons/trigger_weapons.h"
#include "world/nak_model_table.h"
#include "world/trigger_runner.h"
#include "world/waypoints.h"

#include <algorithm>
#include <numbers>

namespace {

// Person a when it exists and is not excluded; null otherwise.
Person* Subject(int32_t a)
{
    Person* p = a >= 0 && a < PersonCount ? GetPerson(a) : nullptr;
    return p != nullptr && p->excluded == 0 ? p : nullptr;
}

// Person a when it exists (rows without the exclusion test).
Person* AnyPerson(int32_t a)
{
    return a >= 0 && a < PersonCount ? GetPerson(a) : nullptr;
}

// Copies waypoint b's position into out. When there is no such waypoint it returns false and
// leaves out as it was, so test the result before using the point.
bool WaypointPosition(int32_t b, vector3* out)
{
    const Waypoint* w = GetWaypoint(b);
    if (w == nullptr)
        return false;
    *out = vector3(w->position[0], w->position[1], w->position[2]);
    return true;
}

// True for the base animation of each of the three banks (0, 128, 256). The waits below take it to
// mean that no particular animation is playing.
bool IsBankAnim(int32_t anim)
{
    return anim == 0 || anim == 128 || anim == 256;
}

// The bank as a signed number, so that it can be compared with the channels' animation numbers and
// have offsets added to it.
int32_t Bank(const Person& p)
{
    return int32_t(p.animBank);
}

// Takes both the record and its index because the tool calls work by index; the two must name the
// same person.
void Kill(Person& p, int32_t a)
{
    p.isDead = 1;
    DropPersonHandTool(a, 2);
    DropPersonHandTool(a, 4);
    // Each direction component is the difference of two draws. With draws from 0 to 32767 it lies
    // between -1 and 1: r1 = 32767 and r2 = 0 give 1.0. Separate variables keep the order of the
    // draws fixed.
    const float r1 = float(GameRand()), r2 = float(GameRand()), r3 = float(GameRand()), r4 = float(GameRand());
    PersonTriggerState& t = p.trig;
    // The push is only prepared here: direction, strength and a point 100 units above the position
    // are filled in while impulseOn stays 0.
    t.impulseOn = 0;
    t.impulseDirection = vector3((r1 - r2) / 65534.0f * 2.0f, 0.0f, (r3 - r4) / 65534.0f * 2.0f);
    t.impulseStrength = 500.0f;
    t.impulsePoint = p.position + vector3(0, 100, 0);
    p.health = 0.0f;
}

// Returns true for every kind it owns, even when the person does not exist and nothing was done;
// false means only that the kind belongs to another group. None of these kinds makes the list
// wait.
bool StateAction(TriggerStep& s, ActionEnd*)
{
    Person* p = Subject(s.a);
    switch (s.kind) {
    case 3:
        if (p != nullptr) {
            // The blending flags are cleared after the play call, so a blend begun by that call
            // does not last.
            p->enabled = uint8_t(s.b);
            p->channels[kChannelB].anim = -1;
            PlayPersonAnimOnce(s.a, s.c, 1.0f);
            p->channels[kChannelA].blending = 0;
            p->channels[kChannelB].blending = 0;
        }
        break;
    case 35:
        // -1 stands for the main hero, who is hurt through DamageMainHero whatever b is. Subject
        // gives null for -1, so this test has to come first.
        if (s.a == -1) {
            DamageMainHero(10000.0f, 1);
        } else if (p != nullptr) {
            if (s.b == 0)
                Kill(*p, s.a);
            else {
                // Reviving restores full health, but does not give back the hand tools that Kill
                // dropped.
                p->isDead = 0;
                p->health = p->maxHealth;
            }
        }
        break;
    case 37:
        // Kind 37 remembers the position and kind 39 puts a living person back there. Both also
        // work on excluded persons.
        if (Person* q = AnyPerson(s.a))
            q->trig.rememberedPosition = q->position;
        break;
    case 39:
        if (Person* q = AnyPerson(s.a); q != nullptr && q->isDead == 0)
            q->position = q->trig.rememberedPosition;
        break;
    case 49:
        // Person b takes over from a living person a with the same health and yaw. The position is
        // not carried over, so b appears where it already stands.
        if (Person* b = Subject(s.b); p != nullptr && b != nullptr && p->isDead == 0) {
            p->enabled = 0;
            b->enabled = 1;
            b->health = p->health;
            b->yaw = p->yaw;
        }
        break;
    case 116:
        if (p != nullptr)
            p->partyMember = p->trig.noIdle = s.b != 0 ? 1 : 0;
        break;
    case 119:
        if (vector3 at; p != nullptr && WaypointPosition(s.b, &at))
            p->position = at;
        break;
    case 130:
        if (AnyPerson(s.a) != nullptr && AnyPerson(s.b) != nullptr)
            PersSwapSlots(s.a, s.b);
        break;
    case 132:
        if (Person* q = AnyPerson(s.a)) {
            q->health = float(s.b);
            q->trig.secondValue = s.c;
        }
        break;
    default:
        return false;
    }
    return true;
}

// Mixes kinds that start an animation with kinds that wait for one. A wait sets end to Hold while
// its condition is unmet and otherwise leaves end alone, which lets the list go on.
bool AnimationAction(TriggerStep& s, ActionEnd* end)
{
    Person* p = Subject(s.a);
    switch (s.kind) {
    case 4:
        if (p != nullptr)
            SetPersonAnimNow(s.a, s.b, 0, 0.2f, 2, 0);
        break;
    case 28:
        // For the hero only the exact animation b ends the wait; a hero that cannot be found keeps
        // it waiting.
        if (s.a == -1) {
            const Person* hero = GetPerson(MainHeroIndex);
            if (hero == nullptr || hero->channels[kChannelA].anim != s.b)
                *end = ActionEnd::Hold;
        } else if (p != nullptr) {
            const int32_t anim = p->channels[kChannelA].anim;
            // A base animation ends the wait too, so it cannot hang on an animation that has
            // already finished. With b = 40, animations 40 and 128 go on while 41 holds.
            if (anim != s.b && !IsBankAnim(anim))
                *end = ActionEnd::Hold;
        }
        break;
    case 30:
        if (p != nullptr) {
            p->trig.bankByte = uint8_t(s.c);
            // Here b counts banks: 2 selects bank 256 and starts animation 256. Outside 0..2 only
            // bankByte changes.
            if (s.b >= 0 && s.b <= 2) {
                p->animBank = uint32_t(s.b * 128);
                SetPersonAnimNow(s.a, s.b * 128, 1, 0.2f, 0, 0);
            }
        }
        break;
    case 31:
        if (p != nullptr && !IsBankAnim(p->channels[kChannelB].anim))
            *end = ActionEnd::Hold;
        break;
    case 40:
        if (const Person* hero = GetPerson(MainHeroIndex)) {
            const int32_t anim = hero->channels[kChannelB].anim;
            if (anim != 0 && anim != 64)
                *end = ActionEnd::Hold;
        }
        break;
    case 61:
        // Holds only while both channels are before frame b; one channel reaching it is enough.
        // With b = 30, frames 12 and 30 go on.
        if (p != nullptr && p->channels[kChannelA].frame < float(s.b) && p->channels[kChannelB].frame < float(s.b))
            *end = ActionEnd::Hold;
        break;
    case 84:
        if (Person* q = AnyPerson(s.a)) {
            // c is an offset within the person's bank: bank 128 and c = 5 play 133. The flag
            // follows only when the animation call succeeds, and b = 0 returns to the bank's base.
            if (s.b != 0 && SetPersonAnimNow(s.a, Bank(*q) + s.c, 1, 0.5f, 2, 0))
                q->trig.specialAnimation = 1;
            else if (s.b == 0 && SetPersonAnimNow(s.a, Bank(*q), 1, 0.5f, 2, 0))
                q->trig.specialAnimation = 0;
        }
        break;
    case 126:
        if (Person* q = AnyPerson(s.a)) {
            const int32_t bank = Bank(*q), anim = q->channels[kChannelA].anim;
            // Waits while channel A plays animation 124 or 125 of the bank (252 or 253 in bank
            // 128), and starts the requested one only after that.
            if (anim == bank + 124 || anim == bank + 125) {
                *end = ActionEnd::Hold;
                break;
            }
            // In bank 0 a refused animation is tried once more from bank 128, so 20 becomes 148.
            // Numbers from 128 up are not shifted again.
            if (bank == 0) {
                if (!SetPersonAnimNow(s.a, s.b, 0, 0.2f, 2, 0) && s.b < 128)
                    SetPersonAnimNow(s.a, s.b + 128, 0, 0.2f, 2, 0);
            } else if (bank == 128 || bank == 256) {
                SetPersonAnimNow(s.a, s.b + bank, 0, 0.2f, 2, 0);
            }
            q->trig.lookAt = vector3(0.0f, 100000000.0f, 0.0f);
            // The lock stays until kind 127 with a nonzero b, or one of the walking kinds 25, 26,
            // 87 and 88, clears it.
            q->trig.animationLock = 1;
        }
        break;
    case 127:
        if (Person* q = AnyPerson(s.a))
            q->trig.animationLock = s.b == 0 ? 1 : 0;
        break;
    case 136:
        if (Person* q = AnyPerson(s.a)) {
            // Unlike in kind 30, b is the bank number itself (128, not 1). It is written to
            // animBank even when b = 0 lifts the fixing.
            q->bankFixed = s.b != 0 ? 1 : 0;
            q->trig.fixedBank = s.b;
            q->animBank = uint32_t(s.b);
        }
        break;
    default:
        return false;
    }
    return true;
}

// Arrival means closer than 50 units; at exactly 50 the person is still on the way.
bool AtWaypoint(const Person& p, const vector3& at)
{
    return p.position.distance(at) < 50.0f;
}

// The one walking order shared by the movement kinds, which differ only in when they give it. Only
// the low byte of run is passed on.
void WalkTo(int32_t a, const vector3& at, int32_t run)
{
    PersonGoTo(a, at, 1, uint8_t(run), 1);
}

// The waypoint is looked up from b for every kind, although b means something else in kinds such
// as 80 and 124. Only the kinds that test waypoint may use at.
bool MovementAction(TriggerStep& s, ActionEnd* end)
{
    Person* p = Subject(s.a);
    vector3 at;
    const bool waypoint = WaypointPosition(s.b, &at);
    switch (s.kind) {
    case 25:
        // A person whose AI is active and has a target is left alone, and the list goes on.
        if (p == nullptr || !waypoint || (p->trig.aiState != 0 && p->targetPerson != -1))
            break;
        p->trig.animationLock = 0;
        // While activity 1 lasts, the step holds. Afterwards it gives the order and goes on
        // without waiting for the arrival, which is what kind 26 waits for.
        if (PersGetActivity(s.a) == 1)
            *end = ActionEnd::Hold;
        else
            WalkTo(s.a, at, s.c);
        break;
    case 26:
        // A locked person ends the wait at once, as does an unknown person or waypoint.
        if (p == nullptr || !waypoint || p->trig.locked != 0)
            break;
        if (AtWaypoint(*p, at)) {
            SetPersonAnim(s.a, Bank(*p), 1, 0.2f, 1, 0, 0);
            p->trig.movement = 0;
            break;
        }
        *end = ActionEnd::Hold;
        // The step may run many times while it holds. If the person is already busy with this very
        // goal, the order is not given again, which would restart the walk.
        if ((p->partyMember != 0 || PersGetActivity(s.a) != 0) && p->goalPoint == at)
            break;
        p->trig.animationLock = 0;
        // The order waits for a moment when the person is alive, idle, without an AI target and in
        // its bank's base animation on channel B. Until then the step just holds.
        if (p->channels[kChannelB].anim != Bank(*p) || p->isDead != 0 || (p->trig.aiState != 0 && p->targetPerson != -1)
            || PersGetActivity(s.a) != 0)
            break;
        WalkTo(s.a, at, s.c);
        break;
    case 87:
        if (p == nullptr || !waypoint)
            break;
        p->trig.animationLock = 0;
        // The person's own AI stays off from here until kind 88 sees the arrival and switches it
        // back on.
        p->aiControlOff = 1;
        if (SetPersonAnim(s.a, 128, 1, 0.2f, 2, 0, 0))
            p->animBank = 128;
        if (PersGetActivity(s.a) == 0)
            WalkTo(s.a, at, s.c);
        break;
    case 88:
        if (p == nullptr || !waypoint)
            break;
        // Arriving or being locked ends the walk and returns control to the AI. The bank stays as
        // it is, so the base animation played is that of bank 128 if the switch succeeded.
        if (AtWaypoint(*p, at) || p->trig.locked != 0) {
            p->aiControlOff = 0;
            SetPersonAnimNow(s.a, Bank(*p), 1, 0.2f, 0, 0);
            p->trig.movement = 0;
            break;
        }
        *end = ActionEnd::Hold;
        if (PersGetActivity(s.a) != 0 && p->goalPoint == at)
            break;
        p->trig.animationLock = 0;
        if (p->animBank != 128 && SetPersonAnim(s.a, 128, 1, 0.2f, 2, 0, 0))
            p->animBank = 128;
        if (PersGetActivity(s.a) == 0)
            WalkTo(s.a, at, s.c);
        break;
    case 29:
        if (p != nullptr && waypoint) {
            // Faces the waypoint first; a nonzero c then turns the person half round, so that its
            // back is to it.
            FacePersonTo(p->position, at, s.a);
            if (s.c != 0)
                p->yaw -= std::numbers::pi_v<float>;
        }
        break;
    case 80: {
        // -1 means the main hero for either person. The hero's view has its own yaw, so HeroYaw
        // must be copied after the turn.
        const int32_t a = s.a == -1 ? MainHeroIndex : s.a, b = s.b == -1 ? MainHeroIndex : s.b;
        Person *pa = Subject(a), *pb = Subject(b);
        if (pa != nullptr && pb != nullptr) {
            FacePersonTo(pa->position, pb->position, a);
            if (a == MainHeroIndex)
                HeroYaw = pa->yaw;
        }
        break;
    }
    case 38:
        if (Person* q = AnyPerson(s.a)) {
            q->targetPerson = MainHeroIndex;
            PersStrafeA(s.a);
        }
        break;
    case 78:
    case 79:
        if (p == nullptr)
            break;
        p->animBank = 128;
        p->trig.stepCount = 10000;
        p->aiControlOff = 1;
        if (s.kind == 78) {
            PersStepForward(s.a, 1);
            break;
        }
        p->targetPerson = MainHeroIndex;
        // An even chance of either step: a draw of 16384 gives just over 0.5 and steps forward,
        // 16383 steps back.
        if (float(GameRand()) / 32767.0f > 0.5f)
            PersStepForward(s.a, 1);
        else
            PersStepBack(s.a);
        break;
    case 124:
        // c is in tenths, so 15 is passed on as 1.5.
        if (p != nullptr)
            PersStartMoveToBase(s.a, s.b, float(s.c) * 0.1f, uint8_t(s.e), 1.0f, 1.0f);
        break;
    case 125:
        if (p != nullptr) {
            if (PersCheckBaseReached(s.a, s.b) == 0)
                *end = ActionEnd::Hold;
            else
                p->trig.baseMove = 0;
        }
        break;
    default:
        return false;
    }
    return true;
}

bool AiAndInventoryAction(TriggerStep& s, ActionEnd* end)
{
    Person* p = Subject(s.a);
    switch (s.kind) {
    case 24:
        if (p != nullptr) {
            // The attitude stays within -3..3: 2 plus 3 gives 3, not 5. It is shared with the
            // group only after clamping.
            p->attitudeToHero = std::clamp(p->attitudeToHero + s.b, -3, 3);
            SharePersonGroupValue(s.a);
        }
        break;
    case 48:
        if (p != nullptr)
            p->trig.aiOffCopy = s.b == 0 ? 1 : 0;
        break;
    case 93:
        if (p != nullptr) {
            // b says whether the AI is on, while the fields say that it is off, hence the
            // inversion. Kind 48 changes the copy alone.
            p->aiControlOff = s.b == 0 ? 1 : 0;
            p->trig.aiOffCopy = p->aiControlOff;
        }
        break;
    case 95:
        if (p != nullptr)
            p->trig.locked = uint8_t(s.b);
        break;
    case 50:
        PersSetGroupRelation(s.a, s.b, s.c);
        break;
    case 89:
        if (p != nullptr)
            p->trig.noIdle = uint8_t(s.b);
        break;
    case 117:
        if (Person* b = Subject(s.b); p != nullptr && b != nullptr) {
            // Following sets noIdle on both persons. Ending it resets only the target; noIdle
            // stays 1 until kind 89 or 116 changes it.
            if (s.c != 0) {
                p->trig.followTarget = s.b;
                p->trig.noIdle = b->trig.noIdle = 1;
            } else {
                p->trig.followTarget = -1;
            }
        }
        break;
    case 121:
        if (p != nullptr)
            p->trig.aiValue = s.b;
        break;
    case 135:
        if (Person* q = AnyPerson(s.a))
            q->trig.aiByte = uint8_t(s.b);
        break;
    case 131:
        // -1 is accepted besides the valid model indexes; anything else keeps the earlier value.
        if (p != nullptr && (s.b == -1 || (s.b >= 0 && s.b < NakModelCount)))
            p->trig.pendingNak = s.b;
        break;
    case 62:
        if (p != nullptr)
            GivePersonWorldTool(s.a, s.b);
        break;
    case 74:
    case 75:
        if (p != nullptr) {
            // Slots 2 and 4 are the two hand slots that Kill empties as well. The emitters are
            // stopped while the tool is still in the hand, and the dead need no new hand
            // animations.
            const int slot = s.kind == 74 ? 2 : 4;
            StopPersonToolEmitters(s.a, slot);
            ClearPersonHandTool(s.a, slot);
            if (p->isDead == 0)
                ReloadPersonHandAnimations(s.a);
        }
        break;
    case 137: {
        // Falls back to the hero when a is -1 or no such person exists, then holds until that
        // person has tool b.
        const int32_t who = s.a != -1 && AnyPerson(s.a) != nullptr ? s.a : MainHeroIndex;
        if (FindPersonToolSlot(who, s.b) == -1)
            *end = ActionEnd::Hold;
        break;
    }
    case 85:
        // b must be inside the bone table before it is used as an index; an entry of -1 means that
        // the bone has no emitter.
        if (Person* q = AnyPerson(s.a);
            q != nullptr && s.b >= 0 && s.b < kPersonBoneTableSize && q->boneEmitterA[s.b] != -1)
            SetEmitterLightByte(q->boneEmitterA[s.b], uint8_t(s.c));
        break;
    // These kinds are still claimed here, so the caller gets true rather than an unhandled kind.
    case 83:
    case 90:
    case 91:
    case 92:
    case 122:
    case 123:
    case 128:
    case 129:
        // Person values that nothing reads but the saved games.
        break;
    default:
        return false;
    }
    return true;
}

} // namespace

// Tries the groups in turn and stops at the first that owns the kind. No kind may appear in two
// groups, since the later one would never see it. False means that the kind is not a person
// action.
bool RunPersonAction(TriggerStep& step, ActionEnd* end)
{
    return StateAction(step, end) || AnimationAction(step, end) || MovementAction(step, end)
        || AiAndInventoryAction(step, end);
}
