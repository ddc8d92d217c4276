// The slow shots: projectiles, grenade darts and plasma balls, spawned and stepped the way the game does it
// (the spawn functions and the world pass's UpdateShoots), checked against the closed forms of their flight at
// several frame rates, and their hits on a floor and a physics body.
#include "PhysX/Explosions.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/math_helpers.h"
#include "level_physics_fixture.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "test_emitters.h"
#include "weapons/hero_weapons.h"
#include "weapons/level_reset.h"
#include "weapons/person_shots.h"
#include "weapons/projectiles.h"
#include "weapons/scene_drawing.h"
#include "weapons/tool_desc.h"
#include "weapons/weapon_pools.h"
#include "world/game_flags.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using gfx::Vector3;

// Frames presented at a steady rate until the frame timing has measured it: the frame factor is then 30 / fps.
double SettleFrameRate(float fps, double nowMs)
{
    RestartFrameMeasurement(FrameTiming);
    for (int i = 0; i < 40; ++i) {
        nowMs += 1000.0 / fps;
        UpdateFrameTiming(FrameTiming, nowMs, false, 1.0f, false);
    }
    return nowMs;
}

// A tool file whose record names the model: int32 n, the n-byte record, int32 m, two m-byte blocks.
std::vector<uint8_t> TolBytes(const std::string& model)
{
    Bytes b;
    b.put(int32_t(1692));
    std::vector<uint8_t> record(1692, 0);
    std::memcpy(record.data(), model.data(), model.size());
    b.raw(record).put(int32_t(616)).zeros(2 * 616);
    return b.data;
}

Vector3 V(const float v[3])
{
    return Vector3(v[0], v[1], v[2]);
}

class ShotPoolsTest : public LevelPhysicsFixture {
protected:
    void SetUp() override
    {
        LevelPhysicsFixture::SetUp();
        StopWeaponEffects();
        MainHeroIndex = -1;
        ClipVolumeFirstPlane = 1;
        m_ragdolls = RagdollsEnabled;
        RagdollsEnabled = 0;
        ASSERT_TRUE(LoadMapFile(FloorMap())); // box x, z -2000..2000, y -100..1000
        InitProjectiles();
        InitPlasmaBalls();
        InitGrenades();
        m_now = SettleFrameRate(30.0f, m_now);
    }
    void TearDown() override
    {
        StopWeaponEffects();
        InitGrenades();
        m_physics.reset();
        RagdollsEnabled = m_ragdolls;
        GameTime = 0.0f;
        LevelPhysicsFixture::TearDown();
    }
    // One drawn frame at the settled rate.
    void Frame(float fps)
    {
        m_now += 1000.0 / fps;
        UpdateFrameTiming(FrameTiming, m_now, false, 1.0f, false);
        UpdateShoots();
    }
    void Settle(float fps)
    {
        m_now = SettleFrameRate(fps, m_now);
        ASSERT_NEAR(AnimFrameUnits, 30.0f / fps, 1e-5f);
    }
    void MakeFloorPhysics() { MakePhysics().createLevelPhysics("test"); }

    double m_now = 0.0;
    uint8_t m_ragdolls = 0;
};

// Each frame the velocity first falls by 1.5 x f x gravity factor (f = 30 / fps), then the projectile moves by
// velocity x f: after n frames y = y0 + f (n vy0 - 1.5 f g n (n + 1) / 2). The frame rate changes the sum, so
// each rate is checked against its own closed form over the same 0.4 s.
TEST_F(ShotPoolsTest, BallisticFlightFollowsTheStepSumAtEveryFrameRate)
{
    struct Kind {
        int kind;
        float gravity;
    };
    for (const Kind k : { Kind { 0, 1.0f }, Kind { 1, 0.01f }, Kind { 3, 0.1f } }) {
        for (float fps : { 15.0f, 30.0f, 60.0f }) {
            SCOPED_TRACE(k.kind);
            SCOPED_TRACE(fps);
            Settle(fps);
            const float f = 30.0f / fps, vx = 20.0f, vy0 = 6.0f;
            const vector3 dir(vx, vy0, 0.0f);
            const float speed = std::sqrt(vx * vx + vy0 * vy0);
            const int slot
                = SpawnProjectile({ -1500, 500, 100 }, dir * (1.0f / speed), speed, 10, -1, k.kind, nullptr, 0, 0);
            ASSERT_GE(slot, 0);
            const int n = int(0.4f * fps);
            for (int i = 0; i < n; ++i)
                Frame(fps);
            const Projectile& p = Projectiles[slot];
            ASSERT_EQ(p.active, 1);
            const float vyN = vy0 - 1.5f * f * k.gravity * float(n);
            const float y = 500.0f + f * (float(n) * vy0 - 1.5f * f * k.gravity * float(n * (n + 1)) / 2.0f);
            EXPECT_NEAR(p.position[0], -1500.0f + vx * f * float(n), 1e-2f);
            EXPECT_NEAR(p.position[1], y, 1e-2f);
            EXPECT_NEAR(p.position[2], 100.0f, 1e-4f);
            EXPECT_NEAR(p.velocity[1], vyN, 1e-4f);
            EXPECT_NEAR(p.pitch, std::atan2(vyN, vx), 1e-3f) << "elevation of the last step";
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(p.lastPoint[c], p.position[c]) << "no wobble: the segment ends at the position";
            StopProjectileEffects();
        }
    }
}

// The lowest free record; the count covers the highest live one and drops by one only when the top one dies;
// a full pool refuses the shot; leaving the level box (strictly past a side) kills.
TEST_F(ShotPoolsTest, PoolCountAndTheLevelBox)
{
    for (int i = 0; i < kProjectilePoolSize; ++i)
        ASSERT_EQ(SpawnProjectile({ 0, 500, 0 }, { 1, 0, 0 }, 1, 1, -1, 3, nullptr, 0, 0), i);
    EXPECT_EQ(SpawnProjectile({ 0, 500, 0 }, { 1, 0, 0 }, 1, 1, -1, 3, nullptr, 0, 0), -1);
    EXPECT_EQ(ProjectileCount, kProjectilePoolSize);
    StopProjectileEffects();
    EXPECT_EQ(ProjectileCount, 0);

    struct Case {
        const char* name;
        vector3 start, dir;
        float speed;
        bool lives;
    };
    const Case cases[] = {
        { "stays inside the side", { 1990, 500, 0 }, { 1, 0, 0 }, 9.5f, true },
        { "ends exactly on the side", { 1990, 500, 0 }, { 1, 0, 0 }, 10.0f, true },
        { "passes the side", { 1990, 500, 0 }, { 1, 0, 0 }, 10.5f, false },
        { "passes the top", { 0, 995, 0 }, { 0, 1, 0 }, 10.0f, false },
        { "passes the bottom", { 0, -95, 0 }, { 0, -1, 0 }, 10.0f, false },
        { "kind below the table", { 0, 500, 0 }, { 1, 0, 0 }, 1.0f, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int below = SpawnProjectile({ 0, 500, 0 }, { 1, 0, 0 }, 0, 1, -1, 3, nullptr, 0, 0);
        const int kind = std::strcmp(c.name, "kind below the table") == 0 ? -1 : 3;
        const int slot = SpawnProjectile(c.start, c.dir, c.speed, 1, -1, kind, nullptr, 0, 0);
        if (kind == -1) {
            EXPECT_EQ(slot, -1);
            StopProjectileEffects();
            continue;
        }
        Frame(30.0f);
        EXPECT_EQ(Projectiles[below].active, 1);
        EXPECT_EQ(Projectiles[slot].active, c.lives ? 1 : 0);
        EXPECT_EQ(ProjectileCount, c.lives ? slot + 1 : slot) << "the top slot's death lowers the count by one";
        StopProjectileEffects();
    }
    // A slot below the count that dies leaves the count alone.
    const int low = SpawnProjectile({ 1995, 500, 0 }, { 1, 0, 0 }, 10, 1, -1, 3, nullptr, 0, 0);
    const int top = SpawnProjectile({ 0, 500, 0 }, { 1, 0, 0 }, 1, 1, -1, 3, nullptr, 0, 0);
    Frame(30.0f);
    EXPECT_EQ(Projectiles[low].active, 0);
    EXPECT_EQ(Projectiles[top].active, 1);
    EXPECT_EQ(ProjectileCount, top + 1);
}

// The wobbling rocket: its ballistic position follows the plain flight, and each frame's segment (the one the
// hit tests see) ends at the position plus the wobble offset the frame began with. The wobble turns about two
// axes across the line of flight.
TEST_F(ShotPoolsTest, WobblingRocketTestsAlongTheWobblingPath)
{
    for (float fps : { 20.0f, 60.0f }) {
        SCOPED_TRACE(fps);
        Settle(fps);
        const float f = 30.0f / fps;
        const int slot = SpawnProjectile({ -1500, 500, 0 }, { 1, 0, 0 }, 20, 1, -1, 2, nullptr, 0, 0);
        const Projectile& p = Projectiles[slot];
        const Vector3 a1 = V(p.curveAxis1), a2 = V(p.curveAxis2), along(1, 0, 0);
        EXPECT_NEAR(a1.y, 1.0f, 1e-5f) << "straight up for a level shot";
        EXPECT_NEAR(gfx::Vec3Dot(&a1, &along), 0.0f, 1e-5f);
        EXPECT_NEAR(gfx::Vec3Dot(&a2, &along), 0.0f, 1e-5f);
        EXPECT_NEAR(gfx::Vec3Dot(&a1, &a2), 0.0f, 1e-5f);
        EXPECT_NEAR(gfx::Vec3Length(&a2), 1.0f, 1e-5f);
        EXPECT_GE(p.curveAmplitude1, 25.0f);
        EXPECT_LE(p.curveAmplitude1, 75.0f);
        EXPECT_GE(std::fabs(p.curveRate1), 0.25f);
        EXPECT_LE(std::fabs(p.curveRate1), 0.35f);
        bool wobbled = false;
        for (int i = 0; i < 12; ++i) {
            const Vector3 before = V(p.curveOffset);
            const float phase1 = p.curvePhase1, phase2 = p.curvePhase2;
            Frame(fps);
            const Vector3 seg = V(p.lastPoint) - V(p.position);
            EXPECT_NEAR(seg.x, before.x, 1e-3f);
            EXPECT_NEAR(seg.y, before.y, 1e-3f);
            EXPECT_NEAR(seg.z, before.z, 1e-3f);
            const Vector3 want
                = a1 * (std::sin(phase1) * p.curveAmplitude1) + a2 * (std::sin(phase2) * p.curveAmplitude2);
            EXPECT_NEAR(p.curveOffset[1], want.y, 1e-3f);
            EXPECT_NEAR(p.curveOffset[2], want.z, 1e-3f);
            EXPECT_NEAR(p.curvePhase1, phase1 + p.curveRate1 * f, 1e-5f);
            wobbled = wobbled || std::fabs(seg.y) > 1.0f;
        }
        EXPECT_TRUE(wobbled);
        EXPECT_NEAR(p.position[0], -1500.0f + 20.0f * f * 12.0f, 1e-2f);
        StopProjectileEffects();
    }
}

// A launcher grenade dropped onto the floor hits it in the frame that crosses it, hands one "Grenade" blast to
// the explosion manager, bursts the grenade-hit emitter and stops one unit back along its path; a rocket
// started below the floor hits in its first frame.
TEST_F(ShotPoolsTest, ImpactOnTheFloorBlastsOnceAndStopsAtTheHit)
{
    MakeFloorPhysics();
    TestEmitters emitters(16);
    ProjectileResources.grenadeHitEmitter = 3;
    struct Case {
        const char* name;
        vector3 start, dir;
        float speed;
        int kind;
        int frames; // frames flown before the hit frame
    };
    const Case cases[] = {
        { "falls onto the floor", { 0, 100, 0 }, { 0, -1, 0 }, 30.0f, 0, 3 },
        { "starts in the floor", { 300, 0.5f, 0 }, { 0, -1, 0 }, 5.0f, 1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emitters.Reset();
        const size_t blasts = CExplosionManager::get()->explosionCount();
        const int slot = SpawnProjectile(c.start, c.dir, c.speed, 10, -1, c.kind, nullptr, 0, 0);
        for (int i = 0; i < c.frames; ++i) {
            Frame(30.0f);
            ASSERT_EQ(Projectiles[slot].active, 1) << i;
        }
        Frame(30.0f);
        const Projectile& p = Projectiles[slot];
        EXPECT_EQ(p.active, 0);
        EXPECT_EQ(ProjectileCount, 0);
        EXPECT_EQ(CExplosionManager::get()->explosionCount(), blasts + 1);
        EXPECT_NEAR(p.position[1], 1.0f, 0.1f) << "one unit back from the floor";
        EXPECT_NEAR(p.position[0], c.start.x, 1e-3f);
        EXPECT_EQ(TestEmitters::Burst(3), c.kind == 0) << "only launcher grenades burst the grenade-hit emitter";
    }
}

// Thrown grenades: the fuse runs 4 s of game time (which the frames advance), at any frame rate; with physics
// off they then vanish silently; with physics on the body falls from the hand onto the floor and the grenade
// goes off exactly once, where the body lies.
TEST_F(ShotPoolsTest, ThrownGrenadeGoesOffOnceWhenItsFuseHasRun)
{
    for (float fps : { 15.0f, 60.0f }) {
        SCOPED_TRACE(fps);
        Settle(fps);
        const int slot = SpawnProjectile({ 0, 100, 0 }, { 1, 0, 0 }, 5, 10, -1, 4, nullptr, 0, 0);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(Projectiles[slot].body, nullptr);
        const int frames = int(4.0f * fps);
        for (int i = 0; i < frames - 1; ++i)
            Frame(fps);
        EXPECT_EQ(Projectiles[slot].active, 1) << "a frame before the fuse has run";
        Frame(fps);
        Frame(fps);
        EXPECT_EQ(Projectiles[slot].active, 0) << "a frame after";
        EXPECT_EQ(ProjectileCount, 0);
    }

    const int crate = LoadModel("models/crate.msh", CrateModel());
    ASSERT_GE(crate, 0);
    Write(ToolFileName(40), TolBytes("models/crate.msh"));
    EnumerateTools();
    InitProjectiles();
    MakeFloorPhysics();
    RagdollsEnabled = 1;
    Settle(30.0f);
    const size_t blasts = CExplosionManager::get()->explosionCount();
    const int slot = SpawnProjectile({ 0, 300, 0 }, { 1, 0, 0 }, 0.0f, 10, -1, 4, nullptr, 0, 0);
    ASSERT_GE(slot, 0);
    phys::Actor* body = Projectiles[slot].body;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->getName(), "grenade main hero");
    // Free fall from rest, stepped: after n steps of dt, y = 3 m - g dt^2 n (n + 1) / 2 while in the air.
    Step(30);
    EXPECT_NEAR(body->getGlobalPosition().y, 3.0f - 9.81f / 3600.0f * 465.0f, 0.02f);
    Step(240);
    const phys::Vec3 rest = body->getGlobalPosition();
    EXPECT_NEAR(rest.y, 0.25f, 0.05f) << "the crate shape rests on the floor";
    for (int i = 0; i < 119; ++i)
        Frame(30.0f);
    EXPECT_EQ(Projectiles[slot].active, 1);
    EXPECT_EQ(CExplosionManager::get()->explosionCount(), blasts);
    Frame(30.0f);
    Frame(30.0f);
    EXPECT_EQ(Projectiles[slot].active, 0);
    EXPECT_EQ(Projectiles[slot].body, nullptr) << "released";
    EXPECT_EQ(CExplosionManager::get()->explosionCount(), blasts + 1);
    for (int i = 0; i < 30; ++i)
        Frame(30.0f);
    EXPECT_EQ(CExplosionManager::get()->explosionCount(), blasts + 1) << "only once";
}

// The water test: the segment against the two triangles of each quad, the nearest hit within the segment.
TEST_F(ShotPoolsTest, WaterQuadsStopTheSegmentAtTheSurface)
{
    WaterHitQuad q;
    const float corners[4][3] = { { -100, 0, -100 }, { -100, 0, 100 }, { 100, 0, 100 }, { 100, 0, -100 } };
    std::memcpy(q.corners, corners, sizeof corners);
    q.boxHalfSize[0] = q.boxHalfSize[2] = 100;
    WaterHitQuad deeper = q;
    for (auto& c : deeper.corners)
        c[1] = -50;
    deeper.boxCenter[1] = -50;
    const WaterHitQuad quads[] = { deeper, q };
    struct Case {
        const char* name;
        Vector3 from, to;
        bool hit;
        Vector3 point;
    };
    const Case cases[] = {
        { "down through both: the nearer", { 10, 100, 20 }, { 10, -100, 20 }, true, { 10, 0, 20 } },
        { "ends just above", { 10, 100, 20 }, { 10, 0.5f, 20 }, false, {} },
        { "ends on the surface", { 10, 100, 20 }, { 10, 0, 20 }, true, { 10, 0, 20 } },
        { "beside the quad", { 150, 100, 0 }, { 150, -100, 0 }, false, {} },
        { "slanted, second triangle", { -90, 10, 80 }, { -70, -10, 60 }, true, { -80, 0, 70 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3 dir = c.to - c.from;
        gfx::Vec3Normalize(&dir, &dir);
        Vector3 point(7, 7, 7), normal;
        int material = -1;
        uint32_t colour = 0;
        EXPECT_EQ(RayHitsWater(quads, c.from, dir, c.to, &point, &material, &normal, &colour), c.hit ? 1 : 0);
        if (!c.hit) {
            EXPECT_EQ(point.x, 7.0f) << "outputs untouched";
            continue;
        }
        EXPECT_NEAR(point.x, c.point.x, 1e-3f);
        EXPECT_NEAR(point.y, c.point.y, 1e-3f);
        EXPECT_NEAR(point.z, c.point.z, 1e-3f);
        EXPECT_EQ(material, 7);
        EXPECT_EQ(colour, 0x80808080u);
        EXPECT_NEAR(std::fabs(normal.y), 1.0f, 1e-5f);
    }
}

// Grenade darts fall at 0.05 of the gravity: after n frames y = y0 - 0.075 f^2 n (n + 1) / 2 (level shot);
// one that reaches the floor sticks where it hit, tilted as it struck, and stays 30 s of game time.
TEST_F(ShotPoolsTest, DartsFallSlowlyAndStickInTheFloorForThirtySeconds)
{
    for (float fps : { 15.0f, 60.0f }) {
        SCOPED_TRACE(fps);
        Settle(fps);
        const float f = 30.0f / fps;
        float* position = nullptr;
        SpawnGrenade({ -1500, 500, 0 }, { 2, 0, 0 }, 30, 5, -1, 0, &position);
        const GrenadeDart& d = GrenadeDarts[0];
        ASSERT_EQ(position, d.position);
        const int n = int(0.5f * fps);
        for (int i = 0; i < n; ++i)
            Frame(fps);
        EXPECT_NEAR(d.position[0], -1500.0f + 30.0f * f * float(n), 1e-2f);
        EXPECT_NEAR(d.position[1], 500.0f - 0.075f * f * f * float(n * (n + 1)) / 2.0f, 1e-3f);
        EXPECT_LT(d.tilt, 0.0f) << "falling";
        EXPECT_NEAR(d.tilt, std::atan2(-0.075f * f * float(n), 30.0f), 1e-4f);
        InitGrenades();
    }

    MakeFloorPhysics();
    Settle(30.0f);
    GameTime = 50.0f;
    SpawnGrenade({ 0, 20, 0 }, { 1, -1, 0 }, 30, 5, -1, 0, nullptr);
    const GrenadeDart& d = GrenadeDarts[0];
    Frame(30.0f);
    ASSERT_EQ(d.stuck, 1);
    EXPECT_EQ(d.active, 1);
    EXPECT_NEAR(d.position[1], 0.0f, 0.1f);
    EXPECT_NEAR(d.position[0], 20.0f, 0.2f);
    const float v = 30.0f / std::sqrt(2.0f);
    EXPECT_NEAR(d.tilt, -std::atan2(v + 0.075f, v), 1e-4f) << "the striking angle (one frame of fall added)";
    const float tilt = d.tilt;
    struct Step {
        float time;
        bool active;
    };
    // The clock set back below the start restarts the 30 s from there.
    for (const Step s : { Step { 79.9f, true }, Step { 80.0f, true }, Step { 10.0f, true }, Step { 39.9f, true },
             Step { 40.1f, false } }) {
        GameTime = s.time;
        Frame(30.0f);
        EXPECT_EQ(d.active, s.active ? 1 : 0) << s.time;
        EXPECT_EQ(d.tilt, tilt) << "a stuck dart keeps its angle";
    }
}

// Plasma balls fly straight (no fall) at every rate; their four parts spin once per drawn frame, so faster at
// higher rates; on the floor the ball ends at the hit point.
TEST_F(ShotPoolsTest, PlasmaBallsFlyStraightSpinPerFrameAndStopOnTheFloor)
{
    for (float fps : { 15.0f, 60.0f }) {
        SCOPED_TRACE(fps);
        Settle(fps);
        const float f = 30.0f / fps;
        float* position = nullptr;
        SpawnPlasmaBall({ -1500, 500, 0 }, { 0, 0, 3 }, 25, 40, -1, 0, 0xFF00FF00u, &position, 0);
        const PlasmaBall& b = PlasmaBalls[0];
        ASSERT_EQ(position, b.position);
        const float angle = b.partAngles[2][1], spin = b.partSpin[2][1];
        EXPECT_LE(std::fabs(spin), 0.1f);
        const int n = int(0.5f * fps);
        for (int i = 0; i < n; ++i)
            Frame(fps);
        EXPECT_NEAR(b.position[2], 25.0f * f * float(n), 1e-2f);
        EXPECT_EQ(b.position[1], 500.0f);
        EXPECT_NEAR(b.partAngles[2][1], angle + spin * float(n), 1e-4f);
        StopProjectileEffects();
    }
    MakeFloorPhysics();
    Settle(30.0f);
    SpawnPlasmaBall({ 100, 30, 0 }, { 0, -1, 0 }, 25, 40, -1, 0, 0xFF00FF00u, nullptr, 0);
    Frame(30.0f);
    Frame(30.0f);
    const PlasmaBall& b = PlasmaBalls[0];
    EXPECT_EQ(b.active, 0);
    EXPECT_EQ(PlasmaBallCount, 0);
    EXPECT_NEAR(b.position[1], 0.0f, 0.1f);
}

// A person standing on the floor under a falling rocket: the person is nearer on the frame's segment, so the
// person takes the hit (the floor behind is not reached), the rocket ends where the frame began, and a hit by
// the main hero lowers the person's attitude, never below -3.
TEST_F(ShotPoolsTest, APersonBeforeTheFloorTakesTheHit)
{
    MakeFloorPhysics();
    BoneHitBox boxes[1];
    boxes[0].hasBox = 1;
    Mesh mesh;
    mesh.boneCount = 1;
    mesh.hitBoxes = boxes;
    mesh.gameMaterial = 25;
    constexpr int kMeshSlot = 60;
    Meshes[kMeshSlot] = &mesh;
    Person& target = *AllocPerson(0);
    Person& hero = *AllocPerson(1);
    PersonCount = 2;
    target.inUse = target.draw = target.enabled = 1;
    target.meshIndex = kMeshSlot;
    target.boxMin = vector3(-20.0f, 0.0f, -20.0f);
    target.boxMax = vector3(20.0f, 200.0f, 20.0f);
    target.boneCorners.resize(8);
    for (int c = 0; c < 8; ++c)
        target.boneCorners[size_t(c)]
            = vector3((c & 4) ? 20.0f : -20.0f, (c & 2) ? 120.0f : 80.0f, (c & 1) ? 20.0f : -20.0f);
    target.deathCounter = 5;
    target.health = 50.0f;
    hero.inUse = 1;
    MainHeroIndex = 1;
    struct Case {
        const char* name;
        int shooter;
        int32_t attitudeBefore, attitudeAfter;
    };
    const Case cases[] = {
        { "by the main hero", 1, -1, -2 },
        { "by the main hero, at the floor of the attitude", 1, -3, -3 },
        { "by nobody", -1, -1, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelCounters[5] = 0;
        target.attitudeToHero = c.attitudeBefore;
        target.deathImpulse = {};
        const size_t blasts = CExplosionManager::get()->explosionCount();
        const int slot = SpawnProjectile({ 0, 300, 0 }, { 0, -1, 0 }, 400, 10, c.shooter, 1, nullptr, 0, 0);
        Frame(30.0f);
        const Projectile& p = Projectiles[slot];
        EXPECT_EQ(p.active, 0);
        EXPECT_EQ(p.position[1], 300.0f) << "a person hit leaves the position where the frame began";
        EXPECT_EQ(CExplosionManager::get()->explosionCount(), blasts + 1);
        EXPECT_EQ(LevelCounters[5], 1);
        EXPECT_EQ(target.attitudeToHero, c.attitudeAfter);
        EXPECT_EQ(target.deathImpulse.on, 1);
        EXPECT_NEAR(target.deathImpulse.point.y, 120.0f, 1e-2f) << "the top of the bone box";
        EXPECT_EQ(target.deathImpulse.strength, 1000.0f);
    }
    LevelCounters[5] = 0;
    MainHeroIndex = -1;
    mesh.hitBoxes = nullptr;
    Meshes[kMeshSlot] = nullptr;
    ReleasePersons();
}

} // namespace
