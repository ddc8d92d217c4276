// Controllers meeting the world through the physics manager: bodies pushed, platforms riding, volumes acting.
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/MoverPostUpdateAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Ability/mover_world.h"
#include "Entity/CEntity.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "Entity/SimClock.h"
#include "PhysX/Impacts.h"
#include "PhysX/Physics.h"
#include "core/action_input.h"
#include "entity_fixture.h"
#include "persons/console_vars.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "persons/person.h"
#include "platform/physics/controller.h"
#include "world/pvolumes.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

constexpr float kStep = 0.016666668f;

// A floor (top at y = 0), one person entity moved by the test's proposal, and the whole physics step in each
// tick: the mover, the controller pass, the simulation with its trigger reports, the post update.
class MoverContactTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AddBox(phys::Vec3(0, -0.5f, 0), phys::Vec3(30, 0.5f, 30));
        GetEventQueue()->Clear();
        GetSimClock().frameStep = kStep;
        Walk = phys::Vec3();
    }
    void TearDown() override
    {
        m_entity.reset();
        GetEventQueue()->Clear();
        entity_test::DataFolder::ClearPersonTable();
        PVolumes.clear();
    }
    void MakeEntity(bool player, const vector3& feet)
    {
        m_person = entity_test::MakePerson("walker", 0.0f, false);
        m_person->position = feet;
        Models[0] = m_person.get();
        PersonCount = 1;
        m_entity = std::make_unique<CEntity>(m_person.get(), 0);
        m_entity->SetPlayer(player);
        m_entity->SetAbility(kRpgSlot, new CRpgAb());
        m_entity->SetAbility(kMoverPostUpdateSlot, new CMoverPostUpdateAb());
        m_entity->SetAbility(kMoverSlot, new CMoverAb());
        if (!player)
            Mover().SetMovementCallback(&Propose);
        Mover().Enable();
    }
    phys::Actor* AddBox(const phys::Vec3& centre, const phys::Vec3& half, float density = 0.0f, bool kinematic = false)
    {
        phys::BoxShapeDesc box;
        box.dimensions = half;
        phys::BodyDesc body;
        if (kinematic)
            body.flags |= phys::kBodyKinematic;
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34::fromPosition(centre);
        desc.shapes.push_back(&box);
        if (density > 0.0f || kinematic) {
            desc.body = &body;
            desc.density = density > 0.0f ? density : 1.0f;
            box.group = 2;
            desc.group = 2;
        }
        phys::Actor* actor = m_physics.m_scene->createActor(desc);
        EXPECT_NE(actor, nullptr);
        return actor;
    }
    // A trigger box of a level volume: the actor group of its kind and the volume record as user data.
    phys::Actor* AddVolume(PVolume& volume, uint16_t group, const phys::Vec3& centre, const phys::Vec3& half)
    {
        phys::BoxShapeDesc zone;
        zone.dimensions = half;
        zone.shapeFlags |= phys::kTriggerEnable;
        zone.group = 24; // the volume triggers' collision group
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34::fromPosition(centre);
        desc.shapes.push_back(&zone);
        desc.group = group;
        phys::Actor* actor = m_physics.m_scene->createActor(desc);
        EXPECT_NE(actor, nullptr);
        if (actor)
            actor->userData = &volume;
        return actor;
    }
    CMoverAb& Mover() { return *m_entity->GetAbility<CMoverAb>(kMoverSlot); }
    phys::Vec3 Centre() { return Mover().GetController()->getPosition().toVec3(); }
    void Tick()
    {
        Mover().Update();
        m_physics.updateControllers();
        m_physics.simulate(kStep);
        m_physics.fetchResults();
        m_entity->GetAbility<CMoverPostUpdateAb>(kMoverPostUpdateSlot)->Update();
    }
    static bool Propose(CEntity*, phys::Vec3& d, bool&, bool&, bool&)
    {
        d = Walk * kStep + TheMoverWorld.gravity * kStep;
        return true;
    }
    static inline phys::Vec3 Walk; // metres per second

    Physics m_physics;
    std::unique_ptr<Person> m_person;
    std::unique_ptr<CEntity> m_entity;
};

} // namespace

TEST_F(MoverContactTest, WalkingIntoALooseCratePushesIt)
{
    MakeEntity(false, vector3(0.0f, 0.0f, 0.0f));
    phys::Actor* crate = AddBox(phys::Vec3(1.5f, 0.25f, 0.0f), phys::Vec3(0.25f, 0.25f, 0.25f), 40.0f);
    Walk = phys::Vec3(1.5f, 0.0f, 0.0f);
    for (int i = 0; i < 120; ++i)
        Tick();
    EXPECT_GT(crate->getGlobalPosition().x, 2.0f); // pushed along the walk
    EXPECT_LT(Centre().x + 0.3f, crate->getGlobalPosition().x - 0.25f + 0.05f); // never walked through
}

TEST_F(MoverContactTest, StandingOnALooseCratePressesItDown)
{
    // A heavy crate held in the air (no gravity of its own); only the press of a person standing on it moves
    // it, at the point stood on: off its centre the crate also tilts. A person beside it, on the floor, presses
    // nothing.
    struct Case {
        float feetX; // metres
        float feetY;
        bool pressed;
        float tilt; // sign of the crate's turn about z
    };
    const Case cases[] = { { 0.0f, 1.25f, true, 0.0f }, { 0.2f, 1.25f, true, -1.0f }, { -0.2f, 1.25f, true, 1.0f },
        { 2.0f, 0.0f, false, 0.0f } };
    for (const Case& c : cases) {
        phys::BoxShapeDesc box;
        box.dimensions = phys::Vec3(0.5f, 0.25f, 0.5f);
        box.group = 2;
        phys::BodyDesc body;
        body.flags |= phys::kBodyDisableGravity;
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34::fromPosition(phys::Vec3(0.0f, 1.0f, 0.0f));
        desc.shapes.push_back(&box);
        desc.body = &body;
        desc.density = 100.0f; // 50 kg
        desc.group = 2;
        phys::Actor* crate = m_physics.m_scene->createActor(desc);
        ASSERT_NE(crate, nullptr);
        MakeEntity(false, vector3(c.feetX * 100.0f, c.feetY * 100.0f, 0.0f));
        for (int i = 0; i < 12; ++i)
            Tick();
        const phys::Vec3 at = crate->getGlobalPosition();
        const float spin = crate->getAngularVelocity().z;
        if (c.pressed) {
            EXPECT_LT(at.y, 0.9f) << c.feetX; // pushed down by the press
            EXPECT_LT(crate->getLinearVelocity().y, -0.1f) << c.feetX;
            // The person stays on its top on the way down.
            EXPECT_NEAR(Centre().y - Mover().GetFootOffset(), at.y + 0.25f, 0.08f) << c.feetX;
        } else {
            EXPECT_NEAR(at.y, 1.0f, 1e-3f);
            EXPECT_NEAR(crate->getLinearVelocity().magnitude(), 0.0f, 1e-3f);
        }
        if (c.tilt == 0.0f)
            EXPECT_NEAR(spin, 0.0f, 1e-2f) << c.feetX;
        else
            EXPECT_GT(spin * c.tilt, 0.05f) << c.feetX;
        EXPECT_NEAR(at.x, 0.0f, 0.05f) << c.feetX; // pressed, not pushed aside
        m_entity.reset();
        m_physics.m_scene->releaseActor(*crate);
    }
}

TEST_F(MoverContactTest, AMovingPlatformCarriesThePersonStandingOnIt)
{
    // A kinematic platform whose shape keeps its previous pose, as bone-bound parts do.
    phys::Actor* platform = AddBox(phys::Vec3(0.0f, 0.5f, 0.0f), phys::Vec3(1.0f, 0.1f, 1.0f), 0.0f, true);
    BodyPartRecord record;
    record.previousPose = platform->getGlobalPose();
    platform->getShapes()[0]->userData = &record;
    MakeEntity(false, vector3(0.0f, 60.0f, 0.0f));
    for (int i = 0; i < 10; ++i)
        Tick(); // settle on it
    const float startX = Centre().x;
    const float speed = 0.6f; // metres per second along x
    const int ticks = 90;
    for (int i = 0; i < ticks; ++i) {
        record.previousPose = platform->getGlobalPose();
        record.stepTime = kStep;
        platform->setGlobalPose(
            phys::Mat34::fromPosition(platform->getGlobalPosition() + phys::Vec3(speed * kStep, 0, 0)));
        Tick();
    }
    // Carried one tick behind the platform.
    EXPECT_NEAR(Centre().x - startX, speed * kStep * (ticks - 1), 0.03f);
    EXPECT_NEAR(m_person->position.y, 60.0f, 3.0f); // still on top
}

TEST_F(MoverContactTest, ADamageZoneHurtsOncePerTriggerEventByItsRate)
{
    struct Case {
        uint32_t rate;
        uint8_t enabled;
        bool inside;
    };
    const Case cases[] = { { 600, 1, true }, { 0, 1, true }, { 600, 0, true }, { 600, 1, false } };
    for (const Case& c : cases) {
        PVolume zone;
        zone.enabled = c.enabled;
        std::memcpy(zone.record + 220, &c.rate, sizeof(c.rate));
        phys::Actor* actor = AddVolume(zone, 18, phys::Vec3(0, 1, 0), phys::Vec3(1, 1, 1));
        MakeEntity(false, vector3(c.inside ? 0.0f : 500.0f, 0.0f, 0.0f));
        GetEventQueue()->Clear();
        const int ticks = 60;
        for (int i = 0; i < ticks; ++i)
            Tick();
        const size_t expected = c.inside && c.enabled ? ticks : 0;
        EXPECT_NEAR(double(GetEventQueue()->Size()), double(expected), 1.0) << c.rate << " " << int(c.enabled);
        // Each event: frame step x rate x 0.01 to the person, sent by nobody; a second makes rate x 0.01.
        float total = 0.0f;
        for (CEvent* e : GetEventQueue()->Events()) {
            ASSERT_EQ(e->type, kDamageEvent);
            EXPECT_EQ(e->target, m_entity.get());
            EXPECT_EQ(e->sender, nullptr);
            const auto* damage = static_cast<const TDamageDesc*>(e->GetData());
            EXPECT_FLOAT_EQ(damage->amount, kStep * float(c.rate) * 0.01f);
            EXPECT_FLOAT_EQ(damage->amount2, 0.0f);
            total += damage->amount;
        }
        if (expected > 0)
            EXPECT_NEAR(total, float(c.rate) * 0.01f, float(c.rate) * 0.01f * kStep + 1e-4f);
        GetEventQueue()->Clear();
        Tick();
        m_entity.reset();
        m_physics.m_scene->releaseActor(*actor);
    }
}

TEST_F(MoverContactTest, ThePlayerClimbsALadderLookingUpAndStepsOffAtTheTop)
{
    // A block 3 m high from z = 2 on, a ladder volume in front of it up to 3.2 m.
    AddBox(phys::Vec3(0.0f, 1.5f, 4.0f), phys::Vec3(3.0f, 1.5f, 2.0f));
    PVolumes.resize(2);
    PVolume& ladder = PVolumes[1];
    ladder.enabled = 1;
    AddVolume(ladder, 16, phys::Vec3(0.0f, 1.6f, 1.6f), phys::Vec3(0.5f, 1.6f, 0.4f));
    MakeEntity(true, vector3(0.0f, 0.0f, 0.0f));
    std::memset(KeyboardState, 0, sizeof(KeyboardState));
    ActionKeyTable[0] = 0x11;
    KeyboardState[0x11] = 0x80; // forward held throughout
    HeroYaw = 0.0f;
    HeroPitch = -1.0f; // looking up
    HeroHandsDisabled = 0;
    bool climbed = false;
    int ticks = 0;
    for (; ticks < 300 && !(climbed && !Mover().IsOnLadder()); ++ticks) {
        Tick();
        if (Mover().IsOnLadder()) {
            climbed = true;
            EXPECT_EQ(Mover().GetLadderVolume(), &ladder);
            EXPECT_EQ(Mover().GetLadderVolumeIndex(), 1);
            EXPECT_EQ(HeroHandsDisabled, 1);
            if (Centre().y > 1.0f)
                EXPECT_EQ(Mover().GetMovementMode(), 4); // ladder speeds once the climb runs
        }
    }
    EXPECT_TRUE(climbed);
    EXPECT_FALSE(Mover().IsOnLadder());
    EXPECT_EQ(HeroHandsDisabled, 0);
    for (int i = 0; i < 6; ++i)
        Tick();
    KeyboardState[0x11] = 0;
    for (int i = 0; i < 30; ++i)
        Tick();
    // Stands on the block's top.
    EXPECT_GT(Centre().z, 2.0f);
    EXPECT_NEAR(Centre().y - Mover().GetFootOffset(), 3.0f, 0.05f);
    HeroPitch = 0.0f;
}

TEST_F(MoverContactTest, ADisabledLadderEndsTheClimb)
{
    PVolume ladder;
    ladder.enabled = 1;
    AddVolume(ladder, 16, phys::Vec3(0.0f, 1.6f, 0.0f), phys::Vec3(1.0f, 1.6f, 1.0f));
    MakeEntity(true, vector3(0.0f, 0.0f, 0.0f));
    HeroHandsDisabled = 0;
    for (int i = 0; i < 3; ++i)
        Tick();
    ASSERT_TRUE(Mover().IsOnLadder());
    ladder.enabled = 0;
    Tick();
    EXPECT_FALSE(Mover().IsOnLadder());
    EXPECT_EQ(HeroHandsDisabled, 0);
    // An NPC is never taken onto a ladder.
    m_entity.reset();
    MakeEntity(false, vector3(0.0f, 0.0f, 0.0f));
    ladder.enabled = 1;
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_FALSE(Mover().IsOnLadder());
}

TEST_F(MoverContactTest, AGravityVolumeLiftsAPersonInside)
{
    struct Case {
        float direction[3];
        float strength;
        bool rises;
    };
    const Case cases[] = { { { 0, 1, 0 }, 20.0f, true }, { { 0, 5, 0 }, 20.0f, true }, { { 0, 0, 0 }, 20.0f, false } };
    for (const Case& c : cases) {
        PVolume lift;
        lift.enabled = 1;
        std::memcpy(lift.record + 44, c.direction, sizeof(c.direction));
        std::memcpy(lift.record + 84, &c.strength, sizeof(c.strength));
        phys::Actor* actor = AddVolume(lift, 17, phys::Vec3(0.0f, 3.0f, 0.0f), phys::Vec3(1.0f, 3.0f, 1.0f));
        MakeEntity(false, vector3(0.0f, 0.0f, 0.0f));
        for (int i = 0; i < 30; ++i)
            Tick();
        if (c.rises)
            EXPECT_GT(m_person->position.y, 50.0f) << c.direction[1];
        else
            EXPECT_NEAR(m_person->position.y, 0.0f, 2.0f);
        m_entity.reset();
        m_physics.m_scene->releaseActor(*actor);
    }
}

TEST_F(MoverContactTest, AMovingBodysTriggerCarriesThePersonInsideIt)
{
    // A kinematic body of the dynamic-body group whose trigger box holds the person; its shape keeps the
    // previous pose. Each step the person is carried by the body's motion at its point, enlarged by 10 %,
    // in place of its own walk.
    phys::BoxShapeDesc zone;
    zone.dimensions = phys::Vec3(1.0f, 1.5f, 1.0f);
    zone.shapeFlags |= phys::kTriggerEnable;
    zone.group = 2;
    phys::BodyDesc body;
    body.flags |= phys::kBodyKinematic;
    phys::ActorDesc desc;
    desc.globalPose = phys::Mat34::fromPosition(phys::Vec3(0.0f, 1.5f, 0.0f));
    desc.shapes.push_back(&zone);
    desc.body = &body;
    desc.density = 1.0f;
    desc.group = 2;
    phys::Actor* carrier = m_physics.m_scene->createActor(desc);
    ASSERT_NE(carrier, nullptr);
    BodyPartRecord record;
    record.previousPose = carrier->getGlobalPose();
    carrier->getShapes()[0]->userData = &record;
    MakeEntity(false, vector3(0.0f, 0.0f, 0.0f));
    Walk = phys::Vec3(0.0f, 0.0f, 1.0f); // its own walk, dropped while carried
    for (int i = 0; i < 3; ++i)
        Tick();
    const phys::Vec3 start = Centre();
    const float speed = 0.3f;
    const int ticks = 30;
    for (int i = 0; i < ticks; ++i) {
        record.previousPose = carrier->getGlobalPose();
        record.stepTime = kStep;
        carrier->setGlobalPose(
            phys::Mat34::fromPosition(carrier->getGlobalPosition() + phys::Vec3(speed * kStep, 0, 0)));
        Tick();
    }
    const phys::Vec3 moved = Centre() - start;
    // The trigger reports of a step carry the person in the next one.
    EXPECT_NEAR(moved.x, speed * kStep * 1.1f * (ticks - 1), 0.02f);
    EXPECT_NEAR(moved.z, 0.0f, 0.02f); // the walk was replaced
    // A body that holds still carries nothing: the walk is back.
    record.previousPose = carrier->getGlobalPose();
    const float z = Centre().z;
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_GT(Centre().z, z + 0.1f);
}
