// Explosions: the type file, the fall-off and the push of bodies the shell passes over.
#include "../core/scoped_test_log.h"
#include "Entity/SimClock.h"
#include "PhysX/Explosions.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "core/file_system.h"
#include "test_support.h"

#include <cmath>
#include <gtest/gtest.h>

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

} // namespace
