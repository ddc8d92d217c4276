// The sample level's soldier after a real level load: its animation mapping from the shipped description,
// its mapped clips playing with their commands, and its perception finding the hero.
#include "Entity/Ability/AnimCommand/AnimCommand.h"
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/MoverPostUpdateAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "map_fixture.h"
#include "persons/anim_channels.h"
#include "persons/console_vars.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/persons.h"
#include "world/load3d.h"

#include <gtest/gtest.h>

namespace {

class SampleEntitiesTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        m_savedPhysics = PhysXOption;
        PhysXOption = 1; // the level's walls become physics shapes that block the view
    }
    void TearDown() override
    {
        game.release();
        ReleasePersons();
        PhysXOption = m_savedPhysics;
        MapFixture::TearDown();
    }
    void LoadSample()
    {
        UseRepositoryData();
        ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 1));
        ASSERT_NE(game.m_pEM, nullptr);
        ASSERT_NE(game.m_pEM->GetEntity(kSoldier), nullptr);
    }
    static constexpr int kSoldier = 1;
    uint8_t m_savedPhysics = 0;
};

} // namespace

TEST_F(SampleEntitiesTest, SoldierPlaysMappedClipsWithTheirCommands)
{
    LoadSample();
    CEntity& soldier = *game.m_pEM->GetEntity(kSoldier);
    auto* animation = soldier.GetAbility<CAnimationAb>(kAnimationSlot);
    ASSERT_NE(animation, nullptr);
    ASSERT_NE(animation->GetMapping(), nullptr);
    CAnimationMappingEntry* walk = animation->GetMapping()->FindByPath("move/walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->animationId, 9);
    // The walk of the base set starts at frame 10: its footsteps at 5 and 15 fire at 15 and 25.
    ASSERT_NE(walk->commands, nullptr);
    ASSERT_EQ(walk->commands->GetFrames().size(), 2u);
    EXPECT_EQ(walk->commands->GetFrames()[0].frame, 15);
    EXPECT_EQ(walk->commands->GetFrames()[1].frame, 25);
    CAnimationMappingEntry* strike = animation->GetMapping()->FindByPath("attack/strike");
    ASSERT_NE(strike, nullptr);
    ASSERT_NE(strike->markers, nullptr);
    EXPECT_NE(strike->markers->FindActive("block", 41.0f), nullptr);

    // The idle group chooses one of its entries; playing the walk starts clip 9 on the soldier's channels.
    EXPECT_NE(animation->GetMapping()->ChooseEntry("idle"), nullptr);
    EXPECT_EQ(animation->PlayEntry(walk, true), walk);
    EXPECT_EQ(Models[kSoldier]->channels[kChannelB].anim, 9);
    EXPECT_EQ(animation->GetCurrentEntry(), walk);
    EXPECT_TRUE(animation->PlayAnimation(13, false));
    EXPECT_EQ(animation->GetCurrentEntry(), animation->GetMapping()->FindByPath("move/run"));
}

TEST_F(SampleEntitiesTest, SoldierSeesTheHeroInFrontOfIt)
{
    LoadSample();
    CEntity& soldier = *game.m_pEM->GetEntity(kSoldier);
    CEntity& player = *game.m_pEM->GetPlayer();
    auto* eyes = soldier.GetAbility<CPerceptionAb>(kPerceptionSlot);
    ASSERT_NE(eyes, nullptr);
    EXPECT_EQ(eyes->GetParams("nowpn").distance, 25.0f);
    EXPECT_EQ(eyes->GetParams("avtomat").horizontal, 140.0f);

    // The hero walks into room B, two metres from the soldier, who watches it.
    auto* mover = player.GetAbility<CMoverAb>(kMoverSlot);
    ASSERT_NE(mover, nullptr);
    const vector3 feet(900.0f, 0.0f, 400.0f);
    mover->SetPosition(feet);
    Models[0]->position = HeroPosition = feet;
    const vector3 eye = player.GetAbility<CMoverPostUpdateAb>(kMoverPostUpdateSlot)->GetEyePosition();
    CameraPosition[0] = eye.x;
    CameraPosition[1] = eye.y;
    CameraPosition[2] = eye.z;
    eyes->SetTarget(&player);

    // The person pass poses the soldier; the late update looks.
    PersonMotion& motion = *Models[kSoldier]->personMotion;
    motion.SetupMeshState();
    motion.UpdatePose();
    soldier.PostUpdate();
    game.m_pEM->Update(0x365);
    const CPerceptionAb::TVisible* seen = eyes->FindVisible(&player);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->point, vector3(eye.x, eye.y - 50.0f, eye.z));

    // In room A beside the doorway, the wall at x = 800 hides the hero.
    const vector3 away(700.0f, 0.0f, 760.0f);
    mover->SetPosition(away);
    Models[0]->position = HeroPosition = away;
    const vector3 eyeAway = player.GetAbility<CMoverPostUpdateAb>(kMoverPostUpdateSlot)->GetEyePosition();
    CameraPosition[0] = eyeAway.x;
    CameraPosition[1] = eyeAway.y;
    CameraPosition[2] = eyeAway.z;
    game.m_pEM->Update(0x365);
    EXPECT_EQ(eyes->FindVisible(&player), nullptr);
}
