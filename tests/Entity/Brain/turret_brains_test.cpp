// The gun turret and the missile launcher mounted on a rig person, created from the person's description and
// driven by ping events and updates through the entity, as the game drives them.
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/TurretBrains.h"
#include "Entity/CEntityManager.h"
#include "Entity/CFactory.h"
#include "Entity/EventQueue.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "anim_fixture.h"
#include "core/draw_queues.h"
#include "core/xml_tree.h"
#include "weapons/bullets.h"

#include <cmath>
#include <numbers>

namespace {

constexpr int kTurret = 0, kEnemy = 1, kHero = 2;
constexpr float kDeg = 180.0f / std::numbers::pi_v<float>;

// A watcher of group 1 at the origin carrying a turret whose rest direction is turned to +z (its view), 100
// above its feet; an enemy of group 2 placed by each test; the player far away.
class TurretBrainTest : public anim_test::RigFixture {
protected:
    void SetUp() override
    {
        RigFixture::SetUp();
        Write("enemy.xml", R"(<enemy group="2"><RpgAb HP="50" /></enemy>)");
        Write("persons/mhero.xml", R"(<player group="0"><RpgAb HP="100" /></player>)");
        GetSimClock() = SimClock();
    }
    void TearDown() override
    {
        for (Bullet& b : Bullets)
            b = Bullet();
        BulletCount = 0;
        drawableObjects.clear();
        GetEventQueue()->Clear();
        m_manager.reset();
        DestroySimClock();
        RigFixture::TearDown();
    }
    // The turret person described by the brain element `brain`, then the manager over the three persons.
    void Start(const std::string& brain)
    {
        Write("turret.xml",
            R"(<turret group="1"><RpgAb HP="50" /><PerceptionAb><nowpn ignore_lighting="1" /></PerceptionAb><BrainAb>)"
                + brain + "</BrainAb></turret>");
        AddRigRecord(kTurret, "turret");
        AddRigRecord(kEnemy, "enemy", vector3(0.0f, 0.0f, 600.0f));
        AddRigHero(kHero, vector3(0.0f, 0.0f, -5000.0f));
        m_manager = std::make_unique<CEntityManager>(PersonCount);
        m_manager->Attach(Models);
        E(kTurret).GetAbility<CRpgAb>(kRpgSlot)->SetWeaponGroup("nowpn");
    }
    CEntity& E(int slot) { return *m_manager->GetEntity(slot); }
    CPerceptionAb& Eyes() { return *E(kTurret).GetAbility<CPerceptionAb>(kPerceptionSlot); }
    template <class T> T* Brain(int type)
    {
        return static_cast<T*>(E(kTurret).GetAbility<CBrainAb>(kBrainSlot)->FindBrain(type));
    }
    // The enemy stands at `feet`; the turret's head looks along +z and sees it (or not).
    void PlaceEnemy(const vector3& feet, bool target = true)
    {
        Models[kEnemy]->position = feet;
        for (vector3& point : Models[kEnemy]->bonePoints)
            point = feet + vector3(0.0f, 100.0f, 0.0f);
        Eyes().SetTarget(target ? &E(kEnemy) : nullptr);
        gfx::Matrix head = gfx::Matrix::Identity();
        head._42 = 160.0f;
        Models[kTurret]->personMotion->m_pBoneModel[2] = head;
        Eyes().PostUpdate();
        Eyes().Update();
    }
    // One tick of dt: the clock moves, the entity gets its ping.
    void Ping(float dt)
    {
        SimClock& clock = GetSimClock();
        clock.prevTime = clock.time;
        clock.frameStep = dt;
        clock.time += dt;
        CPingEvent ping;
        E(kTurret).OnEvent(&ping);
    }
    static int TurretBullets()
    {
        int n = 0;
        for (const Bullet& b : Bullets)
            n += b.active && b.shooter == kTurret ? 1 : 0;
        return n;
    }
    // The barrel's horizontal angle from +z towards +x, degrees.
    static float BarrelYaw(const CSimpleTurretBrain& turret)
    {
        const gfx::Matrix& g = turret.GetGunMatrix();
        return std::atan2(g._11, g._13) * kDeg;
    }

    Physics m_physics;
    std::unique_ptr<CEntityManager> m_manager;
};

constexpr const char* kTurretBrain = R"(<SimpleTurret local_pos="0 100 0" local_rot="0 -1.5707964 0" min_hor="-45"
    max_hor="45" min_vert="-30" max_vert="30" rof="2" dps="90" deviation="5" damage="7" distance="10" />)";

} // namespace

TEST(TurretRelativeAngles, AnglesOfDirectionsFromTheRestDirection)
{
    const struct {
        vector3 direction;
        float h, v; // degrees
    } cases[] = {
        { { 1, 0, 0 }, 0, 0 },
        { { 1, 0, -1 }, 45, 0 },
        { { 1, 0, 1 }, -45, 0 },
        { { 1, 1, 0 }, 0, 45 },
        { { 1, -1, 0 }, 0, -45 },
        { { 0, 0, 0 }, 0, 0 },
    };
    for (const auto& c : cases) {
        float h = 1.0f, v = 1.0f;
        TurretRelativeAngles(vector3(1, 0, 0), c.direction, h, v);
        EXPECT_NEAR(h * kDeg, c.h, 1e-3f);
        EXPECT_NEAR(v * kDeg, c.v, 1e-3f);
    }
}

TEST_F(TurretBrainTest, DescriptionKeysAndTheirFallbacks)
{
    const struct {
        const char* what;
        const char* element;
        float distance, minHor, fxScale;
        vector3 localPos;
    } cases[] = {
        { "nothing given", "<SimpleTurret />", 2000.0f, -10.0f, 1.0f, {} },
        { "metres become centimetres", R"(<SimpleTurret distance="25" />)", 2500.0f, -10.0f, 1.0f, {} },
        { "a distance that is no number", R"(<SimpleTurret distance="abc" />)", 2000.0f, -10.0f, 1.0f, {} },
        { "a limit that is no number", R"(<SimpleTurret min_hor="x" />)", 2000.0f, 0.0f, 1.0f, {} },
        { "a flash scale that is no number", R"(<SimpleTurret fx_scale="x" />)", 2000.0f, -10.0f, 1.0f, {} },
        { "a flash scale", R"(<SimpleTurret fx_scale="2.5" />)", 2000.0f, -10.0f, 2.5f, {} },
        { "two coordinates only", R"(<SimpleTurret local_pos="1 2" />)", 2000.0f, -10.0f, 1.0f, {} },
        { "three coordinates", R"(<SimpleTurret local_pos="1 2 3" />)", 2000.0f, -10.0f, 1.0f, { 1, 2, 3 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("t.xml", c.element);
        const std::unique_ptr<XmlNode> e = LoadXmlFile("t.xml");
        ASSERT_NE(e, nullptr);
        std::unique_ptr<CBrain> brain(GetBrainFactory().Create(e->name, e.get()));
        ASSERT_NE(brain, nullptr);
        ASSERT_EQ(brain->GetType(), kSimpleTurretBrainType);
        const auto& d = static_cast<CSimpleTurretBrain*>(brain.get())->GetDesc();
        EXPECT_FLOAT_EQ(d.distance, c.distance);
        EXPECT_FLOAT_EQ(d.min_hor, c.minHor);
        EXPECT_FLOAT_EQ(d.fx_scale, c.fxScale);
        EXPECT_EQ(d.local_pos, c.localPos);
        EXPECT_EQ(d.mesh_index, -1); // no mesh given
    }
}

TEST_F(TurretBrainTest, SwingsTowardsTheTargetAtItsTurnSpeedAtSeveralFrameRates)
{
    Start(kTurretBrain);
    auto* turret = Brain<CSimpleTurretBrain>(kSimpleTurretBrainType);
    ASSERT_NE(turret, nullptr);
    // The target is atan(300 / 600) = 26.57 degrees to the right of the rest direction.
    const float goal = std::atan2(300.0f, 600.0f) * kDeg;
    for (const float dt : { 0.1f, 1.0f / 30.0f, 1.0f / 60.0f }) {
        SCOPED_TRACE(dt);
        PlaceEnemy(vector3(0.0f, 0.0f, 600.0f), false);
        for (int i = 0; i < 200; ++i)
            Ping(dt); // no target: back at rest
        EXPECT_NEAR(BarrelYaw(*turret), 0.0f, 1e-3f);
        PlaceEnemy(vector3(300.0f, 0.0f, 600.0f));
        const int ticks = int(std::floor(goal / (90.0f * dt)));
        for (int i = 0; i < ticks; ++i)
            Ping(dt);
        EXPECT_NEAR(BarrelYaw(*turret), ticks * 90.0f * dt, 1e-2f); // still turning at 90 degrees per second
        Ping(dt);
        EXPECT_NEAR(BarrelYaw(*turret), goal, 1e-2f); // the last step stops on the target
        Ping(dt);
        EXPECT_NEAR(BarrelYaw(*turret), goal, 1e-2f);
    }
}

TEST_F(TurretBrainTest, TargetOutsideItsLimitsSendsItBackToRest)
{
    Start(R"(<SimpleTurret local_pos="0 100 0" local_rot="0 -1.5707964 0" max_hor="20" min_hor="-20" dps="1000" />)");
    auto* turret = Brain<CSimpleTurretBrain>(kSimpleTurretBrainType);
    ASSERT_NE(turret, nullptr);
    PlaceEnemy(vector3(100.0f, 0.0f, 600.0f)); // 9.5 degrees: within the limits
    Ping(0.1f);
    EXPECT_NEAR(BarrelYaw(*turret), std::atan2(100.0f, 600.0f) * kDeg, 1e-2f);
    PlaceEnemy(vector3(300.0f, 0.0f, 600.0f)); // 26.6 degrees: beyond 20
    Ping(0.1f);
    EXPECT_NEAR(BarrelYaw(*turret), 0.0f, 1e-3f);
    EXPECT_EQ(TurretBullets(), 0); // far outside its 10 degree cone
}

TEST_F(TurretBrainTest, FiresAtItsRateOnlyAtTargetsInRangeAndCone)
{
    Start(kTurretBrain);
    auto* turret = Brain<CSimpleTurretBrain>(kSimpleTurretBrainType);
    ASSERT_NE(turret, nullptr);
    // Straight ahead, 6 m away, range 10 m, two shots a second: a shot once the half second has passed, then
    // one every half second and one ping.
    PlaceEnemy(vector3(0.0f, 0.0f, 600.0f));
    std::vector<int> shotTicks;
    for (int tick = 1; tick <= 20; ++tick) {
        const int before = TurretBullets();
        Ping(0.125f);
        if (TurretBullets() > before)
            shotTicks.push_back(tick);
    }
    EXPECT_EQ(shotTicks, (std::vector<int> { 4, 9, 14, 19 }));
    EXPECT_TRUE(turret->IsTargetInRange());
    // The shots: from the gun, damage 7, within one degree of the barrel and turned about the vertical only.
    for (const Bullet& b : Bullets) {
        if (!b.active)
            continue;
        EXPECT_FLOAT_EQ(b.damage, 7.0f);
        EXPECT_NEAR(b.direction[1], 0.0f, 1e-5f);
        EXPECT_LE(std::acos(std::clamp(b.direction[2], -1.0f, 1.0f)) * kDeg, 1.0f + 1e-3f);
    }

    // Beyond the range: tracked, never fired at.
    PlaceEnemy(vector3(200.0f, 0.0f, 1200.0f));
    const int before = TurretBullets();
    for (int tick = 0; tick < 20; ++tick)
        Ping(0.1f);
    EXPECT_FALSE(turret->IsTargetInRange());
    EXPECT_NEAR(BarrelYaw(*turret), std::atan2(200.0f, 1200.0f) * kDeg, 1e-2f);
    EXPECT_EQ(TurretBullets(), before);
}

TEST_F(TurretBrainTest, WithoutAnAnimationAbilityTheGunNeverTurns)
{
    Start(kTurretBrain);
    auto* turret = Brain<CSimpleTurretBrain>(kSimpleTurretBrainType);
    ASSERT_NE(turret, nullptr);
    E(kTurret).DeleteAbility(kAnimationSlot);
    PlaceEnemy(vector3(300.0f, 0.0f, 600.0f));
    for (int tick = 0; tick < 20; ++tick)
        Ping(0.1f);
    EXPECT_NEAR(BarrelYaw(*turret), 0.0f, 1e-3f);
    EXPECT_EQ(TurretBullets(), 0);
    // A target that walks into the cone of the resting gun is fired at.
    PlaceEnemy(vector3(10.0f, 0.0f, 600.0f));
    for (int tick = 0; tick < 6; ++tick)
        Ping(0.1f);
    EXPECT_GT(TurretBullets(), 0);
}

TEST_F(TurretBrainTest, GunIsDrawnAndItsKinematicActorFollowsItsAim)
{
    testing_support::WriteFile(m_dir / "gun.msh", meshgen::Write(meshgen::SampleCrate(20.0f)));
    os::RefreshPathIndex();
    Start(R"(<SimpleTurret mesh="gun.msh" local_pos="0 100 0" local_rot="0 -1.5707964 0" dps="1000" />)");
    auto* turret = Brain<CSimpleTurretBrain>(kSimpleTurretBrainType);
    ASSERT_NE(turret, nullptr);
    ASSERT_NE(turret->GetDesc().mesh_index, -1);
    turret->Update();
    EXPECT_TRUE(drawableObjects.empty()); // nothing before the first ping
    PlaceEnemy(vector3(100.0f, 0.0f, 600.0f));
    Ping(0.1f);
    turret->Update();
    ASSERT_EQ(drawableObjects.size(), 1u);
    EXPECT_EQ(drawableObjects[0].meshIndex, turret->GetDesc().mesh_index);
    EXPECT_FLOAT_EQ(drawableObjects[0].world._42, 100.0f);
    EXPECT_NEAR(BarrelYaw(*turret), std::atan2(100.0f, 600.0f) * kDeg, 1e-2f);

    phys::Actor* actor = turret->GetActor();
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(actor->readBodyFlag(phys::kBodyKinematic));
    EXPECT_TRUE(actor->readActorFlag(phys::kActorDisableCollision));
    EXPECT_TRUE(actor->readActorFlag(phys::kActorDisableResponse));
    EXPECT_EQ(actor->getGroup(), 3);
    const auto* record = static_cast<const GameObject*>(actor->userData);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->objType, 9);
    EXPECT_EQ(record->objIndex, kTurret);
    // Its pose is the gun's, in metres.
    const phys::Vec3 at = actor->getGlobalPosition();
    EXPECT_NEAR(at.x, turret->GetGunMatrix()._41 * 0.01f, 1e-4f);
    EXPECT_NEAR(at.y, 1.0f, 1e-4f);
    EXPECT_NEAR(at.z, turret->GetGunMatrix()._43 * 0.01f, 1e-4f);

    // Made again (as after loading a game), the actor takes the place of the old one.
    const uint32_t actors = m_physics.m_scene->getNbActors();
    turret->Relink(&E(kTurret));
    ASSERT_NE(turret->GetActor(), nullptr);
    EXPECT_EQ(m_physics.m_scene->getNbActors(), actors);
}

TEST_F(TurretBrainTest, LauncherReadsItsMissileAndWaitsForAVisibleTargetInItsCone)
{
    Start(R"(<MissileLauncher local_rot="0 -1.5707964 0" distance="10" rof="0.5" navigation="1" deviation="20">
        <Missile wait="1" mesh="rocket.msh" /></MissileLauncher>)");
    auto* launcher = Brain<CMissileLauncherBrain>(kMissileLauncherBrainType);
    ASSERT_NE(launcher, nullptr);
    EXPECT_TRUE(launcher->GetDesc().navigation);
    EXPECT_FLOAT_EQ(launcher->GetDesc().distance, 1000.0f);
    ASSERT_NE(launcher->GetMissileDesc(), nullptr);
    EXPECT_EQ(launcher->GetMissileDesc()->name, "Missile");
    EXPECT_TRUE(launcher->GetFireTimer().autoUpdate);

    // Without a target nothing restarts the timer; with one in the cone and range, a launch restarts it.
    PlaceEnemy(vector3(0.0f, 0.0f, 600.0f), false);
    Ping(3.0f);
    launcher->Update();
    EXPECT_FLOAT_EQ(launcher->GetFireTimer().start, 0.0f);
    PlaceEnemy(vector3(0.0f, 0.0f, 600.0f));
    launcher->Update();
    EXPECT_FLOAT_EQ(launcher->GetFireTimer().start, 3.0f);
    EXPECT_FALSE(launcher->GetFireTimer().expired);
    // Out of its cone (45 degrees off a 20 degree cone): no launch.
    PlaceEnemy(vector3(600.0f, 0.0f, 600.0f));
    Ping(3.0f);
    launcher->Update();
    EXPECT_FLOAT_EQ(launcher->GetFireTimer().start, 3.0f);

    // After a saved game the element is found again by its path in the entity's description.
    launcher->Relink(&E(kTurret));
    ASSERT_NE(launcher->GetMissileDesc(), nullptr);
    ASSERT_NE(launcher->GetMissileDesc()->FindAttribute("wait"), nullptr);
    EXPECT_EQ(launcher->GetMissileDesc()->FindAttribute("wait")->value, "1");
    EXPECT_TRUE(launcher->GetDesc().navigation);
    EXPECT_FLOAT_EQ(launcher->GetDesc().distance, 1000.0f);
}
