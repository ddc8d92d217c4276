// The sample level's soldier loses its head through its slot brain: the level loaded by the real loader, the
// game's frames run, and the head hits handed to the brain as the damage brain passes them on.
#include "Entity/Ability/BrainAb.h"
#include "Entity/Brain/slot_brain.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/entity_updates.h"
#include "core/game_tick.h"
#include "data_level_fixture.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_parts.h"
#include "persons/person_ragdoll.h"
#include "persons/person_updates.h"
#include "render/detached_parts.h"
#include "render/mesh.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

constexpr int kSoldier = 1;

class SampleSlotTest : public DataLevelFixture {
protected:
    void SetUp() override
    {
        DataLevelFixture::SetUp();
        PhysXOption = 1;
        ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
        ASSERT_NE(game.m_pEM, nullptr);
    }
    void TearDown() override
    {
        ReleaseDetachedParts();
        DataLevelFixture::TearDown();
    }
    static void Frame()
    {
        RunGameTick(false);
        UpdatePersonsAnimation();
        PostUpdateActiveEntities(*game.m_pEM);
    }
    static bool RagdollHasBone(const Ragdoll& r, int bone)
    {
        return std::any_of(r.parts.begin(), r.parts.end(), [&](const RagdollPart& p) { return p.bone == bone; });
    }
};

} // namespace

TEST_F(SampleSlotTest, HeadHitsLeaveAStumpAndCutTheHeadOffAsAPieceOfItsOwn)
{
    CEntity* soldier = game.m_pEM->GetEntity(kSoldier);
    ASSERT_NE(soldier, nullptr);
    auto* slot = static_cast<CSlotBrain*>(soldier->GetAbility<CBrainAb>(kBrainSlot)->FindBrain(kSlotBrainType));
    ASSERT_NE(slot, nullptr); // from the soldier's description
    for (int i = 0; i < 3; ++i)
        Frame();
    ASSERT_TRUE(slot->IsInitialised());
    Person* person = soldier->GetPerson();
    const PersonMotion& motion = *person->personMotion;
    const int whole = LoadMesh("models/persons/soldier/soldier.msh", 1);
    const int stump = LoadMesh("models/persons/soldier/soldier_stump.msh", 1);
    ASSERT_EQ(whole, person->meshIndex); // the whole body is the soldier's own mesh
    ASSERT_NE(stump, -1);
    EXPECT_EQ(motion.m_shownParts[0], whole);
    const int head = FindMeshBone("Bip01 Head", GetMesh(person->meshIndex));
    ASSERT_NE(head, -1);
    ASSERT_TRUE(RagdollHasBone(Ragdolls[kSoldier], head));

    auto hit = [&](float amount) {
        CDamageEvent e;
        e.data.amount = amount;
        e.data.hitPart = uint32_t(head);
        e.data.direction = vector3(0.0f, 0.0f, 1.0f);
        e.data.force = 50.0f;
        slot->OnDamage(e, nullptr);
    };
    hit(39.0f); // 1 point left: still whole
    EXPECT_EQ(motion.m_shownParts[0], whole);
    EXPECT_FALSE(IsPersonPartSevered(kSoldier, 1));
    EXPECT_TRUE(DetachedParts.empty());

    hit(1.0f);
    EXPECT_EQ(motion.m_shownParts[0], stump);
    EXPECT_TRUE(IsPersonPartSevered(kSoldier, 1));
    ASSERT_EQ(DetachedParts.size(), 1u);
    // The head's body moved from the soldier's ragdoll to the piece, pushed along the last hit.
    EXPECT_FALSE(RagdollHasBone(Ragdolls[kSoldier], head));
    const auto& pieces = DetachedParts[0]->physicsParts;
    const auto it
        = std::find_if(pieces.begin(), pieces.end(), [&](const DetachedPhysicsPart& p) { return p.bone == head; });
    ASSERT_NE(it, pieces.end());
    ASSERT_NE(it->actor, nullptr);
    EXPECT_GT(it->actor->getLinearVelocity().z, 0.0f);

    // Further hits and frames change nothing more.
    hit(10.0f);
    Frame();
    EXPECT_EQ(DetachedParts.size(), 1u);
    EXPECT_EQ(motion.m_shownParts[0], stump);
}
