// The hero's instant hit along the view: damage by bone part kind on persons and their reactions, damage and knock
// on Nak models.
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "box_person.h"
#include "core/GameMgr.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "core/math_helpers.h"
#include "persons/hero_frame.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "platform/physics/physics.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "test_emitters.h"
#include "weapons/hero_weapons.h"
#include "world/game_flags.h"
#include "world/map_visibility.h"
#include "world/nak_model_table.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Fires FireHitScanShot from a hero at the origin looking along +x and checks its return code
// together with what the shot leaves behind. A person's damage arrives as one event in the global
// queue, while a Nak model's health is lowered directly in its record. The return code names what
// was hit: 0 nothing, 1 a person treated as a surface, 2 a Nak model, 3 a person of flesh. The
// scene lives in globals that point into the fixture or into locals of a test, so SetUp fills them
// and TearDown detaches them again.
constexpr int32_t kBlade = 50;

// Every person here shares one mesh with a single bone and a single hit box, so changing
// m_boxes[0].partKind or m_mesh.gameMaterial between two shots changes the victim of the next shot
// without rebuilding the scene.
class HitScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ReleasePersons();
        ResetPersonTables();
        m_boxes[0].hasBox = 1;
        m_mesh.boneCount = 1;
        m_mesh.hitBoxes = m_boxes;
        // Flesh gives the return code 3; the tests switch to 14 or 9 to get the surface result 1
        // and then set 25 again.
        m_mesh.gameMaterial = 25; // flesh
        Meshes[7] = &m_mesh;
        ToolShotView blade;
        blade.id = kBlade;
        // Mode 0 is the primary blow and mode 1 the secondary one. Their base damages differ (10
        // and 30), so the amount dealt shows which mode was used.
        blade.modes[0].range = 300;
        blade.modes[0].damageBase = 10;
        blade.modes[1].range = 300;
        blade.modes[1].damageBase = 30;
        blade.modes[1].secondaryDamage = 4;
        blade.pushForce = 7;
        ToolShotViews[kBlade] = blade;
        // The hero stands at the origin and looks along +x.
        Meshes[7] = &m_mesh;
        // The hero has to be added first: he becomes person 0, and the next person added is person
        // 1, the index the tests use for the victim's entity and ragdoll.
        Add({ 0, 100, 0 });
        MainHeroIndex = 0;
        ViewPosition[0] = 0;
        ViewPosition[1] = 100;
        ViewPosition[2] = 0;
        CameraViewDirection[0] = 1;
        CameraViewDirection[1] = CameraViewDirection[2] = 0;
        GetEventQueue()->Clear();
    }
    void TearDown() override
    {
        // The ragdoll parts hold actors made by the physics SDK, so they are cleared before the
        // SDK is released.
        for (int i = 0; i < PersonCount; ++i)
            ClearRagdoll(i);
        if (m_sdk)
            m_sdk->release();
        // The push test points this at an array on its own stack, which is gone by now.
        m_mesh.ragdoll = nullptr;
        // One test sets this to 0 and SetUp does not touch it, so it is restored here for the
        // tests that follow.
        ClipVolumeFirstPlane = 1;
        // Queued damage events point at their target entities, so the queue is emptied before the
        // entity manager is destroyed.
        GetEventQueue()->Clear();
        game.m_pEM = nullptr;
        m_entities.reset();
        ToolShotViews.erase(kBlade);
        Meshes[7] = nullptr;
        m_mesh.hitBoxes = nullptr;
        // The Nak table pointed at a vector local to its test.
        NakModels = nullptr;
        NakModelCount = 0;
        NakBuffers.clear();
        ReleasePersons();
        ResetPersonTables();
        MainHeroIndex = -1;
    }
    Person& Add(const vector3& centre)
    {
        Person& p = testing_support::AddBoxPerson(centre, 7, 100.0f);
        p.relationClass = 10;
        return p;
    }
    // Call this after the persons have been added, because the manager is sized by PersonCount at
    // this moment. Tests that do not look at damage events leave it out.
    void MakeEntities()
    {
        m_entities = std::make_unique<CEntityManager>(PersonCount);
        m_entities->Attach(Models);
        game.m_pEM = m_entities.get();
    }

    BoneHitBox m_boxes[1];
    Mesh m_mesh;
    std::unique_ptr<CEntityManager> m_entities;
    phys::PhysicsSdk* m_sdk = nullptr;
};

TEST_F(HitScanTest, ABlowOnAPersonHurtsByThePartKindOfTheBoxHit)
{
    Person& victim = Add({ 150, 100, 0 });
    victim.attitudeToHero = -3;
    MakeEntities();
    CEntity* entity = m_entities->GetEntity(1);
    ASSERT_NE(entity, nullptr);
    struct Case {
        uint8_t partKind;
        bool secondary;
        float amount;
    };
    // The amount is the mode's base damage times a factor for the part kind. With base 10, kind 1
    // gives 30 (three times), kind 4 gives 2.5 (a quarter) and kind 17 gives 200 (twenty times),
    // while 0, 18 and 200 leave it at 10. The last row uses the secondary base: 30 doubled for
    // kind 5 is 60.
    const Case cases[] = {
        { 0, false, 10.0f },
        { 1, false, 30.0f },
        { 4, false, 2.5f },
        { 17, false, 200.0f },
        { 18, false, 10.0f },
        { 200, false, 10.0f },
        { 5, true, 60.0f },
    };
    for (const Case& c : cases) {
        GetEventQueue()->Clear();
        m_boxes[0].partKind = c.partKind;
        EXPECT_EQ(FireHitScanShot(0, kBlade, c.secondary), 3) << int(c.partKind);
        ASSERT_EQ(GetEventQueue()->Size(), 1u) << int(c.partKind);
        auto* damage = static_cast<CDamageEvent*>(GetEventQueue()->Events()[0]);
        EXPECT_EQ(damage->target, entity);
        EXPECT_FLOAT_EQ(damage->data.amount, c.amount) << int(c.partKind);
        EXPECT_EQ(damage->data.damageKind, c.secondary ? 4 : 3);
        EXPECT_EQ(damage->data.hitPart, 0u);
        // The box reaches 20 units from its centre towards the hero, so the ray enters at 150 - 20
        // = 130.
        EXPECT_FLOAT_EQ(damage->data.hitPoint.x, 130.0f);
        EXPECT_FLOAT_EQ(damage->data.direction.x, 1.0f);
        EXPECT_FLOAT_EQ(damage->data.force, 7.0f);
    }
    EXPECT_EQ(victim.attitudeToHero, -3) << "the attitude stops at -3";
    // A person of another material sounds and sparks as a surface, and is still hurt.
    m_mesh.gameMaterial = 14;
    GetEventQueue()->Clear();
    EXPECT_EQ(FireHitScanShot(0, kBlade, false), 1);
    EXPECT_EQ(GetEventQueue()->Size(), 1u);
    m_mesh.gameMaterial = 25;
    EXPECT_FLOAT_EQ(victim.lastHitPoint.x, 130.0f);

    // Out of reach (range 300 from the eye): nothing.
    victim.position.x = 330.0f;
    for (vector3& corner : victim.boneCorners)
        corner.x += 180.0f;
    GetEventQueue()->Clear();
    EXPECT_EQ(FireHitScanShot(0, kBlade, false), 0);
    EXPECT_EQ(GetEventQueue()->Size(), 0u);
}

TEST_F(HitScanTest, ABlowOnANakModelDamagesAndKnocksIt)
{
    std::vector<NakModel> naks(1);
    NakModel& nak = naks[0];
    nak.active() = nak.drawFlag() = nak.loaded() = 1;
    nak.setMeshIndex(7);
    nak.set<float>(nakoff::kHealth, 100.0f);
    nak.set<float>(nakoff::kSecondDamage, 100.0f);
    nak.setBoxCentre(gfx::Vector3(200, 100, 0));
    nak.setHalfExtent(gfx::Vector3(25, 25, 25));
    NakModels = naks.data();
    NakModelCount = 1;
    NakBuffers.assign(1, NakModelBuffers());
    // The bits of c choose the side on x, y and z: c = 5 gives (225, 75, 25). The corners describe
    // the same box as the centre and half extent set above.
    for (int c = 0; c < 8; ++c)
        NakBuffers[0].worldBoxCorners.push_back(gfx::Vector3(200, 100, 0)
            + gfx::Vector3((c & 4) ? 25.f : -25.f, (c & 2) ? 25.f : -25.f, (c & 1) ? 25.f : -25.f));

    // A time other than zero shows that the hit stamps the clock into the record; it is put back
    // afterwards because GameTime is global.
    GameTime = 12.5f;
    EXPECT_EQ(FireHitScanShot(0, kBlade, true), 2);
    EXPECT_FLOAT_EQ(nak.get<float>(nakoff::kKnockTime), 12.5f) << "the time of the last hit";
    GameTime = 0.0f;
    // The secondary mode takes its 30 from the health and its separate 4 from the second value.
    EXPECT_FLOAT_EQ(nak.get<float>(nakoff::kHealth), 70.0f);
    EXPECT_FLOAT_EQ(nak.get<float>(nakoff::kSecondDamage), 96.0f);
    EXPECT_EQ(nak.bytes[nakoff::kKnocked], 1);
    EXPECT_FLOAT_EQ(nak.get<float>(nakoff::kKnockPower), 5000.0f);
    // The near face of the Nak box: 200 - 25.
    EXPECT_FLOAT_EQ(nak.vec3(nakoff::kKnockOrigin).x, 175.0f);
    // A second blow while the knock is pending adds to it.
    nak.setVec3(nakoff::kKnockOrigin, gfx::Vector3(125, 100, 0));
    // Power and direction are summed, 5000 + 5000 and 1 + 1, so the direction is not of unit
    // length afterwards. The origin is averaged instead: the stored 125 and the new hit at 175
    // give 150. Moving the stored origin first is what makes the average visible.
    EXPECT_EQ(FireHitScanShot(0, kBlade, false), 2);
    EXPECT_FLOAT_EQ(nak.get<float>(nakoff::kHealth), 60.0f);
    EXPECT_FLOAT_EQ(nak.get<float>(nakoff::kKnockPower), 10000.0f);
    EXPECT_FLOAT_EQ(nak.vec3(nakoff::kKnockOrigin).x, 150.0f);
    EXPECT_FLOAT_EQ(nak.knockDirection().x, 2.0f);
    // An unknown tool does nothing.
    EXPECT_EQ(FireHitScanShot(0, 51, false), 0);
    EXPECT_FLOAT_EQ(nak.get<float>(nakoff::kHealth), 60.0f);
}

TEST_F(HitScanTest, BurstsFollowWhatWasHit)
{
    // Blood takes slots 0 to 2 and the surface pair slots 4 and 5. Slot 3 belongs to neither, so a
    // burst there would show a wrong slot being used.
    TestEmitters emitters(6);
    BloodEmitters[0] = 0;
    BloodEmitters[1] = 1;
    BloodEmitters[2] = 2;
    GameMaterial[9].shotEmitterSlot1 = 4;
    GameMaterial[9].shotEmitterSlot2 = 5;
    Add({ 150, 100, 0 });
    MakeEntities();

    // A person bleeds all three ways a centimetre before the point, back against the blow.
    EXPECT_EQ(FireHitScanShot(0, kBlade, false), 3);
    for (int slot = 0; slot < 6; ++slot) {
        EXPECT_EQ(TestEmitters::Burst(slot), slot < 3) << slot;
        if (slot >= 3)
            continue;
        // One unit before the hit at 130, with the velocity against the blow's +x.
        EXPECT_FLOAT_EQ(TestEmitters::At(slot).position.x, 129.0f) << slot;
        EXPECT_FLOAT_EQ(TestEmitters::At(slot).velocity.x, -2.0f) << slot;
    }

    // A person of another material sparks as a surface: its pair flies back, a little lifted.
    emitters.Reset();
    m_mesh.gameMaterial = 9;
    EXPECT_EQ(FireHitScanShot(0, kBlade, false), 1);
    m_mesh.gameMaterial = 25;
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_EQ(TestEmitters::Burst(slot), slot >= 4) << slot;
    EXPECT_LT(TestEmitters::At(4).velocity.x, 0.0f);
    EXPECT_GE(TestEmitters::At(4).velocity.y, 0.0f);
}

TEST_F(HitScanTest, OnlyTheMainViewsPassHits)
{
    Add({ 150, 100, 0 });
    MakeEntities();
    ClipVolumeFirstPlane = 0; // a mirror's or a shadow's pass of the frame
    EXPECT_EQ(FireHitScanShot(0, kBlade, false), 0);
    EXPECT_EQ(GetEventQueue()->Size(), 0u);
    ClipVolumeFirstPlane = 1;
    EXPECT_EQ(FireHitScanShot(0, kBlade, false), 3);
    EXPECT_EQ(GetEventQueue()->Size(), 1u);
}

// One who fights nobody (or has no weapon bank) takes the hero for his attacker and turns to him; a gunner at his
// mount cannot turn, and the blow sounds on him as on a surface. Each hit sets the person's level counter.
TEST_F(HitScanTest, AHitPersonTakesTheHeroForHisAttackerAndTurnsToHim)
{
    struct Case {
        const char* what;
        uint32_t bank;
        int target, state;
        int result, newTarget;
        bool turns;
    };
    // The state goes into relationClass. Target 2 is no person of this scene; it only has to
    // differ from -1 and from the hero's index 0, so that keeping it and replacing it can be told
    // apart.
    const Case cases[] = {
        { "fighting nobody", 128, -1, 10, 3, 0, true },
        { "fighting another", 128, 2, 10, 3, 2, false },
        { "without a weapon bank", 0, 2, 10, 3, 0, true },
        { "a gunner at his mount", 128, -1, 43, 1, 0, false },
        { "a gunner at his other mount", 128, -1, 44, 1, 0, false },
    };
    for (const Case& c : cases) {
        // The persons are rebuilt for each case, so a target or a turn from the previous blow
        // cannot carry over.
        ReleasePersons();
        ResetPersonTables();
        Meshes[7] = &m_mesh;
        Add({ 0, 100, 0 });
        MainHeroIndex = 0;
        Person& victim = Add({ 150, 100, 0 });
        victim.animBank = c.bank;
        victim.targetPerson = c.target;
        victim.relationClass = c.state;
        victim.deathCounter = 5;
        LevelCounters[5] = 0;
        EXPECT_EQ(FireHitScanShot(0, kBlade, false), c.result) << c.what;
        EXPECT_EQ(LevelCounters[5], 1) << c.what;
        EXPECT_EQ(victim.targetPerson, c.newTarget) << c.what;
        if (c.turns) {
            // From x = 150 the hero lies towards -x. The cosine is compared because half a turn
            // may be stored as plus or minus pi.
            EXPECT_NEAR(std::cos(victim.yaw), -1.0f, 1e-4f) << c.what;
            EXPECT_NEAR(victim.facingDirection.x, -1.0f, 1e-4f) << c.what;
        } else {
            EXPECT_EQ(victim.yaw, 0.0f) << c.what;
        }
    }
    LevelCounters[5] = 0;
}

// A dead body's ragdoll is pushed along the blow by the tool's push.
TEST_F(HitScanTest, ABlowPushesADeadBodyAlongIt)
{
    m_sdk = phys::CreatePhysicsSdk(phys::kSdkVersion, nullptr);
    ASSERT_NE(m_sdk, nullptr);
    phys::SceneDesc sceneDesc;
    // Without gravity the blow is the only thing that can move the body.
    sceneDesc.gravity = { 0, 0, 0 };
    phys::Scene* scene = m_sdk->createScene(sceneDesc);
    ASSERT_NE(scene, nullptr);
    phys::BoxShapeDesc box;
    box.dimensions = { 0.2f, 0.2f, 0.2f };
    phys::BodyDesc body;
    phys::ActorDesc desc;
    desc.shapes.push_back(&box);
    desc.body = &body;
    desc.density = 100.0f;
    // Physics works in metres and the game in centimetres, so this is the same place as the
    // person's (150, 100, 0).
    desc.globalPose = phys::Mat34::fromPosition({ 1.5f, 1.0f, 0.0f });
    RagdollPart part;
    part.used = 1;
    part.bone = 0;
    part.actor = scene->createActor(desc);
    ASSERT_NE(part.actor, nullptr);
    RagdollBone bones[1];
    // The box hit gives bone 0, the bone gives part 0, and the part gives the actor to push. The
    // ragdoll's index 1 below is the dead person's index.
    bones[0].partIndex = 0;
    m_mesh.ragdoll = bones;
    Person& dead = Add({ 150, 100, 0 });
    dead.isDead = 1;
    Ragdolls[1].parts.push_back(part);
    Ragdolls[1].started = 1;

    EXPECT_EQ(FireHitScanShot(0, kBlade, false), 3);
    for (int i = 0; i < 10; ++i) {
        scene->simulate(1.0f / 60.0f);
        scene->flushStream();
        scene->fetchResults(phys::kRigidBodyFinished, true);
    }
    const phys::Vec3 at = part.actor->getGlobalPosition();
    // More than five centimetres within ten steps, a sixth of a second.
    EXPECT_GT(at.x, 1.55f) << "pushed along the blow";
    EXPECT_NEAR(at.z, 0.0f, 1e-4f);
}

// About one blow in ten makes the person flinch with one of his bank's three flinch clips.
TEST_F(HitScanTest, AboutOneBlowInTenMakesThePersonFlinch)
{
    // With bank 128 the flinch clips are 189 to 191.
    constexpr int kBank = 128, kFlinch = kBank + 61;
    for (int clip = kFlinch; clip < kFlinch + 3; ++clip)
        m_mesh.embeddedSet.clips[clip].exists = 1;
    Person& victim = Add({ 150, 100, 0 });
    victim.animBank = kBank;
    GameSrand(7);
    int flinches = 0;
    for (int blow = 0; blow < 300; ++blow) {
        // Cleared before each blow, so a clip found afterwards was started by this blow and is not
        // counted twice.
        victim.channels[kChannelA].anim = victim.channels[kChannelB].anim = -1;
        ASSERT_EQ(FireHitScanShot(0, kBlade, false), 3);
        const int clip = victim.channels[kChannelA].anim;
        flinches += clip >= kFlinch && clip < kFlinch + 3 ? 1 : 0;
    }
    // One in ten of 300 blows would be 30. The wide limits of 13 to 49 allow for chance, and the
    // fixed seed makes the run repeatable.
    EXPECT_GT(flinches, 12);
    EXPECT_LT(flinches, 50);
}

} // namespace
