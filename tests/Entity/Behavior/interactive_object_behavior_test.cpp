// The player's use of an interactive object: the item change, the slide to the use point with the view turning
// to the use heading, the motions, the script and the release of the player's control.
#include "Entity/Behavior/interactive_object_behavior.h"
#include "Entity/Behavior/player_behaviors.h"
#include "player_fixture.h"

#include <lua.hpp>

namespace {

using namespace player_test;

class InteractiveUseTest : public PlayerFixture {
protected:
    void SetUp() override
    {
        PlayerFixture::SetUp();
        m_lua = GetLuaState();
        ASSERT_NE(m_lua, nullptr);
        lua_pushnil(m_lua);
        lua_setglobal(m_lua, "UseCount");
    }
    // An event of an object 1 m along +x whose use heading is 90 degrees, with no Nak model behind it.
    static CInteractiveObjectEvent Event(const std::string& tool = "", const std::string& firstTool = "")
    {
        CInteractiveObjectEvent e;
        e.data.flag = true;
        e.data.pointA = vector3(100.0f, 0.0f, 0.0f);
        e.data.value2 = 90.0f;
        e.data.index = -1;
        e.data.indexA = -1;
        e.data.indexB = -1;
        e.data.textB = tool;
        e.data.textC = firstTool;
        e.data.text = "UseCount = (UseCount or 0) + 1";
        return e;
    }
    std::unique_ptr<CInteractiveObjectBehavior> Use(const CInteractiveObjectEvent& event, CEntity* owner = nullptr)
    {
        auto use = std::make_unique<CInteractiveObjectBehavior>(event);
        use->SetOwner(owner ? owner : &Player());
        use->Start();
        return use;
    }
    int UseCount()
    {
        lua_getglobal(m_lua, "UseCount");
        const int n = lua_isnumber(m_lua, -1) ? int(lua_tonumber(m_lua, -1)) : 0;
        lua_pop(m_lua, 1);
        return n;
    }

    lua_State* m_lua = nullptr;
};

// Without an item to take the approach starts at once: the player slides to the use point at 5 m/s while the
// view turns to the use heading at 3 rad/s; the motions play until the player's clip ends; the script runs and
// the player gets the control back.
TEST_F(InteractiveUseTest, AUseSlidesToTheUsePointTurnsTheViewPlaysAndRunsTheScript)
{
    CInteractiveObjectEvent event = Event();
    event.data.indexA = 5; // the hero's clip 120..129
    CKQ_PlayerBehavior& player = HeldPlayer();
    game.m_useKeyPressed = 1;
    player.OnEvent(&event);
    CInteractiveObjectBehavior* use = player.GetInteractive();
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->GetState(), CInteractiveObjectBehavior::kStartApproach);
    EXPECT_EQ(EscapeDisabled, 1);
    EXPECT_EQ(MenuEscapeLocked, 1);
    EXPECT_FALSE(use->Update());
    EXPECT_EQ(use->GetState(), CInteractiveObjectBehavior::kApproach);
    EXPECT_EQ(PlayerMover().GetMovementCallback(), &InteractiveObjectSlide);
    EXPECT_EQ(ControlDisabled, 1);

    int updates = 0;
    while (use->GetState() == CInteractiveObjectBehavior::kApproach && updates < 200) {
        MoverTick();
        EXPECT_FALSE(use->Update());
        ++updates;
    }
    ASSERT_EQ(use->GetState(), CInteractiveObjectBehavior::kMotions);
    EXPECT_GE(updates, int(kPi * 0.5f / (3.0f * kStep))); // the turn of a quarter circle takes longest
    EXPECT_NEAR(ControllerCentre().x, 1.0f, 1e-3f);
    EXPECT_NEAR(ControllerCentre().z, 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ(HeroYaw, kPi * 0.5f);
    EXPECT_FLOAT_EQ(HeroYawAccumulator, HeroYaw);
    EXPECT_FLOAT_EQ(HeroPitch, 0.0f);

    // The motion plays until the clip's last frame.
    EXPECT_FALSE(use->Update());
    EXPECT_TRUE(use->MotionsStarted());
    EXPECT_EQ(MainHero_Controller.channelA.anim, 5);
    EXPECT_EQ(use->GetState(), CInteractiveObjectBehavior::kMotions);
    MainHero_Controller.channelA.frame = 129.0f;
    EXPECT_FALSE(use->Update());
    EXPECT_EQ(use->GetState(), CInteractiveObjectBehavior::kFinish);
    EXPECT_EQ(UseCount(), 0);
    EXPECT_TRUE(use->Update());
    EXPECT_EQ(UseCount(), 1);
    EXPECT_EQ(PlayerMover().GetMovementCallback(), &PlayerWalkMove);
    EXPECT_EQ(ControlDisabled, 0);
    EXPECT_EQ(MainHeroControlDisabled, 0);
    EXPECT_EQ(EscapeDisabled, 0);
    EXPECT_EQ(MenuEscapeLocked, 0);
}

// What the object asks to take in hand decides the start: nothing skips the item change and its wait, an item
// waits 1 s after it was taken, and the PDA (first tool "cpc") is put away and the use finishes at once.
TEST_F(InteractiveUseTest, TheToolDecidesHowTheUseStarts)
{
    struct Case {
        const char* what;
        const char* tool;
        const char* firstTool;
        int state;
        int previousSet;
        int updatesToApproach; // with updates of 0.5 s; -1: the use ends on the first update
    };
    const Case cases[] = {
        { "no tool", "", "", CInteractiveObjectBehavior::kStartApproach, 6, 0 },
        { "a free hand", "noweapon", "noweapon", CInteractiveObjectBehavior::kItemChange, BeltSet::Weapon, 3 },
        { "the PDA", "", "cpc", CInteractiveObjectBehavior::kFinish, BeltSet::Pda, -1 },
    };
    GetSimClock().frameStep = 0.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GetItemBelt()->setActiveSet(BeltSet::Weapon);
        lua_pushnil(m_lua);
        lua_setglobal(m_lua, "UseCount");
        auto use = Use(Event(c.tool, c.firstTool));
        EXPECT_EQ(use->GetState(), c.state);
        EXPECT_EQ(use->GetPreviousBeltSet(), c.previousSet);
        if (c.updatesToApproach < 0) {
            EXPECT_TRUE(use->Update());
            EXPECT_EQ(UseCount(), 1);
            continue;
        }
        for (int i = 0; i < c.updatesToApproach; ++i) {
            EXPECT_EQ(use->GetState(), CInteractiveObjectBehavior::kItemChange);
            EXPECT_FALSE(use->Update());
            EXPECT_EQ(ControlDisabled, 1);
        }
        EXPECT_EQ(use->GetState(), CInteractiveObjectBehavior::kStartApproach);
        ControlDisabled = MainHeroControlDisabled = 0;
    }
}

// A script that does not load is reported and not run; one that fails while running is reported; the use ends
// normally in both cases.
TEST_F(InteractiveUseTest, AFailingScriptIsReportedAndTheUseStillEnds)
{
    struct Case {
        const char* what;
        const char* script;
        bool ran;
        const char* logged;
    };
    const Case cases[] = {
        { "does not load", "UseCount = = 1", false, "UseCount = = 1" },
        { "fails while running", "UseCount = 7 error('boom')", true, "CInteractiveObjectBehavior::RunScript" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lua_pushnil(m_lua);
        lua_setglobal(m_lua, "UseCount");
        CInteractiveObjectEvent event = Event("", "cpc");
        event.data.text = c.script;
        auto use = Use(event);
        const int top = lua_gettop(m_lua);
        EXPECT_EQ(use->RunScript(), c.ran);
        EXPECT_EQ(lua_gettop(m_lua), top);
        EXPECT_EQ(UseCount(), c.ran ? 7 : 0);
        EXPECT_NE(LogText().find(c.logged), std::string::npos);
        EXPECT_TRUE(use->Update());
    }
}

// Given to another entity by a description, the use does nothing to the main hero.
TEST_F(InteractiveUseTest, OnAnEntityOtherThanThePlayerTheUseDoesNothing)
{
    auto use = Use(Event(), &Victim());
    EXPECT_EQ(use->GetState(), CInteractiveObjectBehavior::kIdle);
    EXPECT_FALSE(use->Update());
    EXPECT_EQ(EscapeDisabled, 0);
    EXPECT_EQ(ControlDisabled, 0);
    EXPECT_EQ(Victim().GetAbility<CMoverAb>(kMoverSlot)->GetMovementCallback(), &NpcAnimationMove);
    EXPECT_NE(LogText().find("is not the player"), std::string::npos);
}

TEST(InteractiveAngles, AnglesWrapIntoOneTurnAndArcsGoBothWays)
{
    const float turn = 2.0f * kPi;
    EXPECT_NEAR(WrapAngle(-0.5f), turn - 0.5f, 1e-5f);
    EXPECT_NEAR(WrapAngle(7.0f), 7.0f - turn, 1e-5f);
    EXPECT_NEAR(WrapAngle(3.0f * turn + 1.0f), 1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(WrapAngle(1.0f), 1.0f);
    EXPECT_NEAR(AngleArcTo(0.1f, 6.2f), 6.1f, 1e-5f);
    EXPECT_NEAR(AngleArcFrom(0.1f, 6.2f), turn - 6.1f, 1e-5f);
    EXPECT_NEAR(AngleArcTo(6.2f, 0.1f), turn - 6.1f, 1e-5f);
}

} // namespace
