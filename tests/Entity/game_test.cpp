#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/EventQueue.h"
#include "Entity/SimClock.h"
#include "core/GameMgr.h"
#include "entity_fixture.h"

#include <gtest/gtest.h>

using namespace entity_test;

// The game manager creates the entities when it starts a level and drives their phases each tick.
TEST(GameMgrEntities, InitialiseAttachesAndTheTickRunsEachPhaseInOrder)
{
    DataFolder data;
    data.Write("persons/guard.xml", R"(<npc group="4"><RpgAb HP="70"/></npc>)");
    auto hero = MakePerson("persons/hero.per");
    hero->partyMember = 1;
    auto guard = MakePerson("persons/guard.per", 300.0f);
    Models[0] = hero.get();
    Models[1] = guard.get();
    PersonCount = 2;
    MainHeroIndex = 0;
    GamePaused = 0;

    game.initialize();
    ASSERT_NE(game.m_pEM, nullptr);
    ASSERT_EQ(game.m_pEM->GetActiveCount(), 2);
    CEntity* npc = game.m_pEM->GetEntity(1);
    EXPECT_EQ(npc->GetGroup(), 4);
    Journal journal;
    for (int slot = 0; slot < kAbilitySlotCount; ++slot)
        if (slot != kBrainSlot && slot != kBehaviorSlot)
            npc->SetAbility(slot, new ProbeAbility(&journal, std::to_string(slot)));
    npc->GetAbility<CBrainAb>(kBrainSlot)->AddBrain(new ProbeBrain(50, &journal, "brain"));
    // The probes stand in for every other ability: the guard keeps still rather than stand about, which asks them.
    auto* behaviors = npc->GetAbility<CBehaviorAb>(kBehaviorSlot);
    behaviors->SetNextBehavior(CreateDummyBehavior());
    behaviors->MakeNextDefault();
    auto* noise = new CSoundEvent();
    noise->target = npc;
    GetEventQueue()->Push(noise);

    game.update(1.0f / 60.0f);
    EXPECT_EQ(journal.lines, (std::vector<std::string> { "1", "3", "4", "brain:0" }));
    journal.lines.clear();
    game.lateUpdate(1.0f / 60.0f);
    EXPECT_EQ(journal.lines, (std::vector<std::string> { "0", "2", "5", "6" })); // the brain's first update is idle
    journal.lines.clear();
    game.lateUpdate(1.0f / 60.0f);
    EXPECT_EQ(journal.lines, (std::vector<std::string> { "0", "2", "5", "6", "brain:update" }));

    // Paused: no ability runs, but events are still delivered.
    journal.lines.clear();
    GamePaused = 1;
    auto* again = new CSoundEvent();
    again->target = npc;
    GetEventQueue()->Push(again);
    game.update(1.0f / 60.0f);
    game.lateUpdate(1.0f / 60.0f);
    EXPECT_EQ(journal.lines, std::vector<std::string> { "brain:0" });
    GamePaused = 0;

    GetSimClock().time = 5.0f;
    game.release();
    EXPECT_EQ(game.m_pEM, nullptr);
    EXPECT_FLOAT_EQ(GetSimClock().time, 0.0f); // the clock ends with the level
    DestroySimClock();
}
