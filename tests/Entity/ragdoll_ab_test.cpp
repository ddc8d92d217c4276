// The ragdoll switch ability of the sample level's soldier.
#include "Entity/Ability/RagdollAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "sample_level_fixture.h"

#include <gtest/gtest.h>

namespace {

constexpr int kSoldier = 1;

class RagdollAbTest : public SampleLevelFixture {
protected:
    void SetUp() override
    {
        SampleLevelFixture::SetUp();
        CEntity* soldier = game.m_pEM->GetEntity(kSoldier);
        ASSERT_NE(soldier, nullptr);
        m_ability = soldier->GetAbility<CRagdollAb>(kRagdollSlot);
        ASSERT_NE(m_ability, nullptr);
        ASSERT_EQ(Models[kSoldier]->ragdollBuilt, 1);
    }
    // True when the soldier has parts and every one is kinematic.
    static bool AllKinematic()
    {
        const Ragdoll& r = Ragdolls[kSoldier];
        if (r.parts.empty())
            return false;
        for (const RagdollPart& part : r.parts)
            if (!part.actor || !part.actor->readBodyFlag(phys::kBodyKinematic))
                return false;
        return true;
    }

    CRagdollAb* m_ability = nullptr;
};

} // namespace

TEST_F(RagdollAbTest, StartsOnceTheCollisionBoxIsSettledAndKeepsThePartsKinematic)
{
    // No settled collision box yet: no automatic ragdoll.
    Models[kSoldier]->collisionFromMesh = 0;
    m_ability->Update();
    EXPECT_FALSE(m_ability->IsActive());
    EXPECT_TRUE(Ragdolls[kSoldier].parts.empty());

    Models[kSoldier]->collisionFromMesh = 1;
    m_ability->Update();
    EXPECT_TRUE(m_ability->IsActive());
    EXPECT_EQ(m_ability->GetPersonSlot(), kSoldier);
    EXPECT_EQ(Models[kSoldier]->ragdollActive, 1);
    EXPECT_TRUE(AllKinematic());

    // Freed parts are made kinematic again at the next update, and stay where the animation holds them.
    SetRagdollKinematic(kSoldier, false);
    EXPECT_FALSE(AllKinematic());
    m_ability->Update();
    EXPECT_TRUE(AllKinematic());
    gfx::Vector3 before;
    ASSERT_TRUE(GetRagdollRootPos(kSoldier, before));
    for (int i = 0; i < 30; ++i) {
        m_ability->Update();
        Step();
    }
    gfx::Vector3 after;
    ASSERT_TRUE(GetRagdollRootPos(kSoldier, after));
    EXPECT_NEAR(after.y, before.y, 1e-3f); // no fall while kinematic

    // A disabled ability leaves the ragdoll to whoever freed it.
    m_ability->Disable();
    SetRagdollKinematic(kSoldier, false);
    m_ability->Update();
    EXPECT_FALSE(AllKinematic());
}

TEST_F(RagdollAbTest, ScriptSwitchesStartAndReleaseTheRagdoll)
{
    Models[kSoldier]->collisionFromMesh = 0; // CreateRagdoll does not wait for the collision box
    m_ability->CreateRagdoll();
    EXPECT_TRUE(m_ability->IsActive());
    EXPECT_TRUE(AllKinematic());
    m_ability->DestroyRagdoll();
    EXPECT_FALSE(m_ability->IsActive());
    EXPECT_TRUE(Ragdolls[kSoldier].parts.empty());
    EXPECT_EQ(Models[kSoldier]->ragdollActive, 0);

    m_ability->CreateRagdollForSlot(-1);
    EXPECT_FALSE(m_ability->IsActive());
    m_ability->CreateRagdollForSlot(kSoldier);
    EXPECT_TRUE(m_ability->IsActive());
    EXPECT_TRUE(AllKinematic());
}
