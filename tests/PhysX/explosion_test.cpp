// Explosions: the type file, the fall-off and the push of bodies the shell passes over.
#include "../Entity/entity_fixture.h"
#include "../core/scoped_test_log.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/EventQueue.h"
#include "Entity/SimClock.h"
#include "PhysX/Explosions.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/file_system.h"
#include "persons/person_ragdoll.h"
#include "test_support.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace {

const char kTypes[] = "<Explosions>\n"
                      "  <Blast maxHpDamage=\"1000\" maxImpulse=\"60\" scaleSpeed=\"1000\" lifeTime=\"1\" "
                      "frontSize=\"5000\" sound1=\"a.wav\" sound2=\"b.wav\" emitter=\"fire\" other=\"x\"/>\n"
                      "  <NoLife maxHpDamage=\"1000\" maxImpulse=\"60\" scaleSpeed=\"1000\"/>\n"
                      "  <Dup maxHpDamage=\"1\"/>\n"
                      "  <Dup maxHpDamage=\"2\" lifeTime=\"abc\"/>\n"
                      "</Explosions>\n";

class ExplosionTest : public ::testing::Test {
protected:
    ExplosionTest()
    {
        testing_support::WriteFile(m_dir.path() + "/scripts/Explosions/settings.xml", kTypes);
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_dir.path());
        DestroyFileSystem(); // the file system reads the folder it starts in
        CExplosionManager::release();
    }
    ~ExplosionTest() override
    {
        CExplosionManager::release();
        DestroyFileSystem();
        GetSimClock().frameStep = 0;
    }

    ScopedTestLog m_log;
    testing_support::TempDir m_dir;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
};

TEST_F(ExplosionTest, ReadsTheTypesOfTheSettingsFile)
{
    const CExplosionManager* m = CExplosionManager::get();
    const ExplosionSettings* blast = m->findSettings("Blast");
    ASSERT_NE(blast, nullptr);
    EXPECT_FLOAT_EQ(blast->maxHpDamage, 1000);
    EXPECT_FLOAT_EQ(blast->frontSize, 5000);
    EXPECT_EQ(blast->sounds, (std::vector<std::string> { "a.wav", "b.wav" }));
    EXPECT_EQ(blast->emitters, std::vector<std::string> { "fire" });
    EXPECT_EQ(m->findSettings("blast"), nullptr); // names are case-sensitive
    const ExplosionSettings* dup = m->findSettings("Dup");
    ASSERT_NE(dup, nullptr);
    EXPECT_FLOAT_EQ(dup->maxHpDamage, 2); // the later element wins
    EXPECT_FLOAT_EQ(dup->lifeTime, 0); // no number
}

TEST_F(ExplosionTest, AMissingFileLeavesNoTypesAndLogs)
{
    std::remove((m_dir.path() + "/scripts/Explosions/settings.xml").c_str());
    EXPECT_EQ(CExplosionManager::get()->findSettings("Blast"), nullptr);
    EXPECT_NE(m_log.Text().find("file scripts/Explosions/settings.xml not found"), std::string::npos);
}

TEST(ExplosionFalloff, FallsOffLinearlyAndNeverBlowsUpWithoutARadius)
{
    struct Case {
        float distance, maxRadius, expected;
    };
    const Case cases[] = {
        { 0, 1000, 50 }, // V x step at the centre
        { 500, 1000, 25 },
        { 999, 1000, 0.05f },
        { 1000, 1000, 0 }, // nothing at R
        { 1500, 1000, 25 }, // grows again beyond R
        { 0, 0, 0 }, // no life time or no growth speed: no effect
        { 500, 0, 0 },
        { 500, -10, 0 },
    };
    for (const Case& c : cases) {
        const float f = ExplosionFalloff(100.0f, c.distance, c.maxRadius, 0.5f);
        EXPECT_TRUE(std::isfinite(f));
        EXPECT_NEAR(f, c.expected, 1e-3f) << c.distance << " / " << c.maxRadius;
    }
}

phys::Actor* AddDebris(phys::Scene& scene, const phys::Vec3& pos, GameObject& object)
{
    phys::BoxShapeDesc box;
    box.dimensions = phys::Vec3(0.1f, 0.1f, 0.1f);
    box.group = 2;
    phys::BodyDesc body;
    body.mass = 1;
    phys::ActorDesc desc;
    desc.globalPose = phys::Mat34::fromPosition(pos);
    desc.shapes.push_back(&box);
    desc.body = &body;
    desc.group = 2;
    phys::Actor* a = scene.createActor(desc);
    if (a) {
        a->setMass(1.0f);
        a->userData = &object;
    }
    return a;
}

TEST_F(ExplosionTest, PushesDebrisByTheFalloffOfItsDistance)
{
    Physics physics;
    ASSERT_NE(physics.m_scene, nullptr);
    physics.m_scene->setGravity(phys::Vec3(0, 0, 0));
    GetSimClock().frameStep = 0.5f;
    // R = 1000 cm; after one step of 0.5 s the radius is 501 cm, the front covers the whole sphere.
    const float distances[] = { 100, 250, 400 };
    std::vector<GameObject> objects(3);
    std::vector<phys::Actor*> actors;
    for (int i = 0; i < 3; ++i) {
        objects[size_t(i)].objType = 7;
        actors.push_back(AddDebris(*physics.m_scene, phys::Vec3(distances[i] * 0.01f, 0, 0), objects[size_t(i)]));
        ASSERT_NE(actors.back(), nullptr);
    }
    GameObject farObject;
    farObject.objType = 7;
    phys::Actor* far = AddDebris(*physics.m_scene, phys::Vec3(6, 0, 0), farObject);

    CExplosionManager* m = CExplosionManager::get();
    m->add(new CSphericalExplosion(gfx::Vector3(0, 0, 0), "Blast"));
    m->add(new CSphericalExplosion(gfx::Vector3(0, 0, 0), "NoLife"));
    m->update(0.016f);
    EXPECT_EQ(m->explosionCount(), 1u); // the one without life time ends after its first update
    physics.simulate(1.0f / 60);
    physics.fetchResults();
    for (int i = 0; i < 3; ++i) {
        // impulse 60 x (1 - d / R) x 0.5 on 1 kg along +x
        const float expected = 60.0f * (1.0f - distances[i] / 1000.0f) * 0.5f;
        EXPECT_NEAR(actors[size_t(i)]->getLinearVelocity().x, expected, expected * 0.02f) << distances[i];
    }
    EXPECT_EQ(far->getLinearVelocity().x, 0.0f); // outside the sphere so far
    m->update(0.016f);
    EXPECT_EQ(m->explosionCount(), 0u); // life of 1 s used up
}

// Shot effects add explosions on the main thread while the game tick steps them on the worker: every one added
// joins the live list.
TEST_F(ExplosionTest, ExplosionsAddedFromAnotherThreadWhileTheTickStepsThemAreAllKept)
{
    Physics physics;
    ASSERT_NE(physics.m_scene, nullptr);
    GetSimClock().frameStep = 1e-6f; // none of them ends during the test
    CExplosionManager* m = CExplosionManager::get();
    constexpr int kAdded = 5000;
    std::atomic<bool> done { false };
    std::thread shots([&] {
        for (int i = 0; i < kAdded; ++i)
            m->add(new CSphericalExplosion(gfx::Vector3(float(i % 7), 0, 0), "Blast"));
        done = true;
    });
    while (!done)
        m->update(1.0f / 60.0f);
    shots.join();
    m->update(1.0f / 60.0f);
    EXPECT_EQ(m->explosionCount(), size_t(kAdded));
}

} // namespace

// ---- Persons: pushed and damaged through their ragdoll parts ----

namespace {

// Records the damage events its entity receives.
class DamageRecorder : public CBrain {
public:
    DamageRecorder(std::vector<TDamageDesc>* out)
        : CBrain(50, "DamageRecorder")
        , m_out(out)
    { }
    void Update() override { }
    bool OnEvent(CEvent* event) override
    {
        if (event->type == kDamageEvent)
            m_out->push_back(static_cast<CDamageEvent*>(event)->data);
        return false;
    }

private:
    std::vector<TDamageDesc>* m_out;
};

struct PartSpec {
    int person;
    int bone;
    phys::Vec3 pos; // metres
    float weight;
    bool kinematic;
};

class PersonExplosionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_data.Write("scripts/Explosions/settings.xml", kTypes);
        CExplosionManager::release();
        // 0 the hero far away, 1 alive, 2 disabled, 3 dead.
        m_persons.push_back(entity_test::MakePerson("persons/hero.per", -100000.0f));
        m_persons.push_back(entity_test::MakePerson("persons/a.per"));
        m_persons.push_back(entity_test::MakePerson("persons/b.per", 0.0f, false));
        m_persons.push_back(entity_test::MakePerson("persons/c.per"));
        for (size_t i = 0; i < m_persons.size(); ++i)
            Models[i] = m_persons[i].get();
        PersonCount = int(m_persons.size());
        MainHeroIndex = 0;
        m_em = std::make_unique<CEntityManager>(PersonCount);
        m_em->Attach(Models);
        game.m_pEM = m_em.get();
        for (int i : { 1, 3 }) { // a disabled person's entity has no abilities
            CEntity* e = m_em->GetEntity(i);
            ASSERT_NE(e, nullptr);
            e->GetAbility<CBrainAb>(kBrainSlot)->AddBrain(new DamageRecorder(&m_damage[i]));
            e->GetAbility<CRpgAb>(kRpgSlot)->SetParamFloat(kRpgHP, i == 3 ? 0.0f : 100.0f);
        }
        m_physics = std::make_unique<Physics>();
        ASSERT_NE(m_physics->m_scene, nullptr);
        m_physics->m_scene->setGravity(phys::Vec3(0, 0, 0));
        GetSimClock().frameStep = 0.5f;
    }
    void TearDown() override
    {
        for (int i = 0; i < kRagdollSlots; ++i)
            ClearRagdoll(i);
        m_physics.reset();
        CExplosionManager::release();
        GetEventQueue()->Clear();
        game.m_pEM = nullptr;
        m_em.reset();
        GetSimClock().frameStep = 0;
    }

    phys::Actor* AddPart(const PartSpec& s)
    {
        phys::BoxShapeDesc box;
        box.dimensions = phys::Vec3(0.1f, 0.1f, 0.1f);
        box.group = s.kinematic ? 13 : 26;
        phys::BodyDesc body;
        body.mass = 1;
        if (s.kinematic)
            body.flags |= phys::kBodyKinematic;
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34::fromPosition(s.pos);
        desc.shapes.push_back(&box);
        desc.body = &body;
        desc.group = 3;
        phys::Actor* a = m_physics->m_scene->createActor(desc);
        if (!a)
            return nullptr;
        a->setMass(1.0f);
        auto* owner = new GameObject;
        owner->objType = 9;
        owner->objIndex = s.person;
        owner->extra[0] = s.bone;
        a->userData = owner;
        RagdollPart part;
        part.used = 1;
        part.bone = s.bone;
        part.actor = a;
        part.partValue = s.weight;
        part.owner = owner;
        Ragdolls[s.person].parts.push_back(part);
        return a;
    }

    entity_test::DataFolder m_data;
    std::vector<std::unique_ptr<Person>> m_persons;
    std::unique_ptr<CEntityManager> m_em;
    std::unique_ptr<Physics> m_physics;
    std::vector<TDamageDesc> m_damage[4];
};

TEST_F(PersonExplosionTest, PushesReachedPartsAndSharesTheDamageByWeight)
{
    // A wall between the centre and the third part of person 1: that part is not reached, but its weight
    // counts, so person 1's parts share the damage over 1 + 3 + 4.
    phys::BoxShapeDesc wall;
    wall.dimensions = phys::Vec3(0.5f, 0.5f, 0.05f);
    wall.group = 1;
    phys::ActorDesc wallDesc;
    wallDesc.globalPose = phys::Mat34::fromPosition(phys::Vec3(0, 0, -3));
    wallDesc.shapes.push_back(&wall);
    ASSERT_NE(m_physics->m_scene->createActor(wallDesc), nullptr);

    const PartSpec parts[] = {
        { 1, 0, { 2, 0, 0 }, 1, false }, { 1, 1, { 0, 3, 0 }, 3, true }, { 1, 2, { 0, 0, -4 }, 4, false },
        { 2, 0, { 0, -2, 0 }, 1, false }, // disabled person: neither pushed nor damaged
        { 3, 0, { -2, 0, 0 }, 1, false }, // dead person: pushed, not damaged
    };
    std::vector<phys::Actor*> actors;
    for (const PartSpec& s : parts) {
        actors.push_back(AddPart(s));
        ASSERT_NE(actors.back(), nullptr);
    }

    // R = 1000 cm; one update of 0.5 s grows the radius to 501 cm, the front covers the whole sphere.
    CExplosionManager::get()->add(new CSphericalExplosion(gfx::Vector3(0, 0, 0), "Blast"));
    CExplosionManager::get()->update(0.016f);
    m_physics->simulate(1.0f / 60);
    m_physics->fetchResults();
    GetEventQueue()->Dispatch();

    // Impulse 60 x (1 - d / R) x 0.5 on 1 kg, away from the centre.
    const float expectedVx[] = { 24.0f, 0.0f, 0.0f, 0.0f, -24.0f };
    const float expectedVy[] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    for (size_t i = 0; i < actors.size(); ++i) {
        EXPECT_NEAR(actors[i]->getLinearVelocity().x, expectedVx[i], 0.5f) << i;
        EXPECT_NEAR(actors[i]->getLinearVelocity().y, expectedVy[i], 0.5f) << i;
    }

    struct Expected {
        uint32_t part;
        float amount, force;
        vector3 point, direction;
    };
    // damage 1000 x (1 - d / R) x 0.5 x weight / 8; force 60 x (1 - d / R) x 0.5 / 2 reached parts
    const Expected expected[] = {
        { 0, 400.0f / 8.0f, 12.0f, vector3(200, 0, 0), vector3(1, 0, 0) },
        { 1, 350.0f * 3.0f / 8.0f, 10.5f, vector3(0, 300, 0), vector3(0, 1, 0) },
    };
    ASSERT_EQ(m_damage[1].size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const TDamageDesc& d = m_damage[1][i];
        const Expected& e = expected[i];
        EXPECT_EQ(d.hitPart, e.part);
        EXPECT_NEAR(d.amount, e.amount, 0.01f) << i;
        EXPECT_EQ(d.amount2, 0.0f);
        EXPECT_EQ(d.damageKind, 2);
        EXPECT_NEAR(d.force, e.force, 0.01f) << i;
        EXPECT_NEAR(d.hitPoint.x, e.point.x, 0.01f);
        EXPECT_NEAR(d.hitPoint.y, e.point.y, 0.01f);
        EXPECT_NEAR(d.direction.x, e.direction.x, 1e-4f);
        EXPECT_NEAR(d.direction.y, e.direction.y, 1e-4f);
    }
    EXPECT_TRUE(m_damage[2].empty());
    EXPECT_TRUE(m_damage[3].empty());
}

} // namespace
