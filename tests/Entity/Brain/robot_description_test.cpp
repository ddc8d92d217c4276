// The sample robot's description (persons/robot.xml of data/) read by the entity manager's loader: its brains,
// its severable head and a voice for each of its lines.
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/DeathBrains.h"
#include "Entity/Brain/PerceptionBrains.h"
#include "Entity/Brain/SoundBrains.h"
#include "Entity/Brain/body_brains.h"
#include "Entity/Brain/brain_registry.h"
#include "Entity/Brain/slot_brain.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/Misc/AudioHelper/AudioHelper.h"
#include "entity_fixture.h"
#include "persons/persons.h"
#include "test_support.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

// Loads one robot through the entity manager and checks what its description gave the entity, from
// name and hit points to brains, head slot and sound sets. The cast lives in globals (Models,
// PersonCount, MainHeroIndex), so the test fills them before the manager is made and resets the
// table, the count and the file system afterwards. The manager sits in an inner block so that it
// is gone before the person it was attached to.
TEST(RobotDescription, TheLoaderGivesTheRobotItsBrainsHeadAndVoice)
{
    LinkBrainClasses();
    // Stays in force to the end of the test: the person, the part models and the sound files are
    // all named by paths relative to the data folder.
    testing_support::ScopedCurrentDir cwd(testing_support::RepoDataDir());
    entity_test::DataFolder::ClearPersonTable();
    DestroyFileSystem();
    auto robot = entity_test::MakePerson("persons/robot.per");
    Models[0] = robot.get();
    PersonCount = 1;
    // The only slot holds the robot, so no index names a player.
    MainHeroIndex = -1;
    {
        CEntityManager em(PersonCount);
        em.Attach(Models);
        CEntity* entity = em.GetEntity(0);
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->GetName(), "robot");
        EXPECT_EQ(entity->GetGroup(), 4);
        const auto* rpg = entity->GetAbility<CRpgAb>(kRpgSlot);
        ASSERT_NE(rpg, nullptr);
        EXPECT_FLOAT_EQ(rpg->GetParamFloat(kRpgHP), 120.0f);

        const auto* brains = entity->GetAbility<CBrainAb>(kBrainSlot);
        ASSERT_NE(brains, nullptr);
        for (int type : std::initializer_list<int> { kRobotBrainType, kSpeakerBrainType, kDamageBrainType,
                 kDieBrainType, kEnemySpottedBrainType, kDangerousSoundBrainType, kUnDangerousSoundBrainType,
                 kFireOnSeenBrainType, kSlotBrainType })
            EXPECT_NE(brains->FindBrain(type), nullptr) << "brain type " << type;
        // Nine types are looked up above and nine brains counted here, so a missing brain fails
        // the lookup and an extra one fails the count.
        EXPECT_EQ(brains->GetBrains().size(), 9u);

        // One slot, the head: 60 points, whole above 0 and the stump at 0, its ragdoll piece taking the head.
        const CBrain* slotBrain = brains->FindBrain(kSlotBrainType);
        ASSERT_NE(slotBrain, nullptr);
        const auto& slots = static_cast<const CSlotBrain*>(slotBrain)->GetSlots();
        ASSERT_EQ(slots.size(), 1u);
        EXPECT_EQ(slots[0].hp, 60);
        EXPECT_EQ(slots[0].damageBones, std::vector<std::string> { "Bip01 Head" });
        // Must stop the test on failure, since parts 0 and 1 are indexed next.
        ASSERT_EQ(slots[0].parts.size(), 2u);
        EXPECT_EQ(slots[0].parts[0].hpMin, 1);
        EXPECT_EQ(slots[0].parts[1].hpMax, 0);
        EXPECT_EQ(slots[0].parts[1].ragdoll.relink, std::vector<std::string> { "Bip01 Head" });
        for (const auto& part : slots[0].parts)
            EXPECT_TRUE(std::filesystem::exists(part.model)) << part.model;

        // The robot brain's call and the lines every person speaks find their sounds.
        const AudioHelper::SetMap* sets = GetAudioHelper().FindSets("robot");
        ASSERT_NE(sets, nullptr);
        for (const char* line : { "foundtarget", "pain", "death", "dangerous", "undangerous" }) {
            const auto set = sets->find(line);
            ASSERT_NE(set, sets->end()) << line;
            // An empty set would let the file loop below pass without checking anything.
            ASSERT_FALSE(set->second.empty()) << line;
            for (const AudioHelper::Entry& entry : set->second)
                EXPECT_TRUE(std::filesystem::exists(entry.name)) << entry.name;
        }
    }
    // The person is freed when the test returns, so the global must not keep pointing at it.
    Models[0] = nullptr;
    PersonCount = 0;
    entity_test::DataFolder::ClearPersonTable();
    DestroyFileSystem();
}
