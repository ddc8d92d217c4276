// Bullet hits on persons' body parts and on the main hero: who is hurt, by how much, and what it leaves.
#include "../Entity/entity_fixture.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/EventQueue.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "PhysX/RayCast.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "core/game_rand.h"
#include "effects/person_decals.h"
#include "persons/hero_globals.h"
#include "persons/person_ragdoll.h"
#include "test_emitters.h"
#include "weapons/bullets.h"
#include "weapons/shot_effects.h"
#include "weapons/tool_desc.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using gfx::Vector3;

// These must match the order of the files in SetUp, which gives each person the index used in
// Models and for its entity.
constexpr int kHero = 0, kVictim = 1, kOther = 2;
constexpr int kBone = 4;
// Not 1, so that a hit that ignores the body part's factor shows: 20 damage has to arrive as 40.
constexpr float kPartValue = 2.0f;

// Persons 0 the hero, 1 the victim and 2 another shooter, with their entities; the victim's one body part is a
// 20 cm box at (300, 100, 0), its near face at x = 290, in a physics scene without gravity; the bullets fly along +x
// from x = 0.
class BulletPersonHitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* file : { "persons/hero.per", "persons/victim.per", "persons/other.per" })
            m_persons.push_back(entity_test::MakePerson(file));
        // Models holds plain pointers; the persons belong to m_persons and must live as long as
        // the entities attached to them.
        for (size_t i = 0; i < m_persons.size(); ++i)
            Models[i] = m_persons[i].get();
        PersonCount = int(m_persons.size());
        MainHeroIndex = kHero;
        m_em = std::make_unique<CEntityManager>(PersonCount);
        m_em->Attach(Models);
        // The code under test finds entities through this global. It is a borrowed pointer, which
        // TearDown clears before the manager is destroyed.
        game.m_pEM = m_em.get();
        ASSERT_NE(Victim(), nullptr);
        // Gives the victim life, since a body with 0 points is pushed and not hurt, as a later
        // test shows.
        Victim()->GetAbility<CRpgAb>(kRpgSlot)->SetParamFloat(kRpgHP, 100.0f);
        m_physics = std::make_unique<Physics>();
        ASSERT_NE(m_physics->m_scene, nullptr);
        // Without gravity the part stays at its place through the steps, so a movement along x
        // comes from a bullet.
        m_physics->m_scene->setGravity(phys::Vec3(0, 0, 0));
        BloodEmitters[0] = 0;
        BloodEmitters[1] = 1;
        BloodEmitters[2] = 2;
        GameMaterial[9].shotEmitterSlot1 = 4;
        GameMaterial[9].shotEmitterSlot2 = 5;
        // Despite its name, a value of 0 lets wounds bleed and 1 turns the blood off.
        BloodEnabled = 0;
        GameSrand(3);
        // Drops what the set-up may have queued, so the tests count just their own events.
        GetEventQueue()->Clear();
    }
    void TearDown() override
    {
        // The parts' actors live in the physics scene, so they have to be released while it still
        // exists, before the reset below.
        for (int i = 0; i < kRagdollSlots; ++i)
            ClearRagdoll(i); // releases the parts' actors and their owners
        m_physics.reset();
        // Queued events hold pointers to entities as sender and target, so the queue is emptied
        // before the manager goes.
        GetEventQueue()->Clear();
        game.m_pEM = nullptr;
        m_em.reset();
        Bullets[0] = Bullet {};
        BloodEnabled = 0;
        RagdollImpulseBlocked = 0;
        ViewShake = vector3();
        PersonWoundDecals.clear();
    }

    CEntity* Victim() const { return m_em->GetEntity(kVictim); }

    // A body part of the victim (actor group 3, or `group`) with the material; dynamic unless kinematic.
    phys::Actor* AddPart(int material, uint16_t group = 3, bool kinematic = false)
    {
        phys::BoxShapeDesc box;
        // Half sizes in metres, which gives the 20 cm box; the bullets work in centimetres, so
        // positions differ by a factor of 100.
        box.dimensions = phys::Vec3(0.1f, 0.1f, 0.1f);
        box.group = 26;
        phys::BodyDesc body;
        body.mass = 1;
        if (kinematic)
            body.flags |= phys::kBodyKinematic;
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34::fromPosition(phys::Vec3(3.0f, 1.0f, 0.0f));
        // The description keeps the addresses of the local box and body, so both must stay alive
        // until createActor has returned.
        desc.shapes.push_back(&box);
        desc.body = &body;
        desc.group = group;
        phys::Actor* a = m_physics->m_scene->createActor(desc);
        if (!a)
            return nullptr;
        // Reached by two routes: the actor's userData, where a hit finds it, and the ragdoll part
        // below, through which ClearRagdoll releases it.
        auto* owner = new GameObject;
        owner->objType = 9;
        owner->objIndex = kVictim;
        // Has to be the same bone as in the ragdoll part below, which carries the factor for the
        // damage.
        owner->extra[0] = kBone;
        owner->material = material;
        a->userData = owner;
        RagdollPart part;
        part.used = 1;
        part.bone = kBone;
        part.actor = a;
        part.partValue = kPartValue;
        part.owner = owner;
        Ragdolls[kVictim].parts.push_back(part);
        return a;
    }

    static Bullet& Fire(int shooter)
    {
        Bullet& b = Bullets[0];
        // Leaves the start at the origin. That is enough here, because the handlers work from the
        // hit and Trace shoots its own ray at the part's height of 100.
        b = Bullet {};
        b.active = 1;
        b.damage = 20.0f;
        b.secondDamage = 3.0f;
        b.impulse = 4.0f;
        b.speed = 100.0f;
        b.shooter = shooter;
        b.direction[0] = 1.0f;
        b.velocity[0] = 100.0f;
        return b;
    }
    static phys::RaycastHit Trace()
    {
        phys::RaycastHit hit;
        EXPECT_NE(
            RayCastClosest(Vector3(0, 100, 0), Vector3(1, 0, 0), 1000.0f, hit, 0xFFFFFFFFu, phys::kAllShapes), nullptr);
        return hit;
    }
    // Hands out the queue's own events without copying them, so the pointers are good until the
    // queue is next cleared. The cast relies on the type tag that was just tested.
    static std::vector<CDamageEvent*> DamageEvents()
    {
        std::vector<CDamageEvent*> out;
        for (CEvent* e : GetEventQueue()->Events())
            if (e->type == kDamageEvent)
                out.push_back(static_cast<CDamageEvent*>(e));
        return out;
    }
    static bool Moves(const phys::Actor& a) { return a.getLinearVelocity().x > 0.01f; }
    void Step()
    {
        // The results must be fetched before velocities are read, as the step may still be running
        // when simulate returns.
        m_physics->simulate(1.0f / 60.0f);
        m_physics->fetchResults();
    }

    entity_test::DataFolder m_data;
    std::vector<std::unique_ptr<Person>> m_persons;
    std::unique_ptr<CEntityManager> m_em;
    std::unique_ptr<Physics> m_physics;
    TestEmitters m_emitters { 6 };
    entity_test::Journal m_journal;
};

TEST_F(BulletPersonHitTest, WhoseShotsHurtTheVictim)
{
    AddPart(9);
    struct Case {
        const char* what;
        int shooter;
        int shooterGroup, victimGroup;
        bool robot;
        bool hurt;
    };
    // The order of the rows matters: the robot brain stays on the victim once added, so the team
    // mate whose shot passes has to come before the robot row.
    const Case cases[] = {
        { "its own shot passes its body", kVictim, -1, -1, false, false },
        { "an enemy's", kOther, 1, 2, false, true },
        { "a team mate's passes", kOther, 3, 3, false, false },
        { "a team mate's still hits a robot", kOther, 3, 3, true, true },
        { "no team is no team mate", kOther, -1, -1, false, true },
        { "the main hero's, from the player's entity", kHero, 1, 2, false, true },
        { "a shot of nobody", -1, 1, 2, false, true },
    };
    for (const Case& c : cases) {
        GetEventQueue()->Clear();
        if (CEntity* shooter = c.shooter >= 0 ? m_em->GetEntity(c.shooter) : nullptr)
            shooter->SetGroup(c.shooterGroup);
        // The player has an entity of his own beside that of person 0, so his group is set
        // separately. The 7 appears in no row and makes him nobody's team mate.
        m_em->GetPlayer()->SetGroup(c.shooter == kHero ? c.shooterGroup : 7);
        Victim()->SetGroup(c.victimGroup);
        auto* brains = Victim()->GetAbility<CBrainAb>(kBrainSlot);
        // Added once at most; the lookup prevents a second brain of the same number.
        if (c.robot && !brains->FindBrain(13))
            brains->AddBrain(new entity_test::ProbeBrain(13, &m_journal, "robot"));
        Bullet& b = Fire(c.shooter);
        const phys::RaycastHit hit = Trace();
        const bool goesOn = BulletHitPerson(0, b.direction, b.impulse, hit);
        EXPECT_EQ(goesOn, !c.hurt) << c.what;
        const std::vector<CDamageEvent*> damage = DamageEvents();
        // An ASSERT and not an EXPECT, because the checks below read damage[0].
        ASSERT_EQ(damage.size(), c.hurt ? 1u : 0u) << c.what;
        if (!c.hurt) {
            // The near face is at 290 and the bullet is set 10 cm further on, inside the 20 cm
            // box.
            EXPECT_NEAR(b.position[0], 300.0f, 1.0f) << c.what << ": goes on past the hit point";
            continue;
        }
        const TDamageDesc& d = damage[0]->data;
        EXPECT_EQ(damage[0]->target, Victim()) << c.what;
        EXPECT_EQ(damage[0]->sender, c.shooter == kHero ? m_em->GetPlayer() : m_em->GetEntity(c.shooter)) << c.what;
        // The first amount is multiplied by the part's value, 20 * 2 = 40, while the second one
        // arrives unchanged as 3.
        EXPECT_FLOAT_EQ(d.amount, 20.0f * kPartValue) << c.what;
        EXPECT_FLOAT_EQ(d.amount2, 3.0f) << c.what;
        EXPECT_EQ(d.damageKind, 0) << c.what;
        EXPECT_EQ(d.hitPart, uint32_t(kBone)) << c.what;
        EXPECT_NEAR(d.hitPoint.x, 290.0f, 1.0f) << c.what;
        EXPECT_FLOAT_EQ(d.direction.x, 1.0f) << c.what;
        EXPECT_FLOAT_EQ(d.force, 4.0f) << c.what;
        EXPECT_FLOAT_EQ(d.extra[0], 0.0f) << c.what << ": the shot's source";
        EXPECT_NEAR(b.position[0], 290.0f, 1.0f) << c.what;
        EXPECT_TRUE(TestEmitters::Burst(4) && TestEmitters::Burst(5)) << c.what << ": the material's pair";
        // Clears the bursts, so the next shot that hurts has to produce its own pair.
        m_emitters.Reset();
    }
}

TEST_F(BulletPersonHitTest, ADeadBodyIsPushedNotHurtUnlessPushesAreBlocked)
{
    phys::Actor* part = AddPart(9);
    Victim()->GetAbility<CRpgAb>(kRpgSlot)->SetParamFloat(kRpgHP, 0.0f);
    // The blocked case comes first: once pushed, the part would drift on without gravity and spoil
    // a later check that it rests.
    for (const uint8_t blocked : { 1, 0 }) {
        RagdollImpulseBlocked = blocked;
        Bullet& b = Fire(kOther);
        EXPECT_FALSE(BulletHitPerson(0, b.direction, b.impulse, Trace()));
        EXPECT_TRUE(DamageEvents().empty());
        Step();
        EXPECT_EQ(Moves(*part), blocked == 0);
    }
}

TEST_F(BulletPersonHitTest, FleshAsksForAWoundAndBleeds)
{
    AddPart(25);
    struct Case {
        uint8_t decalKind, noBlood;
        uint8_t cell;
        float radius, size;
        bool bleeds;
    };
    // The second row shows that kind 5 asks for a larger wound and does not bleed, the third that
    // switching blood off still leaves the wound.
    const Case cases[] = {
        { 1, 0, 0, 30.0f, 15.0f, true },
        { 5, 0, 4, 80.0f, 50.0f, false },
        { 1, 1, 0, 30.0f, 15.0f, false },
    };
    for (const Case& c : cases) {
        m_emitters.Reset();
        BloodEnabled = c.noBlood; // the configuration's blood-off byte
        Person& victim = *Models[kVictim];
        // Reset by hand, so that each case proves its own request for a wound.
        victim.woundPending = 0;
        Bullet& b = Fire(kOther);
        b.decalKind = c.decalKind;
        EXPECT_FALSE(BulletHitPerson(0, b.direction, b.impulse, Trace()));
        EXPECT_EQ(victim.woundPending, 1);
        EXPECT_EQ(victim.woundKind, c.cell);
        const PersonWoundDecal& wound = *GetPersonWoundDecal(kVictim);
        EXPECT_FLOAT_EQ(wound.radius, c.radius);
        // The size may vary by up to 5 above its base, 15 to 20 or 50 to 55, so a range is
        // checked.
        EXPECT_GE(wound.size, c.size);
        EXPECT_LE(wound.size, c.size + 5.0f);
        // Two centimetres behind the near face at 290, facing back against the shot. The blood
        // below starts deeper, 10 cm behind that face.
        EXPECT_NEAR(wound.point.x, 292.0f, 1.0f);
        EXPECT_FLOAT_EQ(wound.direction.x, -1.0f);
        EXPECT_EQ(TestEmitters::Burst(0), c.bleeds);
        if (c.bleeds) {
            EXPECT_NEAR(TestEmitters::At(0).position.x, 300.0f, 1.0f);
        }
        EXPECT_FALSE(TestEmitters::Burst(4)) << "flesh takes no material pair";
    }
}

TEST_F(BulletPersonHitTest, ARagdollPartIsPushedAlongTheStepAndBleedsThreeWays)
{
    phys::Actor* part = AddPart(25, 22);
    Bullet& b = Fire(kOther);
    const float step[3] = { 1, 0, 0 };
    EXPECT_FALSE(BulletHitBodyPart(0, step, b.impulse, Trace()));
    EXPECT_TRUE(DamageEvents().empty());
    // The face that was hit looks towards -x, so its normal and the reversed shot are the same
    // here, and both give -2.
    EXPECT_FLOAT_EQ(TestEmitters::At(0).velocity.x, -2.0f) << "the first along the hit normal";
    EXPECT_FLOAT_EQ(TestEmitters::At(1).velocity.x, -2.0f) << "the others against the shot";
    EXPECT_FLOAT_EQ(TestEmitters::At(2).velocity.x, -2.0f);
    EXPECT_TRUE(TestEmitters::Burst(2));
    Step();
    EXPECT_TRUE(Moves(*part));
}

TEST_F(BulletPersonHitTest, TheHeroIsHitThroughHisControllerActor)
{
    // The controller actor carries the player's entity; the hit point comes in metres.
    phys::Actor* controller = AddPart(9, 12);
    // Passed in by hand and not traced, so it need not lie on the box. In centimetres it is x =
    // 280.
    const float at[3] = { 2.8f, 1.0f, 0.0f };
    struct Case {
        const char* what;
        bool withEntity;
        int shooter;
        int shooterGroup;
        bool hurt;
    };
    const Case cases[] = {
        { "an actor without entity", false, kOther, 1, false },
        { "the hero's own shot", true, kHero, 1, false },
        { "a team mate's", true, kOther, 2, false },
        { "an enemy's", true, kOther, 1, true },
    };
    for (const Case& c : cases) {
        GetEventQueue()->Clear();
        ViewShake = vector3();
        // Replaces the pointer that AddPart stored. The old owner object is still held by the
        // ragdoll part, so it is released as usual.
        controller->userData = c.withEntity ? m_em->GetPlayer() : nullptr;
        m_em->GetPlayer()->SetGroup(2);
        m_em->GetEntity(kOther)->SetGroup(c.shooterGroup);
        Bullet& b = Fire(c.shooter);
        EXPECT_EQ(BulletHitHero(0, at, b.impulse, controller), !c.hurt) << c.what;
        const std::vector<CDamageEvent*> damage = DamageEvents();
        ASSERT_EQ(damage.size(), c.hurt ? 1u : 0u) << c.what;
        if (!c.hurt) {
            // 280 plus the 10 cm step past the point. The close margin is possible because no
            // trace is involved.
            EXPECT_NEAR(b.position[0], 290.0f, 1e-3f) << c.what;
            continue;
        }
        EXPECT_EQ(damage[0]->target, m_em->GetPlayer());
        EXPECT_EQ(damage[0]->sender, m_em->GetEntity(kOther));
        // The hero's damage is not multiplied by a part's value, unlike a hit on the victim, so 20
        // stays 20.
        EXPECT_FLOAT_EQ(damage[0]->data.amount, 20.0f);
        EXPECT_FLOAT_EQ(damage[0]->data.amount2, 3.0f);
        // The shake is random, so the test gives its bounds; 0 is a valid result too.
        EXPECT_GE(ViewShake.x, 0.0f);
        EXPECT_LE(ViewShake.x, 0.2f);
    }
}

TEST_F(BulletPersonHitTest, OnlyThePlayersShotsWithANoisyToolAlarmTheAi)
{
    constexpr int kGun = 40;
    ToolDescTable.assign(2, ToolDesc {});
    ToolDescCount = 2;
    // Maps tool number 40 to entry 1 of the description table, so the lookup has to go through the
    // map and cannot use the number directly.
    ToolIdMap[kGun] = 1;
    Models[kHero]->position = vector3(10, 0, 5);
    struct Case {
        const char* what;
        int shooter;
        int32_t tool, noise;
        bool heard;
    };
    const Case cases[] = {
        { "the player's gun", kHero, kGun, 12, true },
        { "another person's gun", kOther, kGun, 12, false },
        { "no tool", kHero, -1, 12, false },
        { "a silent tool", kHero, kGun, 0, false },
    };
    for (const Case& c : cases) {
        GetEventQueue()->Clear();
        // The noise is a 4-byte integer inside the record's raw bytes, so it is copied in and not
        // assigned through a cast pointer.
        std::memcpy(ToolDescTable[1].shotB.rest + 68, &c.noise, 4);
        PostShotNoise(c.shooter, c.tool);
        ASSERT_EQ(GetEventQueue()->Size(), c.heard ? 1u : 0u) << c.what;
        if (!c.heard)
            continue;
        auto* danger = static_cast<CDangerousEvent*>(GetEventQueue()->Events()[0]);
        EXPECT_EQ(danger->type, kDangerousEvent);
        EXPECT_EQ(danger->sender, m_em->GetPlayer());
        // The tool's 12 becomes a radius of 1200, a factor of 100, around the hero's own position.
        EXPECT_FLOAT_EQ(danger->data.radius, 1200.0f);
        EXPECT_FLOAT_EQ(danger->data.position.x, 10.0f);
    }
    // The tables are global, so the mapping and the count go back to zero with them; a mapping
    // left behind would point into an emptied table.
    ToolIdMap[kGun] = 0;
    ToolDescTable.clear();
    ToolDescCount = 0;
}

} // namespace
