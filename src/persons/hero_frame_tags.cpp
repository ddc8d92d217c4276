/*
 * Turns the tags on animation frames into what happens at those frames: shots, strikes, throws,
 * clip refills and lamp switching, for the hero and for other persons. RunHeroFrameTags takes one
 * channel at a time, finds the tag its playback has just passed, lets the reload check veto it,
 * works out aim gauge and recoil, and hands it to a fixed gun, a throw, a shot or a strike.
 * Ammunition, projectiles, bullets, muzzle flashes, hit sounds and damage leave through g_sink,
 * which SetDischargeSink can redirect. Recoil lives in the person's spreadAccum, which grows with
 * each discharge and widens the next one.
 */
#include "persons/hero_frame_tags.h"

#include "Entity/Misc/person_aim.h"
#include "core/console_vars.h"
#include "core/frame_units.h"
#include "core/game_rand.h"
#include "effects/emitter_slots.h"
#include "effects/grenade_throw.h"
#include "menu/multiplayer.h"
#include "persons/anim_channels.h"
#include "persons/anim_files.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"
#include "persons/hero_frame.h"
#include "persons/hero_globals.h"
#include "persons/person.h"
#include "persons/person_movement.h"
#include "persons/person_parts.h"
#include "persons/persons.h"
#include "render/debug_draw.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "weapons/hero_weapons.h"
#include "weapons/person_weapon_events.h"

#include <algorithm>
#include <cmath>

// ---- the weapons code behind a discharge ----

void DischargeSink::ReloadHeroClip(bool secondary)
{
    ::ReloadHeroClip(secondary);
}
int DischargeSink::TryHeroReload(bool secondary)
{
    return ::TryHeroReload(secondary);
}
int DischargeSink::StartPersonReload(int person, bool secondary)
{
    return ::StartPersonReload(person, secondary);
}
void DischargeSink::ResetPersonShotState(int person, bool secondary)
{
    ::ResetPersonShotState(person, secondary);
}
void DischargeSink::ConsumeHeroAmmo(bool secondary)
{
    ::ConsumeHeroAmmo(secondary);
}
int DischargeSink::SpawnProjectile(
    const vector3& origin, const vector3& direction, float speed, float damage, int shooter, int kind, int damageType)
{
    return ::SpawnProjectile(origin, direction, speed, damage, shooter, kind, nullptr, 0, damageType);
}
int DischargeSink::SpawnBullet(const vector3& origin, const vector3& direction, float speed, float damage, int shooter,
    int32_t toolId, float secondDamage, float impulse, uint8_t drawStreak, float streakWidth, float streakLength,
    uint32_t streakColour)
{
    return ::SpawnBullet(origin, direction, speed, damage, shooter, 0, FreeBulletAnchor(shooter), toolId, secondDamage,
        impulse, drawStreak, streakWidth, streakLength, streakColour, 0);
}
void DischargeSink::StartMuzzleFlash(int person, bool secondary, int32_t toolId)
{
    ::StartMuzzleFlash(person, secondary, toolId);
}
void DischargeSink::FireHitScanShot(int person, int32_t toolId, bool secondary)
{
    ::FireHitScanShot(person, toolId, secondary);
}
void DischargeSink::PlayMaterialHitSound(int kind, const vector3& point)
{
    ::PlayMaterialHitSound(kind, 25, point);
}
void DischargeSink::DamageMainHero(float amount)
{
    ::DamageMainHero(amount, 1);
}
void DischargeSink::DamagePerson(int person, float amount, int32_t toolId)
{
    ::DamagePerson(person, amount, toolId, -1);
}

namespace {

DischargeSink g_weapons;
// Never null: SetDischargeSink puts g_weapons back when given null, so the calls below need no
// test.
DischargeSink* g_sink = &g_weapons;

constexpr float kTwoPi = 6.28318531f;

// A value in [-x/2, x/2].
float Sym(float x)
{
    // The difference of two draws gathers around 0, so small deviations are commoner than large
    // ones. A difference of 32767 gives half of x: Sym(0.1f) then returns 0.05.
    const int a = GameRand();
    const int b = GameRand();
    return float(a - b) / 65534.0f * x;
}

// base ± range.
float Spread(int32_t base, int32_t range)
{
    // The range is doubled because Sym halves it: base 20 and range 5 give 20 + Sym(10), which is
    // 15 to 25.
    return float(base) + Sym(2.0f * float(range));
}

float Rand01()
{
    // Both ends, 0 and 1, can come up.
    return float(GameRand()) / float(kGameRandMax);
}

vector3 Normalised(vector3 v)
{
    // Works on the by-value copy, so the caller's vector keeps its length.
    return v.normalize();
}

vector3 ViewEye()
{
    return vector3(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
}

vector3 ViewDirection()
{
    return vector3(CameraViewDirection[0], CameraViewDirection[1], CameraViewDirection[2]);
}

bool IsGrenadeTool(int32_t id)
{
    return id == GrenadeToolNum || id == GrenadeToolNum2 || id == MainHeroGrenadeToolNum
        || id == MainHeroGrenadeToolNum2;
}

const uint8_t* FrameTags(const Person& p, const AnimationSet* set)
{
    return PersonFrameMarkers(p, set);
}

// The last non-zero tag of the frames from the truncated lastFrame up to, not including, the truncated frame.
uint8_t ScanTags(const Person& p, const PersonAnimChannel& ch)
{
    const AnimationSet* set = PersonClipSet(p);
    const uint8_t* tags = FrameTags(p, set);
    if (!tags)
        return 0;
    // From lastFrame 10.7 to frame 13.2 the loop looks at 10, 11 and 12; frame 13 is left for a
    // span that starts there, so adjoining spans neither repeat nor skip a tag. Several tags in
    // one span yield just the last. When frame lies below lastFrame nothing is scanned and the
    // result is 0.
    uint8_t m = 0;
    const int from = std::max(0, int(ch.lastFrame));
    const int to = std::min(int(ch.frame), int(set->frameCount));
    for (int f = from; f < to; ++f)
        if (tags[f])
            m = tags[f];
    return m;
}

void SetLamp(const Person& p, uint8_t on)
{
    const int32_t slot = p.boneEmitterA[2];
    if (slot != -1)
        SetEmitterRunState(slot, on, 0);
}

void FireFixedGun(Person& p, int index, bool secondMode, const ToolShotView* tool)
{
    // Class 42 aims afresh at each shot; the other fixed gun uses the direction stored in the
    // person. The scatter moves each component by at most about 0.05.
    vector3 direction = p.relationClass == 42 ? PersGetAimDir(index) : p.storedAimDir;
    direction.x += Sym(0.1f);
    direction.y += Sym(0.1f);
    direction.z += Sym(0.1f);
    vector3 origin = p.bonePoints[0];
    // A class 43 bone point that coincides with the person's position has no height of its own, so
    // the shot leaves from the view point's height if that is higher.
    if (p.relationClass == 43 && origin == p.position && p.viewPoint.y > origin.y)
        origin.y = p.viewPoint.y;
    // Damage comes from the person's bare-hand values even with a tool; the tool supplies only the
    // damage type, 0 without one.
    const float damage = Spread(p.bareHandDamage[0], p.bareHandDamage[1]);
    const int damageType = tool ? tool->modes[0].damageType : 0;
    g_sink->SpawnBullet(origin, direction, 600.0f, damage, index, -1, damageType, 1.0f, 1, 2.0f, 150.0f, 0xFFC08000u);
    g_sink->StartMuzzleFlash(index, secondMode, 0);
}

void ThrowGrenade(Person& p, int index, int throwKind)
{
    // The caller has already turned pendingThrow into throwKind, so it can be cleared here, and
    // one request gives one throw.
    p.pendingThrow = 0;
    vector3 direction = PersGetAimDir(index);
    // The throw is lifted into an arc, and more so for a target over 100 units higher. Normalising
    // afterwards keeps the lift from adding speed.
    direction.y += 0.6f;
    const Person* target = GetPerson(p.targetPerson);
    if (target && target->position.y - p.position.y > 100.0f)
        direction.y += 0.2f;
    direction.normalize();
    const vector3 origin = p.bonePoints[1];
    float range = 350.0f;
    // A quarter of the distance beyond 500, held between 150 and 500: 1500 away gives 250,
    // anything up to 1100 gives 150, and 2500 or more gives 500. Without a target 350 stands.
    if (target)
        range = std::max(std::clamp(p.position.distance(target->position) - 500.0f, 0.0f, 2000.0f) * 0.25f, 150.0f);
    // A thrown body flies in the physics scene, whose step does not depend on the frame rate: the speed is
    // the one of a game running at the rate the frame units count (30 frames a second), whatever the rate.
    const float speed = range;
    const int32_t toolId = throwKind == 1 ? GrenadeToolNum : GrenadeToolNum2;
    const ToolShotView* tool = FindToolDesc(toolId);
    const ToolFireMode mode = tool ? tool->modes[0] : ToolFireMode();
    const float damage = Spread(mode.damageBase, mode.damageRange);
    p.thrownProjectile
        = g_sink->SpawnProjectile(origin, direction, speed, damage, index, throwKind == 1 ? 4 : 5, mode.damageType);
    // The flag is raised only for a projectile that was really created; -1 means none was.
    if (p.thrownProjectile != -1)
        p.hasThrownProjectile = 1;
}

// One shot of the fire mode; mult and s are the recoil's multiplier and spread before this shot.
void FireShot(const Person& p, int index, bool hero, const ToolShotView& tool, bool secondMode, float mult, float s)
{
    const bool multiplayer = MultiplayerGameRuns();
    const ToolFireMode& mode = tool.modes[secondMode ? 1 : 0];
    if (hero)
        if (HeroWeaponSlot* slot = CurrentHeroWeaponSlot())
            ++slot->shotCounter;
    auto aimFromEye = [](vector3* origin) {
        *origin = ViewEye();
        // While zoomed the shot starts 10 lower, yet it is aimed at the point 1000 units along the
        // view, so it still meets the line of sight there.
        if (ZoomActive)
            origin->y -= 10.0f;
        const vector3 aim = ViewEye() + ViewDirection() * 1000.0f;
        return Normalised(aim - *origin);
    };
    auto spreadOut = [&](vector3 direction, float amount, float* damage, float* speed) {
        direction.x += Sym(amount);
        direction.y += Sym(amount);
        direction.z += Sym(amount);
        *damage = Spread(mode.damageBase, mode.damageRange);
        *speed = Spread(mode.speedBase, mode.speedRange);
        return Normalised(direction);
    };
    vector3 origin;
    vector3 direction = aimFromEye(&origin);
    // In multiplayer the shot starts 150 above the person's position instead of at the camera, so
    // the direction is worked out again towards the same far point.
    if (multiplayer) {
        origin = p.position + vector3(0.0f, 150.0f, 0.0f);
        direction = Normalised(ViewEye() + ViewDirection() * 1000.0f - origin);
    }
    if (DebugMode)
        DrawDebugRay(origin, direction, 5000.0f, 0xFF00FF00u);
    float damage = 0.0f, speed = 0.0f;
    // With a mode spread of 20, mult 1.5 and s 0.2 the amount is 0.006, which shifts each
    // component by up to 0.003 either way.
    direction = spreadOut(direction, float(mode.spread) * 0.001f * mult * s, &damage, &speed);

    // The listed types that only break create no projectile or bullet here, but still reach the
    // muzzle flash below the switch.
    switch (mode.ammoType) {
    case 3:
    case 10:
    case 11:
    case 18:
    case 19:
        break;
    case 8:
    case 9:
    case 12:
        HeroImpulse -= direction * 10.0f;
        // In a multiplayer game only the hero's own shot creates a projectile; for another person
        // just the flash is started. The bullet case below keeps the same rule.
        if (!multiplayer || hero)
            g_sink->SpawnProjectile(origin, direction, speed, damage, index,
                mode.ammoType == 8       ? 1
                    : mode.ammoType == 9 ? 0
                                         : 3,
                mode.damageType);
        break;
    default: {
        HeroImpulse -= direction * 0.1f;
        const BulletSettings& b = tool.bullet;
        if (multiplayer && !hero)
            break;
        // A pellet count of 0 means an ordinary single bullet; multiplayer also sends one bullet
        // for a tool with pellets.
        if (tool.pelletCount == 0 || multiplayer) {
            g_sink->SpawnBullet(origin, direction, speed, damage, index, tool.id, mode.damageType, b.value, b.flag,
                float(b.valueA), float(b.valueB), b.colour);
            break;
        }
        for (uint32_t i = 0; i < tool.pelletCount; ++i) {
            ViewShake.x = Sym(10.0f);
            ViewShake.y = Sym(10.0f);
            vector3 pelletOrigin;
            // Each pellet is aimed from the eye again and draws its own damage and speed, so the
            // mode's damage counts per pellet. The amount leaves out mult, so movement widens the
            // pattern only through s.
            const vector3 pellet
                = spreadOut(aimFromEye(&pelletOrigin), float(mode.spread) * 0.001f * s, &damage, &speed);
            g_sink->SpawnBullet(pelletOrigin, pellet, speed, damage, index, tool.id, mode.damageType, b.value, b.flag,
                float(b.valueA), float(b.valueB), b.colour);
        }
        break;
    }
    }
    g_sink->StartMuzzleFlash(index, secondMode, tool.id);
}

// A strike at the targeted person; the tag is consumed.
void Strike(Person& p, int index, bool hero, uint8_t m, int32_t toolId, const ToolShotView* tool, bool secondMode)
{
    // Comes before the target tests, so the hero's hit-scan runs even when nobody is targeted or
    // in reach. Grenade tools are left out because their throw has already been made.
    if (hero && toolId != MainHeroGrenadeToolNum && toolId != MainHeroGrenadeToolNum2)
        g_sink->FireHitScanShot(index, toolId, secondMode);
    // A person targeting itself counts as having no target. Reach is measured horizontally, so a
    // height difference does not shorten it.
    Person* t = p.targetPerson != index ? GetPerson(p.targetPerson) : nullptr;
    if (!t || p.position.distanceXZ(t->position) > p.meleeReach)
        return;
    float yaw = p.yaw;
    if (yaw < -kTwoPi)
        yaw += kTwoPi;
    // Yaw 0 faces positive x and a quarter turn faces negative z.
    const vector3 facing(std::cos(yaw), 0.0f, -std::sin(yaw));
    // The dot product is the cosine of the angle to the target, so 0.5 allows 60 degrees to either
    // side: 45 degrees gives 0.71 and hits, 75 gives 0.26 and misses. A height difference lowers
    // it as well.
    const float d = facing.dot(Normalised(t->position - p.position));
    if (d < 0.5f)
        return; // behind (below 0 the tag is dropped as well) or too far to the side
    const vector3 hit = t->position + vector3(0.0f, t->boxMax.y * 0.5f, 0.0f);
    float damage;
    if (toolId != 0) {
        g_sink->PlayMaterialHitSound(1, hit);
        const ToolFireMode mode = tool ? tool->modes[0] : ToolFireMode();
        damage = Spread(mode.damageBase, mode.damageRange);
    } else {
        g_sink->PlayMaterialHitSound(2, hit);
        damage = Spread(p.bareHandDamage[0], p.bareHandDamage[1]);
    }
    vector3 push = PersGetAimDir(index);
    // The aim's own slope is replaced by a slight rise before scaling to length 10, so looking up
    // or down does not throw the victim up or into the ground.
    push.y = 0.1f;
    push = Normalised(push) * 10.0f;
    // Lifting tags add 10 upwards to the push. A tag in neither group, such as 9, still does
    // damage but moves nobody.
    const bool lift = m == 6 || m == 7 || m == 8 || m == 10;
    const bool plain = m == 1 || m == 3 || m == 4 || m == 5;
    const vector3 applied = lift ? push + vector3(0.0f, 10.0f, 0.0f) : push;
    // The hero takes the push through HeroImpulse, not pushVelocity, and the relation and
    // retargeting steps below are not reached. Attackers of class 30 hurt the hero without
    // pushing.
    if (p.targetPerson == MainHeroIndex) {
        if (p.relationClass != 30 && (lift || plain))
            HeroImpulse += applied;
        g_sink->DamageMainHero(damage);
        return;
    }
    if (lift || plain)
        t->pushVelocity += applied;
    PersWorsenRelation(p.targetPerson, index);
    g_sink->DamagePerson(p.targetPerson, damage, toolId);
    // A victim in bank 0 or without a target turns on its attacker; one already busy with somebody
    // else in another bank keeps its target.
    if (t->animBank == 0 || t->targetPerson == -1) {
        t->targetPerson = index;
        TurnPersonTo(t->position, p.position, &t->facingDirection, p.targetPerson);
    }
}

} // namespace

void SetDischargeSink(DischargeSink* sink)
{
    // The pointer is stored, not the object, so a replacement sink must live until another is set.
    g_sink = sink ? sink : &g_weapons;
}

int ThrowMainHeroGrenade(int index, bool lowThrow, int32_t toolId, int kind)
{
    Person* pp = GetPerson(index);
    if (!pp)
        return -1;
    vector3 direction = ViewDirection();
    if (lowThrow)
        direction.y = 0.0f;
    direction.normalize();
    vector3 origin = pp->bonePoints[0];
    // The aim point is fixed before the origin drops by 10, so the throw rises by about 0.01 to
    // reach it. A throw that is not low gets a further 0.1 of lift.
    const vector3 aim = origin + direction * 1000.0f;
    origin.y -= 10.0f;
    direction = Normalised(aim - origin);
    if (!lowThrow) {
        direction.y += 0.1f;
        direction.normalize();
    }
    const float speed = GrenadeThrowSpeed; // as a person's throw: the same at every frame rate
    const ToolShotView* tool = FindToolDesc(toolId);
    const ToolFireMode mode = tool ? tool->modes[0] : ToolFireMode();
    const float damage = Spread(mode.damageBase, mode.damageRange);
    const int projectile = g_sink->SpawnProjectile(origin, direction, speed, damage, index, kind, mode.damageType);
    // Reset after the speed was used above, and even when no projectile came of it, so the next
    // throw starts again from the base speed.
    GrenadeHandReady = 0;
    GrenadeThrowSpeed = GrenadeThrowSpeedBase;
    return projectile;
}

HeroFrameTagResult RunHeroFrameTags(int index, PersonAnimChannel& ch, int channelNumber)
{
    HeroFrameTagResult result;
    Person* person = GetPerson(index);
    if (!person)
        return result;
    Person& p = *person;
    const bool hero = index == MainHeroIndex;
    const int bank = int(p.animBank);

    uint8_t m = 0;
    // Only channel 0 raises tags, and only once the whole frame number has moved: 12.1 to 12.8 is
    // still frame 12. Calls for other channels go on with tag 0 but still run the reload check and
    // refresh secondMode and the gauge.
    if (channelNumber == 0 && !p.isDead && int(ch.lastFrame) != int(ch.frame))
        m = ScanTags(p, ch);
    const PersonAnimChannel& a = p.channels[kChannelA];
    // While channel A is fading and its fade channel holds the reload clip, tags are dropped, so
    // nothing is discharged during that blend.
    if ((a.fading && p.channels[kChannelAFade].anim == bank + kClipReload) || p.isDead)
        m = 0;

    // 1. Decoding.
    bool noCheck = false;
    // Tags 2, 3, 11 and 12 are used up here: 2 refills the hero's clip or resets another person's
    // shot state, 11 and 12 switch the lamp off and on. Tags 4 to 8 and 10 stay, but bypass the
    // reload check and cost no ammunition.
    switch (m) {
    case 2:
        if (hero)
            g_sink->ReloadHeroClip(ch.anim == bank + kClipReload2);
        else
            g_sink->ResetPersonShotState(index, ch.anim == bank + 100 || ch.anim == bank + 101);
        m = 0;
        break;
    case 3:
        m = 0;
        break;
    case 11:
    case 12:
        SetLamp(p, m == 12);
        m = 0;
        break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
        noCheck = true;
        break;
    default:
        break;
    }
    // Tags used up above are already 0, so lastAnimEvent keeps the last one that was not.
    if (m != 0)
        p.lastAnimEvent = m;
    // Stored before the reload check, so frameTag can show a tag that is then vetoed and
    // discharges nothing.
    if (hero)
        MainHero_Controller.frameTag = m;

    // 2. to 4.
    result.secondMode = ch.anim == bank + 101 || ch.anim == bank + 102;
    const bool secondMode = result.secondMode;
    // Must be read before ThrowGrenade clears pendingThrow.
    const int throwKind = ch.anim == bank + kClipThrow ? (p.pendingThrow == 2 ? 2 : 1) : 0;
    if (!noCheck) {
        if (!hero && MultiplayerGameRuns() && !p.probeFar)
            p.shotTimers[0] = p.shotTimers[1] = 10;
        // Runs even without a tag; an answer of 0 cancels the discharge.
        const int r = hero ? g_sink->TryHeroReload(secondMode) : g_sink->StartPersonReload(index, secondMode);
        if (r == 0)
            m = 0;
    }
    // Class 44 never discharges, though its tags have been decoded and the reload check has run.
    if (p.relationClass == 44)
        m = 0;

    // 5. Aim gauge.
    const int32_t toolId = p.toolState.toolId;
    const ToolShotView* tool = FindToolDesc(toolId);
    MainHeroController& c = MainHero_Controller;
    float mult = 1.0f;
    if (hero) {
        mult = HeroMoveState == 1 ? 5.0f : HeroMoveState == 2 ? 10.0f : 1.0f;
        if (c.crouched)
            mult *= 0.5f;
        // Move state 1 while crouched gives 5 x 0.5 = 2.5; with a tool spread of 20 and
        // spreadAccum 0.1 the gauge is 20 x 2.5 x 0.2 x 0.01 = 0.1. The added 0.1 keeps the gauge
        // above zero once the recoil is gone.
        c.gaugeValue = float(tool ? tool->modes[0].spread : 0) * mult * (p.spreadAccum + 0.1f) * 0.01f;
    }
    if (m == 0) {
        result.tag = 0;
        return result;
    }

    // 6.1 In a multiplayer game the tools are their multiplayer forms.
    int32_t firedId = toolId;
    // Tool 12 becomes 9912, while ids from 9900 up are left alone. The description is looked up
    // again, so recoil and damage use the multiplayer tool although the gauge used the carried
    // one.
    if (MultiplayerGameRuns() && firedId < 9900)
        firedId += 9900;
    if (firedId != toolId)
        tool = FindToolDesc(firedId);

    // 6.2 Recoil.
    if (c.movementKind != 0) {
        // Moving sets a floor under the accumulated spread, 0.1 in general and 0.25 for kind 2, so
        // even the first shot on the move is inaccurate.
        p.spreadAccum = std::max(p.spreadAccum, 0.1f);
        mult = 1.5f;
    }
    if (c.movementKind == 2) {
        p.spreadAccum = std::max(p.spreadAccum, 0.25f);
        mult = 2.0f;
    }
    if (c.crouched)
        mult *= 0.5f;
    // Taken before the increase below, so a shot is scattered by earlier ones and not by itself.
    // From 0.1, eight discharges of 0.05 reach the cap of 0.5.
    const float s = p.spreadAccum;
    const float spread = float(tool ? tool->modes[secondMode ? 1 : 0].spread : 0);
    // With spread 20, mult 2 and s 0.25 the yaw kick is at most 0.0004 to either side, while the
    // pitch kick only subtracts, by up to 0.0016.
    HeroYawKick += Sym(1.0f) * spread * mult * s * 0.00008f;
    HeroPitchKick -= Rand01() * spread * mult * s * 0.00016f;
    p.spreadAccum = std::min(p.spreadAccum + 0.05f, 0.5f);
    if (!noCheck)
        g_sink->ConsumeHeroAmmo(secondMode);

    // 6.3 The hero's own grenades.
    if (firedId == MainHeroGrenadeToolNum)
        ThrowMainHeroGrenade(index, ch.anim == 103, firedId, 4);
    else if (firedId == MainHeroGrenadeToolNum2)
        ThrowMainHeroGrenade(index, ch.anim == 103, firedId, 5);

    // 6.4 Fixed guns, 6.5 throws.
    if (p.relationClass == 42 || p.relationClass == 43) {
        FireFixedGun(p, index, secondMode, tool);
        result.tag = m;
        return result;
    }
    if (throwKind != 0) {
        ThrowGrenade(p, index, throwKind);
        result.tag = m;
        return result;
    }

    // 6.6 A shot, 6.7 otherwise a strike.
    if (tool && tool->modes[secondMode ? 1 : 0].usesAmmo && !IsGrenadeTool(firedId) && m == 1) {
        FireShot(p, index, hero, *tool, secondMode, mult, s);
        result.tag = m;
        return result;
    }
    Strike(p, index, hero, m, firedId, tool, secondMode);
    // A strike reports tag 0 to the caller, unlike shots, throws and fixed guns, which pass their
    // tag on.
    result.tag = 0;
    return result;
}
