// Weapon actions of persons from the frame events of their animations: shots, throws, strikes and the hero's
// melee sweep. The bullets, projectiles, beams, flashes, ammunition and damage themselves are the weapons'.
#include "Entity/Misc/person_aim.h"
#include "core/console_vars.h"
#include "core/frame_units.h"
#include "core/game_rand.h"
#include "core/math_helpers.h"
#include "effects/emitter_slots.h"
#include "persons/anim_channels.h"
#include "persons/anim_files.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"
#include "persons/hero_frame_tags.h"
#include "persons/person.h"
#include "persons/person_events.h"
#include "persons/person_motion.h"
#include "persons/person_movement.h"
#include "persons/person_parts.h"
#include "persons/persons.h"
#include "persons/scene_state.h"
#include "render/debug_draw.h"
#include "render/mesh.h"
#include "weapons/person_shots.h"

#include <algorithm>
#include <cmath>

// Strike stores the attacker's target here before it tests the reach, and a grenade throw later
// takes its range from it, so the value may come from another person's strike.
int32_t CurrentTargetPerson = -1;

HeroWeaponClip ClassifyHeroWeaponClip(int32_t clip)
{
    // The strong and the weak secondary attacks (slots 24 and 27 of the action table). The table names no
    // slot as the secondary fire, so no clip counts as it.
    const int32_t* actions = MainHero_Controller.activeActions;
    // The test for -1 comes first so that a table slot holding -1 cannot match a channel without a
    // clip.
    if (clip != -1 && (clip == actions[24] || clip == actions[27]))
        return kHeroClipSecondaryStrike;
    return kHeroClipOther;
}

namespace {

constexpr float kTwoPi = 6.2831855f;

// A value in [-x/2, x/2] from two draws of the game's generator, in this order.
float Sym(float x)
{
    // Two statements fix the order of the draws, which a single expression would leave open. With
    // x = 10, draws of 32767 and 0 give 5; equal draws give 0.
    const int a = GameRand();
    const int b = GameRand();
    return x * float(a - b) / 65534.0f;
}
// base ± range.
float Spread(int32_t base, int32_t range)
{
    // Sym returns at most half its argument, hence the doubling: base 20 and range 5 give 15 to
    // 25.
    return float(base) + Sym(2.0f * float(range));
}

Person* PersonAt(int index)
{
    // An index of -1, used for no target, gives null like one past the end, so callers test only
    // the pointer.
    return index >= 0 && index < PersonCount && index < kMaxPersons ? Models[index] : nullptr;
}

PersonMotion* MotionOf(const Person& p)
{
    return p.personMotion;
}

// The frame events of a set: an ".anm" set's frame tags, or the event table of the mesh that owns the set.
const uint8_t* EventsOf(const Person& p, const AnimationSet* set)
{
    return PersonFrameMarkers(p, set);
}

// The event byte at one frame; 0 outside the set.
uint8_t EventAt(const Person& p, const AnimationSet* set, float frame)
{
    const uint8_t* events = EventsOf(p, set);
    // The cast drops the fraction, so frame 7.9 still reads the byte of frame 7.
    const int f = int(frame);
    return events && f >= 0 && uint32_t(f) < set->frameCount ? events[f] : 0;
}

struct Decoded {
    int e = 0;
    bool noAmmoCheck = false;
};

// Steps common to the hero and the other persons: the last event passed over, the reload and emitter codes,
// and whether the event's shot skips the ammunition check.
Decoded Decode(Person& p, int person, const PersonAnimChannel& ch, const AnimationSet* set, int32_t tool, bool hero)
{
    Decoded d;
    const int bank = int(p.animBank);
    if (const uint8_t* events = EventsOf(p, set)) {
        // The scan takes in the old frame and stops before the current one: from 3.6 to 6.2 it
        // reads frames 3, 4 and 5. Of several events passed in one step only the last survives.
        const int from = std::max(0, int(ch.lastFrame)), to = std::min(int(ch.frame), int(set->frameCount));
        for (int f = from; f < to; ++f)
            if (events[f])
                d.e = events[f];
    }
    // Comes before the switch, so a dead person, or one whose fading clip is bank + 124, neither
    // reloads nor switches the emitter.
    if ((ch.fading && p.channels[kChannelAFade].anim == bank + 124) || p.isDead)
        d.e = 0;
    // Codes 2, 3, 11 and 12 are used up here: clearing e keeps the callers from taking them for a
    // shot or a strike.
    switch (d.e) {
    case 2:
        if (hero)
            ReloadHeroClip(ch.anim == bank + 126);
        else
            ResetPersonShotState(person, ch.anim == bank + 100 || ch.anim == bank + 101);
        d.e = 0;
        break;
    case 11:
    case 12:
        if (p.boneEmitterA[2] >= 0)
            SetEmitterActive(p.boneEmitterA[2], d.e == 12 ? 1 : 0);
        d.e = 0;
        break;
    case 3:
        d.e = 0;
        break;
    default:
        break;
    }
    // Returns with noAmmoCheck still false and lastAnimEvent unchanged; the callers' ammunition
    // check therefore also runs when no event was passed.
    if (d.e == 0)
        return d;
    if ((d.e >= 4 && d.e <= 8) || d.e == 10)
        d.noAmmoCheck = true;
    p.lastAnimEvent = uint8_t(d.e);
    const ToolShotView* desc = FindToolDesc(tool);
    // The primary mode alone decides whether a tool uses ammunition, even when a secondary clip is
    // playing.
    if (tool == -1 || !desc || !desc->modes[0].usesAmmo)
        d.noAmmoCheck = true;
    return d;
}

bool IsThrownTool(int32_t tool)
{
    // Keeps grenades out of the shot branch of FirePersonWeaponEvent; outside the throwing clip
    // their events end in Strike.
    return tool == GrenadeToolNum || tool == MainHeroGrenadeToolNum || tool == GrenadeToolNum2
        || tool == MainHeroGrenadeToolNum2;
}

// The person's aim: the AI's, or the motion controller's while the AI keeps none.
vector3 AimOf(const Person& p, int person)
{
    // An aim of exactly zero counts as none.
    const vector3 aim = PersGetAimDir(person);
    if (aim.x != 0.0f || aim.y != 0.0f || aim.z != 0.0f)
        return aim;
    const PersonMotion* m = MotionOf(p);
    return m ? m->m_aimDir : vector3();
}

void AddSpread(vector3& direction, float width)
{
    // Each component moves by at most half the width, and the result is no longer of unit length.
    direction.x += Sym(width);
    direction.y += Sym(width);
    direction.z += Sym(width);
}

// The push a strike of `code` gives; false for codes that push nothing.
bool StrikePush(int code, const vector3& push, vector3& out)
{
    // When the result is false, out is left untouched, so callers must not use it.
    if (code == 1 || code == 4 || code == 5) {
        out = push;
        return true;
    }
    if (code == 6 || code == 7 || code == 8 || code == 10) {
        out = push + vector3(0.0f, 10.0f, 0.0f);
        return true;
    }
    return false;
}

// A melee blow against the person's current target: it needs the target within reach and in front,
// then plays the hit sound, pushes, damages and may turn the target on its attacker.
void Strike(Person& p, int person, int e, int32_t tool, const vector3& aim)
{
    CurrentTargetPerson = p.targetPerson;
    Person* target = PersonAt(p.targetPerson);
    // The reach is measured on the ground plane, so a difference in height does not count here.
    if (!target || p.position.distanceXZ(target->position) > p.meleeReach)
        return;
    float yaw = p.yaw;
    if (yaw < -kTwoPi)
        yaw += kTwoPi;
    // Yaw 0 faces +x and a quarter turn faces -z.
    const vector3 facing(std::cos(yaw), 0.0f, -std::sin(yaw));
    vector3 toTarget = target->position - p.position;
    toTarget.normalize();
    const float d = facing.dot(toTarget);
    // A negative dot product means that the target is behind; one 60 degrees off to the side at
    // the same height gives 0.5 and passes.
    if (d < 0.0f || d > 1.0f)
        return;
    const vector3 hit = target->position + vector3(0.0f, target->boxMax.y * 0.5f, 0.0f);
    float damage = 0.0f;
    // Tool 0 is the bare hand, with the person's own damage values. Other tools strike with their
    // second mode, and one without a description does 0 damage but still plays the sound and
    // pushes.
    if (tool == 0) {
        damage = Spread(p.bareHandDamage[0], p.bareHandDamage[1]);
        PlayMaterialHitSound(2, 25, hit);
    } else {
        PlayMaterialHitSound(1, 25, hit);
        if (const ToolShotView* desc = FindToolDesc(tool))
            damage = Spread(desc->modes[1].damageBase, desc->modes[1].damageRange);
    }
    // The push follows the horizontal aim with a slight lift and has length 10. An aim along +x
    // gives about (9.95, 1, 0), and the codes that add lift in StrikePush make it (9.95, 11, 0).
    vector3 push(aim.x, 0.1f, aim.z);
    push.normalize();
    push = push * 10.0f;
    vector3 given;
    // A striker of relation class 30 does not push him either, and the return also skips the
    // relation change and the retargeting below.
    if (p.targetPerson == MainHeroIndex) {
        // The hero takes no damage from this strike, only its push.
        if (p.relationClass != 30 && StrikePush(e, push, given))
            target->pushVelocity += given;
        return;
    }
    if (StrikePush(e, push, given))
        target->pushVelocity += given;
    PersWorsenRelation(p.targetPerson, person);
    DamagePerson(p.targetPerson, damage, tool, -1);
    // A target that already has a target of its own keeps it, unless its animation bank is 0.
    if (target->animBank == 0 || target->targetPerson == -1) {
        target->targetPerson = person;
        TurnPersonTo(target->position, p.position, nullptr, p.targetPerson);
    }
}

// The fire mode's values with fresh spread: direction, damage and speed.
struct ShotValues {
    vector3 direction;
    float damage = 0.0f;
    float speed = 0.0f;
    int damageType = 0;
};
// Takes ten random draws: six for the direction, two for damage and two for speed. Changing their
// order or number shifts the random values that follow.
ShotValues Fresh(const ToolFireMode& mode, vector3 direction, float spreadScale)
{
    ShotValues s;
    // The spread is in thousandths: 40 with scale 1 gives width 0.04, so each component moves by
    // up to 0.02 before the direction is normalized.
    AddSpread(direction, float(mode.spread) * 0.001f * spreadScale);
    s.damage = Spread(mode.damageBase, mode.damageRange);
    s.speed = Spread(mode.speedBase, mode.speedRange);
    s.damageType = mode.damageType;
    direction.normalize();
    s.direction = direction;
    return s;
}

void SpawnToolBullet(
    const vector3& origin, const ShotValues& s, int person, int32_t tool, const ToolShotView& desc, int last)
{
    const BulletSettings& b = desc.bullet;
    SpawnBullet(origin, s.direction, s.speed, s.damage, person, 0, FreeBulletAnchor(person), tool, float(s.damageType),
        b.value, b.flag, float(b.valueA), float(b.valueB), b.colour, uint8_t(last));
}

int ProjectileKind(int ammoType)
{
    // Both callers pass only 8, 9 or 12, so 3 is the kind for ammunition type 12.
    return ammoType == 8 ? 1 : ammoType == 9 ? 0 : 3;
}

} // namespace

// Handles the weapon event of a person other than the hero. The cases are tried in order, fixed
// gun, grenade throw, shot, strike, and the first that fits ends the call, so their order matters.
void FirePersonWeaponEvent(int person, PersonAnimChannel& ch, const AnimationSet* set, int32_t tool)
{
    Person* pp = PersonAt(person);
    if (!pp)
        return;
    Person& p = *pp;
    Decoded d = Decode(p, person, ch, set, tool, false);
    const int bank = int(p.animBank);
    // Clips are numbered from the person's bank: with bank 256 the secondary clips are 357 and 358
    // and the throwing clip is 381.
    const bool secondary = ch.anim == bank + 101 || ch.anim == bank + 102;
    const int throwKind = ch.anim == bank + 125 ? (p.pendingThrow == 2 ? 2 : 1) : 0;
    // StartPersonReload is also called when e is already 0, so returning earlier for an empty
    // event would drop those calls. When it returns false the event is cancelled.
    if (!d.noAmmoCheck && !StartPersonReload(person, secondary))
        d.e = 0;
    float spreadScale = p.spreadScale;
    if (bank == 256)
        spreadScale *= 0.5f;
    if (d.e == 0)
        return;
    const ToolShotView* desc = FindToolDesc(tool);
    const vector3 aim = AimOf(p, person);

    // A fixed gun.
    if (p.relationClass == 42) {
        // Whatever event is left fires the gun, with its own damage values and fixed speed; the
        // tool held gives only the damage type, and no ammunition is taken here.
        vector3 direction = aim;
        AddSpread(direction, 0.1f);
        const float damage = Spread(p.fixedGunDamage[0], p.fixedGunDamage[1]);
        const int damageType = desc ? desc->modes[secondary ? 1 : 0].damageType : 0;
        SpawnBullet(p.bonePoints[0], direction, 600.0f, damage, person, 0, FreeBulletAnchor(person), -1,
            float(damageType), 1.0f, 1, 2.0f, 150.0f, 0xFFC08000u, 0);
        StartMuzzleFlash(person, secondary, 0);
        return;
    }
    // A grenade throw.
    if (throwKind != 0) {
        // Cleared before the spawn, so the request is spent even when no projectile can be made.
        p.pendingThrow = 0;
        vector3 direction = aim;
        // Lifts the aim for an arc, and more so for a target over 100 units higher: a level aim
        // (1, 0, 0) becomes (1, 0.6, 0) or (1, 0.8, 0) before normalizing.
        direction.y += 0.6f;
        const Person* target = PersonAt(p.targetPerson);
        if (target && target->position.y - p.position.y > 100.0f)
            direction.y += 0.2f;
        direction.normalize();
        float range = 350.0f;
        // The range grows with the distance to CurrentTargetPerson, not to p.targetPerson: 1500
        // away gives (1500 - 500) * 0.25 = 250. The limits are 150 and 500, and 350 serves when
        // there is no such person.
        if (const Person* current = PersonAt(CurrentTargetPerson))
            range
                = std::max(std::clamp(p.position.distance(current->position) - 500.0f, 0.0f, 2000.0f) * 0.25f, 150.0f);
        float units = AnimFrameUnits;
        if (SlowMotion && SlowMotionMult != 0.0f)
            units /= SlowMotionMult;
        // Range 250 with 0.5 units gives speed 500. Zero units give speed 0 instead of a division
        // by zero.
        const float speed = units != 0.0f ? range / units : 0.0f;
        const int32_t thrown = throwKind == 1 ? GrenadeToolNum : GrenadeToolNum2;
        const ToolShotView* grenade = FindToolDesc(thrown);
        const float damage = grenade ? Spread(grenade->modes[0].damageBase, grenade->modes[0].damageRange) : 0.0f;
        const int damageType = grenade ? grenade->modes[0].damageType : 0;
        p.thrownProjectile = SpawnProjectile(
            p.bonePoints[1], direction, speed, damage, person, throwKind == 1 ? 4 : 5, nullptr, 0, damageType);
        // The flag is set only for a real projectile, as -1 means that none was made.
        if (p.thrownProjectile != -1)
            p.hasThrownProjectile = 1;
        return;
    }
    // A shot.
    if (desc && desc->modes[0].usesAmmo && !IsThrownTool(tool) && d.e == 1) {
        if (!d.noAmmoCheck)
            ConsumePersonAmmo(person, secondary);
        const PersonMotion* motion = MotionOf(p);
        const vector3 origin = motion ? motion->m_firePos : p.bonePoints[0];
        if (DebugMode)
            DrawDebugRay(origin, aim, 5000.0f, 0xFF00FF00u);
        const ToolFireMode& mode = desc->modes[secondary ? 1 : 0];
        ShotValues s = Fresh(mode, aim, spreadScale);
        switch (mode.ammoType) {
        // Spawns nothing, yet the ammunition is already taken and the muzzle flash below still
        // starts.
        case 3:
            break;
        case 8:
        case 9:
        case 12: {
            if (const Person* target = PersonAt(p.targetPerson)) {
                // Aimed again at the target's height.
                const float distance = p.position.distance(target->position);
                // Goes the target's distance along the spread direction, then replaces only the
                // height, with 0 to 100 above the target's. The sideways spread stays, while the
                // vertical spread is lost.
                vector3 point = origin + s.direction * distance;
                const float height = p.targetPerson == MainHeroIndex ? HeroPoint[1] : target->position.y;
                point.y = height + 100.0f * float(GameRand()) / 32767.0f;
                s.direction = point - origin;
                s.direction.normalize();
            }
            // Recoil: the shooter is pushed back by 10 against the shot.
            p.pushVelocity -= s.direction * 10.0f;
            SpawnProjectile(origin, s.direction, s.speed, s.damage, person, ProjectileKind(mode.ammoType), nullptr, 0,
                s.damageType);
            break;
        }
        case 10:
            SpawnGrenade(origin, s.direction, s.speed, s.damage, person, 0, nullptr);
            break;
        case 11:
            SpawnPlasmaBall(origin, s.direction, s.speed, s.damage, person, 0, 0xFF9F05ADu, nullptr, tool);
            break;
        case 18:
            BeamEffects::add(origin, s.direction, float(desc->meleeReach), 2.0f, desc->bullet.colour, s.damage,
                s.damageType, person, tool, nullptr, desc->bullet.value);
            break;
        default:
            if (desc->pelletCount == 0) {
                SpawnToolBullet(origin, s, person, tool, *desc, 0);
            } else {
                // Each pellet gets its own direction, damage and speed and leaves from the first
                // bone point, not from origin. The values in s go unused here, but their draws
                // were made.
                for (uint32_t i = 0; i < desc->pelletCount; ++i)
                    SpawnToolBullet(
                        p.bonePoints[0], Fresh(mode, AimOf(p, person), spreadScale), person, tool, *desc, 0);
            }
            break;
        }
        StartMuzzleFlash(person, secondary, tool);
        return;
    }
    // Reached by codes other than 1, by tools without ammunition and by grenades held outside the
    // throwing clip.
    Strike(p, person, d.e, tool, aim);
}

// The hero's counterpart of FirePersonWeaponEvent. A melee hit goes to the sweep and ends there;
// what remains takes ammunition and fires from the camera, not from a bone.
void FireHeroWeaponEvent(int person, PersonAnimChannel& ch, const AnimationSet* set, int32_t tool)
{
    Person* pp = PersonAt(person);
    if (!pp)
        return;
    Person& p = *pp;
    Decoded d = Decode(p, person, ch, set, tool, true);
    const HeroWeaponClip clip = ClassifyHeroWeaponClip(ch.anim);
    const bool secondary = clip == kHeroClipSecondaryFire;
    const ToolShotView* desc = FindToolDesc(tool);
    // Looks at the current frame, which Decode leaves out of its scan: at 6.2 this reads frame 6
    // while Decode stopped after 5.
    const bool hitFrame = EventAt(p, set, ch.frame) == 1;
    if (hitFrame && (!desc || !desc->modes[0].usesAmmo))
        d.noAmmoCheck = true;
    MeleeHitSweep* sweep = GetMeleeHitSweep();
    if (!hitFrame) {
        // Off the hit frame the sweep is reset, so a strike lasts only while the clip stands on a
        // frame with event 1.
        if (sweep)
            sweep->reset();
    } else if (!HeroSwitchPending && d.noAmmoCheck) {
        // The strong and weak secondary attacks take the second mode's damage, other clips the
        // first's.
        const ToolFireMode* mode = desc ? &desc->modes[clip != kHeroClipOther ? 1 : 0] : nullptr;
        const float damage = mode ? Spread(mode->damageBase, mode->damageRange) : 0.0f;
        if (sweep)
            sweep->begin(damage, float(GetToolStrikeImpulse(tool)));
        // The sweep carries the blow, so the event ends here, without heat, ammunition or muzzle
        // flash.
        d.e = 0;
    }
    if (!d.noAmmoCheck && !TryHeroReload(secondary))
        d.e = 0;
    if (d.e == 0)
        return;
    // Heat rises with every event that gets this far and is capped: from 0 it goes 0.33, 0.66,
    // 0.99, 1.
    p.weaponHeat = std::min(p.weaponHeat + 0.33f, 1.0f);
    if (!d.noAmmoCheck)
        ConsumeHeroAmmo(secondary);
    if (desc && desc->modes[0].usesAmmo && d.e == 1) {
        if (HeroWeaponSlot* slot = CurrentHeroWeaponSlot())
            ++slot->shotCounter;
        // The camera's eye and view direction stand for the frame's view.
        const vector3 eye(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
        const vector3 at(CameraLookAt[0], CameraLookAt[1], CameraLookAt[2]);
        auto viewAim = [&] {
            vector3 view = at - eye;
            view.normalize();
            // Adding and subtracting the eye gives the view direction back, apart from rounding.
            vector3 direction = eye + view * 1000.0f - eye;
            direction.normalize();
            return direction;
        };
        const vector3 direction = viewAim();
        if (DebugMode)
            DrawDebugRay(eye, direction, 5000.0f, 0xFF00FF00u);
        const ToolFireMode& mode = desc->modes[secondary ? 1 : 0];
        // The hero's spread scale is fixed at 0.2, so a mode spread of 40 moves each component by
        // at most 0.004.
        const ShotValues s = Fresh(mode, direction, 0.2f);
        // A head-bone hero model leaves its frame tags to this event: the hero's own grenades and fire bottles
        // leave his hand here, by the tool held whatever its ammunition (a bottle's fires nothing of its own).
        const int thrownKind = tool == MainHeroGrenadeToolNum ? 4 : tool == MainHeroGrenadeToolNum2 ? 5 : 0;
        if (thrownKind != 0)
            ThrowMainHeroGrenade(person, ch.anim == 103, tool, thrownKind);
        // A thrown grenade or bottle is treated as type 3, so that the switch does not fire a
        // second projectile for the same event.
        switch (thrownKind != 0 ? 3 : mode.ammoType) {
        case 3:
        case 10:
        case 11:
            break;
        case 8:
        case 9:
        case 12:
            p.pushVelocity -= s.direction * 10.0f;
            SpawnProjectile(
                eye, s.direction, s.speed, s.damage, person, ProjectileKind(mode.ammoType), nullptr, 0, s.damageType);
            break;
        default:
            // Bullets push the hero back by only 0.1, against 10 for the projectiles above.
            p.pushVelocity -= s.direction * 0.1f;
            if (desc->pelletCount == 0) {
                SpawnToolBullet(eye, s, person, tool, *desc, mode.ammoType == 5 ? 5 : 0);
            } else {
                // Uses fourteen draws per pellet, four for the sway and ten in Fresh. The aim is
                // the same each time, so the pellets scatter by Fresh's spread alone.
                for (uint32_t i = 0; i < desc->pelletCount; ++i) {
                    // Each pellet draws the camera's two sway offsets anew (no view keeps a sway here yet, so
                    // they only advance the generator) and aims again.
                    Sym(10.0f);
                    Sym(10.0f);
                    SpawnToolBullet(eye, Fresh(mode, viewAim(), 0.2f), person, tool, *desc, 0);
                }
            }
            break;
        }
    }
    // Starts the flash for any event that was not cancelled, even when no shot was fired above.
    StartMuzzleFlash(person, secondary, tool);
}
