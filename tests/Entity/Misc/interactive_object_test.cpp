// Interactive objects: their description file, and the sample level's terminal offering itself to the hero who
// stands in front of it and looks at it.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Behavior/interactive_object_behavior.h"
#include "Entity/Behavior/player_behaviors.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/AIObjects.h"
#include "LUA/lua_runtime.h"
#include "core/action_input.h"
#include "persons/console_vars.h"
#include "persons/hero_frame.h"
#include "persons/hero_globals.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/physics/controller.h"
#include "sample_level_fixture.h"
#include "world/game_flags.h"
#include "world/nak_model_table.h"

#include <cmath>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <numbers>

namespace {

constexpr int kTerminalNak = 7;

class TerminalTest : public SampleLevelFixture {
protected:
    void SetUp() override
    {
        SampleLevelFixture::SetUp();
        std::vector<SpecAIObject*> all;
        ASSERT_TRUE(GetAIObjectManager()->GetAll(AIObjectType::Interactive, all));
        ASSERT_EQ(all.size(), 1u);
        m_terminal = static_cast<AIObjInteractive*>(all[0]);
        GetEventQueue()->Clear();
    }
    // The hero's eye (and person) at `eye`, looking at `at`; then one update of the terminal.
    std::vector<CEvent*> UpdateSeenFrom(const vector3& eye, const vector3& at)
    {
        for (int k = 0; k < 3; ++k) {
            CameraPosition[k] = (&eye.x)[k];
            CameraLookAt[k] = (&at.x)[k];
        }
        Person* hero = MainHeroPerson();
        EXPECT_NE(hero, nullptr);
        if (hero)
            hero->position = vector3(eye.x, 0.0f, eye.z);
        GetEventQueue()->Clear();
        m_terminal->Update(1.0f / 60.0f);
        return GetEventQueue()->Events();
    }
    AIObjInteractive* m_terminal = nullptr;
};

// The level's terminal is made from its Nak model and reads its description and prompt texts.
TEST_F(TerminalTest, TheTerminalReadsItsDescriptionAndTexts)
{
    EXPECT_EQ(m_terminal->GetNakIndex(), kTerminalNak);
    EXPECT_EQ(m_terminal->GetTools(), std::vector<std::string> { "noweapon" });
    EXPECT_EQ(m_terminal->GetFirstTool(), "noweapon");
    EXPECT_FLOAT_EQ(m_terminal->GetMaxDistance(), 200.0f);
    EXPECT_FLOAT_EQ(m_terminal->GetMinDistance(), 30.0f);
    EXPECT_FLOAT_EQ(m_terminal->GetSectorAngle(), 60.0f);
    EXPECT_EQ(m_terminal->GetUseText(), u"Use the terminal");
    EXPECT_EQ(m_terminal->GetNeedText(), u"The terminal needs a free hand");
    EXPECT_NEAR(m_terminal->GetUsePoint().x, 85.0f, 0.01f); // 60 in front of the terminal's centre
    EXPECT_NEAR(m_terminal->GetUsePoint().z, 650.0f, 0.01f);
    EXPECT_EQ(m_terminal->GetTerminalKind(), 0);
    // Its script runs in the game's Lua state.
    lua_State* L = GetLuaState();
    ASSERT_NE(L, nullptr);
    const std::string& script = m_terminal->GetScript();
    ASSERT_EQ(LoadScriptText(L, script.data(), script.size(), "terminal"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_EQ(LevelCounters[40], 1);
}

// The hero 120 in front looking at it gets the use event (usable, the use text, the script, the use point);
// from behind the terminal's sector, too near, too far, or looking away, nothing comes.
TEST_F(TerminalTest, TheHeroInFrontLookingAtItGetsTheUseEvent)
{
    const vector3 centre(25.0f, 100.0f, 650.0f);
    struct Case {
        const char* what;
        vector3 eye, at;
        bool offered;
    };
    const Case cases[] = {
        { "in front, looking at it", { 145, 150, 650 }, centre, true },
        { "in front, 45 degrees off to the side", { 145, 150, 770 }, centre, true },
        { "past the side of its sector", { 60, 150, 800 }, centre, false },
        { "too far", { 245, 150, 650 }, centre, false },
        { "too near", { 50, 110, 650 }, centre, false },
        { "looking away", { 145, 150, 650 }, { 300, 150, 650 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<CEvent*> events = UpdateSeenFrom(c.eye, c.at);
        ASSERT_EQ(events.size(), c.offered ? 1u : 0u);
        if (!c.offered)
            continue;
        CEvent* e = events[0];
        EXPECT_EQ(e->type, kInteractiveObjectEvent);
        EXPECT_EQ(e->target, game.m_pEM->GetPlayer());
        EXPECT_EQ(e->sender, game.m_pEM->GetPlayer());
        const auto* d = static_cast<const TInteractiveObjectDesc*>(e->GetData());
        EXPECT_TRUE(d->flag);
        EXPECT_EQ(d->wideText, u"Use the terminal");
        EXPECT_EQ(d->text, "setGlobalFlag(40, 1)");
        EXPECT_EQ(d->index, kTerminalNak);
        EXPECT_EQ(d->textB, "noweapon"); // the tool to take: no weapon
        EXPECT_NEAR(d->pointA.x, 85.0f, 0.01f);
    }
    // Switched off by its script function, it offers nothing.
    m_terminal->SetEnabled(false);
    EXPECT_TRUE(UpdateSeenFrom(cases[0].eye, centre).empty());
}

// The hero in front of the terminal, looking at it, presses the use key: the player's behaviour takes the use,
// the hero's hand is freed, the hero slides to the use point and turns to the terminal, the terminal's script
// raises its flag and the hero gets the control back.
TEST_F(TerminalTest, TheHeroUsesTheTerminal)
{
    constexpr int kUseAction = 8;
    CEntity* player = game.m_pEM->GetPlayer();
    ASSERT_NE(player, nullptr);
    auto* mover = player->GetAbility<CMoverAb>(kMoverSlot);
    ASSERT_NE(mover, nullptr);
    ASSERT_NE(mover->GetController(), nullptr);
    // The hero stands in front of the terminal (the frame's hero control would put the person where the
    // controller is).
    mover->SetPosition(vector3(145.0f, 0.0f, 650.0f));
    MainHeroPerson()->position = vector3(145.0f, 0.0f, 650.0f);
    const vector3 eye(145.0f, 150.0f, 650.0f), centre(25.0f, 100.0f, 650.0f);
    for (int k = 0; k < 3; ++k) {
        CameraPosition[k] = (&eye.x)[k];
        CameraLookAt[k] = (&centre.x)[k];
    }
    LevelCounters[40] = 0;
    ResetActionInputForTests();
    ActionPressed[kUseAction] = 1;
    const auto playerBehavior = [player]() -> CKQ_PlayerBehavior* {
        const auto* holder = player->GetAbility<CBehaviorAb>(kBehaviorSlot);
        CBehavior* b = holder->GetCurrent() ? holder->GetCurrent() : holder->GetDefault();
        return b && b->GetType() == kKQPlayerBehaviorType ? static_cast<CKQ_PlayerBehavior*>(b) : nullptr;
    };
    bool used = false;
    int ticks = 0;
    for (; ticks < 600 && LevelCounters[40] == 0; ++ticks) {
        TickGame(1.0f / 60.0f);
        CKQ_PlayerBehavior* behavior = playerBehavior();
        ASSERT_NE(behavior, nullptr);
        if (behavior->GetState() == CKQ_PlayerBehavior::kUsingObject) {
            used = true;
            ActionPressed[kUseAction] = 0; // one press
        }
    }
    ActionPressed[kUseAction] = 0;
    EXPECT_TRUE(used);
    EXPECT_EQ(LevelCounters[40], 1);
    EXPECT_GT(ticks, 60); // the hand is freed for a second first
    EXPECT_EQ(playerBehavior()->GetState(), CKQ_PlayerBehavior::kNormal);
    const phys::ExtendedVec3& c = mover->GetController()->getPosition();
    EXPECT_NEAR(c.x * 100.0, m_terminal->GetUsePoint().x, 0.5);
    EXPECT_NEAR(c.z * 100.0, m_terminal->GetUsePoint().z, 0.5);
    const NakModel* model = GetNakModel(kTerminalNak);
    ASSERT_NE(model, nullptr);
    const float heading = WrapAngle(270.0f * std::numbers::pi_v<float> / 180.0f + model->vec3(nakoff::kRotation).y);
    EXPECT_NEAR(WrapAngle(HeroYaw), heading, 1e-3f);
    EXPECT_EQ(mover->GetMovementCallback(), &PlayerWalkMove);
    EXPECT_EQ(ControlDisabled, 0);
    HeroYaw = HeroYawAccumulator = 0.0f;
}

} // namespace
