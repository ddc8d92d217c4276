// The entity script functions over the sample level: the hero's entity (slot 0) and the patrolling soldier
// (slot 1), called from Lua text through the game's Lua state, with the effects read from the entities.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/patrol_behaviors.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "LUA/lua_runtime.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "effects/console_vars.h"
#include "lua_eval.h"
#include "map_fixture.h"
#include "persons/hero_frame.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/physics/controller.h"
#include "world/load3d.h"
#include "world/nak_model_table.h"
#include "world/waypoints.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>

namespace {

// Each test gets a freshly loaded sample level. MapFixture supplies the map data and the captured
// log, and LuaEval runs script text on the state held in L. The same two entities are reachable
// from both sides, as the Lua globals soldier and hero and as the C++ pointers soldier and player,
// so a test can change one side and check the other.
class EntityApiTest : public MapFixture, protected LuaEval {
protected:
    using LuaEval::Run; // not the test's own Run
    void SetUp() override
    {
        MapFixture::SetUp();
        m_savedPhysics = PhysXOption;
        // This must be set before LoadLevel, because the persons get their controllers as the
        // level loads. Without it the position test would find no controller to read.
        PhysXOption = 1; // the persons get character controllers
        UseRepositoryData();
        ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 1));
        ASSERT_NE(game.m_pEM, nullptr);
        // Both pointers are borrowed from the entity manager. They must not be used once
        // game.release() has run.
        soldier = game.m_pEM->GetEntity(kSoldier);
        player = game.m_pEM->GetPlayer();
        ASSERT_NE(soldier, nullptr);
        ASSERT_NE(player, nullptr);
        L = GetLuaState();
        ASSERT_NE(L, nullptr);
        ASSERT_TRUE(Run("soldier = GetEntityByID(1); hero = GetEntityPlayer()")) << error;
    }
    void TearDown() override
    {
        // L is still null when SetUp stopped early, hence the guard. The script's references are
        // dropped and collected while the level still exists, ahead of the release below. The
        // global kept is set by the last test; for the others, assigning nil to it changes
        // nothing.
        if (L)
            Run("soldier = nil; hero = nil; kept = nil; collectgarbage()");
        // The last test has already released the game by itself, so this call has to bear being
        // made a second time.
        game.release();
        ReleasePersons();
        PhysXOption = m_savedPhysics;
        MapFixture::TearDown();
    }

    // Uses EXPECT rather than ASSERT, so a failing script is reported and the test goes on to its
    // later checks.
    void Exec(const std::string& code) { EXPECT_TRUE(Run(code)) << code << ": " << error; }
    // Counts matches over the whole captured log, so an expected number is the total up to that
    // point in the test, not the rows of the last call. The search moves on by one character after
    // a match, so overlapping matches would count too.
    size_t LogCount(const std::string& what) const
    {
        const std::string text = m_log.Text();
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // The ability is dereferenced without a null check. It can be asked of the soldier but not of
    // the player, who has no behaviour holder.
    CBehaviorAb& Behaviors(CEntity* e) { return *e->GetAbility<CBehaviorAb>(kBehaviorSlot); }
    CRpgAb& Rpg(CEntity* e) { return *e->GetAbility<CRpgAb>(kRpgSlot); }

    static constexpr int kSoldier = 1;
    CEntity* soldier = nullptr;
    CEntity* player = nullptr;
    uint8_t m_savedPhysics = 0;
};

} // namespace

TEST_F(EntityApiTest, LookupFindsEntitiesBySlotHeroIndexAndTechnicalName)
{
    // Slot ids run from 0 to slots - 1, so slots itself is the first id that must be refused.
    const int slots = game.m_pEM->GetSlotCount();
    struct Case {
        std::string call;
        int slot; // the GetPers of the result; -2 for nil
    };
    // Two negative results are kept apart: -2 is this test's own mark for a nil entity, while -1
    // is what GetPers answers for an entity with no person behind it, such as a bare CEntity().
    const Case cases[] = {
        { "GetEntityPlayer()", player->GetPersonSlot() },
        { "GetEntityByID(" + std::to_string(MainHeroIndex) + ")", player->GetPersonSlot() },
        { "GetEntityByID(1)", 1 },
        { "GetEntityByID(-1)", -2 },
        { "GetEntityByID(" + std::to_string(slots) + ")", -2 },
        { "GetEntityByID(" + std::to_string(slots + 1) + ")", -2 },
        { "GetEntityByTechName('soldier_patrol.xml')", 1 },
        { "GetEntityByTechName('Soldier_Patrol.xml')", -2 },
        { "GetEntityByTechName('soldier_patrol')", -2 },
        { "CEntity()", -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The "and/or" form picks -2 for nil because -2 counts as true in Lua. GetPers is
        // therefore not called on nil.
        ASSERT_TRUE(Run("local e = " + c.call + "; return e == nil and -2 or e:GetPers()")) << error;
        EXPECT_EQ(lua_tonumber(L, 1), c.slot);
    }
    // The three refused ids are -1, slots and slots + 1. The two refused names differ from the
    // real one by letter case and by the absent extension, so the match is exact.
    EXPECT_EQ(LogCount("GetEntityByID: id"), 3u);
    EXPECT_EQ(LogCount("GetEntityByTechName: no entity"), 2u);
    // The constructor takes no arguments; a CEntity made by a script has no abilities.
    EXPECT_FALSE(Run("CEntity(1)"));
    EXPECT_EQ(Number("GetEntityBehavior(CEntity())"), -1);
    // Scripts may hold these values as plain numbers, so the enumerators are checked against
    // literals instead of the C++ constants.
    EXPECT_EQ(Number("BehaviorType.Battle"), 6);
    EXPECT_EQ(Number("BehaviorType.Invalide"), -1);
    EXPECT_EQ(Number("BehaviorType.RobotFrozen"), 27);
}

TEST_F(EntityApiTest, PositionAndHeadingFollowTheScript)
{
    // The soldier's character controller (metres) stands at the point.
    Exec("SetEntityPosition(soldier, Vec3(900, 0, 450))");
    // The script's units are a hundredth of the controller's: 900 becomes 9.0 and 450 becomes 4.5.
    const auto* controller = soldier->GetAbility<CMoverAb>(kMoverSlot)->GetController();
    ASSERT_NE(controller, nullptr);
    EXPECT_NEAR(controller->getPosition().x, 9.0, 1e-3);
    EXPECT_NEAR(controller->getPosition().z, 4.5, 1e-3);
    // The model is moved behind the controller's back to show which of the two the getter reads.
    // It answers 700 + 5 = 705 from the model, not 900 from the controller.
    Models[kSoldier]->position = vector3(700.0f, 5.0f, 300.0f);
    EXPECT_EQ(Number("GetEntityPosition(soldier).x + GetEntityPosition(soldier).y"), 705.0);

    // A non-zero start makes both outcomes visible: turning the soldier must leave 0.4, and
    // turning the hero must reset it to 0.
    HeroPitchAccumulator = 0.4f;
    Exec("SetEntityDirection(soldier, 1.25)");
    EXPECT_FLOAT_EQ(Models[kSoldier]->yaw, 1.25f);
    EXPECT_FLOAT_EQ(HeroPitchAccumulator, 0.4f); // only the player's view follows
    Exec("SetEntityDirection(hero, -0.5)");
    EXPECT_FLOAT_EQ(player->GetPerson()->yaw, -0.5f);
    EXPECT_FLOAT_EQ(HeroYawAccumulator, -0.5f);
    EXPECT_FLOAT_EQ(HeroPitchAccumulator, 0.0f);
    EXPECT_NEAR(Number("GetEntityDirection(hero)"), -0.5, 1e-6);

    // nil: the zero vector, 0 and nothing changed, one warning each.
    EXPECT_EQ(Number("GetEntityPosition(nil).x + GetEntityPosition(nil).y"), 0.0);
    EXPECT_EQ(Number("GetEntityDirection(nil)"), 0.0);
    Exec("SetEntityDirection(nil, 3)");
    // Four warnings: two from the pair of GetEntityPosition calls in one expression, one from
    // GetEntityDirection and one from SetEntityDirection.
    EXPECT_EQ(LogCount("no entity (nil)"), 4u);
    // Vec3 and vector3 are not interchangeable.
    EXPECT_FALSE(Run("SetEntityPosition(soldier, vector3(1, 2, 3))"));
}

TEST_F(EntityApiTest, BehaviourRequestsReachTheSoldiersBehaviourHolder)
{
    CBehaviorAb& holder = Behaviors(soldier);
    EXPECT_EQ(Number("GetEntityBehavior(soldier)"), kPatrolBehaviorType);

    Exec("EntityPatrolAtPoint(soldier, Vec3(900, 0, 400), 500)");
    ASSERT_NE(holder.GetNext(), nullptr);
    EXPECT_EQ(holder.GetNext()->GetType(), kPatrolAtPointBehaviorType);
    // The range is scaled like a position, so 500 in the script is 5.0 in the behaviour.
    EXPECT_FLOAT_EQ(static_cast<CPatrolAtPointBehavior*>(holder.GetNext())->GetRangeValue(), 5.0f);

    // Walking and running make the same behaviour type, so the flag must not change which
    // behaviour is queued.
    for (const char* run : { "true", "false" }) {
        SCOPED_TRACE(run);
        Exec(std::string("EntityMove(soldier, Vec3(850, 0, 420), ") + run + ")");
        ASSERT_NE(holder.GetNext(), nullptr);
        EXPECT_EQ(holder.GetNext()->GetType(), kMoveBehaviorType);
    }
    // The run flag has no default; leaving it out is a script error.
    EXPECT_FALSE(Run("EntityMove(soldier, Vec3(850, 0, 420))"));

    // The pending move becomes the default behaviour.
    CBehavior* move = holder.GetNext();
    Exec("SetAsDefaultBehavior(soldier)");
    // Comparing pointers shows that the pending object itself is handed over, not a copy, and that
    // the next slot is emptied by the hand-over.
    EXPECT_EQ(holder.GetDefault(), move);
    EXPECT_EQ(holder.GetNext(), nullptr);

    // An animation by name does nothing.
    Exec("EntityAnimation(soldier, 'walk')");
    // The slot was emptied just above, so null here proves that the call queued nothing.
    EXPECT_EQ(holder.GetNext(), nullptr);
    EXPECT_EQ(LogCount("EntityAnimation"), 0u);
    Exec("EntityHelicopter(soldier, 'heli')");
    ASSERT_NE(holder.GetNext(), nullptr);
    EXPECT_EQ(holder.GetNext()->GetType(), kHelicopterBehaviorType);
    EXPECT_EQ(LogCount("EntityHelicopter"), 0u);
    // A team-mate without a leader follows the player.
    Exec("EntityTeamMate(soldier, nil)");
    // Each request replaces the one still pending, with no update in between. That is why the type
    // is checked after every call.
    ASSERT_NE(holder.GetNext(), nullptr);
    EXPECT_EQ(holder.GetNext()->GetType(), kTeamMateBehaviorType);
    EXPECT_EQ(LogCount("EntityTeamMate"), 0u);
    Exec("EntitySearch(soldier, Vec3(1, 2, 3))");
    ASSERT_NE(holder.GetNext(), nullptr);
    EXPECT_EQ(holder.GetNext()->GetType(), kSearchBehaviorType);
    EXPECT_EQ(LogCount("EntitySearch"), 0u);

    // A helicopter move on a soldier writes its message and changes nothing.
    Exec("EntityHelicopterMove(soldier, Vec3(0, 0, 0))");
    // The Russian fragment says that the Behavior::Helicopter behaviour is absent. By now the
    // pending helicopter request has been replaced by the team-mate and search ones.
    EXPECT_EQ(LogCount("отсутствует поведение Behavior::Helicopter"), 1u);
    EXPECT_FALSE(Truth("IsEntityFire(soldier)"));

    // The player has no behaviour holder.
    EXPECT_EQ(Number("GetEntityBehavior(hero)"), -1);
    EXPECT_EQ(Number("GetEntityBehavior(nil)"), -1);
    // Nothing is read back: the calls pass if nil raises no script error.
    Exec("EntityStay(nil); EntityBattle(soldier, nil)");
}

TEST_F(EntityApiTest, FocusLocksTheSoldierAndSilencesItsSenses)
{
    CBehaviorAb& holder = Behaviors(soldier);
    CAbility* perception = soldier->GetAbility(kPerceptionSlot);
    ASSERT_NE(perception, nullptr);
    // The third argument lets damage through the lock. It may be left out, as the unlocking call
    // below does.
    Exec("SetEntityFocus(soldier, true, true)");
    EXPECT_TRUE(holder.IsLocked());
    EXPECT_TRUE(holder.DamagePassesWhileLocked());
    EXPECT_FALSE(perception->IsEnabled());
    Exec("SetEntityFocus(soldier, false)");
    // Unlocking has to undo all three effects: the lock, the damage exception and the disabled
    // perception.
    EXPECT_FALSE(holder.IsLocked());
    EXPECT_FALSE(holder.DamagePassesWhileLocked());
    EXPECT_TRUE(perception->IsEnabled());

    // The target: set, then cleared by nil; the battle flag is cleared either way.
    auto* eyes = soldier->GetAbility<CPerceptionAb>(kPerceptionSlot);
    // The flag is raised by hand first, otherwise its clearing by BrainTarget could not be seen.
    eyes->SetBattleTarget(true);
    Exec("BrainTarget(soldier, hero)");
    EXPECT_EQ(eyes->GetTarget(), player);
    EXPECT_FALSE(eyes->IsBattleTarget());
    Exec("BrainTarget(soldier, nil)");
    EXPECT_EQ(eyes->GetTarget(), nullptr);

    // Enabling and disabling: ignored for the player.
    Exec("EntityEnable(soldier, false); EntityEnable(hero, false)");
    EXPECT_FALSE(soldier->IsEnabled());
    EXPECT_TRUE(player->IsEnabled());

    EXPECT_EQ(Number("GetHostilityGroup(soldier)"), 2);
    Exec("SetHostilityGroup(soldier, 7)");
    EXPECT_EQ(soldier->GetGroup(), 7);
    EXPECT_EQ(Number("GetHostilityGroup(nil)"), -1);
}

TEST_F(EntityApiTest, RpgParametersAndWeaponGroups)
{
    CRpgAb& rpg = Rpg(soldier);
    rpg.SetParamFloat(72, 50.0f);
    struct Case {
        float value;
        float expected;
    };
    // The rows run in order on one parameter, each starting from what the last one left, so they
    // must not be reordered. 80 leaves 50, 30 and 0 lower it, -3 ends at -1, and 0.5 then leaves
    // -1. The stored value never rises from one row to the next.
    for (const Case c : { Case { 80.0f, 50.0f }, Case { 30.0f, 30.0f }, Case { 0.0f, 0.0f }, Case { -3.0f, -1.0f },
             Case { 0.5f, -1.0f } }) {
        SCOPED_TRACE(c.value);
        Exec("EntitySetStamina(soldier, " + std::to_string(c.value) + ")");
        EXPECT_FLOAT_EQ(rpg.GetParamFloat(72), c.expected);
        EXPECT_EQ(rpg.GetParam(72)->intValue, int(c.expected));
    }

    Exec("EntitySetBattleGroup(soldier, 'pistol'); EntitySetNormalGroup(soldier, 'knife')");
    EXPECT_EQ(rpg.GetBattleWeaponGroup(), "pistol");
    EXPECT_EQ(rpg.GetWeaponGroup(), "knife");
    Exec("SetBattleState(soldier, true)");
    EXPECT_TRUE(rpg.IsArmed());
    // GetWeaponGroup answers the battle group while the soldier is armed and the normal group
    // otherwise, so the same getter goes from knife to pistol and back.
    EXPECT_EQ(rpg.GetWeaponGroup(), "pistol");
    // Entering the battle state arms the soldier without giving it a target.
    EXPECT_EQ(soldier->GetAbility<CPerceptionAb>(kPerceptionSlot)->GetTarget(), nullptr);
    Exec("SetBattleState(soldier, false)");
    EXPECT_EQ(rpg.GetWeaponGroup(), "knife");

    Exec("EntityCanPush(soldier, true); EntityIgnorePush(soldier, true)");
    EXPECT_TRUE(rpg.GetParam(10)->boolValue);
    EXPECT_EQ(rpg.GetParam(11)->text, "1");
    Exec("EntityIgnorePush(soldier, false)");
    EXPECT_FALSE(rpg.GetParam(11)->boolValue);

    // The setters' readings: a fraction truncates toward zero, so -0.7 is int 0 and false.
    rpg.SetParamFloat(5, -0.7f);
    EXPECT_EQ(rpg.GetParam(5)->intValue, 0);
    EXPECT_FALSE(rpg.GetParam(5)->boolValue);
    EXPECT_EQ(rpg.GetParam(5)->text, "-0.700000");
    // Each setter rewrites all the readings of a parameter, so the float and the text left by -0.7
    // must be gone afterwards.
    rpg.SetParamBool(5, true);
    EXPECT_EQ(rpg.GetParam(5)->floatValue, 1.0f);
    EXPECT_EQ(rpg.GetParam(5)->text, "1");
}

TEST_F(EntityApiTest, WaypointGroupsSwitchExceptExcludedPoints)
{
    ASSERT_GE(Waypoints.size(), 2u);
    Waypoints[0].switchGroup = 3;
    Waypoints[0].enabled = 1;
    Waypoints[1].switchGroup = 3;
    Waypoints[1].enabled = 1;
    // Both points are in group 3 and enabled; the lock is the one difference, so it alone explains
    // why the second point keeps its state.
    Waypoints[1].locked = 1;
    Exec("WaypointsEnable(3, false)");
    EXPECT_EQ(Waypoints[0].enabled, 0);
    EXPECT_EQ(Waypoints[1].enabled, 1);
    // 259 is 256 + 3. Cut down to a byte it would match group 3 and switch the first point on
    // again.
    Exec("WaypointsEnable(259, true)"); // no byte holds 259
    EXPECT_EQ(Waypoints[0].enabled, 0);
    Exec("WaypointsEnable(3, true)");
    EXPECT_EQ(Waypoints[0].enabled, 1);
}

TEST_F(EntityApiTest, PlayerFunctionsAndTheWorld)
{
    // Nak models beyond the table, and the bone functions on bones that are not there: false or nothing.
    const std::string beyond = std::to_string(NakModelCount);
    // NakModelCount is the first index past the table. The two calls also cover both forms of the
    // function, without and with an offset vector.
    EXPECT_FALSE(Truth("EntityPlayerAttachToActorShape(" + beyond + ", 0)"));
    EXPECT_FALSE(Truth("EntityPlayerAttachToActorShape(-1, 0, Vec3(0, 0, 0))"));
    // Detaching answers true even though both attachments above were refused.
    EXPECT_TRUE(Truth("EntityPlayerDetachFromActor()"));
    // The first attachment is taken (the brain finds its bone when it runs); a second one is refused.
    EXPECT_TRUE(Truth("AttachEntityToNakModelBone(hero, 0, 'Bip01', vector3(0, 0, 0), vector3(0, 0, 0))"));
    EXPECT_FALSE(Truth("AttachEntityToNakModelBone(hero, 0, 'Bip01', vector3(0, 0, 0), vector3(0, 0, 0))"));
    Exec("EntityEnableLight(soldier, 'no such bone'); AddAttachedEmitter(soldier, 'Bip01', 'x.emt', nil)");
    EXPECT_EQ(LogCount("no such bone"), 1u);
    Exec("AddAttachedSound(soldier, 'Bip01', 'x.wav', 1, 2, nil, 1, 10)");

    // A clip that is not the hero's current one counts as played.
    EXPECT_TRUE(Truth("IsPlayerAnimPlayed(12345)"));
    Exec("SetWeaponPlayer(); SetNoWeaponPlayer(); RemovePlayerTool(2); RemovePlayerTool(99)");
    Exec("SetRain(2)");
    EXPECT_EQ(RainMode, 2);
    // RainMode is a global and would outlast this test, so it is put back to 0.
    Exec("SetRain(0)");
}

TEST_F(EntityApiTest, EntitiesKeptAcrossTheLevelsEndAreRefused)
{
    // The global kept holds the entity in Lua while the level goes away beneath it. From the
    // release on, the test works through Lua and leaves the C++ pointers alone.
    Exec("kept = GetEntityByID(1)");
    game.release();
    ASSERT_EQ(game.m_pEM, nullptr);
    EXPECT_EQ(Number("GetEntityBehavior(kept)"), -1);
    EXPECT_EQ(Number("GetHostilityGroup(kept)"), -1);
    EXPECT_EQ(Number("kept:GetPers()"), -1);
    Exec("SetEntityPosition(kept, Vec3(1, 2, 3)); SetEntityFocus(kept, true)");
    // One row for each use of kept: two getters, the GetPers method and two setters make five.
    EXPECT_EQ(LogCount("the entity no longer exists"), 5u);
    EXPECT_TRUE(Truth("GetEntityPlayer() == nil and GetEntityByID(1) == nil"));
}
