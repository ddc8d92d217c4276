// The object behaviours of the entity manager: the list's update and deletion order, the Nak-mounted gun
// turret aiming at and shooting the player over ticks at several frame rates, and the missile's drop, flight
// and explosion.
#include "Entity/CEntityManager.h"
#include "Entity/Misc/MissileObject.h"
#include "Entity/Misc/ObjectBehaviors.h"
#include "Entity/Misc/TurretObject.h"
#include "Entity/Misc/ai_services.h"
#include "Entity/Misc/missile_launch.h"
#include "Entity/Misc/object_behaviors_save.h"
#include "Entity/Misc/script_ai_objects.h"
#include "Entity/SimClock.h"
#include "PhysX/Explosions.h"
#include "PhysX/Physics.h"
#include "anim_fixture.h"
#include "core/draw_queues.h"
#include "core/xml_tree.h"
#include "nak_level.h"
#include "weapons/bullets.h"

#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <cmath>
#include <map>
#include <numbers>
#include <sstream>

namespace {

constexpr float kDeg = 180.0f / std::numbers::pi_v<float>;

// Counts its updates and deletions; finishes at its `finishAt`-th update (0: never).
struct Probe : CObjectBehavior {
    Probe(std::vector<int>& log, int id, int finishAt)
        : m_log(log)
        , m_id(id)
        , m_finishAt(finishAt)
    { }
    ~Probe() override { m_log.push_back(-m_id); }
    bool Update() override
    {
        m_log.push_back(m_id);
        return ++m_updates == m_finishAt;
    }
    void OnNakMoved(int nak) override { m_log.push_back(1000 + nak); }
    std::vector<int>& m_log;
    int m_id, m_finishAt, m_updates = 0;
};

void Tick(float dt)
{
    SimClock& clock = GetSimClock();
    clock.prevTime = clock.time;
    clock.frameStep = dt;
    clock.time += dt;
}

} // namespace

TEST(ObjectBehaviorList, FinishedObjectsAreDeletedAndTheirEntriesDroppedNextUpdate)
{
    std::vector<int> log;
    CObjectBehaviorList* list = CreateObjectBehaviorList(nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(AddObjectBehavior(list, new Probe(log, 1, 0)));
    ASSERT_TRUE(AddObjectBehavior(list, new Probe(log, 2, 1)));
    ASSERT_TRUE(AddObjectBehavior(list, new Probe(log, 3, 2)));
    EXPECT_EQ(list->Entries()[0]->owner, list);

    UpdateObjectBehaviors(list);
    EXPECT_EQ(log, (std::vector<int> { 1, 2, -2, 3 }));
    ASSERT_EQ(list->Entries().size(), 3u);
    EXPECT_EQ(list->Entries()[1], nullptr); // kept until the next update
    NotifyObjectBehaviorList(list, 4);
    EXPECT_EQ(log, (std::vector<int> { 1, 2, -2, 3, 1004, 1004 }));

    log.clear();
    UpdateObjectBehaviors(list);
    EXPECT_EQ(log, (std::vector<int> { 1, 3, -3 }));
    EXPECT_EQ(list->Entries().size(), 2u);

    log.clear();
    DestroyObjectBehaviors(list);
    EXPECT_EQ(log, (std::vector<int> { -1 }));
    // Without a list the object is not kept, and nothing else happens.
    EXPECT_FALSE(AddObjectBehavior(nullptr, new Probe(log, 5, 0)));
    EXPECT_EQ(log, (std::vector<int> { -1, -5 }));
    UpdateObjectBehaviors(nullptr);
    DestroyObjectBehaviors(nullptr);
}

TEST(MissileRotationArc, ShortestTurnBetweenDirections)
{
    const struct {
        vector3 u, v;
        vector3 probe, expected; // probe turned by the result
    } cases[] = {
        { { 0, 0, 1 }, { 0, 0, 1 }, { 0, 0, 1 }, { 0, 0, 1 } }, { { 0, 0, 1 }, { 1, 0, 0 }, { 0, 0, 1 }, { 1, 0, 0 } },
        { { 0, 0, 2 }, { 0, 3, 0 }, { 0, 0, 1 }, { 0, 1, 0 } }, // lengths do not matter
        { { 0, 0, 1 }, { 0, 0, -1 }, { 0, 0, 1 }, { 0, 0, -1 } }, // opposite: a half turn
        { { 1, 0, 0 }, { -1, 0, 0 }, { 1, 0, 0 }, { -1, 0, 0 } }, // opposite along x: about y
    };
    for (const auto& c : cases) {
        const gfx::Quaternion q = MissileRotationArc(c.u, c.v);
        EXPECT_NEAR(gfx::QuaternionLength(&q), 1.0f, 1e-5f);
        gfx::Matrix m;
        gfx::MatrixRotationQuaternion(&m, &q);
        vector3 turned;
        TransformNormal(&turned, &c.probe, &m);
        EXPECT_NEAR(turned.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(turned.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(turned.z, c.expected.z, 1e-4f);
    }
}

namespace {

// A hero (the player) and one Nak model carrying a turret; no level geometry, so every line of fire is clear.
class TurretObjectTest : public anim_test::RigFixture, public ::testing::WithParamInterface<float> {
protected:
    void SetUp() override
    {
        RigFixture::SetUp();
        Write("persons/mhero.xml", R"(<player group="0"><RpgAb HP="100" /></player>)");
        GetSimClock() = SimClock();
        Person& hero = AddRigRecord(0, "hero", vector3(500.0f, 0.0f, 100.0f));
        hero.relationClass = 0;
        MainHeroIndex = 0;
        m_manager = std::make_unique<CEntityManager>(PersonCount);
        m_manager->Attach(Models);
    }
    void TearDown() override
    {
        for (Bullet& b : Bullets)
            b = Bullet();
        BulletCount = 0;
        drawableObjects.clear();
        m_manager.reset();
        DestroySimClock();
        RigFixture::TearDown();
    }
    // A turret on Nak model 0 mounted at the origin: the gun 100 up, resting along +x, within 45 degrees
    // either way, turning 90 degrees a second and firing twice a second within 5 degrees of the target.
    CTurretOBehavior& AddTurret(const std::map<std::string, std::string>& changes = {})
    {
        std::map<std::string, std::string> keys { { "local_pos", "0 100 0" }, { "min_hor", "-45" }, { "max_hor", "45" },
            { "min_vert", "-30" }, { "max_vert", "30" }, { "rof", "2" }, { "dps", "90" }, { "deviation", "5" },
            { "damage", "7" } };
        for (const auto& [key, value] : changes)
            keys[key] = value;
        std::string element = "<Turret";
        for (const auto& [key, value] : keys)
            element += " " + key + "=\"" + value + "\"";
        Write("turret.xml", element + " />");
        EXPECT_TRUE(AddTurretObjectBehavior(m_manager->GetObjectBehaviors(), 0, "turret.xml", "Box"));
        auto& turret = static_cast<CTurretOBehavior&>(*m_manager->GetObjectBehaviors()->Entries().back());
        EXPECT_EQ(turret.desc.damage, 7.0f) << "the description loaded";
        turret.mounted = true;
        return turret;
    }
    // Runs the list for `seconds` in ticks of dt; the number of ticks.
    int Run(float seconds, float dt)
    {
        const int ticks = int(std::lround(seconds / dt));
        for (int i = 0; i < ticks; ++i) {
            Tick(dt);
            UpdateObjectBehaviors(m_manager->GetObjectBehaviors());
        }
        return ticks;
    }
    static int TurretBullets()
    {
        int n = 0;
        for (const Bullet& b : Bullets)
            n += b.active && b.shooter == -1 ? 1 : 0;
        return n;
    }
    // The gun's heading in degrees about y from +x (positive towards -z, as the turret's angles count).
    static float GunYaw(const CTurretOBehavior& t) { return -std::atan2(t.gun._13, t.gun._11) * kDeg; }

    NakLevel m_level { 1 };
    Physics m_physics;
    std::unique_ptr<CEntityManager> m_manager;
};

} // namespace

TEST_P(TurretObjectTest, TurnsAtItsRateOntoThePlayerThenFiresAtItsRate)
{
    const float dt = GetParam();
    CTurretOBehavior& turret = AddTurret();
    EXPECT_EQ(turret.desc.damage, 7.0f);
    // The player stands 11.3 degrees to the right of the rest direction, the aim point 80 up: -2.3 below.
    const float goal = -std::atan2(100.0f, 500.0f) * kDeg;
    Run(1.0f / 15, dt);
    EXPECT_NEAR(GunYaw(turret), -6.0f, 0.01f);
    EXPECT_EQ(TurretBullets(), 0); // still outside its 5 degrees
    Run(2.0f / 15, dt);
    EXPECT_NEAR(GunYaw(turret), goal, 1e-3f); // the last step stops on the goal
    const vector3 target(500.0f, 80.0f, 100.0f);
    const vector3 muzzle(turret.gun._41, turret.gun._42, turret.gun._43);
    vector3 barrel(turret.gun._11, turret.gun._12, turret.gun._13), towards = target - muzzle;
    towards.normalize();
    EXPECT_GT(barrel.dot(towards), std::cos(0.5f / kDeg));
    // Twice a second from here on, each period ending on a frame.
    const int before = TurretBullets();
    Run(2.0f, dt);
    EXPECT_GE(TurretBullets() - before, 3);
    EXPECT_LE(TurretBullets() - before, 5);
    for (const Bullet& b : Bullets) {
        if (b.active) {
            EXPECT_EQ(b.damage, 7.0f);
        }
    }
}

TEST_P(TurretObjectTest, TargetOutOfReachSendsTheGunBackToRest)
{
    const float dt = GetParam();
    CTurretOBehavior& turret = AddTurret();
    Run(0.3f, dt);
    ASSERT_LT(GunYaw(turret), -10.0f);
    Models[0]->position = vector3(-500.0f, 0.0f, 0.0f); // behind
    Run(1.0f / 15, dt);
    EXPECT_NEAR(GunYaw(turret), -5.3f, 0.01f); // 6 degrees back in 1/15 s
    Run(0.2f, dt);
    EXPECT_NEAR(GunYaw(turret), 0.0f, 1e-3f);
    const int shots = TurretBullets();
    Run(1.0f, dt);
    EXPECT_EQ(TurretBullets(), shots);
}

INSTANTIATE_TEST_SUITE_P(FrameRates, TurretObjectTest, ::testing::Values(1.0f / 15, 1.0f / 30, 1.0f / 60));

TEST_F(TurretObjectTest, SettingsThatStopFireOrEndTheTurret)
{
    const struct {
        const char* what;
        std::map<std::string, std::string> changes;
        bool fires;
    } cases[] = {
        { "as described", {}, true },
        { "no rate of fire", { { "rof", "0" } }, false },
        { "no firing cone", { { "deviation", "0" } }, false },
        { "bad number", { { "rof", "fast" } }, false },
        { "out of its reach", { { "min_hor", "-5" } }, false },
        { "without trace", { { "notrace", "1" } }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTurretOBehavior& turret = AddTurret(c.changes);
        Run(1.0f, 1.0f / 30);
        EXPECT_EQ(TurretBullets() > 0, c.fires);
        for (Bullet& b : Bullets)
            b = Bullet();
        BulletCount = 0;
        // The model destroyed: the turret is finished in its next update.
        m_level.Model(0).destroyed() = 1;
        Run(1.0f / 30, 1.0f / 30);
        m_level.Model(0).destroyed() = 0;
        (void)turret;
        Run(1.0f / 30, 1.0f / 30);
        EXPECT_TRUE(m_manager->GetObjectBehaviors()->Entries().empty());
    }
}

TEST_F(TurretObjectTest, MountFollowsTheBoneOfItsDrawnModel)
{
    testing_support::WriteFile(m_dir / "mount.msh", meshgen::Write(meshgen::SampleTurretMount()));
    os::RefreshPathIndex();
    const int32_t meshIndex = LoadMesh("mount.msh", 0);
    Mesh* mesh = GetMesh(meshIndex);
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->model, nullptr);
    gfx::Matrix bone;
    gfx::MatrixTranslation(&bone, 0.0f, 10.0f, 0.0f);
    mesh->model[0] = bone;
    NakModel& model = m_level.Model(0);
    model.setMeshIndex(meshIndex);
    model.setScale(gfx::Vector3(2.0f, 2.0f, 2.0f));
    gfx::Matrix pose;
    gfx::MatrixRotationY(&pose, 0.5f);
    pose._41 = 100.0f;
    pose._42 = 50.0f;
    model.setWorldMatrix(pose);

    const struct {
        const char* bone;
        int nak;
        bool mounted;
    } cases[] = {
        { "turret_mount", 0, true }, { "turret_mount", 1, false }, // another model was drawn
        { "no_such_bone", 0, false }, // the last mount stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bone);
        CTurretOBehavior turret(0, c.bone);
        turret.OnNakMoved(c.nak);
        EXPECT_EQ(turret.mounted, c.mounted);
        gfx::Matrix scale, expected = gfx::Matrix::Identity();
        gfx::MatrixScaling(&scale, 2.0f, 2.0f, 2.0f);
        if (c.mounted)
            expected = bone * scale * pose;
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(turret.mount.m[r][k], expected.m[r][k], 1e-4f) << r << k;
    }
}

TEST_F(TurretObjectTest, UnmountedOrUndescribedTurretsDoNotShoot)
{
    // A description that does not load keeps the defaults (and is said so in the log).
    ASSERT_TRUE(AddTurretObjectBehavior(m_manager->GetObjectBehaviors(), 0, "missing.xml", "Box"));
    const auto& turret = static_cast<const CTurretOBehavior&>(*m_manager->GetObjectBehaviors()->Entries().back());
    EXPECT_EQ(turret.desc.rof, 1.0f);
    EXPECT_EQ(turret.desc.max_hor, 10.0f);
    EXPECT_NE(LogText().find("missing.xml"), std::string::npos);
    // Never drawn, so never mounted: it waits rather than shooting from the world's origin.
    Run(2.0f, 1.0f / 30);
    EXPECT_EQ(TurretBullets(), 0);
    EXPECT_FALSE(AddTurretObjectBehavior(nullptr, 0, "turret.xml", "Box"));
}

namespace {

// Missiles in an empty world: no geometry to hit, so they explode only near their target or when their life
// runs out.
class MissileTest : public TurretObjectTest {
protected:
    void TearDown() override
    {
        CExplosionManager::release();
        TurretObjectTest::TearDown();
    }
    std::unique_ptr<XmlNode> Xml(const std::string& text)
    {
        Write("missile.xml", text);
        return LoadXmlFile("missile.xml");
    }
    CMissileOBehavior& Launch(const vector3& point, const char* description, const vector3& from = vector3())
    {
        std::unique_ptr<XmlNode> tree = Xml(description);
        gfx::Matrix pose = gfx::Matrix::Identity();
        pose._41 = from.x;
        pose._42 = from.y;
        pose._43 = from.z;
        EXPECT_TRUE(LaunchMissile(m_manager->GetObjectBehaviors(), nullptr, point, tree.get(), pose));
        return static_cast<CMissileOBehavior&>(*m_manager->GetObjectBehaviors()->Entries().back());
    }
    static size_t Explosions() { return CExplosionManager::get()->explosionCount(); }
    static vector3 At(const CMissileOBehavior& m) { return vector3(m.world._41, m.world._42, m.world._43); }
};

} // namespace

TEST_F(MissileTest, DropsWhileWaitingThenHomesOntoItsPointAndExplodesOnce)
{
    const struct {
        float dt;
        vector3 target;
    } cases[] = {
        { 1.0f / 30, { 0, 0, 3000 } }, // straight ahead
        { 1.0f / 60, { 0, 0, 3000 } },
        { 1.0f / 30, { 1500, 0, 1500 } }, // to the side: it turns on the way
        { 1.0f / 60, { -1500, 300, 1500 } },
    };
    const char* description = R"(<Missile wait="0.2" life_time="5" force="100" max_speed="1500"
        explode_radius="100" dps="3" />)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dt);
        CMissileOBehavior& m = Launch(c.target, description);
        EXPECT_EQ(m.state, CMissileOBehavior::kNotLaunched);
        EXPECT_EQ(m.desc.force, 100.0f);
        EXPECT_EQ(m.desc.explode_damage, 50.0f);
        Run(c.dt, c.dt);
        // The launch and the first drop: forward along z at the speed, down at twice that.
        EXPECT_EQ(m.state, CMissileOBehavior::kWait);
        EXPECT_EQ(m.launchValue, 10.0f);
        EXPECT_NEAR(At(m).z, 100.0f * c.dt, 1e-3f);
        EXPECT_NEAR(At(m).y, -200.0f * c.dt, 1e-3f);
        const size_t before = Explosions();
        int ticks = 0;
        while (m.state != CMissileOBehavior::kExploded && ticks < 1000) {
            Run(c.dt, c.dt);
            ++ticks;
        }
        ASSERT_EQ(m.state, CMissileOBehavior::kExploded);
        EXPECT_LT(float(ticks) * c.dt, 5.0f); // before its life ran out
        EXPECT_LT(At(m).distance(c.target), 200.0f);
        EXPECT_EQ(Explosions(), before + 1);
        Run(c.dt, c.dt); // deleted by the next update, its entry dropped by the one after
        EXPECT_EQ(m_manager->GetObjectBehaviors()->Entries().back(), nullptr);
        Run(c.dt, c.dt);
        EXPECT_TRUE(m_manager->GetObjectBehaviors()->Entries().empty());
        EXPECT_EQ(Explosions(), before + 1);
    }
}

TEST_F(MissileTest, LifeRunningOutExplodesWhereverItIs)
{
    const struct {
        const char* what;
        const char* description;
        bool flew;
    } cases[] = {
        { "during the wait", R"(<Missile wait="5" life_time="0.5" />)", false },
        { "in flight, target out of reach", R"(<Missile wait="0.1" life_time="0.5" max_speed="10" />)", true },
        { "no description: the defaults", "", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CMissileOBehavior& m = *c.description ? Launch({ 0, 0, 100000 }, c.description) : [&]() -> CMissileOBehavior& {
            auto* missile = new CMissileOBehavior(vector3(0, 0, 100000), nullptr);
            AddObjectBehavior(m_manager->GetObjectBehaviors(), missile);
            return *missile;
        }();
        const float life = m.desc.life_time;
        bool flew = false;
        int ticks = 0;
        while (m.state != CMissileOBehavior::kExploded && ticks < 1000) {
            Run(1.0f / 30, 1.0f / 30);
            flew = flew || m.state == CMissileOBehavior::kFlight;
            ++ticks;
        }
        EXPECT_EQ(m.state, CMissileOBehavior::kExploded);
        EXPECT_NEAR(float(ticks) / 30.0f, life, 0.05f);
        EXPECT_EQ(flew, c.flew);
        Run(2.0f / 30, 1.0f / 30);
        EXPECT_TRUE(m_manager->GetObjectBehaviors()->Entries().empty());
    }
}

TEST_F(MissileTest, HomingFollowsTheTargetsPersonAndNumbersItsTrails)
{
    const int counter = MissileRocketCounter;
    std::unique_ptr<XmlNode> tree = Xml(R"(<Missile wait="0" dps="30" />)");
    auto* missile = new CMissileOBehavior(m_manager->GetPlayer(), tree.get());
    EXPECT_EQ(missile->targetSlot, 0);
    EXPECT_TRUE(missile->targetIsPlayer);
    EXPECT_EQ(missile->emitterName, "rocket" + std::to_string(counter));
    EXPECT_EQ(MissileRocketCounter, counter + 1);
    AddObjectBehavior(m_manager->GetObjectBehaviors(), missile);
    Run(1.0f / 30, 1.0f / 30);
    EXPECT_EQ(missile->targetPoint.x, 500.0f);
    Models[0]->position = vector3(-300.0f, 0.0f, 0.0f);
    Run(1.0f / 30, 1.0f / 30);
    EXPECT_EQ(missile->targetPoint.x, -300.0f);
    // A loaded missile finds its target again by slot.
    CMissileOBehavior loaded;
    loaded.targetSlot = 0;
    loaded.targetIsPlayer = true;
    loaded.Attach(m_manager->GetObjectBehaviors());
    EXPECT_EQ(loaded.target, m_manager->GetPlayer());
    EXPECT_EQ(loaded.targetMode, 2);
}

TEST_F(MissileTest, SavedObjectsComeBackAttachedWithTheirState)
{
    CMissileOBehavior& missile = Launch({ 0, 0, 3000 }, R"(<Missile wait="0.1" force="50" dps="90" />)");
    missile.target = m_manager->GetPlayer();
    missile.targetSlot = 0;
    missile.targetIsPlayer = true;
    missile.targetMode = 0;
    CTurretOBehavior& turret = AddTurret({ { "rof", "0" }, { "notrace", "1" }, { "fx_shift", "12" } });
    gfx::MatrixTranslation(&turret.mount, 1.0f, 2.0f, 3.0f);
    Run(0.2f, 1.0f / 30);
    ASSERT_EQ(missile.state, CMissileOBehavior::kFlight);
    const vector3 aim = turret.aim;
    const gfx::Matrix world = missile.world;
    const int counter = MissileRocketCounter;

    std::stringstream text;
    {
        boost::archive::text_oarchive out(text);
        ASSERT_TRUE(SaveObjectBehaviors(m_manager->GetObjectBehaviors(), out));
    }
    const std::string saved = text.str();
    MissileRocketCounter = 0;
    CObjectBehaviorList loaded(m_manager.get());
    loaded.Add(new CObjectBehavior); // replaced by what is read
    {
        std::istringstream in(saved);
        boost::archive::text_iarchive archive(in);
        ASSERT_TRUE(LoadObjectBehaviors(&loaded, archive));
    }
    ASSERT_EQ(loaded.Entries().size(), 2u);
    auto* m = dynamic_cast<CMissileOBehavior*>(loaded.Entries()[0]);
    auto* t = dynamic_cast<CTurretOBehavior*>(loaded.Entries()[1]);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(m->owner, &loaded);
    EXPECT_EQ(m->state, CMissileOBehavior::kFlight);
    EXPECT_EQ(m->world, world);
    EXPECT_EQ(m->desc.force, 50.0f);
    EXPECT_EQ(m->desc.dps, 30.0f); // the turn factor is not kept
    EXPECT_EQ(m->target, m_manager->GetPlayer());
    EXPECT_EQ(m->emitterName, missile.emitterName);
    EXPECT_EQ(MissileRocketCounter, counter);
    EXPECT_EQ(t->nakIndex, 0);
    EXPECT_EQ(t->boneName, "Box");
    EXPECT_TRUE(t->mounted);
    EXPECT_EQ(t->mount._43, 3.0f);
    EXPECT_EQ(t->aim, aim);
    EXPECT_TRUE(t->desc.notrace);
    EXPECT_EQ(t->desc.fx_shift, 12.0f);
    EXPECT_TRUE(std::isinf(t->fireTimer.duration)); // a rate of 0 still never fires

    // Damaged text: nothing is kept, nothing leaks.
    for (size_t cut : { saved.size() / 2, saved.size() - 4, size_t(30) }) {
        SCOPED_TRACE(cut);
        loaded.Add(new CObjectBehavior);
        std::istringstream in(saved.substr(0, cut));
        boost::archive::text_iarchive archive(in);
        EXPECT_FALSE(LoadObjectBehaviors(&loaded, archive));
        EXPECT_TRUE(loaded.Entries().empty());
    }
    EXPECT_NE(LogText().find("damaged object behaviours"), std::string::npos);
}
