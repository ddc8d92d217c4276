// A bet on the sample level of data/: decided by the player's brains and spoken by the player's speaker.
#include "Entity/Ability/BrainAb.h"
#include "Entity/Brain/BetBrains.h"
#include "Entity/Brain/SoundBrains.h"
#include "Entity/Brain/ai_services.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/Misc/AudioHelper/AudioHelper.h"
#include "sample_level_fixture.h"
#include "weapons/ItemBelt.h"

#include <gtest/gtest.h>

namespace {

class SampleLevelBetTest : public SampleLevelFixture {
protected:
    void Tick() { TickGame(1.0f / 60.0f); }
};

} // namespace

TEST_F(SampleLevelBetTest, WonBetPaysAndTheHeroSaysSo)
{
    CEntity* player = game.m_pEM->GetPlayer();
    ASSERT_NE(player, nullptr);
    auto* brains = player->GetAbility<CBrainAb>(kBrainSlot);
    ASSERT_NE(brains, nullptr);
    auto* speaker = static_cast<CSpeakerBrain*>(brains->FindBrain(kSpeakerBrainType));
    ASSERT_NE(speaker, nullptr); // from persons/mhero.xml
    const AudioHelper::SetMap* sets = GetAudioHelper().FindSets(player->GetName());
    ASSERT_NE(sets, nullptr);
    for (const char* line : { "betwin", "betlose" }) {
        ASSERT_EQ(sets->count(line), 1u) << line;
        EXPECT_FALSE(sets->at(line).empty());
    }
    Tick();
    const int cash = GetItemBelt()->getCash();
    brains->AddBrain(CreateBetBrain(kBetUndamagedKillBrainType, 25, 1, 0));
    CountNpcKillBets(); // as the die brain of a bet-flagged enemy the player killed
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_EQ(brains->FindBrain(kBetUndamagedKillBrainType), nullptr);
    EXPECT_EQ(GetItemBelt()->getCash(), cash + 25);
    // The line reached the speaker: its two seconds of quiet started.
    EXPECT_FLOAT_EQ(speaker->GetGuard().duration, 2.0f);
    EXPECT_GT(speaker->GetGuard().start, 0.0f);
}
