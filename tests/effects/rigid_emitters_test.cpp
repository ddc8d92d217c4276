// Rigid debris emitters: definition files, the throttled making of debris bodies, their own forces over physics
// steps, their deletion, and the drawing that places the mesh and makes the shared trail slots emit.
#include "effects/RigidEmittersFactory.h"
#include "effects/smoke_emitters.h"
#include "level_physics_fixture.h"

#include <cfloat>
#include <cstring>

namespace {

class RigidEmittersTest : public LevelPhysicsFixture {
protected:
    void SetUp() override
    {
        LevelPhysicsFixture::SetUp();
        ClearSmokeEmitters();
        Write("models/crate.msh", meshgen::Write(CrateModel()));
        SmokeEmitter e {};
        e.velocity = gfx::Vector3(0, 20, 0);
        e.maxParticles = 8;
        e.lifeTicks = 10;
        e.texture = -1;
        Bytes b;
        b.put(int32_t(sizeof e));
        std::vector<uint8_t> record(sizeof e);
        std::memcpy(record.data(), &e, sizeof e);
        Write("emitters/trail.emt", b.raw(record).data);
    }
    void TearDown() override
    {
        m_factory.reset();
        ClearSmokeEmitters();
        LevelPhysicsFixture::TearDown();
    }
    // Writes a definition file under scripts/particles and reads it into the factory.
    bool Define(const std::string& file, const std::string& text)
    {
        WriteText("scripts/particles/" + file, text);
        return m_factory->loadRigidEmittersInfo(("scripts/particles/" + file).c_str());
    }
    RigidParticle& Only()
    {
        EXPECT_EQ(m_factory->Particles().size(), 1u);
        return *m_factory->Particles().front();
    }

    std::unique_ptr<RigidEmittersFactory> m_factory = std::make_unique<RigidEmittersFactory>();
};

} // namespace

TEST_F(RigidEmittersTest, DefinitionFilesAreReadKeyByKey)
{
    ASSERT_TRUE(Define("a.txt",
        "# a comment\n"
        "[debris]\n"
        "total_num = 3\n"
        "mesh = 1;models/crate.msh\n"
        "mesh : 2; models/crate.msh\n"
        "mesh = 258;models/crate.msh\n" // ids are taken modulo 256: 2 again
        "mesh = x;models/crate.msh\n"
        "mesh = 4\n"
        "mesh = 5;models/none.msh\n"
        "emitter = 1;emitters/trail.emt\n"
        "emitter = 1;emitters/trail.emt\n"
        "life_time = 4.5\n"
        "life_time = 6\n"
        "throw = 1, 2, 3\n"
        "gravity = 0 -5\n"
        "velocity_len = fast\n"
        "rnd_type = 1\n"
        "collision_type = 0\n"
        "@ref = 9\n"
        "unknown = 1\n"
        "[no_count]\n"
        "mesh = 1;models/crate.msh\n"
        "[zero]\n"
        "total_num = 0\n"));
    const RigidEmitterDef* d = m_factory->FindDefinition("debris");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, "debris");
    EXPECT_EQ(d->total_num, 3);
    ASSERT_EQ(d->meshes.size(), 2u);
    EXPECT_EQ(d->meshes.at(1), d->meshes.at(2));
    ASSERT_EQ(d->emitters.at(1).size(), 2u);
    EXPECT_NE(d->emitters.at(1)[0], d->emitters.at(1)[1]); // each line a new slot
    EXPECT_FLOAT_EQ(d->life_time, 6.0f); // the last line wins
    EXPECT_FLOAT_EQ(d->throwForce.z, 3.0f);
    EXPECT_FLOAT_EQ(d->gravity.y, 0.0f); // two numbers are no vector
    EXPECT_FLOAT_EQ(d->velocity_len, 1.0f);
    EXPECT_EQ(d->rnd_type, 1);
    EXPECT_NE(d->collision_type, 0);
    EXPECT_EQ(d->emitter_life_time, FLT_MAX);
    EXPECT_EQ(d->gravity_life_time, FLT_MAX);
    EXPECT_FLOAT_EQ(d->min_scale.y, 1.0f);
    EXPECT_EQ(m_factory->FindDefinition("no_count"), nullptr);
    EXPECT_EQ(m_factory->FindDefinition("zero"), nullptr);

    // A later file cannot redefine a name; other names it brings are added.
    ASSERT_TRUE(Define("b.txt", "[debris]\ntotal_num = 9\n[other]\ntotal_num = 1\n"));
    EXPECT_EQ(m_factory->FindDefinition("debris")->total_num, 3);
    EXPECT_NE(m_factory->FindDefinition("other"), nullptr);
    EXPECT_FALSE(m_factory->loadRigidEmittersInfo("scripts/particles/none.txt"));
    m_factory->clearRigidEmittersInfo();
    EXPECT_EQ(m_factory->FindDefinition("debris"), nullptr);
}

TEST_F(RigidEmittersTest, CollisionAndRandomTypesReadAsTheirValuesSay)
{
    struct Case {
        const char* line;
        uint8_t collision;
        int rndType;
    } cases[] = {
        { "collision_type = 0", '0', 0 },
        { "collision_type = 1", '1', 0 },
        { "collision_type = 10", 0, 0 },
        { "collision_type = a", 0, 0 },
        { "rnd_type = 2", 0, 0 },
        { "rnd_type = -1", 0, 0 },
        { "rnd_type = 1", 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        m_factory->clearRigidEmittersInfo();
        ASSERT_TRUE(Define("c.txt", std::string("[d]\ntotal_num = 1\n") + c.line + "\n"));
        const RigidEmitterDef* d = m_factory->FindDefinition("d");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->collision_type, c.collision);
        EXPECT_EQ(d->rnd_type, c.rndType);
    }
}

TEST_F(RigidEmittersTest, RequestsAreWorkedOffFiveAPerEmitterAndNoNewEmitterOnceTenWereMade)
{
    MakePhysics();
    ASSERT_TRUE(Define("a.txt",
        "[six]\ntotal_num = 3\nlife_time = 60\nmesh = 1;models/crate.msh\nmesh = 2;models/crate.msh\n"
        "[five]\ntotal_num = 5\nlife_time = 60\nmesh = 0;models/crate.msh\n"));
    m_factory->CreateEmitter("six", gfx::Vector3(0, 100, 0), gfx::Vector3(0, 1, 0));
    m_factory->CreateEmitter("unknown", gfx::Vector3(), gfx::Vector3(0, 1, 0));
    m_factory->CreateEmitter("", gfx::Vector3(), gfx::Vector3(0, 1, 0));
    EXPECT_EQ(m_factory->EmitterCount(), 1u);
    m_factory->update(0.0f);
    EXPECT_EQ(m_factory->Particles().size(), 5u);
    m_factory->update(0.0f);
    EXPECT_EQ(m_factory->Particles().size(), 6u);
    EXPECT_EQ(m_factory->EmitterCount(), 0u);
    m_factory->ClearParticles();

    for (int i = 0; i < 4; ++i)
        m_factory->CreateEmitter("five", gfx::Vector3(300.0f * float(i), 100, 0), gfx::Vector3(0, 1, 0));
    m_factory->update(0.0f);
    EXPECT_EQ(m_factory->Particles().size(), 15u);
    EXPECT_EQ(m_factory->EmitterCount(), 1u);
    m_factory->update(0.0f);
    EXPECT_EQ(m_factory->Particles().size(), 20u);
    for (const RigidParticle* p : m_factory->Particles()) {
        ASSERT_NE(p->actor, nullptr);
        EXPECT_EQ(p->actor->getName(), "particle");
        EXPECT_TRUE(p->actor->readBodyFlag(phys::kBodyDisableGravity));
        EXPECT_EQ(p->actor->getShapes()[0]->getGroup(), 18);
    }
    const uint32_t actors = m_physics->m_scene->getNbActors();
    m_factory->ClearParticles();
    EXPECT_EQ(m_physics->m_scene->getNbActors(), actors - 20);
}

TEST_F(RigidEmittersTest, ParticlesWithoutLifeOrBodyGoInTheUpdateThatMadeThem)
{
    MakePhysics();
    ASSERT_TRUE(Define("a.txt",
        "[brief]\ntotal_num = 2\nmesh = 0;models/crate.msh\n"
        "[lasting]\ntotal_num = 1\nlife_time = 0.5\nmesh = 0;models/crate.msh\n"));
    m_factory->CreateEmitter("brief", gfx::Vector3(), gfx::Vector3(0, 1, 0));
    m_factory->update(0.0f);
    EXPECT_TRUE(m_factory->Particles().empty());

    m_factory->CreateEmitter("lasting", gfx::Vector3(), gfx::Vector3()); // a zero direction throws straight
    m_factory->update(0.0f);
    ASSERT_EQ(m_factory->Particles().size(), 1u);
    const phys::Vec3 v = Only().actor->getLinearVelocity();
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    for (int i = 0; i < 29; ++i) {
        m_factory->step(1.0f / 60.0f);
        Step(1);
    }
    m_factory->update(0.0f);
    EXPECT_EQ(m_factory->Particles().size(), 1u);
    m_factory->step(1.0f / 60.0f);
    m_factory->step(1.0f / 60.0f);
    m_factory->update(0.0f);
    EXPECT_TRUE(m_factory->Particles().empty());

    // Without physics no body can be made: the particle goes at once.
    m_physics.reset();
    m_factory->CreateEmitter("lasting", gfx::Vector3(), gfx::Vector3(0, 1, 0));
    m_factory->update(0.0f);
    EXPECT_TRUE(m_factory->Particles().empty());
}

// Own gravity acts for the particle's whole life and the scene's never; the throw force acts only while the
// particle is younger than its throw time; the same at 60 and at 120 steps a second.
TEST_F(RigidEmittersTest, OwnForcesActOverPhysicsSteps)
{
    for (float rate : { 60.0f, 120.0f }) {
        SCOPED_TRACE(rate);
        MakePhysics();
        m_factory = std::make_unique<RigidEmittersFactory>();
        ASSERT_TRUE(Define("a.txt",
            "[falls]\ntotal_num = 1\nlife_time = 10\nmesh = 0;models/crate.msh\ngravity = 0 -5 0\n"
            "velocity_len = 0\ncollision_type = 1\n"
            "[thrown]\ntotal_num = 1\nlife_time = 10\nmesh = 0;models/crate.msh\nthrow = 0 1000 0\n"
            "throw_life_time = 0.5\nvelocity_len = 0\n"
            "[unthrown]\ntotal_num = 1\nlife_time = 10\nmesh = 0;models/crate.msh\nthrow = 0 1000 0\n"
            "velocity_len = 0\n"));
        m_factory->CreateEmitter("falls", gfx::Vector3(0, 5000, 0), gfx::Vector3(0, 1, 0));
        m_factory->CreateEmitter("thrown", gfx::Vector3(1000, 5000, 0), gfx::Vector3(0, 1, 0));
        m_factory->CreateEmitter("unthrown", gfx::Vector3(-1000, 5000, 0), gfx::Vector3(0, 1, 0));
        m_factory->update(0.0f);
        ASSERT_EQ(m_factory->Particles().size(), 3u);
        const int steps = int(rate); // one second
        for (int i = 0; i < steps; ++i) {
            m_factory->step(1.0f / rate);
            m_physics->simulate(1.0f / rate);
            m_physics->fetchResults();
        }
        // Emitters are worked off from the end of their lists, and the three requests each made one particle.
        const RigidParticle* falls = nullptr;
        const RigidParticle* thrown = nullptr;
        const RigidParticle* unthrown = nullptr;
        for (const RigidParticle* p : m_factory->Particles()) {
            const float x = p->actor->getGlobalPosition().x;
            (x > 5.0f ? thrown : x < -5.0f ? unthrown : falls) = p;
        }
        ASSERT_TRUE(falls && thrown && unthrown);
        EXPECT_NEAR(falls->actor->getLinearVelocity().y, -5.0f, 0.1f);
        EXPECT_EQ(falls->actor->getShapes()[0]->getGroup(), 2);
        // 10 N on a body of mass 1 in the steps whose grown age is still below half a second: the last step of
        // the half second may fall either side of it, as the step times add up.
        EXPECT_NEAR(thrown->actor->getLinearVelocity().y, 5.0f - 5.0f / rate, 5.0f / rate + 1e-3f);
        EXPECT_NEAR(unthrown->actor->getLinearVelocity().y, 0.0f, 1e-4f);
        EXPECT_NEAR(falls->age, 1.0f, 1e-3f);
        m_factory.reset();
        m_physics.reset();
    }
}

TEST_F(RigidEmittersTest, DrawingPlacesTheMeshAtTheBodyAndFeedsTheTrailsWhileTheyLast)
{
    MakePhysics();
    ASSERT_TRUE(Define("a.txt",
        "[smoking]\ntotal_num = 1\nlife_time = 10\nemitter_life_time = 0.5\nvelocity_life_time = 0.25\n"
        "mesh = 0;models/crate.msh\nemitter = 0;emitters/trail.emt\nmin_scale = 2 2 2\nmax_scale = 2 2 2\n"
        "velocity = 300 0 0\nvelocity_len = 0\n"));
    m_factory->CreateEmitter("smoking", gfx::Vector3(10, 5000, 20), gfx::Vector3(0, 1, 0));
    m_factory->update(0.0f);
    RigidParticle& p = Only();
    const int slot = p.trailSlots.at(0);
    m_factory->step(1.0f / 60.0f);
    Step(1);
    m_factory->draw(0.0f);
    Mesh* mesh = GetMesh(p.mesh);
    const phys::Vec3 at = p.actor->getGlobalPosition();
    // Scaled about the mesh's own centre, which the scale does not move.
    gfx::Vector3 centre = mesh->boundCentre, placed;
    gfx::Vec3TransformCoord(&placed, &centre, &mesh->world);
    EXPECT_NEAR(placed.x, at.x * 100.0f + centre.x, 0.05f);
    EXPECT_NEAR(placed.y, at.y * 100.0f + centre.y, 0.05f);
    const SmokeEmitter& e = *GetSmokeEmitter(slot);
    EXPECT_NEAR(e.position.x, at.x * 100.0f, 0.05f);
    EXPECT_NEAR(e.velocity.x, -20.0f, 0.01f); // against the motion, at the slot's speed
    EXPECT_EQ(e.finished, 1); // stopped again after emitting
    EXPECT_EQ(e.alwaysOn, 1);

    // Past the velocity time the trail points down; past the emitter time it is no longer fed.
    for (int i = 0; i < 20; ++i)
        m_factory->step(1.0f / 60.0f);
    m_factory->draw(0.0f);
    EXPECT_NEAR(GetSmokeEmitter(slot)->velocity.y, -20.0f, 0.01f);
    for (int i = 0; i < 20; ++i)
        m_factory->step(1.0f / 60.0f);
    GetSmokeEmitter(slot)->position = gfx::Vector3();
    m_factory->draw(0.0f);
    EXPECT_FLOAT_EQ(GetSmokeEmitter(slot)->position.x, 0.0f);
}
