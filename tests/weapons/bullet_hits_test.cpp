// Bullet hits on the level, Nak models, water and the map's static meshes, with real physics hits over a floor.
#include "PhysX/GameDynamicBody.h"
#include "PhysX/RayCast.h"
#include "core/game_rand.h"
#include "core/math_helpers.h"
#include "level_physics_fixture.h"
#include "persons/person.h"
#include "test_emitters.h"
#include "weapons/bullets.h"
#include "weapons/console_vars.h"
#include "weapons/hit_tests.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using gfx::Vector3;

// Emitter slots: 0..2 blood, 3 water bubbles, 4 and 5 the shot pair of material 9, 6 and 7 that of water (7).
constexpr int kStone = 9, kWaterMaterial = 7;

// Each test fills bullet slot 0 with Fire, gets a genuine physics hit from Trace, overwrites the
// hit's material and calls one hit handler directly, without the pool's per-frame update. The
// outcome is read back from three places: the handler's return value (true lets the bullet fly
// on), Bullets[0], and the bursts that TestEmitters recorded.
class BulletHitTest : public LevelPhysicsFixture {
protected:
    void SetUp() override
    {
        LevelPhysicsFixture::SetUp();
        // The emitter numbers given out here do not overlap, so the slot that burst tells which
        // rule of the handler chose it.
        BloodEmitters[0] = 0;
        BloodEmitters[1] = 1;
        BloodEmitters[2] = 2;
        WaterBubbleEmitter = 3;
        GameMaterial[kStone].shotEmitterSlot1 = 4;
        GameMaterial[kStone].shotEmitterSlot2 = 5;
        GameMaterial[kWaterMaterial].shotEmitterSlot1 = 6;
        GameMaterial[kWaterMaterial].shotEmitterSlot2 = 7;
        Ricochet = 0;
        // Starts each test from the same seed, because the glass tests count outcomes that differ
        // from shot to shot.
        GameSrand(11);
    }
    void TearDown() override
    {
        // The switch and the bullet slot are globals that outlive the fixture, so they go back to
        // neutral before the base class tears down the level.
        Ricochet = 0;
        Bullets[0] = Bullet {};
        LevelPhysicsFixture::TearDown();
    }

    // A bullet of slot 0 at `from` flying along `dir` (unit) at 100 cm a frame unit.
    static Bullet& Fire(const Vector3& from, const Vector3& dir, int shooter = -1)
    {
        Bullet& b = Bullets[0];
        // Assigning a fresh bullet first wipes what the previous case left, such as a moved
        // position or a used-up ricochet. The slot is filled directly, so BulletCount does not
        // change.
        b = Bullet {};
        b.active = 1;
        b.damage = 20.0f;
        b.secondDamage = 3.0f;
        b.impulse = 50.0f;
        b.speed = 100.0f;
        b.shooter = shooter;
        b.ricochetsLeft = 2;
        for (int k = 0; k < 3; ++k) {
            // Reads x, y and z as three consecutive floats starting at x, which holds as long as
            // Vector3 keeps them adjacent and in that order.
            b.position[k] = (&from.x)[k];
            b.direction[k] = (&dir.x)[k];
            // Velocity must agree with direction times speed. The factor repeats b.speed, so a
            // change of one needs the other.
            b.velocity[k] = (&dir.x)[k] * 100.0f;
        }
        return b;
    }
    // The physics hit of the segment (every group); fails the test when nothing is hit.
    static phys::RaycastHit Trace(const Vector3& from, const Vector3& to)
    {
        Vector3 d = to - from;
        // The length is taken before the vector is scaled to a unit direction, as the ray needs
        // both. The two points must differ, or the division below has a zero divisor.
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        d = d * (1.0f / length);
        phys::RaycastHit hit;
        // EXPECT records a miss but does not leave the function, so the caller then goes on with a
        // default hit.
        EXPECT_NE(RayCastClosest(from, d, length, hit, 0xFFFFFFFFu, phys::kAllShapes), nullptr);
        return hit;
    }
    static Vector3 Position()
    {
        return Vector3(Bullets[0].position[0], Bullets[0].position[1], Bullets[0].position[2]);
    }

    void MakeFloor()
    {
        // The map has to be loaded before the level physics is created, since the traces rely on
        // the floor at y = 0 being in the scene. A failed ASSERT here leaves this helper, not the
        // calling test.
        ASSERT_TRUE(LoadMapFile(FloorMap()));
        MakePhysics().createLevelPhysics("test");
    }

    // Eight slots, 0 to 7, to cover the numbers given out in SetUp.
    TestEmitters m_emitters { 8 };
};

// Compares axis by axis, so with eps = 1 a point may be up to about 1.7 away in a straight line.
// An eps of 0 demands equal components.
void ExpectNear(const Vector3& a, const Vector3& b, float eps, const char* what)
{
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

TEST_F(BulletHitTest, LevelHitBurstsTheMaterialsPairOrBloodAndStops)
{
    MakeFloor();
    const Vector3 from(300, 100, 0), down(0, -1, 0);
    struct Case {
        int material;
        int first, second; // the slots that burst
    };
    // Stone bursts the pair set for it in SetUp, while material 25 takes the first two blood
    // slots; blood slot 2 must stay quiet in both cases.
    const Case cases[] = { { kStone, 4, 5 }, { 25, 0, 1 } };
    for (const Case& c : cases) {
        m_emitters.Reset();
        Fire(from, down);
        phys::RaycastHit hit = Trace(from, Vector3(300, -100, 0));
        // The trace supplies a true point and normal, and the material is then replaced, so one
        // floor serves for whatever material a case needs.
        hit.materialIndex = uint16_t(c.material);
        EXPECT_FALSE(BulletHitLevel(0, &down.x, 50.0f, hit)) << c.material;
        ExpectNear(Position(), Vector3(300, 0, 0), 1.0f, "the bullet ends at the hit point");
        // Goes through the whole set of slots, so an extra burst fails the test just as a missing
        // one does.
        for (int slot = 0; slot < 8; ++slot) {
            const bool expected = slot == c.first || slot == c.second;
            EXPECT_EQ(TestEmitters::Burst(slot), expected) << c.material << " slot " << slot;
            if (!expected)
                continue;
            // One centimetre before the surface, along its normal.
            ExpectNear(TestEmitters::At(slot).position, Vector3(300, 1, 0), 1.0f, "burst point");
            // Two units along the floor's normal. With a shot straight down the normal and the
            // reversed shot are both (0, 1, 0), so this check cannot tell which of them was used.
            ExpectNear(TestEmitters::At(slot).velocity, Vector3(0, 2, 0), 1e-3f, "burst velocity");
        }
    }
}

TEST_F(BulletHitTest, GlassLetsNineShotsInTenThroughAndTheBulletLeavesTheSurface)
{
    MakeFloor();
    const Vector3 from(300, 100, 0), down(0, -1, 0);
    for (int material : { 3, 4, 23 }) {
        int passed = 0;
        for (int i = 0; i < 1000; ++i) {
            // Fires anew on each round, because a shot that got through has been moved below the
            // floor.
            Fire(from, down);
            phys::RaycastHit hit = Trace(from, Vector3(300, -100, 0));
            hit.materialIndex = uint16_t(material);
            if (!BulletHitLevel(0, &down.x, 50.0f, hit))
                continue;
            ++passed;
            // Past the pane, so that the next trace does not meet the same face again.
            ASSERT_LT(Position().y, -5.0f) << material;
        }
        // With a chance of 0.9 the spread over 1000 shots is about 9.5, so a margin of 35 allows
        // for chance yet still catches a ratio such as 0.8.
        EXPECT_NEAR(passed, 900, 35) << material;
    }
}

TEST_F(BulletHitTest, RicochetNeedsTheSwitchAShotLeftAndAHardMaterial)
{
    MakeFloor();
    const float s = std::sqrt(0.5f);
    // At 45 degrees from a height of 100 the bullet travels 100 along x before it lands, so it
    // meets the floor at (300, 0, 0).
    const Vector3 from(200, 100, 0), dir(s, -s, 0);
    struct Case {
        const char* what;
        uint8_t on, kind, left;
        int material;
        bool bounces;
    };
    // The rows that must not bounce each differ from the metal row in one field, so a failing row
    // names the condition that broke.
    const Case cases[] = {
        { "switched off", 0, 0, 2, 1, false },
        { "metal", 1, 0, 2, 1, true },
        { "another hard material", 1, 0, 1, 14, true },
        { "kind 1 never ricochets", 1, 1, 2, 1, false },
        { "no ricochet left", 1, 0, 0, 1, false },
        { "stone", 1, 0, 2, kStone, false },
    };
    for (const Case& c : cases) {
        Ricochet = c.on;
        Bullet& b = Fire(from, dir);
        b.kind = c.kind;
        b.ricochetsLeft = c.left;
        phys::RaycastHit hit = Trace(from, Vector3(400, -100, 0));
        hit.materialIndex = uint16_t(c.material);
        EXPECT_EQ(BulletHitLevel(0, &dir.x, 50.0f, hit), c.bounces) << c.what;
        if (!c.bounces)
            continue;
        EXPECT_EQ(b.ricochetsLeft, c.left - 1) << c.what;
        // Mirrored at the floor, each axis shaken by at most 0.125.
        EXPECT_NEAR(b.direction[0], s, 0.126f) << c.what;
        // The y part turns from -0.707 to +0.707 while x keeps its sign. The margin sits just
        // above 0.125, to leave room for rounding.
        EXPECT_NEAR(b.direction[1], s, 0.126f) << c.what;
        EXPECT_NEAR(b.direction[2], 0.0f, 0.126f) << c.what;
        // The ricochet keeps nine tenths of the speed, 100 * 0.9 = 90, along the shaken direction.
        // The position is checked against 11 cm back along the old path: x = 300 - 7.8 = 292.2 and
        // y = 7.8, clear of the floor.
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(b.velocity[k], 90.0f * b.direction[k]) << c.what;
        // Back from the effect point along the incoming direction.
        ExpectNear(Position(), Vector3(300, 0, 0) - dir * 11.0f, 1.0f, c.what);
    }
}

TEST_F(BulletHitTest, NakModelIsDamagedAndPushedUnlessItsGroupFired)
{
    ASSERT_TRUE(LoadMapFile(FloorMap()));
    const int box = LoadModel("models/box.msh", CrateModel());
    ASSERT_GE(box, 0);
    MakeNaks(1);
    // The crate is 50 cm high around its origin, so at y = 25 it stands on the floor and the shots
    // at that height meet the middle of its side.
    PlaceNak(0, box, Vector3(0, 25, 0));
    Physics& physics = MakePhysics();
    physics.createLevelPhysics("test");
    // Comes after PlaceNak, so that the body is created where the model stands.
    physics.createNakDynamicBodies();
    ASSERT_NE(physics.findNakDynamicBody(0), nullptr);
    NakModel& nak = m_naks[0];
    Person& shooter = *AllocPerson(0);
    PersonCount = 1;
    shooter.group = 5;

    const Vector3 from(-300, 25, 0), along(1, 0, 0), to(300, 25, 0);
    struct Case {
        const char* what;
        int32_t friendlyGroup;
        uint8_t shooterIsHero, shown;
        bool hurt, passes;
    };
    const Case cases[] = {
        { "a stranger's model", -1, 0, 1, true, false },
        { "the shooter's group's model", 5, 0, 1, false, false },
        { "the hero's models spare no group", 5, 1, 1, true, false },
        { "a hidden model lets the bullet pass", -1, 0, 0, false, true },
    };
    for (const Case& c : cases) {
        // Both values are refilled for each case, since an earlier hit has lowered them, and the
        // expected 80 and 97 count down from 100.
        nak.set<float>(nakoff::kHealth, 100.0f);
        nak.set<float>(nakoff::kSecondDamage, 100.0f);
        nak.set<int32_t>(nakoff::kFriendlyGroup, c.friendlyGroup);
        nak.drawFlag() = c.shown;
        shooter.partyMember = c.shooterIsHero;
        m_emitters.Reset();
        phys::Actor* actor = physics.findNakDynamicBody(0)->getActor();
        // Stops the crate, or the push of an earlier case would still be measured as the push of
        // this one.
        actor->setLinearVelocity(phys::Vec3(0, 0, 0));
        actor->setAngularVelocity(phys::Vec3(0, 0, 0));
        Fire(from, along, 0);
        phys::RaycastHit hit = Trace(from, to);
        // Makes sure the trace met the crate and not something else in the scene, before its
        // userData is cast to a GameObject below.
        ASSERT_EQ(&hit.shape->getActor(), actor) << c.what;
        hit.materialIndex = kStone;
        auto* object = static_cast<GameObject*>(actor->userData);
        EXPECT_EQ(BulletHitBody(0, object, &along.x, hit), c.passes) << c.what;
        EXPECT_FLOAT_EQ(nak.get<float>(nakoff::kHealth), c.hurt ? 80.0f : 100.0f) << c.what;
        EXPECT_FLOAT_EQ(nak.get<float>(nakoff::kSecondDamage), c.hurt ? 97.0f : 100.0f) << c.what;
        // Slot 4 belongs to stone, the material set on the hit. A shot stopped by a model of its
        // own group leaves neither damage nor burst.
        EXPECT_EQ(TestEmitters::Burst(4), c.hurt) << c.what;
        if (c.passes) {
            EXPECT_FLOAT_EQ(Position().x, hit.worldImpact.x * 100.0f + 10.0f) << c.what;
        }
        // An impulse shows in the actor's velocity once the scene has been stepped, so the check
        // has to wait for this.
        Step(2);
        EXPECT_EQ(actor->getLinearVelocity().x > 0.01f, c.hurt) << c.what << ": the push";
        if (c.hurt) {
            EXPECT_FLOAT_EQ(nak.knockDirection().x, 1.0f) << c.what;
        }
    }

    // Glass-like materials let nine shots in ten through a model too.
    nak.drawFlag() = 1;
    // Puts the model in the shooter's group 5, so its health does not run down over the 400 shots.
    nak.set<int32_t>(nakoff::kFriendlyGroup, 5);
    shooter.partyMember = 0; // the shots that stop do no damage
    int passed = 0;
    for (int i = 0; i < 400; ++i) {
        Fire(from, along, 0);
        phys::RaycastHit hit = Trace(from, to);
        hit.materialIndex = 23;
        passed += BulletHitBody(0, static_cast<GameObject*>(hit.shape->getActor().userData), &along.x, hit) ? 1 : 0;
    }
    // The spread over 400 shots at 0.9 is 6, so 20 is a little over three times that.
    EXPECT_NEAR(passed, 360, 20);
}

TEST_F(BulletHitTest, AShotIntoWaterLeavesBubblesOnlyGoingDown)
{
    MakeFloor();
    const Vector3 from(300, 100, 0);
    for (const float dy : { -1.0f, 1.0f }) {
        m_emitters.Reset();
        const Vector3 dir(0, dy, 0);
        Fire(from, dir);
        // The floor stands in for the water's surface.
        const phys::RaycastHit hit = Trace(from, Vector3(300, -100, 0));
        EXPECT_FALSE(BulletHitWater(0, &dir.x, hit));
        // Both rounds use the same floor hit and differ in the direction passed to the handler, so
        // that direction alone decides about the bubbles.
        EXPECT_EQ(TestEmitters::Burst(3), dy < 0.0f);
        if (dy < 0.0f) // the last of the 50 bursts, 3 m below the surface
            ExpectNear(TestEmitters::At(3).position, Vector3(300, -300, 0), 0.5f, "bubbles");
        EXPECT_TRUE(TestEmitters::Burst(6) && TestEmitters::Burst(7));
        // One centimetre back against the shot: y = 1 for a shot going down and y = -1 for one
        // coming up.
        ExpectNear(TestEmitters::At(6).position, Vector3(300, -dy, 0), 0.5f, "splash");
        ExpectNear(Position(), Vector3(300, 0, 0), 1.0f, "the bullet ends on the surface");
    }
}

TEST_F(BulletHitTest, ABurstIsTintedOnlyWhenItsEmitterTakesTheScenesLight)
{
    const float at[3] = { 1, 2, 3 }, normal[3] = { 0, 0, 1 };
    for (const uint8_t lit : { 0, 1 }) {
        m_emitters.Reset();
        SmokeEmitter& e = TestEmitters::At(4);
        e.sceneLit = lit;
        // Starts the tint flag at the opposite of the wanted value, so an emitter whose flag is
        // left untouched fails the check.
        e.tint = 1 - lit;
        StartHitEmitter(4, 0xFFFFFFFFu, at, normal, false, nullptr);
        EXPECT_EQ(e.tint, lit);
        if (lit) {
            EXPECT_EQ(e.tintColor1, 0xFFFFFFFFu);
            // Compares just the top byte, the alpha, because the other three depend on the scene's
            // light.
            EXPECT_EQ(e.tintColor2 >> 24, 0xFFu) << "the light's colour, opaque";
        }
        EXPECT_TRUE(TestEmitters::Burst(4));
        ExpectNear(e.position, Vector3(1, 2, 3), 0.0f, "at the point");
        ExpectNear(e.velocity, Vector3(0, 0, 2), 0.0f, "without a bullet along the normal");
    }
    // There is nothing to read back for slot -1; the call passes by returning without touching an
    // emitter.
    StartHitEmitter(-1, 0xFFFFFFFFu, at, normal, false, nullptr); // no emitter: nothing
}

TEST_F(BulletHitTest, SegmentAgainstTheMapsStaticMeshes)
{
    const int box = LoadModel("models/box.msh", CrateModel()); // a 50 cm box collider around its origin
    ASSERT_GE(box, 0);
    LevelMap& map = LevelMaps[0];
    map.staticMeshes.assign(2, StaticMeshInstance {});
    for (int i = 0; i < 2; ++i) {
        StaticMeshInstance& s = map.staticMeshes[size_t(i)];
        s.meshIndex = box;
        s.bytes[0x265] = 1;
        // A row-by-row 4x4 matrix with the translation in its last row. The boxes reach from x =
        // -25 to 25 and from 175 to 225, both from y = 0 to 50.
        float placement[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 200.0f * float(i), 25, 0, 1 };
        std::memcpy(s.bytes + 0x200, placement, sizeof placement);
    }
    // The instances must also be listed in a node of the map; filling staticMeshes alone is not
    // the whole set-up.
    map.nodes[3].staticMeshList = { 0, 1 };
    struct Case {
        const char* what;
        vector3 from, to;
        int expected;
    };
    // The first segment crosses both boxes and must report the nearer one. Touching counts as a
    // hit: an end at x = -25 lies on the face, while one at -26 stops a centimetre short.
    const Case cases[] = {
        { "through the first", { -100, 25, 0 }, { 400, 25, 0 }, 0 },
        { "ending on its face", { -100, 25, 0 }, { -25, 25, 0 }, 0 },
        { "ending just short", { -100, 25, 0 }, { -26, 25, 0 }, -1 },
        { "only the second", { 200, 200, 0 }, { 200, -50, 0 }, 1 },
        { "above both", { -100, 80, 0 }, { 400, 80, 0 }, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SegmentHitsLevel(c.from, c.to), c.expected) << c.what;
    // The segment still crosses both boxes, so with the first one disabled the answer moves on to
    // instance 1.
    map.staticMeshes[0].enabled = 0;
    EXPECT_EQ(SegmentHitsLevel(vector3(-100, 25, 0), vector3(400, 25, 0)), 1) << "a hidden instance is passed";
    map.staticMeshes[1].bytes[0x265] = 0;
    EXPECT_EQ(SegmentHitsLevel(vector3(-100, 25, 0), vector3(400, 25, 0)), -1) << "so is one that does not collide";
    // The level map is a global, so the test empties what it put there, the list of indices before
    // the instances they refer to.
    map.nodes[3].staticMeshList.clear();
    map.staticMeshes.clear();
}

} // namespace
