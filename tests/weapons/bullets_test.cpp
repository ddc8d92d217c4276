// The bullet pool: slots and the high-water count, the spawn rules, flight at several frame rates, the level
// box, flight sounds, the trace through the physics scene and the streaks; and the shot set-up of a level load.
#include "PhysX/ContactReport.h"
#include "PhysX/GameDynamicBody.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "effects/emitter_drawing.h"
#include "level_physics_fixture.h"
#include "persons/console_vars.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/audio/encode.h"
#include "platform/audio/recording.h"
#include "platform/gfx/recording.h"
#include "render/device_objects.h"
#include "render/map_scene.h"
#include "sound/sound.h"
#include "test_tools.h"
#include "weapons/bullet_sounds.h"
#include "weapons/bullets.h"
#include "weapons/hero_weapons.h"
#include "weapons/level_reset.h"
#include "weapons/scene_drawing.h"
#include "weapons/shot_ray.h"
#include "world/load3d.h"
#include "world/material_table.h"
#include "world/nak_model_table.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// What the trace handed to the hit handlers.
struct HandedHit {
    std::string handler;
    int slot = -1;
    float point[3] = {}; // metres
    const GameObject* object = nullptr;
};
// Global because the recording handlers are lambdas without captures and have nowhere else to
// write. SetUp empties it, and a test that fires in several rounds must clear it itself.
std::vector<HandedHit> Handed;

HandedHit Record(const char* handler, int slot, const phys::RaycastHit& hit)
{
    // Sets the handler's name and slot; the point and the object start from their defaults.
    HandedHit h { handler, slot };
    h.point[0] = hit.worldImpact.x;
    h.point[1] = hit.worldImpact.y;
    h.point[2] = hit.worldImpact.z;
    return h;
}

// Every handler records and stops the bullet where it is.
BulletHitHandlers Recorders()
{
    BulletHitHandlers h;
    // Returning false tells the trace that the bullet's flight ends here, so a bullet is recorded
    // once and not again further along its path.
    h.level = [](int s, const float*, float, const phys::RaycastHit& hit) {
        Handed.push_back(Record("level", s, hit));
        return false;
    };
    h.body = [](int s, GameObject* object, const float*, const phys::RaycastHit& hit) {
        Handed.push_back(Record("body", s, hit));
        // The body handler is the one that is also given the object that was hit, so the object is
        // added to the entry just pushed.
        Handed.back().object = object;
        return false;
    };
    h.vehicle = [](int s, const float*, float, const phys::RaycastHit& hit) {
        Handed.push_back(Record("vehicle", s, hit));
        return false;
    };
    h.person = [](int s, const float*, float, const phys::RaycastHit& hit) {
        Handed.push_back(Record("person", s, hit));
        return false;
    };
    h.bodyPart = [](int s, const float*, float, const phys::RaycastHit& hit) {
        Handed.push_back(Record("bodyPart", s, hit));
        return false;
    };
    h.water = [](int s, const float*, const phys::RaycastHit& hit) {
        Handed.push_back(Record("water", s, hit));
        return false;
    };
    // The hero's handler gets a bare point in metres and an actor in place of a physics hit, so it
    // cannot use Record.
    h.hero = [](int s, const float* point, float, phys::Actor*) {
        HandedHit h { "hero", s };
        for (int k = 0; k < 3; ++k)
            h.point[k] = point[k];
        Handed.push_back(h);
        return false;
    };
    return h;
}

// Returns the slot of the new bullet. Passing positionOut does more than hand back a pointer: it
// also moves the start to the shooter's axis, so tests that need an exact start leave it null.
int Fire(const vector3& start, const vector3& dir, float speed, int shooter = -1, float** positionOut = nullptr,
    int32_t tool = -1, uint8_t kind = 0)
{
    return SpawnBullet(
        start, dir, speed, 10.0f, shooter, kind, positionOut, tool, 0.0f, 1.0f, 1, 2.0f, 150.0f, 0xFFC08000u, 0);
}

// Frames presented at a steady rate until the frame timing has measured it: the frame factor is then 30 / fps.
double SettleFrameRate(float fps, double nowMs)
{
    RestartFrameMeasurement(FrameTiming);
    // Presents 20 evenly spaced frames so that the measured rate settles. At 15 fps the factor is
    // then 2, at 30 it is 1 and at 60 it is 0.5. The clock is returned so that the caller
    // continues from it without a jump.
    for (int i = 0; i < 20; ++i) {
        nowMs += 1000.0 / fps;
        UpdateFrameTiming(FrameTiming, nowMs, false, 1.0f, false);
    }
    return nowMs;
}

// Sets the bullet globals to a known state before each test: an empty pool, no main hero, time at
// full speed and recording handlers. Tests without a physics scene watch free flight, the others
// look at what was recorded in Handed.
class BulletsTest : public LevelPhysicsFixture {
protected:
    void SetUp() override
    {
        LevelPhysicsFixture::SetUp();
        StopWeaponEffects();
        MainHeroIndex = -1;
        HeroAuxIndex = -1;
        HeroWorldToolFlag = 0;
        BulletTimeScale = 1.0f;
        // With 1 UpdateShoots moves the bullets; with 0 it treats the call as a further view of
        // the same frame and leaves them where they are.
        ClipVolumeFirstPlane = 1;
        RestartFrameMeasurement(FrameTiming);
        Handed.clear();
        BulletHandlers = Recorders();
    }
    void TearDown() override
    {
        StopWeaponEffects();
        // The handlers are global too, so the recorders are taken out again for the tests that
        // follow.
        BulletHandlers = BulletHitHandlers();
        MainHeroIndex = -1;
        LevelPhysicsFixture::TearDown();
    }
    static int LiveBullets()
    {
        int n = 0;
        // Counts the active flags over the whole array and not just up to BulletCount, so it stays
        // independent of the count being tested.
        for (const Bullet& b : Bullets)
            n += b.active;
        return n;
    }
};

TEST_F(BulletsTest, PoolTakesTheLowestFreeSlotAndLowersItsCountOnlyFromTheTop)
{
    for (int i = 0; i < kBulletPoolSize; ++i)
        ASSERT_EQ(Fire({ 0, 100, 0 }, { 1, 0, 0 }, 10), i);
    EXPECT_EQ(BulletCount, kBulletPoolSize);
    const float full = Bullets[7].damage;
    // A full pool answers with 0, which is also a valid slot number. The return value therefore
    // proves little, and the test compares the contents of slot 0 as well.
    EXPECT_EQ(SpawnBullet({ 5, 5, 5 }, { 0, 1, 0 }, 10, 99.0f, -1, 0, nullptr, -1, 0, 0, 0, 0, 0, 0, 0), 0)
        << "full pool";
    EXPECT_EQ(LiveBullets(), kBulletPoolSize);
    EXPECT_EQ(Bullets[0].damage, full);
    EXPECT_EQ(Bullets[0].position[0], 0.0f) << "nothing replaced";

    KillBullet(1023);
    EXPECT_EQ(BulletCount, 1023);
    // Slot 1021 lies below the top, so killing it leaves a hole and the count at 1023.
    KillBullet(1021);
    EXPECT_EQ(BulletCount, 1023) << "a hole below the top";
    // This kills the top bullet, and the count falls from 1023 to 1022. It does not skip the hole
    // at 1021, so the count is an upper bound for the slots in use and not the number of live
    // bullets.
    KillBullet(1022);
    EXPECT_EQ(BulletCount, 1022) << "down by one only, the hole at 1021 stays below the count";
    KillBullet(10);
    EXPECT_EQ(Fire({ 0, 100, 0 }, { 1, 0, 0 }, 10), 10) << "the lowest free slot";
    // The hole at 1021 lies under the count of 1022 and is filled without raising it. The next
    // bullet takes slot 1022, the first one beyond, and lifts the count to 1023.
    EXPECT_EQ(Fire({ 0, 100, 0 }, { 1, 0, 0 }, 10), 1021);
    EXPECT_EQ(BulletCount, 1022);
    EXPECT_EQ(Fire({ 0, 100, 0 }, { 1, 0, 0 }, 10), 1022);
    EXPECT_EQ(BulletCount, 1023);
}

TEST_F(BulletsTest, SpawnNormalisesTheDirectionAndBoundsTheSpeed)
{
    struct Case {
        const char* name;
        float speed;
        vector3 dir;
        float speedWanted;
        vector3 dirWanted;
    };
    // A speed of zero or less becomes 100000, far beyond the cap of 600 that applies to positive
    // speeds. A zero direction cannot be normalised and becomes +x.
    const Case cases[] = {
        { "zero speed", 0.0f, { 0, 0, 2 }, 100000.0f, { 0, 0, 1 } },
        { "negative speed", -5.0f, { 0, 3, 4 }, 100000.0f, { 0, 0.6f, 0.8f } },
        { "below the cap", 599.0f, { 1, 0, 0 }, 599.0f, { 1, 0, 0 } },
        { "at the cap", 600.0f, { 1, 0, 0 }, 600.0f, { 1, 0, 0 } },
        { "just above the cap", 600.5f, { 1, 0, 0 }, 600.0f, { 1, 0, 0 } },
        { "far above the cap", 1000.0f, { 0, -1, 0 }, 600.0f, { 0, -1, 0 } },
        { "zero direction", 10.0f, { 0, 0, 0 }, 10.0f, { 1, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int slot = Fire({ 1, 2, 3 }, c.dir, c.speed);
        const Bullet& b = Bullets[slot];
        EXPECT_FLOAT_EQ(b.speed, c.speedWanted);
        const float want[3] = { c.dirWanted.x, c.dirWanted.y, c.dirWanted.z };
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(b.direction[k], want[k], 1e-6f);
            // The margin is wide because at 100000 neighbouring float values are already about
            // 0.008 apart.
            EXPECT_NEAR(b.velocity[k], want[k] * c.speedWanted, 1e-2f);
        }
        EXPECT_EQ(b.position[0], 1.0f);
        EXPECT_LE(b.ricochetsLeft, 3);
        // Frees the slot, so each case starts from the same pool.
        KillBullet(slot);
    }
    // Kind 1 gets no ricochets, where the bullets above could have up to 3.
    EXPECT_EQ(Bullets[Fire({ 0, 0, 0 }, { 1, 0, 0 }, 10, -1, nullptr, -1, 1)].ricochetsLeft, 0) << "kind 1";
}

// With the position handed back, a bullet starts on its shooter's body axis at the muzzle's height; the main
// hero's axis is the camera's, unless he fires from a given point.
TEST_F(BulletsTest, StartPointMovesToTheShootersBodyAxis)
{
    ASSERT_NE(AllocPerson(0), nullptr);
    ASSERT_NE(AllocPerson(1), nullptr);
    PersonCount = 2;
    // Stands away from the muzzle at (510, 150, -290), so a start moved to the body's axis differs
    // from one that was not.
    Models[1]->position = vector3(500, 0, -300);
    MainHeroIndex = 0;
    CameraPosition[0] = 40;
    CameraPosition[1] = 170;
    CameraPosition[2] = 60;
    struct Case {
        const char* name;
        int shooter;
        bool wantPosition;
        uint8_t firesFromPoint;
        float x, z;
    };
    const Case cases[] = {
        { "a person", 1, true, 0, 500, -300 },
        { "a person, position not asked for", 1, false, 0, 510, -290 },
        { "the main hero", 0, true, 0, 40, 60 },
        { "the main hero firing from a point", 0, true, 1, 510, -290 },
        { "no shooter", -1, true, 0, 510, -290 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag affects the main hero: with it set, his start stays at the given point even
        // though the position is asked for.
        HeroWorldToolFlag = c.firesFromPoint;
        float* position = nullptr;
        const int slot = Fire({ 510, 150, -290 }, { 1, 0, 0 }, 10, c.shooter, c.wantPosition ? &position : nullptr);
        EXPECT_EQ(Bullets[slot].position[0], c.x);
        // Just x and z move to the axis. The height stays the muzzle's 150, neither the person's 0
        // nor the camera's 170.
        EXPECT_EQ(Bullets[slot].position[1], 150.0f);
        EXPECT_EQ(Bullets[slot].position[2], c.z);
        // The pointer leads straight into the pool's slot and not to a copy, so it belongs to that
        // bullet just as long as the slot does.
        EXPECT_EQ(position, c.wantPosition ? Bullets[slot].position : nullptr);
        KillBullet(slot);
    }
}

// Without physics a bullet hits nothing: its position follows start + velocity x frame factor x frames, at any
// frame rate and time scale; a capture pass of the frame moves nothing.
TEST_F(BulletsTest, FlightFollowsTheClosedFormAtEveryFrameRate)
{
    ASSERT_TRUE(LoadMapFile(FloorMap()));
    const vector3 dir(3, 0, 4); // unit (0.6, 0, 0.8)
    double now = 0.0;
    for (float fps : { 15.0f, 30.0f, 60.0f }) {
        for (float timeScale : { 1.0f, 0.5f }) {
            SCOPED_TRACE(fps);
            SCOPED_TRACE(timeScale);
            now = SettleFrameRate(fps, now);
            ASSERT_FLOAT_EQ(FrameTiming.speedFactor, 30.0f / fps);
            BulletTimeScale = timeScale;
            // Far enough from the walls for the longest flight: at 15 fps and full time scale it
            // covers 50 * 2 * 12 = 1200, which ends at x = -280 and z = -40.
            const int slot = Fire({ -1000, 500, -1000 }, dir, 50);
            const int frames = 12;
            for (int i = 0; i < frames; ++i) {
                now += 1000.0 / fps;
                // The timing has to be brought up to date before the bullets move, as their step
                // uses the factor of the current frame.
                UpdateFrameTiming(FrameTiming, now, false, 1.0f, false);
                UpdateShoots();
            }
            // For example, 60 fps at half time scale gives 50 * 0.5 * 0.5 * 12 = 150.
            const float travelled = 50.0f * (30.0f / fps) * timeScale * float(frames);
            EXPECT_NEAR(Bullets[slot].position[0], -1000.0f + 0.6f * travelled, 1e-2f);
            EXPECT_NEAR(Bullets[slot].position[1], 500.0f, 1e-4f);
            EXPECT_NEAR(Bullets[slot].position[2], -1000.0f + 0.8f * travelled, 1e-2f);
            // Calls the update once more without new timing; the position must be the same as
            // before the call.
            ClipVolumeFirstPlane = 0; // a mirror or capture view of the same frame
            UpdateShoots();
            EXPECT_NEAR(Bullets[slot].position[0], -1000.0f + 0.6f * travelled, 1e-2f);
            ClipVolumeFirstPlane = 1;
            KillBullet(slot);
        }
    }
}

// The floor map's box: x and z -2000..2000, y -100..1000.
TEST_F(BulletsTest, LeavingTheLevelBoxKillsTheBullet)
{
    ASSERT_TRUE(LoadMapFile(FloorMap()));
    struct Case {
        const char* name;
        vector3 start;
        bool lives;
    };
    // The box has 10000 of spare height above its top at 1000, but no margin at the bottom or the
    // side. The step of 1 along x takes 1999.5 to 2000.5, outside, and 1998 to 1999, still inside.
    const Case cases[] = {
        { "just below 10000 over the top", { 0, 1000 + 10000 - 1, 0 }, true },
        { "just above 10000 over the top", { 0, 1000 + 10000 + 1, 0 }, false },
        { "just above the bottom", { 0, -99, 0 }, true },
        { "below the bottom", { 0, -101, 0 }, false },
        { "past the side", { 1999.5f, 500, 0 }, false },
        { "inside the side", { 1998, 500, 0 }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int slot = Fire(c.start, { 1, 0, 0 }, 1);
        UpdateShoots();
        EXPECT_EQ(Bullets[slot].active, c.lives ? 1 : 0);
        // The pool holds this one bullet, so its death as the top one brings the count down to its
        // own slot number.
        EXPECT_EQ(BulletCount, c.lives ? slot + 1 : slot);
        KillBullet(slot);
    }
}

// The main hero's bullets fly silently; another person's take a free copy of the flight sound from the eight
// banks, and give it back when they die.
TEST_F(BulletsTest, FlightSoundsGoToOtherShootersWhileCopiesAreFree)
{
    ScopedRecordingSound sound;
    Write("sounds/predmet/zar_9mm/bfly/bfly_00.wav", audio::EncodeWav(std::vector<int16_t>(2205, 3000), 1, 22050, 16));
    // Loads the same file for each bank; with one variant on disk, a bank holds a single copy that
    // one bullet at a time can use.
    for (int bank = 0; bank < kBulletSoundBanks; ++bank)
        LoadBulletFlightSounds("sounds/predmet/zar_9mm/bfly/bfly_00.wav", bank, 0, 8);
    EXPECT_EQ(BulletSoundBanks[0].flightCounts[0], 1) << "the first missing variant ends the list";
    EXPECT_NE(BulletSoundBanks[0].flightVoices[0][0], BulletSoundBanks[1].flightVoices[0][0]) << "own copies";
    MainHeroIndex = 0;
    auto playing = [](int voice) { return (GetSampleStatus(voice) & audio::kStatusPlaying) != 0; };

    EXPECT_EQ(Bullets[Fire({ 0, 100, 0 }, { 1, 0, 0 }, 10, 0)].voice, -1) << "the hero's";
    std::vector<int> others;
    // One shot for each bank uses up the copies, which makes the next shot of the same shooter
    // silent.
    for (int i = 0; i < kBulletSoundBanks; ++i) {
        const int slot = Fire({ 0, 100, 0 }, { 1, 0, 0 }, 10, 1);
        ASSERT_NE(Bullets[slot].voice, -1) << i;
        EXPECT_TRUE(playing(Bullets[slot].voice));
        others.push_back(slot);
    }
    const int silent = Fire({ 0, 100, 0 }, { 1, 0, 0 }, 10, 1);
    EXPECT_EQ(Bullets[silent].voice, -1) << "every copy is taken";
    EXPECT_EQ(Bullets[Fire({ 0, 100, 0 }, { 1, 0, 0 }, 10, 2, nullptr, -1, 3)].voice, -1) << "kind 3 has none";

    const int freed = Bullets[others[3]].voice;
    // Killing the bullet stops its sound and frees the copy. It is the sole free one, so the next
    // shot must get the very same voice.
    KillBullet(others[3]);
    EXPECT_FALSE(playing(freed));
    const int next = Fire({ 0, 100, 0 }, { 1, 0, 0 }, 10, 1);
    EXPECT_EQ(Bullets[next].voice, freed);

    // The bullets are stopped while their voices are still listed in the banks; the global banks
    // are emptied after that.
    StopWeaponEffects();
    for (auto& bank : BulletSoundBanks)
        bank = BulletSoundBank();
}

// Boxes of each actor group stand in a row under the bullets' paths; each bullet goes to its group's handler.
TEST_F(BulletsTest, HitsGoToTheHandlerOfTheActorGroup)
{
    Physics& physics = MakePhysics();
    GameObject crate;
    struct Case {
        uint16_t group;
        const char* handler; // empty: nothing stops the bullet
    };
    // The ladder is the one group that does not stop a bullet, and it stands last in the row.
    const Case cases[] = { { kActorGroupStatic, "level" }, { kActorGroupStaticMesh, "level" },
        { kActorGroupDynamic, "body" }, { kActorGroupRagdoll, "person" }, { kActorGroupVehicle, "vehicle" },
        { kActorGroupWater, "water" }, { kActorGroupRagdoll2, "bodyPart" }, { kActorGroupLadder, "" } };
    std::vector<int> slots;
    for (size_t i = 0; i < std::size(cases); ++i) {
        phys::BoxShapeDesc box;
        box.dimensions = phys::Vec3(0.5f, 0.5f, 0.5f);
        phys::ActorDesc actor;
        actor.shapes.push_back(&box);
        actor.group = cases[i].group;
        // Three metres apart with half a metre to each side, so a bullet falling on one box cannot
        // touch its neighbour.
        actor.globalPose.t = phys::Vec3(float(i) * 3.0f, 0.0f, 0.0f);
        actor.userData = cases[i].group == kActorGroupDynamic ? &crate : nullptr;
        ASSERT_NE(physics.m_scene->createActor(actor), nullptr);
        // A step of 400 from a height of 200 ends at -200, so one frame carries the bullet right
        // through the metre-high box.
        slots.push_back(Fire({ float(i) * 300.0f, 200, 0 }, { 0, -1, 0 }, 400, 1));
    }
    UpdateShoots();
    ASSERT_EQ(Handed.size(), std::size(cases) - 1);
    // Two counters are needed: i runs over the boxes and h over the recorded hits, which have no
    // entry for the ladder. Comparing them in order also checks that the bullets are traced in
    // slot order.
    for (size_t i = 0, h = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].group);
        const Bullet& b = Bullets[slots[i]];
        if (!cases[i].handler[0]) {
            EXPECT_EQ(b.active, 1);
            EXPECT_NEAR(b.position[1], -200.0f, 1e-3f) << "flies on through";
            continue;
        }
        EXPECT_EQ(Handed[h].handler, cases[i].handler);
        EXPECT_EQ(Handed[h].slot, slots[i]);
        EXPECT_NEAR(Handed[h].point[0], float(i) * 3.0f, 1e-3f);
        EXPECT_NEAR(Handed[h].point[1], 0.5f, 1e-2f);
        if (cases[i].group == kActorGroupDynamic) {
            EXPECT_EQ(Handed[h].object, &crate);
        }
        ++h;
    }
}

// A ricochet off the floor: the rest of the frame follows the new velocity from the new position, so the
// floor is not hit again on the old path; a handler that keeps letting the bullet on does not hold the frame.
TEST_F(BulletsTest, RicochetFollowsTheNewPathAndRestepsAreBounded)
{
    ASSERT_TRUE(LoadMapFile(FloorMap()));
    Physics& physics = MakePhysics();
    physics.createLevelPhysics("test");
    BulletHandlers.level = [](int s, const float* d, float, const phys::RaycastHit& hit) {
        Handed.push_back(Record("level", s, hit));
        Bullet& b = Bullets[s];
        const float n[3] = { hit.worldNormal.x, hit.worldNormal.y, hit.worldNormal.z };
        // The part of the direction along the normal. Subtracting it twice mirrors the direction:
        // (0.707, -0.707, 0) on a floor with normal (0, 1, 0) becomes (0.707, 0.707, 0).
        const float along = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
        for (int k = 0; k < 3; ++k) {
            const float p = (&hit.worldImpact.x)[k] * 100.0f - b.direction[k];
            const float mirrored = b.direction[k] - 2.0f * along * n[k];
            // Uses the old direction, so it must come before the next line replaces it. With the 1
            // cm taken off above, the bullet ends 11 cm back from the hit.
            b.position[k] = p - 10.0f * b.direction[k];
            b.direction[k] = mirrored;
            b.velocity[k] = b.speed * mirrored * 0.9f;
        }
        return true;
    };
    const float r = 1.0f / std::sqrt(2.0f);
    const int slot = Fire({ 0, 300, 0 }, { 1, -1, 0 }, 600, 1);
    UpdateShoots();
    // Stepping on along the old velocity would meet the floor a second time and record another
    // hit.
    ASSERT_EQ(Handed.size(), 1u) << "one hit of the floor";
    const Bullet& b = Bullets[slot];
    EXPECT_EQ(b.active, 1);
    // The hit lies 300 sqrt 2 cm down the path; the handler moved the bullet 11 cm back along it.
    const float moved = 300.0f * std::sqrt(2.0f) - 11.0f;
    // The share of the frame that is left: 413.3 of 600 has been flown, which leaves 0.311. At 540
    // a frame the bullet climbs another 168 along its new path and ends near x = 411, y = 127.
    const float left = 1.0f - moved / 600.0f;
    EXPECT_NEAR(b.position[0], moved * r + 540.0f * left * r, 0.5f);
    EXPECT_NEAR(b.position[1], 300.0f - moved * r + 540.0f * left * r, 0.5f);

    // A handler that lets the bullet on without moving it.
    BulletHandlers.level = [](int s, const float*, float, const phys::RaycastHit& hit) {
        Handed.push_back(Record("level", s, hit));
        return true;
    };
    Handed.clear();
    const int stuck = Fire({ 0, 100, 500 }, { 0, -1, 0 }, 600, 1);
    UpdateShoots();
    // The same floor is met again on each try, so the limit on steps is what ends the frame.
    EXPECT_EQ(Handed.size(), size_t(kMaxBulletStepsPerFrame));
    EXPECT_EQ(Bullets[stuck].position[1], 100.0f) << "waits where it is";
}

// Two crossed quads along the flight, their tail as long as the step but never longer than the streak.
TEST(BulletStreak, TwoCrossedQuadsTrailTheBullet)
{
    Bullet b;
    b.position[0] = 10;
    b.position[1] = 20;
    b.position[2] = 30;
    b.direction[0] = 1;
    b.streakWidth = 2;
    b.streakColour = 0xFF102030u;
    // One step shorter and one longer than the streak's 150, so both sides of the limit on the
    // tail are covered.
    for (float stepLength : { 50.0f, 400.0f }) {
        SCOPED_TRACE(stepLength);
        b.streakLength = 150;
        EmitterQuadVertex v[8];
        ASSERT_EQ(WriteBulletStreak(b, stepLength, v), 8);
        const float tail = std::min(stepLength, 150.0f);
        // 4 * 0.7071 = 2.83. The second quad uses the opposite sign for z, which makes the two
        // cross at right angles.
        const float s = 4.0f * std::sqrt(0.5f); // 2 x width, turned 45 degrees about +x
        const float sides[2] = { s, -s };
        for (int q = 0; q < 2; ++q) {
            const EmitterQuadVertex* c = v + 4 * q;
            const float want[4][3] = { { 10, 20 - s, 30 - sides[q] }, { 10, 20 + s, 30 + sides[q] },
                { 10 + tail, 20 - s, 30 - sides[q] }, { 10 + tail, 20 + s, 30 + sides[q] } };
            for (int k = 0; k < 4; ++k) {
                for (int a = 0; a < 3; ++a)
                    EXPECT_NEAR(c[k].position[a], want[k][a], 1e-4f) << q << " " << k << " " << a;
                EXPECT_EQ(c[k].color, 0xFF102030u);
            }
        }
    }
}

// All streaks of the frame go in one draw, at most 510 bullets of them; the others fly on undrawn.
TEST_F(BulletsTest, StreaksAreOneDrawOfAtMost4080Vertices)
{
    ASSERT_TRUE(LoadMapFile(FloorMap()));
    D3DDevice->GetRenderTarget(0, &BackBufferSurface);
    D3DDevice->GetDepthStencilSurface(&DepthStencilSurface);
    CreateMainObjects();
    CreateQuadIndexBuffers();
    gfx::Recorder* rec = gfx::GetRecorder(D3DDevice);
    // 510 fills the draw exactly, at 8 vertices a bullet, and 511 is the first number beyond it.
    for (int bullets : { 3, 510, 511, 600 }) {
        SCOPED_TRACE(bullets);
        StopWeaponEffects();
        // Takes slot 0 of the emptied pool, so the bullets with a tool fill slots 1 to `bullets`.
        // That is why the last check can index with `bullets` itself.
        Fire({ 0, 500, 0 }, { 1, 0, 0 }, 10, 1, nullptr, -1); // no tool: never drawn
        for (int i = 0; i < bullets; ++i)
            Fire({ -1000, 500, float(i) }, { 1, 0, 0 }, 10, 1, nullptr, 9900);
        // Cleared after the bullets are made, so the recording holds just the draws of this
        // update.
        rec->Clear();
        UpdateShoots();
        std::vector<gfx::RecordedDraw> draws;
        for (const gfx::RecordedDraw& d : rec->Draws())
            if (d.call == "DrawIndexedPrimitive")
                draws.push_back(d);
        ASSERT_EQ(draws.size(), 1u);
        const uint32_t drawn = uint32_t(std::min(bullets, 510));
        // Two quads of two triangles for each bullet drawn.
        EXPECT_EQ(draws[0].primitiveCount, 4 * drawn);
        EXPECT_EQ(draws[0].vertices.size(), 8 * drawn * sizeof(EmitterQuadVertex));
        // Source and destination both count in full, so the streaks add light to the picture. They
        // leave the depth buffer alone and do not hide what is drawn after them.
        EXPECT_EQ(draws[0].renderStates[gfx::RS_SRCBLEND], gfx::BLEND_ONE);
        EXPECT_EQ(draws[0].renderStates[gfx::RS_DESTBLEND], gfx::BLEND_ONE);
        EXPECT_EQ(draws[0].renderStates[gfx::RS_ZWRITEENABLE], 0u);
        EXPECT_EQ(Bullets[bullets].position[0], -990.0f) << "the last bullet flew";
    }
    InvalidateObjects();
    ReleaseTestQuadIndexBuffers();
}

// The sample level: the soldier's bullets meet the hero's capsule; a level load in the middle of a fire fight
// leaves no bullet alive.
class SampleLevelBulletsTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        m_savedPhysics = PhysXOption;
        // Must be set before LoadLevel, because the tests need the hero's controller actor that
        // the level's physics provides. The old value goes back in TearDown.
        PhysXOption = 1;
        UseRepositoryData();
        ClipVolumeFirstPlane = 1;
        RestartFrameMeasurement(FrameTiming);
        ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 1));
    }
    void TearDown() override
    {
        // The bullets go first, while the persons and models they may refer to still exist; the
        // level's contents are released after that.
        StopWeaponEffects();
        BulletHandlers = BulletHitHandlers();
        game.release();
        ReleasePersons();
        ReleaseNakModels();
        PhysXOption = m_savedPhysics;
        MapFixture::TearDown();
    }
    uint8_t m_savedPhysics = 0;
};

TEST_F(SampleLevelBulletsTest, TheSoldiersBulletHitsTheHerosCapsule)
{
    phys::Actor* hero = GetHeroControllerActor();
    ASSERT_NE(hero, nullptr);
    const phys::Vec3 at = hero->getGlobalPosition();
    Handed.clear();
    // Set after the level has been loaded in SetUp, so the load cannot put other handlers in their
    // place.
    BulletHandlers = Recorders();
    // From 150 behind him (the pillar stands east of his start).
    const vector3 start(at.x * 100.0f, at.y * 100.0f, at.z * 100.0f - 150.0f);
    Fire(start, { 0, 0, 1 }, 300, 1);
    // Same start and path as the bullet before, fired by the hero himself, so the shooter is the
    // one thing that can make a difference.
    const int own = Fire(start, { 0, 0, 1 }, 300, MainHeroIndex);
    UpdateShoots();
    ASSERT_FALSE(Handed.empty());
    EXPECT_EQ(Handed[0].handler, "hero");
    // The level has just been loaded and holds no bullets, so the soldier's shot took slot 0.
    EXPECT_EQ(Handed[0].slot, 0);
    EXPECT_LT(Handed[0].point[2], at.z);
    // The hit lies on the near side of the capsule, less than a metre before its centre.
    EXPECT_GT(Handed[0].point[2], at.z - 1.0f);
    EXPECT_NEAR(Handed[0].point[1], at.y, 1e-3f);
    for (const HandedHit& h : Handed)
        EXPECT_FALSE(h.handler == "hero" && h.slot == own) << "the hero's own shot passes his capsule";
}

TEST_F(SampleLevelBulletsTest, ALevelLoadInTheMiddleOfAFireFightLeavesNoBullet)
{
    for (int i = 0; i < 5; ++i)
        Fire({ 0, 150, float(i) * 10.0f }, { 1, 0, 0 }, 5, 1);
    UpdateShoots();
    ASSERT_GT(BulletCount, 0);
    // Loads the same level again over the running one, without a release in between, as happens in
    // the middle of play.
    ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 1));
    EXPECT_EQ(BulletCount, 0);
    for (const Bullet& b : Bullets)
        ASSERT_EQ(b.active, 0);
    const std::string log = StartupText();
    // Searches from the end, since the log also holds the start line of the load in SetUp.
    const size_t start = log.rfind("InitShoots Start");
    ASSERT_NE(start, std::string::npos);
    EXPECT_NE(log.find("InitShoots End", start), std::string::npos);
    for (const GameMaterialRecord& m : GameMaterial)
        if (!m.defined) {
            // A material the table does not define has no emitters; -1 marks that, where 0 would
            // name a real slot.
            EXPECT_EQ(m.shotEmitterSlot1, -1);
            EXPECT_EQ(m.shotEmitterSlot2, -1);
            EXPECT_EQ(m.particleMeshSlot, -1);
        }
    // The whole grid of the hero's models counts as the hero.
    for (const auto& group : HeroWeaponSlots.slots)
        for (const HeroWeaponSlot& s : group)
            if (s.person != -1) {
                EXPECT_EQ(GetPerson(s.person)->partyMember, 1);
            }
}

} // namespace
