// The soldier of the sample level, loaded with its description, hears a dangerous noise within its hearing
// and says so; a noise beyond it goes unnoticed. He has a voice for every line he speaks.
#include "Entity/Ability/BrainAb.h"
#include "Entity/Brain/PerceptionBrains.h"
#include "Entity/Brain/SoundBrains.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/AudioHelper/AudioHelper.h"
#include "brain_cast_fixture.h"
#include "persons/person.h"
#include "sample_level_fixture.h"
#include "test_support.h"

#include <filesystem>

namespace {

constexpr int kSoldier = 1;

using SampleLevelBrainTest = SampleLevelFixture;

} // namespace

TEST_F(SampleLevelBrainTest, SoldierSaysItHeardADangerousNoiseWithinItsHearing)
{
    CEntity* soldier = game.m_pEM->GetEntity(kSoldier);
    ASSERT_NE(soldier, nullptr);
    CBrain* ears = soldier->GetAbility<CBrainAb>(kBrainSlot)->FindBrain(kDangerousSoundBrainType);
    ASSERT_NE(ears, nullptr);
    ASSERT_NE(soldier->GetAbility<CBrainAb>(kBrainSlot)->FindBrain(kFireOnSeenBrainType), nullptr);
    GetEventQueue()->Clear();
    // Unarmed the soldier hears 20 m: with a radius of 500 a noise is heard up to 2,500 away.
    for (float distance : { 2600.0f, 2400.0f }) {
        CDangerousEvent noise;
        noise.sender = game.m_pEM->GetPlayer();
        noise.target = soldier;
        noise.data.position = Models[kSoldier]->position + vector3(distance, 0.0f, 0.0f);
        noise.data.radius = 500.0f;
        EXPECT_TRUE(ears->OnEvent(&noise)) << distance;
        const bool heard = distance < 2500.0f;
        EXPECT_EQ(
            brain_test::QueuedLines(), heard ? std::vector<std::string> { "dangerous" } : std::vector<std::string> {})
            << distance;
    }
    GetEventQueue()->Clear();
}

// Every line the soldier's behaviours, brains and hits make him speak (written as the game writes them) finds
// a sound set in his description once lower-cased, and every file of those sets is in the data folder.
TEST_F(SampleLevelBrainTest, SoldierHasAVoiceForEveryLineHeSpeaks)
{
    CEntity* soldier = game.m_pEM->GetEntity(kSoldier);
    ASSERT_NE(soldier, nullptr);
    ASSERT_NE(soldier->GetAbility<CBrainAb>(kBrainSlot)->FindBrain(kSpeakerBrainType), nullptr);
    const AudioHelper::SetMap* sets = GetAudioHelper().FindSets(soldier->GetName());
    ASSERT_NE(sets, nullptr);
    for (const char* spoken : { "Pain", "DEATH", "EnemySpoted", "AttackingEnemy", "NeedBackUp", "LostTarget",
             "SearchTarget", "SEARCHTARGET", "FoundTarget", "FoundCorpse", "NothingFound", "Wondering", "Fear",
             "Dangerous", "UNDANGEROUS", "MOTIONSOUND", "idle" }) {
        SCOPED_TRACE(spoken);
        CSpeakerEvent speech;
        TSpeakerDesc line;
        line.line = spoken;
        speech.SetData(line);
        const auto set = sets->find(speech.data.line);
        ASSERT_NE(set, sets->end());
        ASSERT_FALSE(set->second.empty());
        for (const AudioHelper::Entry& entry : set->second)
            EXPECT_TRUE(std::filesystem::exists(testing_support::RepoDataDir() + "/" + entry.name)) << entry.name;
    }
}
