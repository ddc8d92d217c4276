/*
 * Runs the mover, its capsule controller and the post-movement ability against a small physics
 * scene and compares the outcome with hand-worked numbers. The scene works in metres, while
 * persons and eye positions are in hundredths of a metre, so expectations convert between the two.
 * In a tick the mover turns a callback's proposed displacement into controller motion, the physics
 * manager runs its controller pass, and the post update follows. The person table, the keyboard,
 * the hero's view and TheMoverWorld are globals shared by the tests, so fixtures and tests set or
 * restore those they depend on.
 */
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/MoverPostUpdateAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Ability/mover_world.h"
#include "Entity/CEntity.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "Entity/physics_handlers.h"
#include "LUA/console_vars.h"
#include "PhysX/Physics.h"
#include "core/action_input.h"
#include "core/console_vars.h"
#include "entity_fixture.h"
#include "persons/console_vars.h"
#include "persons/hero_control.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "platform/physics/controller.h"
#include "world/pvolumes.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

constexpr float kStep = 0.016666668f;

// A person on a static floor (top at y = 0) of the physics manager's scene, with an entity that has the
// parameter, movement and post-movement abilities and moves by what the test's callback proposes.
class MoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AddBox(phys::Vec3(0, -0.5f, 0), phys::Vec3(20, 0.5f, 20));
        m_person = entity_test::MakePerson("mover", 0.0f, false);
        // Person units: x 100 and z 200 put the controller at x = 1 m and z = 2 m. The y value is
        // that of the feet, not of the capsule's centre.
        m_person->position = vector3(100.0f, 0.0f, 200.0f);
        Models[0] = m_person.get();
        PersonCount = 1;
        m_entity = std::make_unique<CEntity>(m_person.get(), 0);
        m_entity->SetAbility(kRpgSlot, new CRpgAb());
        m_entity->SetAbility(kMoverPostUpdateSlot, new CMoverPostUpdateAb());
        m_entity->SetAbility(kMoverSlot, new CMoverAb());
        // Step and JumpNow are static and outlive a fixture, so each test has to start by clearing
        // what the previous one left. The callback is installed last because Mover() dereferences
        // the ability, which must already be in its slot.
        Step = phys::Vec3();
        JumpNow = false;
        Mover().SetMovementCallback(&Propose);
    }
    void TearDown() override
    {
        // The entity was built on a raw pointer to the person, so it goes first, while the person
        // and the physics scene still exist.
        m_entity.reset();
        entity_test::DataFolder::ClearPersonTable();
    }
    // The second argument holds half extents: half 0.5 around y = -0.5 spans -1 to 0. No body is
    // given to the descriptor, which makes the box static. A failed assert leaves only this
    // helper, and the calling test runs on.
    void AddBox(const phys::Vec3& centre, const phys::Vec3& half)
    {
        phys::BoxShapeDesc box;
        box.dimensions = half;
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34::fromPosition(centre);
        desc.shapes.push_back(&box);
        ASSERT_NE(m_physics.m_scene->createActor(desc), nullptr);
    }
    CMoverAb& Mover() { return *m_entity->GetAbility<CMoverAb>(kMoverSlot); }
    CMoverPostUpdateAb& Post() { return *m_entity->GetAbility<CMoverPostUpdateAb>(kMoverPostUpdateSlot); }
    // One game tick: the mover, the controller pass, the post update.
    void Tick()
    {
        Mover().Update();
        m_physics.updateControllers();
        Post().Update();
    }
    // Height of the capsule's centre in metres, not of the feet; a person standing on the floor
    // with the default parameters gives about 0.75.
    double CentreY() { return Mover().GetController()->getPosition().y; }

    // The walk's displacement plus the gravity of one step, and a jump when asked.
    static bool Propose(CEntity*, phys::Vec3& d, bool& jump, bool&, bool&)
    {
        // Gravity enters as a speed: -50 times 1/60 proposes 0.83 m downwards at each step, far
        // more than a walking step. This presses the capsule onto the floor, and the floor decides
        // how much of it is really travelled.
        d = Step + TheMoverWorld.gravity * TheMoverWorld.simulationStep;
        jump = JumpNow;
        // Cleared as soon as it is read, so one request starts one jump and does not repeat on the
        // ticks that follow.
        JumpNow = false;
        return true;
    }
    // Static because the movement callback is a plain function that receives the entity but no
    // fixture; tests can pass it values only this way.
    static inline phys::Vec3 Step;
    static inline bool JumpNow = false;

    // Members are destroyed in reverse order, so the scene must stay declared before the person
    // and the entity that use it.
    Physics m_physics;
    std::unique_ptr<Person> m_person;
    std::unique_ptr<CEntity> m_entity;
};

} // namespace

TEST_F(MoverTest, ControllerStandsOnThePersonsFeetAndGivesThemBack)
{
    ASSERT_TRUE(Mover().HasController());
    // Default parameters: radius 0.3, height 0.5, skin 0.2.
    const phys::ExtendedVec3& c = Mover().GetController()->getPosition();
    EXPECT_NEAR(c.x, 1.0, 1e-6);
    // Half the height plus radius plus skin, 0.25 + 0.3 + 0.2 = 0.75, with the feet at y = 0. The
    // foot offset checked below is this same distance.
    EXPECT_NEAR(c.y, 0.75, 1e-6);
    EXPECT_NEAR(c.z, 2.0, 1e-6);
    EXPECT_FLOAT_EQ(Mover().GetFootOffset(), 0.75f);
    EXPECT_EQ(Mover().GetController()->getActor()->getGroup(), 12);

    // A second creation (the entity manager's attach after the owner was set) keeps the one controller.
    const uint32_t controllers = TheMoverWorld.controllers->getNbControllers();
    phys::CapsuleController* first = Mover().GetController();
    EXPECT_TRUE(Mover().CreateController());
    EXPECT_EQ(Mover().GetController(), first);
    EXPECT_EQ(TheMoverWorld.controllers->getNbControllers(), controllers);

    Post().Update(); // latches
    // The new place is given for the feet. The person must follow within the call itself, as no
    // tick runs before the checks.
    Mover().SetPosition(vector3(300.0f, 50.0f, -100.0f));
    EXPECT_NEAR(m_person->position.x, 300.0f, 1e-3f);
    EXPECT_NEAR(m_person->position.y, 50.0f, 1e-3f);
    EXPECT_NEAR(m_person->position.z, -100.0f, 1e-3f);
    // Feet at 50, the centre 75 higher, then half the height (25) and half the radius (15) make
    // 165. The top of the capsule without its skin would be at 180.
    const vector3 eye = Post().GetEyePosition();
    EXPECT_NEAR(eye.y, 50.0f + 75.0f + 25.0f + 15.0f, 1e-3f); // half a radius below the top

    // Without a controller neither the person nor the eye follow.
    Mover().Disable();
    EXPECT_FALSE(Mover().HasController());
    Mover().SetPosition(vector3(0.0f, 0.0f, 0.0f));
    EXPECT_NEAR(m_person->position.x, 300.0f, 1e-3f);
    // The eye reads 0 rather than keeping its former 165, while the person's position stays as it
    // was.
    EXPECT_FLOAT_EQ(Post().GetEyePosition().y, 0.0f);
}

// The jump's height above the take-off is v t + g t^2 (v 10 m/s and g -50 by default): half a metre at its
// apex after 0.1 s, back on the floor after 0.2 s, whatever the length of the game tick.
TEST_F(MoverTest, JumpPeaksAndLandsOnItsClosedFormAtEveryTickLength)
{
    const float v = 10.0f, g = -50.0f;
    // The slope v + 2 g t is zero at 10 / 100 = 0.1 s, the height there is 100 / 200 = 0.5 m, and
    // the curve returns to zero at 10 / 50 = 0.2 s. The formula has no factor of one half on g, so
    // the usual free-fall equations would give other numbers.
    const double apexTime = -v / (2.0 * g), apex = -double(v) * v / (4.0 * g), landing = -v / g;
    ASSERT_NEAR(apex, 0.5, 1e-9);
    // The step is global and would change the timing of later tests, so it is put back after the
    // loop. The loop itself uses only EXPECT checks, which do not leave the test early and skip
    // that.
    const float savedStep = TheMoverWorld.simulationStep;
    for (const float tick : { 1.0f / 30.0f, 1.0f / 60.0f, 1.0f / 144.0f }) {
        SCOPED_TRACE(testing::Message() << "tick " << tick);
        TheMoverWorld.simulationStep = tick;
        Mover().SetPosition(vector3(100.0f, 0.0f, 200.0f));
        for (int i = 0; i < 20; ++i)
            Tick(); // latched and settled on the floor
        // Measured after settling instead of assumed to be 0.75, so that a small resting offset
        // does not count as jump height.
        const double ground = CentreY();
        JumpNow = true;
        double highest = ground, highestAt = 0.0, landedAt = -1.0;
        for (int k = 1; k * tick < 0.5f; ++k) {
            Tick();
            const double t = k * double(tick), h = CentreY() - ground;
            // The last tick before landing is left out because the floor may cut it short. At 1/30
            // s the first tick should give 0.3333 - 0.0556 = 0.2778 m.
            if (t < landing - tick) { // on the curve while in the air
                EXPECT_NEAR(h, v * t + g * t * t, 2e-3) << "t " << t;
            }
            if (CentreY() > highest) {
                highest = CentreY();
                highestAt = t;
            }
            // The -1 marks a jump still in progress, so only the first tick that finds it inactive
            // is recorded.
            if (landedAt < 0.0 && !Mover().GetJump().active)
                landedAt = t;
        }
        // The peak is only sampled at whole ticks. At 1/144 s the nearest sample is tick 14, at
        // 0.0972 s, where the curve gives 0.4996 m, so the tolerance covers this loss with room to
        // spare.
        EXPECT_NEAR(highest - ground, apex, 0.01);
        EXPECT_NEAR(highestAt, apexTime, tick);
        EXPECT_NEAR(landedAt, landing, 1.5 * tick) << "stopped by the floor";
        EXPECT_NEAR(CentreY(), ground, 2e-3);
    }
    TheMoverWorld.simulationStep = savedStep;
}

TEST_F(MoverTest, StepsUpToTheStepOffsetAreClimbed)
{
    // Step offset 0.3 by default; a block 1 m ahead of the person, walked into at 2 m/s.
    struct Case {
        float height;
        bool climbs;
    };
    // The limit is inclusive: a block of exactly 0.3 is climbed and one of 0.31 is not.
    const Case cases[] = { { 0.2f, true }, { 0.29f, true }, { 0.3f, true }, { 0.31f, false }, { 0.4f, false } };
    // Blocks stay in the scene, so each case gets its own lane. They are 2 m wide and 4 m apart,
    // which keeps earlier ones out of the way.
    float z = 4.0f;
    for (const Case& c : cases) {
        AddBox(phys::Vec3(3.0f, c.height * 0.5f, z), phys::Vec3(1.0f, c.height * 0.5f, 1.0f));
        Mover().SetPosition(vector3(100.0f, 0.0f, z * 100.0f));
        Step = phys::Vec3(2.0f * kStep, 0.0f, 0.0f);
        // 90 ticks at 2 m/s are 3 m, enough to bring an unhindered person from x = 1 to x = 4. The
        // block spans x = 2 to 4, so a person who climbed is past 2.5 and still on top, while one
        // who is held stays in front of 2.
        for (int i = 0; i < 90; ++i)
            Tick();
        const double x = Mover().GetController()->getPosition().x;
        if (c.climbs) {
            EXPECT_GT(x, 2.5) << c.height;
            EXPECT_NEAR(m_person->position.y, c.height * 100.0f, 3.0f) << c.height;
        } else {
            EXPECT_LT(x, 2.0) << c.height;
            EXPECT_NEAR(m_person->position.y, 0.0f, 3.0f) << c.height;
        }
        z += 4.0f;
    }
}

TEST_F(MoverTest, WallStopsAndSlidesAlong)
{
    // A wall across x = 3 (faces at 2.9); walking diagonally into it keeps the z part.
    AddBox(phys::Vec3(3.0f, 1.0f, 0.0f), phys::Vec3(0.1f, 1.0f, 10.0f));
    Mover().SetPosition(vector3(100.0f, 0.0f, 0.0f));
    Step = phys::Vec3(2.0f * kStep, 0.0f, 1.0f * kStep);
    Tick();
    for (int i = 0; i < 120; ++i)
        Tick();
    // The centre may reach at most 2.9 + 0.01 - 0.5 = 2.41, although a free walk would end beyond
    // 5. Along z, 121 ticks at 1 m/s would give 2.02 m, so more than 1.5 shows that contact costs
    // little of the motion parallel to the wall.
    const phys::ExtendedVec3& c = Mover().GetController()->getPosition();
    EXPECT_LT(c.x + 0.3 + 0.2, 2.9 + 0.01); // radius and skin stay clear of the face
    EXPECT_GT(c.x, 2.0);
    EXPECT_GT(c.z, 1.5); // slid on along the wall
}

TEST_F(MoverTest, TwoPersonsWalkingIntoEachOtherDoNotOverlap)
{
    auto other = entity_test::MakePerson("other", 0.0f, false);
    other->position = vector3(400.0f, 0.0f, 200.0f);
    // The table slot and the index given to the entity below must match, and slot 0 is held by the
    // fixture's person.
    Models[1] = other.get();
    PersonCount = 2;
    auto entity = std::make_unique<CEntity>(other.get(), 1);
    entity->SetAbility(kRpgSlot, new CRpgAb());
    entity->SetAbility(kMoverPostUpdateSlot, new CMoverPostUpdateAb());
    entity->SetAbility(kMoverSlot, new CMoverAb());
    CMoverAb& mover2 = *entity->GetAbility<CMoverAb>(kMoverSlot);
    // It has its own fixed displacement because Step is shared and drives the first person the
    // other way. It captures nothing, so it can serve as a plain function.
    mover2.SetMovementCallback([](CEntity*, phys::Vec3& d, bool&, bool&, bool&) {
        d = phys::Vec3(-1.5f * kStep, 0.0f, 0.0f) + TheMoverWorld.gravity * kStep;
        return true;
    });
    Step = phys::Vec3(1.5f * kStep, 0.0f, 0.0f);
    // The persons start 3 m apart and close at 3 m/s, so they should meet in under a second. The
    // 150 ticks last 2.5 s, long enough for them to pass through each other if nothing held them.
    for (int i = 0; i < 150; ++i) {
        // Tick() would move only the first person, so both movers are updated by hand before the
        // one controller pass they share.
        Mover().Update();
        mover2.Update();
        m_physics.updateControllers();
        // The pushes turn them aside, so the gap is measured across the floor, not along x alone.
        const phys::ExtendedVec3& a = Mover().GetController()->getPosition();
        const phys::ExtendedVec3& b = mover2.GetController()->getPosition();
        const double gap = std::hypot(b.x - a.x, b.z - a.z);
        // Two radii of 0.3 are the limit, with 1 mm of tolerance. The skins are not counted, so
        // they may overlap.
        ASSERT_GE(gap, 2 * 0.3 - 1e-3) << "tick " << i; // the capsules never overlap
    }
    entity.reset();
}

TEST(GravityVolume, PushesLooseBodiesInsideWhileEnabled)
{
    struct Case {
        uint8_t enabled;
        float push; // upward direction of the volume record
        float strength;
        bool rises;
    };
    // The two rising rows differ only in the length of the direction, 60 or 0.5. The others each
    // take away one condition: enabled, a direction, or a strength.
    const Case cases[] = { { 1, 60.0f, 60.0f, true }, { 1, 0.5f, 60.0f, true }, { 0, 60.0f, 60.0f, false },
        { 1, 0.0f, 60.0f, false }, { 1, 60.0f, 0.0f, false } };
    for (const Case& c : cases) {
        // A new scene for each row, so no body or trigger of an earlier row can take part.
        Physics physics;
        PVolume volume;
        volume.enabled = c.enabled;
        float up[3] = { 0.0f, c.push, 0.0f };
        // The record is written as raw bytes: three floats from offset 44, with the upward part in
        // the middle one, and a single float at 84. These offsets must follow the record's layout.
        std::memcpy(volume.record + 44, up, sizeof(up));
        std::memcpy(volume.record + 84, &c.strength, sizeof(c.strength));

        phys::BoxShapeDesc zone;
        zone.dimensions = phys::Vec3(1, 5, 1); // the body straddles its top
        // A trigger reports overlaps but does not block, so without a push the body sinks through
        // the zone instead of resting on it.
        zone.shapeFlags |= phys::kTriggerEnable;
        zone.group = 17;
        phys::ActorDesc zoneDesc;
        zoneDesc.globalPose = phys::Mat34::fromPosition(phys::Vec3(0, 0, 0));
        zoneDesc.shapes.push_back(&zone);
        zoneDesc.group = 17;
        phys::Actor* trigger = physics.m_scene->createActor(zoneDesc);
        ASSERT_NE(trigger, nullptr);
        // The link from the trigger's actor to its volume is a plain pointer, so the volume must
        // stay alive as long as the scene is stepped.
        trigger->userData = &volume;

        phys::BoxShapeDesc box;
        box.dimensions = phys::Vec3(0.25f, 0.25f, 0.25f);
        box.group = 2;
        phys::BodyDesc bodyDesc;
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34::fromPosition(phys::Vec3(0, 5, 0));
        desc.shapes.push_back(&box);
        desc.body = &bodyDesc;
        desc.density = 10;
        desc.group = 2;
        phys::Actor* body = physics.m_scene->createActor(desc);
        ASSERT_NE(body, nullptr);
        // The scene's own trigger reports reach the handler.
        for (int i = 0; i < 30; ++i) {
            physics.simulate(kStep);
            physics.fetchResults();
        }
        // The body starts at y = 5 and has half a second to move. The limits lie 0.05 to either
        // side, so a body that merely hovers fails in every row.
        const float y = body->getGlobalPosition().y;
        if (c.rises)
            EXPECT_GT(y, 5.05f) << int(c.enabled) << " " << c.push;
        else
            EXPECT_LT(y, 4.95f) << int(c.enabled) << " " << c.push;
    }
}

namespace {

// The player's entity on the same floor, moved by its own callbacks; keys are held through the action table.
class PlayerMoverTest : public MoverTest {
protected:
    void SetUp() override
    {
        AddBox(phys::Vec3(0, -0.5f, 0), phys::Vec3(20, 0.5f, 20));
        m_person = entity_test::MakePerson("hero", 0.0f, false);
        m_person->position = vector3(0.0f, 0.0f, 0.0f);
        Models[0] = m_person.get();
        PersonCount = 1;
        m_entity = std::make_unique<CEntity>(m_person.get(), 0);
        // The base SetUp is not called, since it makes an ordinary person with the test's own
        // callback. The entity is made the player before it receives the mover, and no callback is
        // set here: the mover is expected to hold PlayerWalkMove by itself.
        m_entity->SetPlayer(true);
        m_entity->SetAbility(kRpgSlot, new CRpgAb());
        m_entity->SetAbility(kMoverPostUpdateSlot, new CMoverPostUpdateAb());
        m_entity->SetAbility(kMoverSlot, new CMoverAb());
        std::memset(KeyboardState, 0, sizeof(KeyboardState));
        for (int a = 0; a < 4; ++a)
            ActionKeyTable[a] = uint8_t(kKeys[a]);
        ActionKeyTable[4] = 0x1D;
        HeroYaw = 0.0f;
        HeroPitch = 0.0f;
        GameSpeedPercent = 100;
        SlowMotion = 0;
        NoClip = 0;
        TheMoverWorld.slowMotion = false;
    }
    void TearDown() override
    {
        std::memset(KeyboardState, 0, sizeof(KeyboardState));
        TheMoverWorld.slowMotion = false;
        SlowMotion = 0;
        GameSpeedPercent = 100;
        // The post update writes the hero's box into this global, so it is replaced by a default
        // one. The base TearDown comes last and releases the entity.
        HeroBody = SweepBody();
        MoverTest::TearDown();
    }
    // Takes an action from 0 to 3, not a key code, and works only for the keys that SetUp has
    // bound from kKeys.
    static void Hold(int action, bool down) { KeyboardState[kKeys[action]] = down ? 0x80 : 0; }
    static constexpr int kKeys[4] = { 0x11, 0x1F, 0x1E, 0x20 }; // W S A D
};

} // namespace

TEST_F(PlayerMoverTest, WalkingFollowsTheKeysTheViewYawAndTheSpeedSetting)
{
    EXPECT_EQ(Mover().GetMovementCallback(), &PlayerWalkMove);
    struct Case {
        int action;
        float yaw;
        int speedPercent;
        uint8_t slowmo;
        float x, z; // metres per second
    };
    // A quarter turn, pi / 2. The rows expect forward to be (sin yaw, cos yaw) in x and z, and
    // right to be (cos yaw, -sin yaw), so at this yaw the right key leads to -z.
    const float half = 1.5707964f;
    const Case cases[] = {
        { 0, 0.0f, 100, 0, 0.0f, 10.0f }, // PL_FwdSpeed
        { 1, 0.0f, 100, 0, 0.0f, -6.0f }, // PL_BkwSpeed
        { 2, 0.0f, 100, 0, -10.0f, 0.0f }, // PL_StrafeSpeed
        { 3, 0.0f, 100, 0, 10.0f, 0.0f }, { 0, half, 100, 0, 10.0f, 0.0f }, // turned a quarter: forward is +x
        { 3, half, 100, 0, 0.0f, -10.0f }, { 0, 0.0f, 50, 0, 0.0f, 5.0f }, // "speed" 50: half, taken once
        { 0, 0.0f, 100, 1, 0.0f, 0.0f }, // the free camera of "slowmo" 1 holds the hero
    };
    for (const Case& c : cases) {
        Hold(c.action, true);
        HeroYaw = c.yaw;
        GameSpeedPercent = c.speedPercent;
        SlowMotion = c.slowmo;
        phys::Vec3 d;
        // The flags start out true so that a function which leaves one of them untouched is
        // noticed.
        bool jump = true, crouch = true, direct = true;
        // Called directly, without a tick, so the proposal itself is checked before collision can
        // alter it: 10 m/s gives 0.1667 m, and half speed 0.0833 m.
        ASSERT_TRUE(PlayerWalkMove(m_entity.get(), d, jump, crouch, direct));
        EXPECT_NEAR(d.x, c.x * kStep, 1e-5f) << c.action << " " << c.yaw;
        EXPECT_NEAR(d.z, c.z * kStep, 1e-5f) << c.action << " " << c.yaw;
        EXPECT_NEAR(d.y, TheMoverWorld.gravity.y * kStep, 1e-6f); // gravity of one step
        EXPECT_FALSE(jump || crouch || direct);
        Hold(c.action, false);
    }
    // Only the player walks by the keys.
    auto other = std::make_unique<CEntity>(m_person.get(), 0);
    phys::Vec3 d;
    bool jump, crouch, direct;
    // This entity has the same person and index as the player but was never made the player, so
    // the refusal does not come from either of those.
    EXPECT_FALSE(PlayerWalkMove(other.get(), d, jump, crouch, direct));
}

TEST_F(PlayerMoverTest, SpeedsFollowTheMode)
{
    struct Case {
        const char* name;
        bool crouched, ladder, slow;
        bool run;
        float stamina;
        int mode;
        float fwd, bkw, strafe;
    };
    // The run key is also held in the crouched, ladder and slow-motion rows, so these fix the
    // precedence too: each of them wins over running. Without stamina a run falls back to the
    // walking speeds and mode.
    const Case cases[] = {
        { "walk", false, false, false, false, 100.0f, 2, 10.0f, 6.0f, 10.0f },
        { "run", false, false, false, true, 100.0f, 3, 15.0f, 8.0f, 15.0f },
        { "run without stamina", false, false, false, true, 0.0f, 2, 10.0f, 6.0f, 10.0f },
        { "run crouched", true, false, false, true, 100.0f, 1, 6.0f, 3.0f, 6.0f },
        { "crouch", true, false, false, false, 100.0f, 1, 6.0f, 3.0f, 6.0f },
        { "ladder", false, true, false, true, 100.0f, 4, 6.0f, 3.0f, 6.0f },
        { "slow motion", false, false, true, true, 100.0f, 5, 1.0f, 0.5f, 0.5f },
    };
    ActionKeyTable[35] = 0x2A; // run
    Tick();
    for (const Case& c : cases) {
        KeyboardState[0x2A] = c.run ? 0x80 : 0;
        HeroStamina = c.stamina;
        // The stance changes a little at each call, and crouching fully takes 10. Forty calls
        // complete the change in either direction, whichever stance the previous row left.
        for (int i = 0; i < 40; ++i)
            Mover().UpdateStance(c.crouched);
        // Set in every row, on or off, because the mover and the world carry their state over to
        // the next one. No tick follows, so speed and mode must reflect the new state at once.
        Mover().OnLadder(c.ladder ? 1 : 3, nullptr);
        TheMoverWorld.slowMotion = c.slow;
        EXPECT_FLOAT_EQ(GetMoveSpeed(m_entity.get(), 0), c.fwd) << c.name;
        EXPECT_FLOAT_EQ(GetMoveSpeed(m_entity.get(), 1), c.bkw) << c.name;
        EXPECT_FLOAT_EQ(GetMoveSpeed(m_entity.get(), 2), c.strafe) << c.name;
        EXPECT_EQ(Mover().GetMovementMode(), c.mode) << c.name;
    }
    HeroStamina = 100.0f;
    // An unknown direction and a missing entity both yield a speed of zero.
    EXPECT_FLOAT_EQ(GetMoveSpeed(m_entity.get(), 3), 0.0f);
    EXPECT_FLOAT_EQ(GetMoveSpeed(nullptr, 0), 0.0f);
}

TEST_F(PlayerMoverTest, WithoutKeysThePlayerGlidesToAStop)
{
    Tick();
    Hold(0, true);
    for (int i = 0; i < 20; ++i)
        Tick();
    EXPECT_EQ(Mover().GetMovementMode(), 2);
    Hold(0, false);
    double z = Mover().GetController()->getPosition().z;
    double step = 10.0 * kStep;
    for (int i = 0; i < 6; ++i) {
        Tick();
        const double now = Mover().GetController()->getPosition().z;
        // Each keyless tick covers 85% of the one before: 0.1667 m while walking, then 0.1417,
        // 0.1204 and so on down to 0.0629 on the sixth.
        step *= 0.85;
        EXPECT_NEAR(now - z, step, 1e-4) << "step " << i;
        z = now;
    }
    // The mode is already 0 although the controller is still gliding, so it cannot be used to tell
    // whether the player has come to rest.
    EXPECT_EQ(Mover().GetMovementMode(), 0);
}

TEST_F(PlayerMoverTest, CrouchingShrinksTheCapsuleAndALowCeilingKeepsItDown)
{
    Tick();
    for (int i = 0; i < 5; ++i)
        Tick();
    const float feet = float(Mover().GetController()->getPosition().y) - Mover().GetFootOffset();
    const float standingEye = Post().GetEyePosition().y;
    int steps = 0;
    // The call returns true while it still changes the height, here by 1.5 / 60 = 0.025 m, and
    // false once nothing is left to do, which ends the loop.
    while (Mover().UpdateStance(true))
        ++steps;
    // 0.5 m down to PL_ResizeHeight 0.25 at 1.5 m/s: 10 steps, the last one clamped.
    EXPECT_EQ(steps, 10);
    // The checks in this test show the three values: 0 is crouched, 1 is standing and 2 lies
    // between them.
    EXPECT_EQ(Mover().GetStance(), 0);
    EXPECT_FLOAT_EQ(Mover().GetController()->getHeight(), 0.25f);
    EXPECT_FLOAT_EQ(Mover().GetHeightRatio(), 0.0f);
    const auto& c = Mover().GetController()->getPosition();
    // The height loses 0.25 m, so the centre has to sink by half of that, from 0.75 to 0.625 above
    // the feet. Otherwise the capsule would hang in the air.
    EXPECT_NEAR(float(c.y) - 0.125f - 0.3f - 0.2f, feet, 1e-4f); // the feet stay
    EXPECT_NEAR(Post().GetEyePosition().y, standingEye - 25.0f, 1e-2f); // centre and half height each 12.5 lower
    // The post update gives the hero's person and its collision body the crouched capsule's box: skin and
    // radius to each side, from the feet to the top.
    Post().Update();
    // That makes 50 to each side and 125 in height, in person units. Both boxes must agree, the
    // person's and the collision body's.
    const float side = (0.2f + 0.3f) * 100.0f, height = (2.0f * (0.2f + 0.3f) + 0.25f) * 100.0f;
    for (const auto& [lo, hi] : { std::pair { m_person->boxMin, m_person->boxMax },
             std::pair { vector3(HeroBody.boxMin), vector3(HeroBody.boxMax) } }) {
        EXPECT_NEAR(lo.x, -side, 1e-3f);
        EXPECT_NEAR(lo.y, 0.0f, 1e-3f);
        EXPECT_NEAR(lo.z, -side, 1e-3f);
        EXPECT_NEAR(hi.x, side, 1e-3f);
        EXPECT_NEAR(hi.y, height, 1e-3f);
        EXPECT_NEAR(hi.z, side, 1e-3f);
    }

    // A ceiling just above the crouched capsule: no room to stand.
    const float top = float(c.y) + 0.125f + 0.3f;
    // The box's underside is 0.05 m above the capsule's top, skin not counted, while standing up
    // needs another 0.25 m. The added 0.5 is the box's own half height.
    AddBox(phys::Vec3(float(c.x), top + 0.05f + 0.5f, float(c.z)), phys::Vec3(1.0f, 0.5f, 1.0f));
    // False is returned here for a blocked rise, but it also means a finished one, so the stance
    // has to be read to tell them apart.
    EXPECT_FALSE(Mover().UpdateStance(false));
    EXPECT_EQ(Mover().GetStance(), 0);
    // Out from under it the capsule stands up again, through the middle stance.
    Mover().SetPosition(vector3(500.0f, 0.0f, 500.0f));
    EXPECT_TRUE(Mover().UpdateStance(false));
    EXPECT_EQ(Mover().GetStance(), 2);
    EXPECT_GT(Mover().GetHeightRatio(), 0.5f);
    while (Mover().UpdateStance(false)) { }
    EXPECT_EQ(Mover().GetStance(), 1);
    EXPECT_FLOAT_EQ(Mover().GetController()->getHeight(), 0.5f);
}

TEST_F(PlayerMoverTest, AnAttachedPlayerFollowsTheShapePointExactly)
{
    phys::BoxShapeDesc box;
    box.dimensions = phys::Vec3(1, 0.1f, 1);
    phys::BodyDesc body;
    // A kinematic body stays where it is put and does not fall, so the shape moves only when the
    // test sets its pose.
    body.flags |= phys::kBodyKinematic;
    phys::ActorDesc desc;
    desc.globalPose = phys::Mat34::fromPosition(phys::Vec3(5, 2, 5));
    desc.shapes.push_back(&box);
    desc.body = &body;
    desc.density = 1;
    phys::Actor* car = m_physics.m_scene->createActor(desc);
    ASSERT_NE(car, nullptr);

    EXPECT_FALSE(Mover().AttachToActorShapeAt(car, 1, 0, phys::Vec3())); // no second shape
    EXPECT_FALSE(Mover().AttachToActorShapeAt(car, -1, 0, phys::Vec3()));
    EXPECT_FALSE(Mover().AttachToActorShapeAt(nullptr, 0, 0, phys::Vec3()));
    ASSERT_TRUE(Mover().AttachToActorShapeAt(car, 0, 3, phys::Vec3(0.5f, 1.0f, 0.0f)));
    Tick();
    for (const phys::Vec3& at : { phys::Vec3(5, 2, 5), phys::Vec3(8, 3, -2) }) {
        car->setGlobalPose(phys::Mat34(phys::Mat33::rotY(0.5f), at));
        Tick();
        // The point turns with the body. For the first pose it lies at x = 5 + 0.5 cos 0.5 = 5.44
        // and y = 3. One tick must place the controller there, with no trace of the 0.83 m of
        // gravity that the walking callback proposes.
        const phys::Vec3 expected = car->getGlobalPose().transform(phys::Vec3(0.5f, 1.0f, 0.0f));
        const phys::Vec3 c = Mover().GetController()->getPosition().toVec3();
        EXPECT_NEAR(c.x, expected.x, 1e-4f);
        EXPECT_NEAR(c.y, expected.y, 1e-4f);
        EXPECT_NEAR(c.z, expected.z, 1e-4f);
    }
    // Attached at the present centre: it stays where it is while the shape holds still.
    Mover().DetachFromActor();
    EXPECT_FALSE(Mover().IsOnActor());
    ASSERT_TRUE(Mover().AttachToActorShape(car, 0, 3));
    const phys::Vec3 before = Mover().GetController()->getPosition().toVec3();
    Tick();
    EXPECT_NEAR((Mover().GetController()->getPosition().toVec3() - before).magnitude(), 0.0f, 1e-4f);
    Mover().DetachFromActor();
    EXPECT_EQ(Mover().GetActorShape(), nullptr);
}

TEST_F(MoverTest, PersonsPushEachOtherAtMostTwicePerUpdateUnlessOneMayNotPush)
{
    // The first person walks into the second: it pushes it away unless the second may not be pushed.
    struct Case {
        bool otherCanPush;
        bool pushed;
    };
    for (const Case& c : { Case { true, true }, Case { false, false } }) {
        auto other = entity_test::MakePerson("other", 0.0f, false);
        // The centres start 0.7 m apart. Unhindered, the first person would walk 0.5 m in 30 ticks
        // and end 0.2 m away, well inside the two radii of 0.6 m, so contact is certain.
        other->position = vector3(170.0f, 0.0f, 200.0f);
        Models[1] = other.get();
        PersonCount = 2;
        auto entity = std::make_unique<CEntity>(other.get(), 1);
        auto* rpg = new CRpgAb();
        entity->SetAbility(kRpgSlot, rpg);
        rpg->SetParamBool(10, c.otherCanPush); // CC_CanPersonPush
        entity->SetAbility(kMoverPostUpdateSlot, new CMoverPostUpdateAb());
        entity->SetAbility(kMoverSlot, new CMoverAb());
        CMoverAb& mover2 = *entity->GetAbility<CMoverAb>(kMoverSlot);
        mover2.Enable();
        Mover().SetPosition(vector3(100.0f, 0.0f, 200.0f));
        const double x2 = mover2.GetController()->getPosition().x;
        Step = phys::Vec3(1.0f * kStep, 0.0f, 0.0f);
        for (int i = 0; i < 30; ++i) {
            // The second mover is never updated, so any change in its x comes from being pushed.
            Mover().Update();
            EXPECT_LE(Mover().m_controllerPushes, 3);
            m_physics.updateControllers();
        }
        if (c.pushed)
            EXPECT_GT(mover2.GetController()->getPosition().x, x2 + 0.1) << "pushed away";
        else
            EXPECT_NEAR(mover2.GetController()->getPosition().x, x2, 1e-6) << "never pushed";
        entity.reset();
    }
}

TEST_F(PlayerMoverTest, BumpingIntoAPersonIsANoiseForThatPersonOnly)
{
    struct Case {
        bool canPush;
        size_t noises;
    };
    for (const Case& c : { Case { true, 1 }, Case { false, 0 } }) {
        auto npc = entity_test::MakePerson("npc", 0.0f, false);
        // The person stands straight ahead: with the yaw at zero the forward key leads towards +z.
        npc->position = vector3(0.0f, 0.0f, 90.0f);
        Models[1] = npc.get();
        PersonCount = 2;
        auto entity = std::make_unique<CEntity>(npc.get(), 1);
        auto* rpg = new CRpgAb();
        entity->SetAbility(kRpgSlot, rpg);
        rpg->SetParamBool(10, c.canPush); // CC_CanPersonPush
        entity->SetAbility(kMoverSlot, new CMoverAb());
        entity->GetAbility<CMoverAb>(kMoverSlot)->Enable();
        Mover().SetPosition(vector3(0.0f, 0.0f, 0.0f));
        GetEventQueue()->Clear();
        Tick();
        Hold(0, true);
        Tick(); // 10 m/s: one step closes the gap to the other capsule
        Hold(0, false);
        size_t noises = 0;
        for (CEvent* e : GetEventQueue()->Events()) {
            if (e->type != kSoundEvent)
                continue;
            ++noises;
            EXPECT_EQ(e->sender, m_entity.get());
            EXPECT_EQ(e->target, entity.get());
            // The event's data is untyped, and this cast is valid only because other event types
            // were skipped above.
            const auto* sound = static_cast<const TSoundDesc*>(e->GetData());
            EXPECT_FLOAT_EQ(sound->radius, 800.0f);
        }
        EXPECT_EQ(noises, c.noises) << c.canPush;
        // Queued events point to this entity as their target, so they are removed before it is
        // destroyed.
        GetEventQueue()->Clear();
        entity.reset();
    }
}
