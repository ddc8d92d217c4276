// A person of the sample level killed through the game's damage path falls as a ragdoll.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/RagdollAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/die_behavior.h"
#include "Entity/Brain/DeathBrains.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/AnimationHelper/die_animation.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_ragdoll.h"
#include "persons/person_updates.h"
#include "sample_level_fixture.h"

#include <gtest/gtest.h>

namespace {

constexpr int kSoldier = 1;
constexpr float kTick = 1.0f / 60.0f;

class DeathTest : public SampleLevelFixture {
protected:
    // One game tick as the game runs it: update (with the event dispatch), late update, one fixed step.
    void Tick()
    {
        SimClock& clock = GetSimClock();
        clock.prevTime = clock.time;
        clock.frameStep = kTick;
        clock.time += kTick;
        game.update(kTick);
        game.lateUpdate(kTick);
        game.step(kTick);
    }
    // The kinematic ragdoll on the soldier's animated pose. The animation ability's copy of the pose is what
    // the ragdoll ability follows in the game; it is not kept yet, so the test poses the person and moves
    // the parts there itself.
    void PutRagdollOnPose()
    {
        PersonMotion* motion = Models[kSoldier]->personMotion;
        ASSERT_NE(motion, nullptr);
        motion->SetupMeshState();
        motion->UpdatePose();
        std::vector<gfx::Matrix> bones;
        const vector3& at = Models[kSoldier]->position;
        for (int b = 0; b < motion->BufferBones(); ++b) {
            gfx::Matrix m = motion->m_pBoneModel[b] * motion->m_input.bodyOffset;
            m._41 += at.x;
            m._42 += at.y;
            m._43 += at.z;
            bones.push_back(m);
        }
        ASSERT_TRUE(moveRagdoll(kSoldier, bones, true));
        Step();
    }
    static bool AnyKinematic()
    {
        for (const RagdollPart& part : Ragdolls[kSoldier].parts)
            if (part.actor && part.actor->readBodyFlag(phys::kBodyKinematic))
                return true;
        return false;
    }
    // The lowest and highest part of the soldier's ragdoll (metres).
    static std::pair<float, float> PartHeights()
    {
        float low = 1e9f, high = -1e9f;
        for (const RagdollPart& part : Ragdolls[kSoldier].parts)
            if (part.actor) {
                low = std::min(low, part.actor->getGlobalPosition().y);
                high = std::max(high, part.actor->getGlobalPosition().y);
            }
        return { low, high };
    }
};

} // namespace

TEST_F(DeathTest, SoldierKilledByDamageEventsFallsAsARagdoll)
{
    CEntity* soldier = game.m_pEM->GetEntity(kSoldier);
    CEntity* player = game.m_pEM->GetPlayer();
    ASSERT_NE(soldier, nullptr);
    ASSERT_NE(player, nullptr);
    const auto* brains = soldier->GetAbility<CBrainAb>(kBrainSlot);
    ASSERT_NE(brains, nullptr);
    ASSERT_NE(brains->FindBrain(kDamageBrainType), nullptr); // from the soldier's description
    ASSERT_NE(brains->FindBrain(kDieBrainType), nullptr);
    // The hero stands in the soldier's sight (his start lies behind the pillar): the soldier turns to fight him
    // where he stands instead of walking his round.
    PlaceMainHeroPerson(vector3(200, 0, 200), 0.0f);
    // The first pose settles the collision box; no frame is drawn here.
    Models[kSoldier]->collisionFromMesh = 1;
    Tick();
    ASSERT_TRUE(soldier->GetAbility<CRagdollAb>(kRagdollSlot)->IsActive());
    ASSERT_TRUE(AnyKinematic());
    PutRagdollOnPose();
    const auto [lowBefore, highBefore] = PartHeights();
    const vector3 stood = Models[kSoldier]->position;

    // A hit of 50 on 80 HP and 20 armour: armour would take 37.5 but holds 20, health takes 12.5 and the
    // 17.5 over; the soldier lives.
    auto hit = [&](float amount) {
        auto* damage = new CDamageEvent();
        TDamageDesc d;
        d.amount = amount;
        d.damageKind = 0;
        d.direction = vector3(1.0f, 0.0f, 0.0f);
        damage->SetData(d);
        damage->sender = player;
        damage->target = soldier;
        GetEventQueue()->Push(damage);
    };
    hit(50.0f);
    Tick();
    const CRpgAb* rpg = soldier->GetAbility<CRpgAb>(kRpgSlot);
    EXPECT_FLOAT_EQ(rpg->GetParamFloat(kRpgHP), 50.0f);
    EXPECT_FLOAT_EQ(rpg->GetParamFloat(kRpgArmor), -1.0f); // spent: set to -1
    EXPECT_FALSE(Models[kSoldier]->isDead);

    hit(1000.0f);
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_TRUE(rpg->IsDead());
    const auto* behaviors = soldier->GetAbility<CBehaviorAb>(kBehaviorSlot);
    ASSERT_NE(behaviors->GetCurrent(), nullptr);
    EXPECT_EQ(behaviors->GetCurrent()->GetType(), kDieBehaviorType);
    // He doubles over first (his description's dying clip), then falls.
    EXPECT_EQ(Models[kSoldier]->channels[kChannelA].anim, DieAnimationClip(soldier, "force_die"));
    EXPECT_FALSE(Models[kSoldier]->isDead);
    for (int i = 0; i < 120 && !Models[kSoldier]->isDead; ++i) {
        Tick();
        ClearPersonMotionsVisibility();
        UpdatePersonsVisibility();
        UpdatePersonsAnimation();
    }
    EXPECT_TRUE(Models[kSoldier]->isDead);
    EXPECT_FALSE(AnyKinematic());
    EXPECT_FALSE(soldier->GetAbility<CRagdollAb>(kRagdollSlot)->IsEnabled());

    // Three seconds later the body lies on the floor: lower than it stood, nothing below the floor.
    for (int i = 0; i < 180; ++i)
        Tick();
    const auto [lowAfter, highAfter] = PartHeights();
    gfx::Vector3 root;
    ASSERT_TRUE(GetRagdollRootPos(kSoldier, root));
    // The killing hit pushes along +x; with nothing beside him the soldier slides a little that way.
    EXPECT_LT(vector3(root).distanceXZ(stood), 300.0f) << root.x << " " << root.z;
    EXPECT_GT(root.x, stood.x);
    EXPECT_LT(highAfter, highBefore - 0.5f);
    EXPECT_GT(lowAfter, -0.05f);
    EXPECT_FALSE(AnyKinematic()); // the ragdoll ability no longer holds it
}
