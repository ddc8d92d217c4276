// The physics-actor script functions over the loaded sample level: Nak models 0 and 4 are loose crates (dynamic
// actors), 1..3 navigation points without a body.
#include "LUA/lua_runtime.h"
#include "PhysX/Fluid.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "menu/game_menu.h"
#include "persons/persons.h"
#include "sample_level_fixture.h"
#include "world/load3d.h"
#include "world/nak_model_table.h"

#include <cmath>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>
#include <vector>

namespace {

// Rows of NakBodyRows. The Lua snippets below spell the same indices as the literals 0 and 1, so
// renumbering here means editing those strings too.
constexpr int kCrate = 0, kNavigation = 1;

// The crate is borrowed from the body table and belongs to the level, whereas m_static is created
// by a test and has to be released by this fixture.
class PhysicsApiTest : public SampleLevelFixture {
protected:
    void SetUp() override
    {
        // A fatal assertion in the base set-up returns only from that function, so the failure has
        // to be asked for here. Otherwise the lines below would go on to use a level that did not
        // load.
        SampleLevelFixture::SetUp();
        if (HasFatalFailure())
            return;
        physics = Physics::current();
        ASSERT_NE(physics, nullptr);
        // Pins the table size the tests lean on: NakModelCount is used as the first index past the
        // end.
        ASSERT_EQ(NakModelCount,
            12); // with the niche door, the breakable crate, the terminal, the turret, the AI door and two cover points
        crate = physics->NakBodyRows[kCrate].actor;
        ASSERT_NE(crate, nullptr);
        ASSERT_TRUE(crate->isDynamic());
        // Row 1 has to start empty. The missing-actor test depends on it, and MakeStaticNak
        // overwrites the pointer without releasing anything.
        ASSERT_EQ(physics->NakBodyRows[kNavigation].actor, nullptr);
    }
    void TearDown() override
    {
        // The row is emptied before the release, so the base teardown cannot come across a pointer
        // to a released actor. Both steps go through the physics object and therefore come before
        // the base teardown.
        if (m_static) {
            physics->NakBodyRows[kNavigation].actor = nullptr;
            physics->m_scene->releaseActor(*m_static);
        }
        SampleLevelFixture::TearDown();
    }

    // Gives navigation point 1 a static box actor, as a level's static Nak model has (the sample has none).
    phys::Actor* MakeStaticNak()
    {
        // The descriptor stores only the address of this box, so the box must live until
        // createActor has returned. No body is put in the descriptor, which is what makes the
        // actor static.
        phys::BoxShapeDesc box;
        box.dimensions = phys::Vec3(0.5f, 0.5f, 0.5f);
        phys::ActorDesc desc;
        desc.shapes.push_back(&box);
        desc.globalPose.t = phys::Vec3(50, 0, 50);
        m_static = physics->m_scene->createActor(desc);
        physics->NakBodyRows[kNavigation].actor = m_static;
        return m_static;
    }

    // Evaluates one Lua expression by compiling it behind "return ". A failure is recorded and NAN
    // comes back; since NAN equals nothing, a caller's EXPECT_EQ fails as well instead of passing
    // by chance.
    double Num(const std::string& expr)
    {
        lua_settop(L, 0);
        const std::string code = "return " + expr;
        // Whichever of the three checks fails, the value that explains it is on top of the stack:
        // the load error, the run error or the result of the wrong type. A boolean result counts
        // as a failure, because lua_isnumber takes only numbers and strings that convert to one.
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0 || !lua_isnumber(L, -1)) {
            ADD_FAILURE() << expr << ": " << (lua_isstring(L, -1) ? lua_tostring(L, -1) : "no number");
            lua_settop(L, 0);
            return NAN;
        }
        const double v = lua_tonumber(L, -1);
        lua_settop(L, 0);
        return v;
    }
    // Runs statements and drops their results; Lua globals they set remain for a later Num call.
    // The assertion leaves only this function, so the calling test carries on after a script
    // error.
    void Exec(const std::string& code)
    {
        lua_settop(L, 0);
        ASSERT_TRUE(luaL_loadstring(L, code.c_str()) == 0 && lua_pcall(L, 0, 0, 0) == 0)
            << code << ": " << lua_tostring(L, -1);
    }
    // Advances the scene by n sixtieths of a second. Results are fetched after each simulate, so
    // one step is finished before the next begins.
    void Step(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            physics->simulate(1.0f / 60.0f);
            physics->fetchResults();
        }
    }

    Physics* physics = nullptr;
    phys::Actor* crate = nullptr;
    phys::Actor* m_static = nullptr;
};

// Every actor function with its arguments after the index.
const char* const kActorCalls[][2] = {
    { "nxActorIsSleeping", "" },
    { "nxActorSetSleep", ", true" },
    { "nxActorIsDynamic", "" },
    { "nxActorIsStatic", "" },
    { "nxActorGetKinematic", "" },
    { "nxActorSetKinematic", ", true" },
    { "nxActorGetFrozen", "" },
    { "nxActorSetFrozen", ", true" },
    { "nxActorIsCollision", "" },
    { "nxActorSetCollision", ", false" },
    { "nxActorShow", ", false" },
    { "nxActorEnableGravity", ", false" },
    { "nxActorSetGravity", ", vector3(0, 1, 0)" },
    { "nxActorSetDumpings", ", 1, 1" },
    { "nxActorCreateCCDSkeleton", "" },
    { "nxActorAddForce", ", vector3(0, 1, 0), NxFMode.NX_FORCE" },
    { "nxActorAddLocalForce", ", vector3(0, 1, 0), NxFMode.NX_FORCE" },
    { "nxActorAddTorque", ", vector3(0, 1, 0), NxFMode.NX_FORCE" },
    { "nxActorAddLocalTorque", ", vector3(0, 1, 0), NxFMode.NX_FORCE" },
    { "nxActorAddForceAtPos", ", vector3(0, 0, 0), vector3(0, 1, 0), NxFMode.NX_FORCE" },
    { "nxActorAddForceAtLocalPos", ", vector3(0, 0, 0), vector3(0, 1, 0), NxFMode.NX_FORCE" },
    { "nxActorAddLocalForceAtPos", ", vector3(0, 0, 0), vector3(0, 1, 0), NxFMode.NX_FORCE" },
    { "nxActorAddLocalForceAtLocalPos", ", vector3(0, 0, 0), vector3(0, 1, 0), NxFMode.NX_FORCE" },
};

// Runs the whole call table against four unusable indices. With 12 models, 4294967296 + 12 becomes
// 12 when cut to 32 bits, so it stays out of range even if the number wraps.
TEST_F(PhysicsApiTest, BadIndicesAndModelsWithoutActorAnswerMinusOneWithALogLine)
{
    const phys::Vec3 before = crate->getGlobalPosition();
    for (const auto& call : kActorCalls)
        for (const std::string& index : { std::string("-1"), std::to_string(NakModelCount),
                 "4294967296 + " + std::to_string(NakModelCount), std::string("1") }) { // -1, count, wrapped, no actor
            const std::string expr = std::string(call[0]) + "(" + index + call[1] + ")";
            // Only text added after this point is searched. The same function name is logged for
            // several indices, so an earlier line could otherwise satisfy the check.
            const size_t lines = m_log.Text().size();
            EXPECT_EQ(Num(expr), -1) << expr;
            const std::string added = m_log.Text().substr(lines);
            EXPECT_NE(added.find(call[0]), std::string::npos) << expr;
        }
    // A force shows up as movement only once the scene is simulated. The checks after these steps
    // catch a call that fell through to crate 0 instead of being refused.
    Step(10);
    EXPECT_EQ(physics->NakBodyRows[kNavigation].actor, nullptr);
    EXPECT_FALSE(crate->readBodyFlag(phys::kBodyKinematic));
    EXPECT_FALSE(crate->readActorFlag(phys::kActorDisableCollision));
    EXPECT_NEAR(crate->getGlobalPosition().y, before.y, 0.05f); // resting, nothing pushed it
}

// Drives each switch through Lua and reads the flag straight from the actor, so a setter and
// getter that are wrong in the same way cannot cover for each other.
TEST_F(PhysicsApiTest, FlagSwitchesOfADynamicActor)
{
    struct Case {
        const char* set; // the switch, then its reading
        const char* get;
        uint32_t flag;
        bool body; // a body flag, else an actor flag
        // False where the switch has the opposite sense to its flag: nxActorEnableGravity(0, true)
        // lowers kBodyDisableGravity.
        bool raisedByTrue;
    };
    const Case cases[] = {
        { "nxActorSetKinematic", "nxActorGetKinematic", phys::kBodyKinematic, true, true },
        { "nxActorSetFrozen", "nxActorGetFrozen", phys::kBodyFrozen, true, true },
        { "nxActorEnableGravity", nullptr, phys::kBodyDisableGravity, true, false },
        { "nxActorSetCollision", "nxActorIsCollision", phys::kActorDisableCollision, false, false },
    };
    // Lowers, raises and lowers the flag again, so both transitions are seen whatever state the
    // crate began in. For kinematic the arguments run false, true, false; for gravity true, false,
    // true.
    for (const Case& c : cases)
        for (bool on : { !c.raisedByTrue, c.raisedByTrue, !c.raisedByTrue }) {
            const std::string arg = on ? "true" : "false";
            EXPECT_EQ(Num(std::string(c.set) + "(0, " + arg + ")"), 1) << c.set;
            const bool raised = on == c.raisedByTrue;
            const bool read = c.body ? crate->readBodyFlag(c.flag) : crate->readActorFlag(c.flag);
            EXPECT_EQ(read, raised) << c.set << " " << arg;
            if (c.get) {
                // The getter reports the flag, not the argument. After nxActorSetCollision(0,
                // false) the disable flag is up, so nxActorIsCollision(0) answers 1.
                EXPECT_EQ(Num(std::string(c.get) + "(0)"), raised ? 1 : 0) << c.get << " after " << arg;
            }
        }
    EXPECT_EQ(Num("nxActorIsDynamic(0)"), 1);
    EXPECT_EQ(Num("nxActorIsStatic(0)"), 0);
}

TEST_F(PhysicsApiTest, StaticActorAnswersItsOwnValuesAndRefusesKinematic)
{
    // Must precede the script calls, since index 1 answers -1 while its row is empty.
    phys::Actor* still = MakeStaticNak();
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(Num("nxActorIsDynamic(1)"), 0);
    EXPECT_EQ(Num("nxActorIsStatic(1)"), 1);
    // A static actor reports itself frozen but not kinematic, and turning kinematic on is refused
    // with -1 although the index is valid. The second reading confirms that the refusal changed
    // nothing.
    EXPECT_EQ(Num("nxActorGetFrozen(1)"), 1);
    EXPECT_EQ(Num("nxActorGetKinematic(1)"), 0);
    EXPECT_EQ(Num("nxActorSetKinematic(1, true)"), -1);
    EXPECT_EQ(Num("nxActorGetKinematic(1)"), 0);
    // No dynamic body record: the gravity vector goes nowhere, and the call still succeeds.
    EXPECT_EQ(physics->findNakDynamicBody(kNavigation), nullptr);
    EXPECT_EQ(Num("nxActorSetGravity(1, vector3(0, 5, 0))"), 1);
}

TEST_F(PhysicsApiTest, HiddenActorIsMissedByRaysAndShownAgainIsHit)
{
    const phys::Vec3 c = crate->getGlobalPosition();
    const phys::Ray ray { phys::Vec3(c.x, c.y + 0.6f, c.z), phys::Vec3(0, -1, 0) }; // from just above it
    // Comparing the owner of the closest shape matters once the crate is hidden: the ray may then
    // strike something beneath it, and that has to count as a miss just like no hit at all.
    auto hitsCrate = [&] {
        phys::RaycastHit hit;
        const phys::Shape* s = physics->m_scene->raycastClosestShape(ray, phys::kAllShapes, hit, 0xFFFFFFFFu, 1);
        return s && &s->getActor() == crate;
    };
    // The visible crate must be hit first, or the miss after hiding it would prove nothing.
    ASSERT_TRUE(hitsCrate());
    EXPECT_EQ(Num("nxActorShow(0, false)"), 1);
    // Hiding works through the collision flags: nxActorShow(0, false) raises the one
    // nxActorIsCollision reports, hence 1, and also the one that disables the response.
    EXPECT_EQ(Num("nxActorIsCollision(0)"), 1);
    EXPECT_TRUE(crate->readActorFlag(phys::kActorDisableResponse));
    EXPECT_FALSE(hitsCrate());
    EXPECT_EQ(Num("nxActorShow(0, true)"), 1);
    EXPECT_EQ(Num("nxActorIsCollision(0)"), 0);
    EXPECT_TRUE(hitsCrate());
}

TEST_F(PhysicsApiTest, SleepDampingGravityVectorAndCcdSkeleton)
{
    EXPECT_EQ(Num("nxActorSetSleep(0, true)"), 1);
    EXPECT_EQ(Num("nxActorIsSleeping(0)"), 1);
    EXPECT_EQ(Num("nxActorSetSleep(0, false)"), 1);
    EXPECT_EQ(Num("nxActorIsSleeping(0)"), 0);

    // Linear damping comes first, angular second; the two values differ so that swapped arguments
    // would show.
    EXPECT_EQ(Num("nxActorSetDumpings(0, 0.25, 0.75)"), 1);
    EXPECT_FLOAT_EQ(crate->getLinearDamping(), 0.25f);
    EXPECT_FLOAT_EQ(crate->getAngularDamping(), 0.75f);

    // The gravity vector is kept in the game's own body record, not in the physics actor, so the
    // record is looked up to check it.
    GameDynamicBody* body = physics->findNakDynamicBody(kCrate);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(Num("nxActorSetGravity(0, vector3(1, -2, 3))"), 1); // physics units, unconverted
    EXPECT_EQ(body->m_gravity.x, 1.0f);
    EXPECT_EQ(body->m_gravity.y, -2.0f);
    EXPECT_EQ(body->m_gravity.z, 3.0f);

    // The first call answers 1 and gives every shape of the crate a skeleton. Repeating it answers
    // 0 rather than -1: the actor is valid, but there is nothing left to build.
    EXPECT_EQ(Num("nxActorCreateCCDSkeleton(0)"), 1);
    for (uint32_t i = 0; i < crate->getNbShapes(); ++i)
        EXPECT_NE(crate->getShapes()[i]->getCCDSkeleton(), nullptr);
    EXPECT_EQ(Num("nxActorCreateCCDSkeleton(0)"), 0); // already has one
}

TEST_F(PhysicsApiTest, ForcesAndTorquesMoveTheCrateTheWayAsked)
{
    // Each push from rest, as an instant velocity change: the linear or angular velocity it leaves.
    struct Case {
        const char* call;
        bool angular;
        phys::Vec3 expected;
    };
    // A velocity change ignores mass, so the expected velocity equals the vector passed in. The
    // local variants expect the same axes as the world ones because the crate stands unrotated,
    // and no step runs in between that could turn it.
    const Case cases[] = {
        { "nxActorAddForce(0, vector3(0, 3, 0), NxFMode.NX_VELOCITY_CHANGE)", false, { 0, 3, 0 } },
        { "nxActorAddLocalForce(0, vector3(2, 0, 0), NxFMode.NX_VELOCITY_CHANGE)", false, { 2, 0, 0 } },
        { "nxActorAddTorque(0, vector3(0, 4, 0), NxFMode.NX_VELOCITY_CHANGE)", true, { 0, 4, 0 } },
        { "nxActorAddLocalTorque(0, vector3(0, 0, 1), NxFMode.NX_VELOCITY_CHANGE)", true, { 0, 0, 1 } },
    };
    for (const Case& c : cases) {
        // Velocity changes add up, so both velocities are cleared to keep one case from leaking
        // into the next.
        crate->setLinearVelocity(phys::Vec3());
        crate->setAngularVelocity(phys::Vec3());
        EXPECT_EQ(Num(c.call), 1) << c.call;
        const phys::Vec3 v = c.angular ? crate->getAngularVelocity() : crate->getLinearVelocity();
        EXPECT_NEAR(v.x, c.expected.x, 1e-3f) << c.call;
        EXPECT_NEAR(v.y, c.expected.y, 1e-3f) << c.call;
        EXPECT_NEAR(v.z, c.expected.z, 1e-3f) << c.call;
    }
    // Position first, force second: an upward push off the centre also turns the crate.
    crate->setLinearVelocity(phys::Vec3());
    crate->setAngularVelocity(phys::Vec3());
    // The lever arm is measured from the centre of mass, so the push lands 0.2 along x from it.
    const phys::Vec3 c = crate->getCMassGlobalPosition();
    // p and r are Lua globals on purpose: r has to outlive this chunk and the stack reset to be
    // read by the next call.
    Exec("p = vector3(" + std::to_string(c.x + 0.2f) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z)
        + ") ; r = nxActorAddForceAtPos(0, p, vector3(0, 10, 0), NxFMode.NX_IMPULSE)");
    EXPECT_EQ(Num("r"), 1);
    EXPECT_GT(crate->getLinearVelocity().y, 0.0f);
    EXPECT_GT(crate->getAngularVelocity().z, 0.0f); // (0.2, 0, 0) x (0, 10, 0) points along +z
    for (const char* call :
        { "nxActorAddForceAtLocalPos", "nxActorAddLocalForceAtPos", "nxActorAddLocalForceAtLocalPos" }) {
        // Only the linear velocity is cleared, as the spin left by the previous push is not looked
        // at here.
        crate->setLinearVelocity(phys::Vec3());
        EXPECT_EQ(Num(std::string(call) + "(0, vector3(0, 0, 0), vector3(0, 10, 0), NxFMode.NX_IMPULSE)"), 1) << call;
        EXPECT_GT(crate->getLinearVelocity().y, 0.0f) << call;
    }
    // A mode outside the force modes and a force that is not finite push nothing.
    crate->setLinearVelocity(phys::Vec3());
    // The answer 1 means that the actor was found, not that a force was applied. In the second
    // call 0/0 makes only x NaN, yet y stays exactly 0, so the whole vector is dropped.
    EXPECT_EQ(Num("nxActorAddForce(0, vector3(0, 9, 0), 99)"), 1);
    EXPECT_EQ(Num("nxActorAddForce(0, vector3(0/0, 9, 0), NxFMode.NX_VELOCITY_CHANGE)"), 1);
    EXPECT_EQ(crate->getLinearVelocity().y, 0.0f);
}

TEST_F(PhysicsApiTest, ForceModesAreTheSdkValues)
{
    const std::vector<std::pair<const char*, int>> modes
        = { { "NX_FORCE", 0 }, { "NX_IMPULSE", 1 }, { "NX_VELOCITY_CHANGE", 2 }, { "NX_SMOOTH_IMPULSE", 3 },
              { "NX_SMOOTH_VELOCITY_CHANGE", 4 }, { "NX_ACCELERATION", 5 } };
    // A name absent from the Lua table would yield nil, which Num reports as a failure.
    for (const auto& [name, value] : modes)
        EXPECT_EQ(Num(std::string("NxFMode.") + name), value) << name;
}

TEST_F(PhysicsApiTest, SceneMaterialReplacesTheGameMaterialsEntry)
{
    // m_materialIndex maps a game material number to a material index in the scene. The script
    // call points entry 7 at another scene material rather than editing the current one.
    const uint16_t before = physics->m_materialIndex[7];
    // After the material number come restitution, static friction and dynamic friction; three
    // different values expose any mix-up in that order.
    Exec("setMaterialToScene(7, 0.5, 0.25, 0.125)");
    const uint16_t now = physics->m_materialIndex[7];
    EXPECT_NE(now, before);
    phys::Material* m = physics->m_scene->getMaterialFromIndex(now);
    ASSERT_NE(m, nullptr);
    phys::MaterialDesc d;
    m->saveToDesc(d);
    EXPECT_FLOAT_EQ(d.restitution, 0.5f);
    EXPECT_FLOAT_EQ(d.staticFriction, 0.25f);
    EXPECT_FLOAT_EQ(d.dynamicFriction, 0.125f);
    EXPECT_EQ(d.frictionCombineMode, phys::CombineMode::Average);
    EXPECT_NE(physics->m_scene->getMaterialFromIndex(before), nullptr); // the old one stays

    // The nearest numbers outside 0 to 63. Rows 63 and 0 are compared afterwards because a number
    // clamped into range would land on one of them.
    for (const char* bad : { "64", "-1" }) {
        const size_t at = m_log.Text().size();
        const uint16_t row63 = physics->m_materialIndex[63], row0 = physics->m_materialIndex[0];
        Exec(std::string("setMaterialToScene(") + bad + ", 0.5, 0.5, 0.5)");
        EXPECT_NE(m_log.Text().find("trying add material with number out of GAME_MATERIAL_NUM", at), std::string::npos)
            << bad;
        EXPECT_EQ(physics->m_materialIndex[63], row63);
        EXPECT_EQ(physics->m_materialIndex[0], row0);
    }
    Exec("setMaterialToScene(63, 0, 0, 0)"); // the last game material
    EXPECT_NE(physics->m_materialIndex[63], 63);
}

TEST_F(PhysicsApiTest, StatisticsWriteNothingAndTestFluidReplacesThePreviousOne)
{
    // The statistics call has to exist and run without error, yet leave the log at the same
    // length.
    const size_t at = m_log.Text().size();
    Exec("printNxStats()");
    EXPECT_EQ(m_log.Text().size(), at);

    // Counted first so that fluids the level may already hold do not matter. Two creations must
    // raise the count by one only, which shows that the second released the first.
    const uint32_t fluidsBefore = phys::GetNbFluids(*physics->m_scene);
    Exec("createTestFluid(vector3(100, 200, 300))");
    ASSERT_NE(TestFluid, nullptr);
    // Positions are flat x, y, z triples, so p * 3 is the x of particle p. The script's 100
    // becomes 1.0, and the lowest particle must start within 0.2 of it.
    float minX = 1e9f;
    for (uint32_t p = 0; p < TestFluid->count; ++p)
        minX = std::min(minX, TestFluid->positions[p * 3]);
    EXPECT_GE(minX, 1.0f); // centimetres to metres
    EXPECT_LT(minX, 1.2f);
    Exec("createTestFluid(vector3(-100, 0, 0))");
    ASSERT_NE(TestFluid, nullptr);
    // TestFluid is read afresh here, since the second call replaced the fluid it pointed to.
    EXPECT_LT(TestFluid->positions[0], 0.0f); // the new one, at the new place
    EXPECT_EQ(phys::GetNbFluids(*physics->m_scene), fluidsBefore + 1);
    EXPECT_EQ(physics->m_testFluids.size(), 1u);
}

} // namespace
