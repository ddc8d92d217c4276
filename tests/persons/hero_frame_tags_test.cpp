/*
 * Runs animation frame tags through RunHeroFrameTags and checks what reaches the weapons code.
 * SetUp builds a 100-frame clip set without tags, two persons and several tools, and registers
 * RecordingWeapons as the discharge sink. A test writes a code into the tag table, moves channel B
 * over that frame, usually with Pass, and compares the recorded calls with the recoil, spread and
 * person state left behind. Kick, impulse, shake and the sink pointer are global, so they are
 * cleared between cases. Scatter is random, so directions are checked against bounds.
 */
#include "core/frame_units.h"
#include "core/game_rand.h"
#include "effects/grenade_throw.h"
#include "menu/multiplayer.h"
#include "person_fixture.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"
#include "persons/hero_frame.h"
#include "persons/hero_frame_tags.h"
#include "persons/hero_globals.h"
#include "render/map_scene.h"
#include "weapons/hero_weapons.h"

#include <cmath>

namespace {

constexpr int kHero = 0, kOther = 1;
// The tools differ in ammunition type, set in SetUp, and the shotgun also has three pellets.
constexpr int kRifle = 7, kShotgun = 8, kBeam = 9, kLauncher = 10;

// What the frame tags hand to the weapons code.
struct RecordingWeapons : DischargeSink {
    // One record serves both SpawnProjectile and SpawnBullet; kind tells which of them was called.
    struct Spawn {
        vector3 origin, direction;
        float speed = 0.0f, damage = 0.0f;
        int kind = -1; // -1 for a bullet
    };
    // The answer of both reload checks. 1 lets the tagged action go ahead, 0 cancels it.
    int reloadAnswer = 1;
    int heroChecks = 0, personChecks = 0, consumed = 0, muzzleFlashes = 0, hitScans = 0;
    std::vector<bool> reloads; // the secondary flag of each ReloadHeroClip
    std::vector<Spawn> spawns;
    std::vector<std::pair<int, float>> damaged; // person (-1 the hero), amount

    void ReloadHeroClip(bool secondary) override { reloads.push_back(secondary); }
    // The call is counted even when the answer is 0, so a test can tell a refused shot from one
    // that made no check.
    int TryHeroReload(bool) override
    {
        ++heroChecks;
        return reloadAnswer;
    }
    int StartPersonReload(int, bool) override
    {
        ++personChecks;
        return reloadAnswer;
    }
    void ConsumeHeroAmmo(bool) override { ++consumed; }
    // Returns the number of spawns so far, so the first id is 1 and cannot be mistaken for none.
    int SpawnProjectile(const vector3& o, const vector3& d, float speed, float damage, int, int kind, int) override
    {
        spawns.push_back({ o, d, speed, damage, kind });
        return int(spawns.size());
    }
    int SpawnBullet(const vector3& o, const vector3& d, float speed, float damage, int, int32_t, float, float, uint8_t,
        float, float, uint32_t) override
    {
        spawns.push_back({ o, d, speed, damage, -1 });
        return int(spawns.size());
    }
    void StartMuzzleFlash(int, bool, int32_t) override { ++muzzleFlashes; }
    void FireHitScanShot(int, int32_t, bool) override { ++hitScans; }
    void PlayMaterialHitSound(int, const vector3&) override { }
    void DamageMainHero(float amount) override { damaged.push_back({ -1, amount }); }
    void DamagePerson(int person, float amount, int32_t) override { damaged.push_back({ person, amount }); }
};

float Length(const vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Describes a tool with only mode 0 filled in, with damage 20 and speed 5000. A pellet count of 0
// still gives one bullet, as the rifle shows.
ToolShotView Tool(int id, int ammoType, int spread, uint32_t pellets = 0)
{
    ToolShotView t;
    t.id = id;
    t.modes[0].usesAmmo = 1;
    t.modes[0].ammoType = ammoType;
    t.modes[0].spread = spread;
    t.modes[0].damageBase = 20;
    t.modes[0].speedBase = 5000;
    t.pelletCount = pellets;
    return t;
}

// The hero (and a second person) animated from an in-memory set of 100 frames with a tag table; the camera
// looks along +x from (0, 150, 0).
class HeroFrameTagsTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        auto* set = new AnimationFileSet();
        std::strcpy(set->name, "models/animation/base/00.anm");
        set->frameCount = 100;
        set->frameTags.assign(100, 0);
        // The clips share the frames 0 to 99, so a tag on frame 10 is met whichever of them a test
        // plays.
        for (int clip : { 0, 98, 101, 103, 124, 125, 126 }) {
            set->clips[clip].exists = 1;
            set->clips[clip].endFrame = 99.0f;
        }
        Animations[0] = set;
        AnimationCount = 1;
        for (int i : { kHero, kOther }) {
            Person* p = AllocPerson(i);
            p->inUse = 1;
            p->usesAnimFile = 1;
            p->animFileIndex = 0;
            p->health = 100.0f;
        }
        PersonCount = 2;
        MainHeroIndex = kHero;
        ToolShotViews = { { kRifle, Tool(kRifle, 1, 100) }, { kShotgun, Tool(kShotgun, 1, 100, 3) },
            { kBeam, Tool(kBeam, 18, 100) }, { kLauncher, Tool(kLauncher, 8, 0) },
            { MainHeroGrenadeToolNum, Tool(MainHeroGrenadeToolNum, 4, 0) },
            { GrenadeToolNum2, Tool(GrenadeToolNum2, 4, 0) } };
        HeroWeaponSlots = HeroWeaponState();
        HeroSwitchPending = 0;
        Hero().toolState.toolId = kRifle;
        Hero().toolState.toolCount = 1;
        // The camera is the eye that the hero's bullets start from outside multiplayer.
        CameraPosition[0] = 0.0f;
        CameraPosition[1] = 150.0f;
        CameraPosition[2] = 0.0f;
        CameraViewDirection[0] = 1.0f;
        CameraViewDirection[1] = CameraViewDirection[2] = 0.0f;
        HeroYawKick = HeroPitchKick = 0.0f;
        HeroImpulse = vector3();
        ViewShake = vector3();
        HeroMoveState = 0;
        ZoomActive = 0;
        AnimFrameUnits = FrameUnits = 1.0f;
        MainHero_Controller.movementKind = 0;
        MainHero_Controller.crouched = 0;
        // A fixed seed makes the random scatter the same in every run.
        GameSrand(1);
        // The sink is a member of the fixture and known only by its address, so TearDown must
        // unregister it before the fixture is gone.
        SetDischargeSink(&weapons);
    }
    void TearDown() override
    {
        SetDischargeSink(nullptr);
        ToolShotViews.clear();
        PersonFixture::TearDown();
    }
    Person& Hero() { return *Models[kHero]; }
    Person& Other() { return *Models[kOther]; }
    void Tag(int frame, uint8_t code) { Animations[0]->frameTags[size_t(frame)] = code; }
    // One update of channel B of the person having passed frames 10..11 (frame 10 is scanned).
    HeroFrameTagResult Pass(int person, int clip = 98)
    {
        PersonAnimChannel& ch = Models[person]->channels[kChannelB];
        ch.anim = clip;
        // The whole parts are 10 and 11: the scan begins at 10 and stops before 11, the frame the
        // channel now stands on.
        ch.lastFrame = 10.5f;
        ch.frame = 11.2f;
        return RunHeroFrameTags(person, ch, 0);
    }

    RecordingWeapons weapons;
};

} // namespace

// Tag 1 is a shot and tag 2 a finished reload. Tags 0, 3, 11 and 12 cause nothing beyond the
// ammunition check, and the other codes tried are strikes. Strikes 4 and 10 go ahead without the
// check, whereas 9, 13 and 255 make it.
TEST_F(HeroFrameTagsTest, TagsAreDecodedByTheirCode)
{
    struct Row {
        uint8_t tag;
        int reloadAnswer;
        int clip;
        uint8_t last; // the stored last tag (5 when untouched)
        int checks;
        size_t bullets;
        int hitScans;
        int reloads;
        // The tag handed back to the caller. It is 1 only for a shot that was really fired; a
        // strike returns 0.
        uint8_t result;
    };
    const Row rows[] = {
        { 0, 1, 98, 5, 1, 0, 0, 0, 0 }, // the ammunition check runs every update
        { 1, 1, 98, 1, 1, 1, 0, 0, 1 }, // a shot
        { 1, 0, 98, 1, 1, 0, 0, 0, 0 }, // the check cancels it
        { 2, 1, 98, 5, 1, 0, 0, 1, 0 }, // reload finished, never stored
        { 3, 1, 98, 5, 1, 0, 0, 0, 0 },
        { 4, 0, 98, 4, 0, 0, 1, 0, 0 }, // a strike without the check
        { 10, 0, 98, 10, 0, 0, 1, 0, 0 },
        { 9, 1, 98, 9, 1, 0, 1, 0, 0 }, // a strike with the check
        { 9, 0, 98, 9, 1, 0, 0, 0, 0 }, // dropped by the check
        { 13, 1, 98, 13, 1, 0, 1, 0, 0 },
        { 255, 1, 98, 255, 1, 0, 1, 0, 0 },
        { 11, 1, 98, 5, 1, 0, 0, 0, 0 }, // the lamp
        { 12, 1, 98, 5, 1, 0, 0, 0, 0 },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "tag " << int(r.tag) << " answer " << r.reloadAnswer);
        // Assigning a fresh recorder clears its records but keeps its address, so the registered
        // sink stays valid.
        weapons = RecordingWeapons();
        weapons.reloadAnswer = r.reloadAnswer;
        // No row uses tag 5, so finding 5 afterwards means that the tag was not stored.
        Hero().lastAnimEvent = 5;
        Tag(10, r.tag);
        const HeroFrameTagResult got = Pass(kHero, r.clip);
        EXPECT_EQ(Hero().lastAnimEvent, r.last);
        EXPECT_EQ(weapons.heroChecks, r.checks);
        EXPECT_EQ(weapons.spawns.size(), r.bullets);
        EXPECT_EQ(weapons.hitScans, r.hitScans);
        EXPECT_EQ(int(weapons.reloads.size()), r.reloads);
        EXPECT_EQ(got.tag, r.result);
    }

    // The reload clip of the second mode reloads the secondary clip.
    weapons = RecordingWeapons();
    Tag(10, 2);
    Pass(kHero, 126);
    ASSERT_EQ(weapons.reloads.size(), 1u);
    EXPECT_TRUE(weapons.reloads[0]);
    EXPECT_TRUE(Pass(kHero, 101).secondMode);
}

TEST_F(HeroFrameTagsTest, OnlyTheLastTagOfTheFramesPassedActs)
{
    Tag(10, 4);
    Tag(11, 1);
    Tag(12, 9); // the frame the channel stands on is not scanned
    PersonAnimChannel& ch = Hero().channels[kChannelB];
    ch.anim = 98;
    ch.lastFrame = 9.9f;
    ch.frame = 12.0f;
    EXPECT_EQ(RunHeroFrameTags(kHero, ch, 0).tag, 1);
    EXPECT_EQ(weapons.spawns.size(), 1u);

    // Nothing for a frame that did not change, another channel number, a dead hero, or a reload fading out.
    weapons = RecordingWeapons();
    // Both positions lie within frame 11, so its shot tag is not fired a second time.
    ch.lastFrame = 11.1f;
    ch.frame = 11.9f;
    EXPECT_EQ(RunHeroFrameTags(kHero, ch, 0).tag, 0);
    ch.lastFrame = 9.9f;
    ch.frame = 12.0f;
    EXPECT_EQ(RunHeroFrameTags(kHero, ch, 1).tag, 0);
    // Channel A is fading out of clip 124, a reload, and tags are ignored meanwhile.
    Hero().channels[kChannelA].fading = 1;
    Hero().channels[kChannelAFade].anim = 124;
    EXPECT_EQ(RunHeroFrameTags(kHero, ch, 0).tag, 0);
    // Cleared so that the dead flag alone accounts for the next empty result.
    Hero().channels[kChannelA].fading = 0;
    Hero().isDead = 1;
    EXPECT_EQ(RunHeroFrameTags(kHero, ch, 0).tag, 0);
    EXPECT_TRUE(weapons.spawns.empty());
    // Person numbers outside the range give an empty result instead of reaching into the table.
    EXPECT_EQ(RunHeroFrameTags(-1, ch, 0).tag, 0);
    EXPECT_EQ(RunHeroFrameTags(200, ch, 0).tag, 0);
}

TEST_F(HeroFrameTagsTest, ShotsGrowTheSpreadAndKickTheView)
{
    Tag(10, 1);
    struct Row {
        float accumBefore;
        int movementKind;
        bool crouched;
        float accumAfter;
        float mult;
    };
    for (const Row& r :
        { Row { 0.0f, 0, false, 0.05f, 1.0f }, Row { 0.48f, 0, false, 0.5f, 1.0f }, Row { 0.45f, 0, false, 0.5f, 1.0f },
            Row { 0.5f, 0, false, 0.5f, 1.0f }, Row { 0.0f, 1, false, 0.15f, 1.5f }, Row { 0.0f, 2, false, 0.3f, 2.0f },
            Row { 0.0f, 2, true, 0.3f, 1.0f } }) {
        SCOPED_TRACE(testing::Message() << r.accumBefore << " kind " << r.movementKind);
        weapons = RecordingWeapons();
        HeroYawKick = HeroPitchKick = 0.0f;
        HeroImpulse = vector3();
        Hero().spreadAccum = r.accumBefore;
        MainHero_Controller.movementKind = uint8_t(r.movementKind);
        MainHero_Controller.crouched = r.crouched;
        Pass(kHero);
        EXPECT_FLOAT_EQ(Hero().spreadAccum, r.accumAfter);
        // The accumulation the shot itself used. Normally that is the result less 0.05, but at the
        // cap this would be wrong: from 0.48 the result is 0.5, and the shot used 0.48, not 0.45.
        const float s = r.accumAfter == 0.5f && r.accumBefore >= 0.45f ? r.accumBefore : r.accumAfter - 0.05f;
        // 100 is the spread of the rifle. For movement kind 2 the scale is 100 * 2 * 0.25 = 50.
        const float scale = 100.0f * r.mult * s;
        // The yaw kick may go either way and the pitch kick only to the negative side. At scale 50
        // the bounds are 0.002 and 0.008.
        EXPECT_LE(std::fabs(HeroYawKick), scale * 0.00004f + 1e-7f);
        EXPECT_LE(HeroPitchKick, 0.0f);
        EXPECT_GE(HeroPitchKick, -scale * 0.00016f - 1e-7f);
        EXPECT_EQ(weapons.consumed, 1);
        ASSERT_EQ(weapons.spawns.size(), 1u);
        // The bullet leaves the eye along the view, each component off by at most half the spread.
        const RecordingWeapons::Spawn& b = weapons.spawns[0];
        EXPECT_EQ(b.origin, vector3(0.0f, 150.0f, 0.0f));
        // At scale 50 this is 0.025 plus a small tolerance.
        const float off = 100.0f * 0.001f * scale / 100.0f * 0.5f + 1e-4f;
        EXPECT_NEAR(b.direction.y, 0.0f, off);
        EXPECT_NEAR(b.direction.z, 0.0f, off);
        EXPECT_NEAR(Length(b.direction), 1.0f, 1e-5f);
        // The recoil pushes the hero against the bullet's own scattered direction, with a length
        // of 0.1.
        EXPECT_NEAR(HeroImpulse.x, -0.1f * b.direction.x, 1e-6f);
        EXPECT_EQ(MainHero_Controller.frameTag, 1);
    }
    MainHero_Controller.movementKind = 0;
    MainHero_Controller.crouched = 0;

    // The aim gauge follows the move state.
    Tag(10, 0);
    // No shot is tagged here, so the gauge is shown to be refreshed on every pass and not just
    // when firing.
    Hero().spreadAccum = 0.2f;
    for (auto [state, crouched, gauge] : { std::tuple { 0, false, 0.3f }, std::tuple { 1, false, 1.5f },
             std::tuple { 2, false, 3.0f }, std::tuple { 2, true, 1.5f } }) {
        HeroMoveState = state;
        MainHero_Controller.crouched = crouched;
        Pass(kHero);
        EXPECT_NEAR(MainHero_Controller.gaugeValue, gauge, 1e-5f) << state;
    }
    HeroMoveState = 0;
    MainHero_Controller.crouched = 0;
}

// Type 1 spawns bullets, one per pellet, and type 8 a projectile of kind 1 with a push of 10. Type
// 18 spawns nothing here and gives no push, but still counts as a shot with a muzzle flash.
TEST_F(HeroFrameTagsTest, AmmunitionTypeChoosesWhatIsSpawned)
{
    Tag(10, 1);
    struct Row {
        int tool;
        size_t spawns;
        int kind;
        float impulse; // length of the recoil push
    };
    // The shotgun's push is 0.1 for the whole shot, not 0.1 for each of its three pellets.
    for (const Row& r : { Row { kRifle, 1, -1, 0.1f }, Row { kShotgun, 3, -1, 0.1f }, Row { kBeam, 0, -1, 0.0f },
             Row { kLauncher, 1, 1, 10.0f } }) {
        SCOPED_TRACE(r.tool);
        weapons = RecordingWeapons();
        HeroImpulse = vector3();
        ViewShake = vector3();
        Hero().toolState.toolId = r.tool;
        // With no accumulation the spread would be 0 and the pellets would fly the same way.
        Hero().spreadAccum = 0.3f;
        EXPECT_EQ(Pass(kHero).tag, 1);
        ASSERT_EQ(weapons.spawns.size(), r.spawns);
        EXPECT_EQ(weapons.muzzleFlashes, 1);
        EXPECT_NEAR(Length(HeroImpulse), r.impulse, 1e-4f);
        if (r.spawns)
            EXPECT_EQ(weapons.spawns[0].kind, r.kind);
    }
    // The pellets spread independently and shake the view.
    ViewShake = vector3();
    weapons = RecordingWeapons();
    Hero().toolState.toolId = kShotgun;
    Pass(kHero);
    ASSERT_EQ(weapons.spawns.size(), 3u);
    EXPECT_FALSE(weapons.spawns[0].direction == weapons.spawns[1].direction);
    EXPECT_FALSE(weapons.spawns[1].direction == weapons.spawns[2].direction);
    EXPECT_FALSE(ViewShake == vector3());
    // Four shots in the table and this one. The beam counts too, although it spawns nothing.
    EXPECT_EQ(HeroWeaponSlots.slots[0][0].shotCounter, 5); // one per shot of the weapon in hand
}

// A throw uses GrenadeThrowSpeed as it stands and not the tool's own speed. AnimFrameUnits must
// not scale it, or the range would depend on the frame rate.
TEST_F(HeroFrameTagsTest, HeroGrenadeIsThrownAtTheHeldSpeedAtEveryFrameRate)
{
    // 120, 60 and 30 frames a second: the body flies as far at each rate.
    for (float units : { 0.25f, 0.5f, 1.0f }) {
        SCOPED_TRACE(units);
        weapons = RecordingWeapons();
        AnimFrameUnits = units;
        // Set again for every rate, because a throw puts the speed back to 100.
        GrenadeThrowSpeed = 250.0f;
        Tag(10, 1);
        Hero().toolState.toolId = MainHeroGrenadeToolNum;
        Pass(kHero);
        ASSERT_EQ(weapons.spawns.size(), 1u);
        EXPECT_FLOAT_EQ(weapons.spawns[0].speed, 250.0f);
    }

    weapons = RecordingWeapons();
    Tag(10, 1);
    Hero().toolState.toolId = MainHeroGrenadeToolNum;
    Hero().bonePoints[0] = vector3(10.0f, 140.0f, 0.0f);
    GrenadeThrowSpeed = 250.0f;
    GrenadeHandReady = 1;
    Pass(kHero);
    ASSERT_EQ(weapons.spawns.size(), 1u);
    EXPECT_EQ(weapons.spawns[0].kind, 4);
    // The grenade starts from the hand, 10 below the bone point (140 - 10 = 130), and not from the
    // eye like a bullet.
    EXPECT_EQ(weapons.spawns[0].origin, vector3(10.0f, 130.0f, 0.0f));
    EXPECT_GT(weapons.spawns[0].direction.y, 0.0f); // thrown a little upwards
    EXPECT_EQ(GrenadeHandReady, 0);
    EXPECT_FLOAT_EQ(GrenadeThrowSpeed, 100.0f);
    EXPECT_EQ(weapons.hitScans, 0); // a grenade in hand makes no instant shot
}

// A target is hit when it lies within 60 degrees of the facing and within a reach of 120. At
// distance 100, x = 50.5 gives a cosine of 0.505 and a hit; 49.5 gives 0.495 and a miss. Height
// does not count: (120, 50, 0) is 130 away in space but 120 on the ground.
TEST_F(HeroFrameTagsTest, StrikesHitOnlyTargetsInFrontWithinReach)
{
    Tag(10, 4);
    Hero().toolState.toolId = 0; // bare hands
    // With no tool in hand the damage is taken from here.
    Hero().bareHandDamage[0] = 30;
    Hero().yaw = 0.0f; // facing +x
    Hero().meleeReach = 120.0f;
    Hero().targetPerson = kOther;
    struct Row {
        vector3 at;
        bool hit;
    };
    for (const Row& r : { Row { { 60, 0, 80 }, true }, Row { { 50.5f, 0, 86.3f }, true },
             Row { { 49.5f, 0, 86.9f }, false }, Row { { 0, 0, 100 }, false }, Row { { -60, 0, 80 }, false },
             Row { { 120, 50, 0 }, true }, Row { { 121, 0, 0 }, false } }) {
        SCOPED_TRACE(testing::Message() << r.at.x << "," << r.at.z);
        weapons = RecordingWeapons();
        Other().position = r.at;
        // Reset so that the victim's new target and push can only come from this row's strike.
        Other().targetPerson = -1;
        Other().pushVelocity = vector3();
        EXPECT_EQ(Pass(kHero).tag, 0); // a strike consumes the tag
        // The main hero's strike makes an instant shot in every row, whether or not the target is
        // in reach.
        EXPECT_EQ(weapons.hitScans, 1);
        ASSERT_EQ(weapons.damaged.size(), r.hit ? 1u : 0u);
        if (r.hit) {
            EXPECT_EQ(weapons.damaged[0], std::make_pair(kOther, 30.0f));
            EXPECT_EQ(Other().targetPerson, kHero); // the victim turns on the striker
            EXPECT_FALSE(Other().pushVelocity == vector3());
        }
    }

    // Another person striking the hero pushes it and damages it, without an instant shot.
    weapons = RecordingWeapons();
    HeroImpulse = vector3();
    // The roles are swapped: person 0 is now an ordinary striker and person 1 the main hero.
    // Damage therefore goes through DamageMainHero, recorded as -1, and the push lands in
    // HeroImpulse.
    MainHeroIndex = kOther;
    Hero().position = vector3();
    Other().position = vector3(60, 0, 80);
    Hero().targetPerson = kOther;
    Pass(kHero);
    EXPECT_EQ(weapons.hitScans, 0);
    ASSERT_EQ(weapons.damaged.size(), 1u);
    EXPECT_EQ(weapons.damaged[0].first, -1);
    EXPECT_FALSE(HeroImpulse == vector3());
}

// Person 1 is not the main hero, so its ammunition goes through StartPersonReload. A pending throw
// takes precedence over the rifle in its hands.
TEST_F(HeroFrameTagsTest, OtherPersonThrowsItsGrenadeAndFixedGunsShoot)
{
    Tag(10, 1);
    Other().toolState.toolId = kRifle;
    // With this value the throw leaves from bonePoints[1] as a projectile of kind 5.
    Other().pendingThrow = 2;
    Other().bonePoints[1] = vector3(5, 120, 5);
    AnimFrameUnits = 0.5f; // 60 frames a second throw as far as 30
    Pass(kOther, 125);
    EXPECT_EQ(weapons.personChecks, 1);
    EXPECT_EQ(weapons.heroChecks, 0);
    ASSERT_EQ(weapons.spawns.size(), 1u);
    EXPECT_EQ(weapons.spawns[0].kind, 5);
    EXPECT_FLOAT_EQ(weapons.spawns[0].speed, 350.0f); // no target
    EXPECT_EQ(weapons.spawns[0].origin, vector3(5, 120, 5));
    EXPECT_EQ(Other().pendingThrow, 0);
    // The id returned by the sink is kept on the thrower, next to a flag that it has one.
    EXPECT_EQ(Other().thrownProjectile, 1);
    EXPECT_EQ(Other().hasThrownProjectile, 1);

    weapons = RecordingWeapons();
    // This class shoots along its stored direction at speed 600 with the bare-hand damage of 12;
    // the rifle's 5000 and 20 are not used.
    Other().relationClass = 43;
    Other().storedAimDir = vector3(0, 0, 1);
    Other().bareHandDamage[0] = 12;
    Pass(kOther);
    ASSERT_EQ(weapons.spawns.size(), 1u);
    EXPECT_FLOAT_EQ(weapons.spawns[0].speed, 600.0f);
    EXPECT_FLOAT_EQ(weapons.spawns[0].damage, 12.0f);
    EXPECT_EQ(weapons.muzzleFlashes, 1);

    weapons = RecordingWeapons();
    Other().relationClass = 44; // never fires
    Pass(kOther);
    EXPECT_TRUE(weapons.spawns.empty());
}

// With the switch on, the tool is looked up under its id plus 9900, and the bullet starts 150
// above the person's position: 20 + 150 = 170. The camera plays no part.
TEST_F(HeroFrameTagsTest, MultiplayerShotsUseTheMultiplayerToolsFromAboveTheFeet)
{
    Tag(10, 1);
    ToolShotViews[kShotgun + 9900] = Tool(kShotgun + 9900, 1, 0, 3);
    MultiplayerSwitches[1] = 1;
    Hero().toolState.toolId = kShotgun;
    Hero().position = vector3(0, 20, 0);
    Pass(kHero);
    ASSERT_EQ(weapons.spawns.size(), 1u); // one bullet however many pellets
    EXPECT_EQ(weapons.spawns[0].origin, vector3(0, 170, 0));

    weapons = RecordingWeapons();
    Other().toolState.toolId = kShotgun;
    Pass(kOther);
    EXPECT_TRUE(weapons.spawns.empty()); // only the main hero's shots spawn
    // The other player's shot is still shown through its timer and muzzle flash, although nothing
    // is spawned for it.
    EXPECT_EQ(Other().shotTimers[0], 10);
    EXPECT_EQ(weapons.muzzleFlashes, 1);
    // The switch is global, and the last case also needs it off.
    MultiplayerSwitches[1] = 0;

    weapons = RecordingWeapons(); // the plain tool id has no description of its own here
    // The entry with 9900 added is still in the table and must not be used outside multiplayer.
    ToolShotViews.erase(kShotgun);
    Pass(kHero);
    EXPECT_TRUE(weapons.spawns.empty());
}
