/*
 * Applies the effects of the level's box volumes to the hero, the other persons, the Nak models
 * and the rain, and handles the use key. The volume scans pass over those removed or switched off,
 * then test a point, person, box or segment against the rest. UpdatePVolumes runs the volumes that
 * act by themselves, while gravity, ladder, damage, water and sun are asked for one person at a
 * time. FindAimedUseVolume leaves its result in UsableVolumeIndex for UpdateAimInteraction, so the
 * search must run first. The damage clocks are shared by all callers, not kept per person or per
 * volume.
 */
#include "world/pvolume_effects.h"

#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/person_orders.h"
#include "Vehicles/vehicles.h"
#include "core/GameMgr.h"
#include "core/action_input.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/game_rand.h"
#include "effects/console_vars.h"
#include "effects/render_passes.h"
#include "effects/scene_effects.h"
#include "menu/frame_layer.h"
#include "persons/console_vars.h"
#include "persons/hero_control.h"
#include "persons/person.h"
#include "persons/person_movement.h"
#include "persons/persons.h"
#include "render/debug_lines.h"
#include "sound/music.h"
#include "weapons/hero_weapons.h"
#include "weapons/hit_tests.h"
#include "world/culling.h"
#include "world/ground_queries.h"
#include "world/hero_volumes.h"
#include "world/legacy_collision.h"
#include "world/level_description.h"
#include "world/map_visibility.h"
#include "world/nak_model_table.h"
#include "world/pvolumes.h"
#include "world/trigger_table.h"
#include "world/triggers.h"

#include <cmath>
#include <cstring>

// Runs from 100 down to 0 in steps of 10 while the camera is under water, and is back at 100 as
// soon as the tested person is out of the water.
float HeroBreath = 100.0f;
// Index into PVolumes of the use volume under the aim, -1 for none. FindAimedUseVolume rewrites it
// on each call.
int32_t UsableVolumeIndex = -1;

namespace {

using gfx::Vector3;

constexpr int kUseAction = 8;

// The one-second clocks of the damage volumes and the breath (game seconds).
float DamageZoneTimer = 0.0f;
float SlowingDamageTimer = 0.0f;
float ContactDamageTimer = 0.0f;
// One clock serves both stages under water: one second between breath steps, then two seconds
// between drowning hits.
float UnderwaterTimer = 0.0f;

// The level's fog and motion blur while the hero's head is under water.
struct SavedView {
    // These values are worth restoring only while HeroUnderwaterFlag is set, which is why the
    // restore in UpdateUnderwater depends on that flag.
    uint8_t fog = 0, shaderFog = 0;
    uint32_t fogColour = 0, rawFogColour = 0;
    float fogStart = 0.0f, fogEnd = 0.0f;
    uint8_t blur = 0;
    int32_t blurStrength = 0;
} LevelView;

// Copies the bytes out, so the offset needs no alignment. Nothing checks the range: offset plus
// the size of T must stay inside the record.
template <typename T> T Field(const PVolume& v, size_t offset)
{
    T value;
    std::memcpy(&value, v.record + offset, sizeof value);
    return value;
}

Vector3 FieldVec3(const PVolume& v, size_t offset)
{
    float f[3];
    std::memcpy(f, v.record + offset, sizeof f);
    return Vector3(f[0], f[1], f[2]);
}

bool Acts(const PVolume& v)
{
    return v.removed == 0 && v.enabled != 0;
}

bool IsUseVolume(int32_t type)
{
    return type == kToolUseVolume || type == kHeroUseVolume || type == kToolUseVolume2;
}

// The damage of damage, contact-damage and explosion volumes, read as an unsigned value.
float VolumeDamage(const PVolume& v)
{
    return float(Field<uint32_t>(v, pvoff::kDamage));
}

// A one-second clock: one that lies in the future is brought back to now; true (and the clock restarted)
// once a second has passed.
bool TickPassed(float& timer, float seconds)
{
    // If the game clock goes back from 50 to 10, a timer left at 50 would block the tick until 51.
    // Pulled back to 10, it fires again at 11.
    if (timer > GameTime)
        timer = GameTime;
    if (GameTime - timer < seconds)
        return false;
    // The clock restarts from now, not from the moment the tick fell due. A tick due at 11.0 but
    // checked at 11.3 puts the next one at 12.3.
    timer = GameTime;
    return true;
}

Vector3 Normalised(const Vector3& v)
{
    Vector3 out;
    gfx::Vec3Normalize(&out, &v);
    return out;
}

// Takes no person: the damage and the hit marker go to the main hero, whichever person the caller
// tested.
void DamageHero(const PVolume& v)
{
    DamageMainHero(VolumeDamage(v), 1);
    ShowHitDirection(MainHeroIndex, 0);
}

// The point of person n that the damage zones test: the hero's own position for the main hero.
bool DamageTestPoint(int n, float* point)
{
    // The second condition matters when there is no hero: an index of -1 would otherwise match a
    // MainHeroIndex of -1 and use HeroPosition.
    if (n == MainHeroIndex && n != -1) {
        point[0] = HeroPosition.x;
        point[1] = HeroPosition.y;
        point[2] = HeroPosition.z;
        return true;
    }
    const Person* p = GetPerson(n);
    if (!p)
        return false;
    point[0] = p->position.x;
    point[1] = p->position.y;
    point[2] = p->position.z;
    return true;
}

// The first acting volume of the type that contains the point, -1 when none.
int FirstVolumeAt(const float* point, int32_t type)
{
    // Overlapping volumes of one type do not add up, since the lowest index wins. The cheap type
    // and switch checks come before the geometric one.
    for (uint32_t v = 0; v < PVolumes.size(); ++v)
        if (PVolumes[v].type == type && Acts(PVolumes[v]) && IsPointInPVolume(point, v))
            return int(v);
    return -1;
}

// Knocks every shown Nak model the volume's box overlaps (its rotation left out); true when one was knocked.
bool KnockOverlappedNakModels(const PVolume& v, bool alongDirection)
{
    bool knocked = false;
    for (int k = 0; k < NakModelCount; ++k) {
        NakModel& m = NakModels[k];
        if (!m.active() || !m.loaded() || !m.drawFlag())
            continue;
        const Vector3 centre = m.boxCentre();
        const Vector3 half = m.halfExtent();
        const float c[3] = { centre.x, centre.y, centre.z }, h[3] = { half.x, half.y, half.z };
        // The boxes overlap when they do so on all three axes, and touching counts: centres 10
        // apart with half sizes 4 and 6 still pass.
        bool overlaps = true;
        for (int a = 0; a < 3; ++a)
            overlaps = overlaps && std::fabs(v.centre[a] - c[a]) <= v.halfSize[a] + h[a];
        if (!overlaps)
            continue;
        const Vector3 volumeCentre(v.centre[0], v.centre[1], v.centre[2]);
        // Nothing is moved here. The knock is left in the model's record as a flag, time, origin,
        // direction and power.
        m.bytes[nakoff::kKnocked] = 1;
        m.set<float>(nakoff::kKnockTime, GameTime);
        if (alongDirection) {
            m.setVec3(nakoff::kKnockOrigin, centre);
            m.setKnockDirection(Normalised(FieldVec3(v, pvoff::kKnockDirection)));
        } else {
            // The origin is scattered within 25 units of the volume's centre.
            Vector3 origin = volumeCentre;
            for (float* axis : { &origin.x, &origin.y, &origin.z }) {
                // Two declarations fix the order of the draws, which a single expression would
                // leave open. A difference of 32767 gives 0.5 * 50, the full 25 units.
                const int r1 = GameRand(), r2 = GameRand();
                *axis += float(r1 - r2) / 65534.0f * 50.0f;
            }
            m.setVec3(nakoff::kKnockOrigin, origin);
            // The push runs from the volume's true centre to the model's, so the scatter shifts
            // the origin but not the direction.
            m.setKnockDirection(Normalised(centre - volumeCentre));
        }
        m.set<float>(nakoff::kKnockPower, Field<float>(v, pvoff::kKnockPower));
        knocked = true;
    }
    return knocked;
}

// Must run on the level's own values. Called while the water view is already applied, it would
// store the water's fog and blur as the level's.
void SaveLevelView()
{
    LevelView.fog = FogEnabled;
    LevelView.shaderFog = FogDef;
    LevelView.fogColour = LevelLoader.fogColour;
    LevelView.rawFogColour = LevelLoader.fogSecondColour;
    LevelView.fogStart = FogStart;
    LevelView.fogEnd = FogEnd;
    LevelView.blur = MotionBlurSwitch;
    LevelView.blurStrength = BlurStrength;
}

// Writes back all the saved values, so a change made to any of them while the view is under water
// is lost here.
void RestoreLevelView()
{
    FogEnabled = LevelView.fog;
    FogDef = LevelView.shaderFog;
    LevelLoader.fogColour = LevelView.fogColour;
    LevelLoader.fogSecondColour = LevelView.rawFogColour;
    FogStart = LevelView.fogStart;
    FogEnd = LevelView.fogEnd;
    MotionBlurSwitch = LevelView.blur;
    BlurStrength = LevelView.blurStrength;
}

// The water volume's fog and a strong motion blur for the view under water.
void ApplyUnderwaterView(const PVolume& v)
{
    SaveLevelView();
    BlurStrength = 224;
    MotionBlurSwitch = 1;
    // Only the switch of the renderer in use gets the volume's value; the other one keeps the
    // level's setting.
    const uint8_t fogOn = v.record[pvoff::kFogOn];
    // The shader renderer draws the fog while "fog_def" is set, the legacy one while "fog" is.
    (RendererMode != 0 ? FogDef : FogEnabled) = fogOn;
    FogStart = Field<float>(v, pvoff::kFogStart);
    FogEnd = Field<float>(v, pvoff::kFogEnd);
    const uint32_t raw = fogOn ? Field<uint32_t>(v, pvoff::kFogColour) : 0u;
    LevelLoader.fogSecondColour = raw;
    // The colour drawn is brightened per channel.
    uint32_t drawn = 0;
    // Halving before the root lifts dark channels and lowers bright ones: 32 becomes 63, 128
    // becomes 127 and 255 becomes 180. The top byte of the result stays 0.
    for (int shift : { 16, 8, 0 }) {
        const float c = float((raw >> shift) & 0xFF);
        drawn |= uint32_t(255.0f * std::sqrt(c / 255.0f * 0.5f)) << shift;
    }
    LevelLoader.fogColour = drawn;
    HeroUnderwaterFlag = 1;
}

// Posts the drowning damage to the hero's entity.
void DrownHero()
{
    // Without an entity manager or a player no event is posted, but the hit direction is still
    // shown.
    CEntity* hero = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    if (hero) {
        auto* event = new CDamageEvent();
        event->data.amount = 10.0f;
        event->data.amount2 = 0.0f;
        event->data.damageKind = 5;
        event->target = hero;
        // The event is allocated here and not deleted here; after the push it is in the queue's
        // hands.
        GetEventQueue()->Push(event);
    }
    ShowHitDirection(MainHeroIndex, 0);
}

// The segment from a to b taken into the volume's box frame meets its box.
bool SegmentMeetsVolume(const PVolume& v, const Vector3& a, const Vector3& b)
{
    // The segment is moved into the box frame instead of turning the box. There the box is
    // axis-aligned and still sits at v.centre, so the plain box test applies.
    Vector3 la, lb;
    gfx::Vec3TransformCoord(&la, &a, &v.worldToBox);
    gfx::Vec3TransformCoord(&lb, &b, &v.worldToBox);
    RaySegment s;
    InitRaySegment(&s, la, lb);
    return SegmentMeetsBox(s, v.centre, v.halfSize);
}

void DrawUseVolumeBox(const PVolume& v)
{
    // Corner bits: 4 = +x, 2 = +y, 1 = +z; an edge joins two corners one bit apart.
    for (int c = 0; c < 8; ++c)
        for (int bit : { 1, 2, 4 })
            if (!(c & bit)) {
                // Starting only from corners with the bit clear draws each of the 12 edges once:
                // corner 0 joins 1, 2 and 4, while corner 7 starts none.
                const int d = c | bit;
                AddDebugLine(Vector3(v.corners[c][0], v.corners[c][1], v.corners[c][2]),
                    Vector3(v.corners[d][0], v.corners[d][1], v.corners[d][2]), 0xFF00FF00u);
            }
}

// The use of a tool-use volume: its triggers, once the hero holds every tool it asks for.
void UseToolVolume(const PVolume& v)
{
    for (int t = 0; t < 8; ++t) {
        // A value of 0 asks for no tool. The first missing tool ends the use before any trigger
        // has run.
        const int32_t tool = Field<int32_t>(v, pvoff::kUseTools + 4 * size_t(t));
        if (tool != 0 && FindPersonToolSlot(MainHeroIndex, tool) == -1)
            return;
    }
    for (int t = 0; t < 2; ++t) {
        // Here 0 is a valid trigger and -1 marks an empty place. The range check keeps a bad index
        // in the record from reaching ActivateTrigger.
        const int32_t trigger = Field<int32_t>(v, pvoff::kUseTriggers + 4 * size_t(t));
        if (trigger != -1 && trigger >= 0 && size_t(trigger) < Triggers.size())
            ActivateTrigger(trigger);
    }
}

// The use key on a person: one standing idle with his AI on turns to the hero. (Persons carry no use trigger and no
// talk sounds in our files, so the trigger and the talk of a person not hostile to the hero have nothing to do.)
void UsePerson(int index)
{
    const Person* hero = GetPerson(MainHeroIndex);
    const Person* p = GetPerson(index);
    if (!hero || !p || PersGetActivity(index) != 0 || p->aiControlOff != 0)
        return;
    vector3 direction;
    TurnPersonTo(p->position, hero->position, &direction, index);
}

} // namespace

void RainEffect::SetShelterVolume(
    uint8_t active, const gfx::Matrix& worldToBox, float top, int32_t index, const float* minimum, const float* maximum)
{
    // Only stores the box. With several shelter volumes acting, each call replaces the one before,
    // so the box of the highest index remains after the update.
    shelterActive = active;
    shelterTop = top;
    shelterMatrix = worldToBox;
    shelterIndex = index;
    for (int a = 0; a < 3; ++a) {
        shelterMin[a] = minimum[a];
        shelterMax[a] = maximum[a];
    }
}

void UpdatePVolumes()
{
    // Collects whether any shelter volume acted in this pass; the end of shelter can only be
    // decided after the whole loop.
    bool sheltered = false;
    for (uint32_t i = 0; i < PVolumes.size(); ++i) {
        PVolume& v = PVolumes[i];
        if (!Acts(v))
            continue;
        switch (v.type) {
        // With nothing overlapped the volume stays enabled and is tried again at the next update.
        case kKnockVolume:
        case kDirectionalKnockVolume:
            // A knock volume is spent once it has knocked what it overlaps.
            if (KnockOverlappedNakModels(v, v.type == kDirectionalKnockVolume))
                v.enabled = 0;
            break;
        case kExplosionVolume: {
            // A damage of 50 passes 150 and 50 to AddExplosion. Clearing enabled afterwards makes
            // it a single blast, until something switches the volume on again.
            const Vector3 centre(v.centre[0], v.centre[1], v.centre[2]);
            const float strength = VolumeDamage(v);
            Vector3 decalAt = centre;
            const Vector3 noDirection(0, 0, 0);
            (void)CreateDecal(&decalAt, &noDirection, 100.0f, 2, 0, 0, 0);
            AddExplosion(centre, 3.0f * strength, strength, 0.5f, -1, 0xFF782010u, 0, 1);
            v.enabled = 0;
            break;
        }
        case kRainShelterVolume: {
            const float minimum[3]
                = { v.centre[0] - v.halfSize[0], v.centre[1] - v.halfSize[1], v.centre[2] - v.halfSize[2] };
            const float maximum[3]
                = { v.centre[0] + v.halfSize[0], v.centre[1] + v.halfSize[1], v.centre[2] + v.halfSize[2] };
            Def_Rain.SetShelterVolume(
                1, v.worldToBox, v.centre[1] + std::fabs(v.halfSize[1]), int32_t(i), minimum, maximum);
            // The time is set only on the change from open to sheltered, so it keeps the moment of
            // entry while the following updates repeat the rest.
            if (Def_Rain.sheltered == 0)
                Def_Rain.shelterTime = GameTime;
            Def_Rain.shelterValue = 10.0f;
            Def_Rain.sheltered = 1;
            sheltered = true;
            break;
        }
        default:
            break;
        }
    }
    // Runs once, on the first update without an acting shelter volume, because it clears the flag
    // it tests.
    if (!sheltered && Def_Rain.sheltered) {
        Def_Rain.shelterValue = 10.0f;
        Def_Rain.sheltered = 0;
    }
}

bool ApplyGravityVolumes(int n)
{
    Person* p = GetPerson(n);
    if (!p)
        return false;
    // Cleared before the search, so that a person who has left the volume does not keep the flag
    // from an earlier call.
    p->inGravity = 0;
    for (uint32_t v = 0; v < PVolumes.size(); ++v) {
        const PVolume& volume = PVolumes[v];
        if (volume.type != kGravityVolume || !Acts(volume) || !IsPersonInPVolume(n, v))
            continue;
        const Vector3 push = FieldVec3(volume, pvoff::kPushVelocity);
        // Scales the push to this frame: a velocity of 200 with AnimFrameUnits at 0.5 gives a step
        // of 1.
        const Vector3 step = push * (0.01f * AnimFrameUnits);
        if (n == MainHeroIndex)
            HeroImpulse += vector3(step.x, step.y, step.z);
        if (p->isDead) {
            // The dead get an impulse instead of a step. Its direction is the unscaled push, and a
            // push of length 200 at 0.5 frame units gives a strength of 2000.
            p->deathImpulse.on = 1;
            p->deathImpulse.direction = vector3(push.x, push.y, push.z);
            p->deathImpulse.strength = std::sqrt(gfx::Vec3LengthSq(&push)) * AnimFrameUnits * 20.0f;
            p->deathImpulse.point = p->position;
        } else {
            // The first value adds up over the calls, the second holds the step of this call
            // alone. Only the first gravity volume found acts.
            p->gravityPush += vector3(step.x, step.y, step.z);
            p->gravityPushNow = vector3(step.x, step.y, step.z);
        }
        p->inGravity = 1;
        return true;
    }
    return false;
}

bool IsPersonOnLadder(int n, const vector3&)
{
    for (uint32_t v = 0; v < PVolumes.size(); ++v)
        if (PVolumes[v].type == kLadderVolume && Acts(PVolumes[v]) && IsPersonInPVolume(n, v))
            return true;
    return false;
}

bool ApplyDamageZoneVolumes(int n)
{
    float point[3];
    // The clock is tested first, so a tick is used up even if the person stands in no zone. A zone
    // entered just after it is noticed up to a second later.
    if (!TickPassed(DamageZoneTimer, 1.0f) || !DamageTestPoint(n, point))
        return false;
    const int v = FirstVolumeAt(point, kDamageZoneVolume);
    if (v == -1)
        return false;
    DamageHero(PVolumes[size_t(v)]);
    return true;
}

bool ApplyType15DamageVolumes(int n)
{
    float point[3];
    if (!TickPassed(SlowingDamageTimer, 1.0f) || !DamageTestPoint(n, point))
        return false;
    // The speed is set only on a tick. After leaving the volume the hero therefore stays slowed
    // until the next one, up to a second.
    if (n == MainHeroIndex)
        HeroSpeedMultiplier = 1.0f;
    const int v = FirstVolumeAt(point, kSlowingDamageVolume);
    if (v == -1)
        return false;
    if (n == MainHeroIndex)
        HeroSpeedMultiplier = 0.33f;
    DamageHero(PVolumes[size_t(v)]);
    return true;
}

bool ApplyContactDamageVolume(int volume, int toucher)
{
    if (volume < 0 || size_t(volume) >= PVolumes.size())
        return false;
    if (ContactDamageTimer > GameTime)
        ContactDamageTimer = GameTime;
    // The toucher is checked before the clock restarts, so a call with -1 does not use up the
    // tick. The volume's type and switch are not checked here; the caller has to pick a fitting
    // volume.
    if (GameTime - ContactDamageTimer < 1.0f || toucher == -1)
        return false;
    ContactDamageTimer = GameTime;
    DamageHero(PVolumes[size_t(volume)]);
    return true;
}

bool UpdateUnderwater(int n)
{
    if (UnderwaterTimer > GameTime)
        UnderwaterTimer = GameTime;
    // The level's view comes back on every call and the water view is applied again below if still
    // needed. That ends the water fog on leaving and lets the next save see the level's values.
    if (HeroUnderwaterFlag)
        RestoreLevelView();
    HeroUnderwaterFlag = 0;
    int water = -1;
    for (uint32_t v = 0; v < PVolumes.size() && water == -1; ++v) {
        const PVolume& volume = PVolumes[v];
        if (volume.type == kWaterVolume && Acts(volume) && volume.record[pvoff::kHeroTestExcluded] == 0
            && IsPersonInPVolume(n, v))
            water = int(v);
    }
    if (water == -1) {
        // The breath returns in full at once, but the clock is left alone. On a later dive the
        // first step falls due immediately if the last one is over a second old.
        HeroBreath = 100.0f;
        return false;
    }
    // Standing in the water with the head above it: the breath neither falls nor recovers.
    if (!IsPointInPVolume(CameraPosition, uint32_t(water)))
        return true;
    ApplyUnderwaterView(PVolumes[size_t(water)]);
    if (HeroBreath != 0.0f && GameTime - UnderwaterTimer >= 1.0f) {
        HeroBreath -= 10.0f;
        // The breath of the tenth second runs out at once; the drowning clock starts from the last step.
        if (HeroBreath > 0.0f)
            UnderwaterTimer = GameTime;
        else
            HeroBreath = 0.0f;
    }
    // The step that empties the breath leaves the clock alone. If breath 10 was reached at second
    // 9, it is 0 at 10, the first hit comes at 11 and the next at 13.
    if (HeroBreath == 0.0f && GameTime - UnderwaterTimer >= 2.0f) {
        UnderwaterTimer = GameTime;
        DrownHero();
    }
    return true;
}

uint8_t UpdateUnderwater()
{
    // The two results differ: HeroInWater is set for any contact with the water, while the
    // returned flag is set only with the camera below the surface.
    HeroInWater = UpdateUnderwater(MainHeroIndex) ? 1 : 0;
    return HeroUnderwaterFlag;
}

uint8_t IsPersonInNoSunVolume(int n)
{
    for (uint32_t v = 0; v < PVolumes.size(); ++v) {
        const PVolume& volume = PVolumes[v];
        // A nonzero kHeroTestExcluded byte takes a volume out of this test and the water test; the
        // gravity, ladder and damage searches do not look at it.
        if (volume.type == kNoSunVolume && Acts(volume) && volume.record[pvoff::kHeroTestExcluded] == 0
            && IsPersonInPVolume(n, v))
            return 1;
    }
    return 0;
}

void FindAimedUseVolume()
{
    UsableVolumeIndex = -1;
    const Vector3 eye(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
    const Vector3 end = eye + Vector3(CameraViewDirection[0], CameraViewDirection[1], CameraViewDirection[2]) * 100.0f;
    for (uint32_t i = 0; i < PVolumes.size(); ++i) {
        const PVolume& v = PVolumes[i];
        if (!IsUseVolume(v.type) || !Acts(v))
            continue;
        // Drawn ahead of the visibility and aim tests, so the debug view shows the boxes that
        // those tests reject as well.
        if (DebugMode == 2)
            DrawUseVolumeBox(v);
        if (ViewCullFrustum.TestBoxOccluded(v.boundsMax, v.boundsMin) == 0)
            continue;
        if (!SegmentMeetsVolume(v, eye, end))
            continue;
        // A wall between the eye and the volume hides it.
        Vector3 hit;
        // With something hit at 40 units, a volume starting at 60 is out of reach of the shortened
        // segment. The loop goes on after a match, so the highest matching index is kept.
        if (!RaycastBetween(eye, end, &hit, 3, nullptr, nullptr, nullptr) || SegmentMeetsVolume(v, eye, hit))
            UsableVolumeIndex = int32_t(i);
    }
}

void UpdateAimInteraction()
{
    // The stored index is checked again against the current table before a pointer is taken from
    // it.
    const bool aimedValid = UsableVolumeIndex >= 0 && size_t(UsableVolumeIndex) < PVolumes.size();
    const PVolume* aimed = aimedValid ? &PVolumes[size_t(UsableVolumeIndex)] : nullptr;
    // While the key is held on such a volume nothing below runs: the hero's use action is neither
    // started nor reset, and no person or vehicle is tried.
    if (aimed && aimed->type == kHeroUseVolume && IsActionDown(kUseAction))
        return;
    if (ActionPressed[kUseAction] == 0)
        return;
    // The driver's use key takes him out of his vehicle, and does nothing else while he sits in it.
    if (PlayerVehicleNak != -1) {
        LeaveVehicle(uint32_t(PlayerVehicleNak));
        return;
    }
    const Vector3 eye(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
    const Vector3 view(CameraViewDirection[0], CameraViewDirection[1], CameraViewDirection[2]);
    // Persons are looked for within 100 units, and only if none is found are Nak models tried
    // within 200. Neither ends the call, so the aimed volume is used in the same press.
    const int person = FindPersonOnSegment(eye, eye + view * 100.0f, MainHeroIndex);
    if (person == -1) {
        const int nak = FindNakModelOnSegment(eye, eye + view * 200.0f);
        if (nak != -1)
            SitInVehicle(nak);
    } else {
        UsePerson(person);
    }
    if (!aimed) {
        ResetHeroUseAction();
        return;
    }
    if (aimed->type == kHeroUseVolume) {
        StartHeroUseAction();
        return;
    }
    ResetHeroUseAction();
    UseToolVolume(*aimed);
}

int FindPersonOnSegment(const Vector3& a, const Vector3& b, int excluded)
{
    RaySegment s;
    InitRaySegment(&s, a, b);
    int found = -1;
    for (int n = 0; n < kMaxPersons; ++n) {
        const Person* p = GetPerson(n);
        // Only persons in use, drawn, enabled and not excluded count. The caller passes the hero's
        // index because the segment starts at the hero's own eye.
        if (n == excluded || !p || !p->inUse || !p->draw || !p->enabled || p->excluded)
            continue;
        // The person's box is moved to his position without turning it, then converted to centre
        // and half size: from -20 to 60 gives 20 and 40. The search keeps the highest index hit,
        // not the nearest person.
        const vector3 lo = p->position + p->boxMin, hi = p->position + p->boxMax;
        const float centre[3] = { (lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f };
        const float half[3]
            = { std::fabs(hi.x - lo.x) * 0.5f, std::fabs(hi.y - lo.y) * 0.5f, std::fabs(hi.z - lo.z) * 0.5f };
        if (SegmentMeetsBox(s, centre, half))
            found = n;
    }
    return found;
}

int FindNakModelOnSegment(const Vector3& a, const Vector3& b)
{
    // The two points must differ, because the ray's direction is the normalised difference between
    // them.
    return TraceBulletRay(a, Normalised(b - a), b);
}
