// The brains that work on the body: the head turn, the attached brain on a Nak model's bone, the spine's look
// point and the teeth brain.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/die_behavior.h"
#include "Entity/Brain/attached_brain.h"
#include "Entity/Brain/body_brains.h"
#include "Entity/Brain/brain_registry.h"
#include "Entity/Brain/spine_brain.h"
#include "Entity/Brain/suffer_brains.h"
#include "body_brain_fixture.h"
#include "core/game_rand.h"
#include "world/nak_model_table.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

constexpr float kDeg = 0.017453292f;
constexpr int kPelvis = 1, kHead = 2;

class MarkAbility : public CAbility {
public:
    MarkAbility()
        : CAbility("MarkAbility")
    { }
};

// A behaviour that says it lies knocked down (question 2) when asked.
class KnockedDown : public CBehavior {
public:
    bool OnEvent(CEvent* event) override
    {
        if (event->type != kQuestionEvent)
            return false;
        auto& q = static_cast<CQuestionEvent*>(event)->data;
        if (q.question == 2)
            q.answer = 1;
        return q.answer != 0;
    }
};

int QueuedDeathRequests()
{
    int n = 0;
    for (const CEvent* e : GetEventQueue()->Events())
        n += e->type == kDeathRequestEvent ? 1 : 0;
    return n;
}

} // namespace

TEST(HeadTurnTest, ApproachesTheAimWithinTheLimitAndStraightAheadBeyondIt)
{
    // A bone posed so that its aiming frame is the world's: straight ahead is +z, and an aim point's yaw is 90
    // degrees less its angle from the x axis towards +z.
    gfx::Matrix pose;
    gfx::MatrixRotationZ(&pose, -1.5707964f);
    auto at = [](float degrees) {
        const float b = (90.0f - degrees) * kDeg;
        return vector3(std::cos(b) * 100.0f, 0.0f, std::sin(b) * 100.0f);
    };
    struct Case {
        float aimDegrees;
        float limitDegrees;
        float rate;
        float turnDegrees;
        float expectedDegrees;
    } cases[] = {
        { 45.0f, 60.0f, 0.5f, 0.0f, 22.5f }, // half the rest
        { 45.0f, 60.0f, 0.5f, 40.0f, 42.5f },
        { -45.0f, 60.0f, 0.25f, 0.0f, -11.25f },
        { 45.0f, 60.0f, 2.0f, 0.0f, 45.0f }, // never past the aim
        { 59.0f, 60.0f, 1.0f, 0.0f, 59.0f },
        { 61.0f, 60.0f, 0.5f, 40.0f, 20.0f }, // beyond the limit: back towards straight ahead
        { 120.0f, 100.0f, 1.0f, 40.0f, 0.0f },
    };
    for (const Case& c : cases) {
        const vector3 aim = at(c.aimDegrees);
        const float turn = HeadTurnTowards(pose, vector3(), &aim, c.limitDegrees * kDeg, c.rate, c.turnDegrees * kDeg);
        EXPECT_NEAR(turn / kDeg, c.expectedDegrees, 1e-3f) << c.aimDegrees << " " << c.turnDegrees;
    }
    // Without an aim point the head returns to straight ahead.
    EXPECT_NEAR(HeadTurnTowards(pose, vector3(), nullptr, 1.0f, 0.5f, 0.4f), 0.2f, 1e-6f);
    // The person's position moves the bone: an aim straight ahead of a moved person stays 0.
    const vector3 ahead(400.0f, 0.0f, 100.0f);
    EXPECT_NEAR(HeadTurnTowards(pose, vector3(400.0f, 0.0f, 0.0f), &ahead, 1.0f, 1.0f, 0.0f), 0.0f, 1e-5f);
}

class AttachedBrainTest : public BrainFixture {
protected:
    void SetUp() override
    {
        BrainFixture::SetUp();
        m_savedNaks = NakModels;
        m_savedCount = NakModelCount;
        NakModels = m_naks;
        NakModelCount = 1;
        m_mesh = LoadMesh("models/chain.msh", 1);
        ASSERT_NE(GetMesh(m_mesh), nullptr);
        ASSERT_NE(GetMesh(m_mesh)->model, nullptr);
        m_naks[0].setMeshIndex(m_mesh);
        m_naks[0].set<float>(nakoff::kHealth, 100.0f);
        gfx::MatrixTranslation(&GetMesh(m_mesh)->model[kPelvis], 10.0f, 20.0f, 30.0f);
        for (int slot : { int(kPerceptionSlot), int(kMoverSlot), int(kMoverPostUpdateSlot) })
            m_entity->SetAbility(slot, new MarkAbility());
        m_entity->SetAbility(kBehaviorSlot, new CBehaviorAb());
    }
    void TearDown() override
    {
        NakModels = m_savedNaks;
        NakModelCount = m_savedCount;
        BrainFixture::TearDown();
    }
    CBehaviorAb* Behaviors() { return m_entity->GetAbility<CBehaviorAb>(kBehaviorSlot); }

    NakModel m_naks[1];
    NakModel* m_savedNaks = nullptr;
    int m_savedCount = 0;
    int m_mesh = -1;
};

TEST_F(AttachedBrainTest, HoldsThePersonOnTheBoneAndAsksForDeathOnceTheModelIsDestroyed)
{
    std::unique_ptr<CBrain> brain(CreateAttachedBrain(0, "Bip01 Pelvis", vector3(0, 0, 5), vector3(90, 0, 0)));
    brain->SetOwner(m_entity.get());
    brain->Update();
    for (int slot : { int(kPerceptionSlot), int(kMoverSlot), int(kMoverPostUpdateSlot) })
        EXPECT_FALSE(m_entity->GetAbility(slot)->IsEnabled()) << slot;
    EXPECT_EQ(m_person->position, vector3());
    const gfx::Matrix& w = m_person->worldMatrix;
    EXPECT_NEAR(w._11, 0.0f, 1e-6f); // turned 90 degrees about y
    EXPECT_NEAR(std::fabs(w._13), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(w._41, 10.0f);
    EXPECT_FLOAT_EQ(w._42, 20.0f);
    EXPECT_FLOAT_EQ(w._43, 35.0f); // the offset in the bone's frame
    EXPECT_EQ(QueuedDeathRequests(), 0);

    // Destroyed: one request per update while the owner has a behaviour and is not dying yet.
    m_naks[0].set<float>(nakoff::kHealth, 0.0f);
    brain->Update();
    EXPECT_EQ(QueuedDeathRequests(), 0); // no behaviour at all
    Behaviors()->SetCurrentBehavior(new KnockedDown());
    brain->Update();
    brain->Update();
    EXPECT_EQ(QueuedDeathRequests(), 2);
    Behaviors()->SetCurrentBehavior(CreateDieBehavior(nullptr));
    brain->Update();
    EXPECT_EQ(QueuedDeathRequests(), 2);

    // The brain the description key makes has no bone and does nothing.
    std::unique_ptr<CBrain> empty(CreateAttachedBrainFromDescription(nullptr));
    empty->SetOwner(m_entity.get());
    empty->Update();
    EXPECT_EQ(QueuedDeathRequests(), 2);
}

class SpineBrainTest : public BrainFixture {
protected:
    void SetUp() override
    {
        BrainFixture::SetUp();
        m_entity->SetAbility(kAnimationSlot, new CAnimationAb());
        m_entity->SetAbility(kPerceptionSlot, new CPerceptionAb());
        m_entity->SetAbility(kRpgSlot, new CRpgAb());
        m_entity->SetAbility(kBehaviorSlot, new CBehaviorAb());
        m_brain.reset(CreateSpineBrain(nullptr));
        m_brain->SetOwner(m_entity.get());
        Advance(0.1f);
    }
    void TearDown() override
    {
        m_brain.reset();
        BrainFixture::TearDown();
    }
    std::unique_ptr<CBrain> m_brain;
};

TEST_F(SpineBrainTest, WithoutATargetTheSpineLooksAheadOfThePerson)
{
    m_person->spineLookAt = 1;
    m_person->spineTarget = 7;
    m_brain->Update();
    // Facing +x (yaw 0): 500 ahead and 80 up from the feet at (100, 0, 50).
    EXPECT_NEAR(m_person->spineLookPoint.x, 600.0f, 1e-3f);
    EXPECT_NEAR(m_person->spineLookPoint.y, 80.0f, 1e-3f);
    EXPECT_NEAR(m_person->spineLookPoint.z, 50.0f, 1e-3f);
    EXPECT_EQ(m_person->spineLookAt, 0);
    EXPECT_EQ(m_person->spineTarget, -1);
    // The look point is held in the person's frame: it turns with the person.
    m_person->yaw = -1.5707964f;
    m_brain->Update();
    EXPECT_NEAR(m_person->spineLookPoint.x, 100.0f, 1e-3f);
    EXPECT_NEAR(m_person->spineLookPoint.z, 550.0f, 1e-3f);
    EXPECT_FALSE(static_cast<CSpineBrain*>(m_brain.get())->IsTracking());

    // A fake aim in an animation behaviour keeps the spine on without a target.
    auto* rpg = m_entity->GetAbility<CRpgAb>(kRpgSlot);
    rpg->SetParamBool(FindRpgParam("NPC_AimFake"), true);
    struct AnimationStub : CBehavior {
        AnimationStub()
            : CBehavior(kAnimationBehaviorType, "AnimationStub")
        { }
    };
    m_entity->GetAbility<CBehaviorAb>(kBehaviorSlot)->SetCurrentBehavior(new AnimationStub());
    m_brain->Update();
    EXPECT_EQ(m_person->spineLookAt, 1);
    EXPECT_EQ(m_person->spineTarget, -1);

    // A knocked-down owner keeps its spine where it was, switched off.
    m_entity->GetAbility<CBehaviorAb>(kBehaviorSlot)->SetCurrentBehavior(new KnockedDown());
    m_person->yaw = 0.0f;
    m_brain->Update();
    EXPECT_EQ(m_person->spineLookAt, 0);
    EXPECT_NEAR(m_person->spineLookPoint.z, 550.0f, 1e-3f);
}

TEST_F(BrainFixture, TeethAreKnockedOutOnceFromTheirBoneOnly)
{
    XmlNode element("Teeth");
    element.AddAttribute("parts", "enamel");
    element.AddAttribute("remove_tool", "Bip01 Head");
    std::unique_ptr<CBrain> teeth(CreateTeethBrain(&element));
    teeth->SetOwner(m_entity.get());
    m_person->boneAttachedMesh[kHead] = 12;
    m_person->toolState.hasHeadTool = 1;
    m_person->boneAttachedMesh[kPelvis] = 13;
    m_person->personMotion->m_pBoneModel[kHead]._41 = 5.0f; // a pose that is not the identity
    GameSrand(1);
    for (int hit = 0; hit < 40; ++hit) {
        CDamageEvent other = Damage(kPelvis, 10.0f);
        EXPECT_FALSE(teeth->OnEvent(&other));
    }
    EXPECT_EQ(m_person->boneAttachedMesh[kPelvis], 13);
    EXPECT_FALSE(static_cast<CTeethBrain*>(teeth.get())->IsRemoved());
    int hits = 0;
    while (!static_cast<CTeethBrain*>(teeth.get())->IsRemoved() && hits < 40) {
        CDamageEvent own = Damage(kHead, 10.0f);
        EXPECT_FALSE(teeth->OnEvent(&own));
        ++hits;
    }
    EXPECT_TRUE(static_cast<CTeethBrain*>(teeth.get())->IsRemoved());
    EXPECT_EQ(m_person->boneAttachedMesh[kHead], -1);
    EXPECT_EQ(m_person->toolState.hasHeadTool, 0); // the head's tool slot is emptied too

    // A brain whose bone the mesh lacks never acts.
    XmlNode missing("Teeth");
    missing.AddAttribute("remove_tool", "Bip01 Jaw");
    std::unique_ptr<CBrain> jaw(CreateTeethBrain(&missing));
    jaw->SetOwner(m_entity.get());
    for (int hit = 0; hit < 40; ++hit) {
        CDamageEvent e = Damage(kHead, 10.0f);
        jaw->OnEvent(&e);
    }
    EXPECT_FALSE(static_cast<CTeethBrain*>(jaw.get())->IsRemoved());
}

TEST_F(SpineBrainTest, TheBattleAimsTheSpineOnlyOfAnOwnerWhoseSpineTracks)
{
    // Not tracking (no seen target): the spine brain is not active; without one, neither.
    EXPECT_FALSE(IsSpineBrainActive(m_entity.get()));
    auto* brains = new CBrainAb();
    m_entity->SetAbility(kBrainSlot, brains);
    brains->AddBrain(CreateSpineBrain(nullptr));
    EXPECT_FALSE(IsSpineBrainActive(m_entity.get()));
    EXPECT_FALSE(IsSpineBrainActive(nullptr));
    // The aim point goes to the person, whose own spine follow is switched off.
    m_person->spineLookAt = 1;
    AimSpineAt(m_entity.get(), vector3(10, 20, 30));
    EXPECT_EQ(m_person->spineLookPoint.z, 30.0f);
    EXPECT_EQ(m_person->spineLookAt, 0);
    AimSpineAt(nullptr, vector3()); // nothing happens
}
