// The person and main-hero script functions, called from Lua text on the game's own state over the sample level
// (person 0 the main hero, person 1 the soldier), with their effects read from the person table, the entities
// and the hero's globals, and their failure values for indices -1, the person count and one beyond.
#include "Entity/Ability/MoverPostUpdateAb.h"
#include "Entity/Ability/RagdollAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "LUA/lua_runtime.h"
#include "core/draw_queues.h"
#include "persons/console_vars.h"
#include "persons/hero_control.h"
#include "persons/hero_frame.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "sample_level_fixture.h"
#include "weapons/hero_weapons.h"
#include "world/culling.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>

namespace {

constexpr int kSoldier = 1;

// Fixture for the person functions. Run executes the text and leaves its results on the Lua stack,
// Num and Vec read them from there, and Entity and Rpg reach the game objects behind a person's
// number to check effects the person record does not show.
class PersonApiTest : public SampleLevelFixture {
protected:
    void SetUp() override
    {
        SampleLevelFixture::SetUp();
        ASSERT_GT(PersonCount, kSoldier);
        L = GetLuaState();
        ASSERT_NE(L, nullptr);
        // The event queue and the beam list are global, and tests count their entries, so both
        // must start empty.
        GetEventQueue()->Clear();
        LaserAimBeams.clear();
    }
    void TearDown() override
    {
        // Queued events hold pointers to entities, so the queue is emptied before the base class
        // takes the level down.
        GetEventQueue()->Clear();
        LaserAimBeams.clear();
        // Only the ammunition test adds this entry; erasing a key that is not there does nothing.
        ToolShotViews.erase(kTool);
        SampleLevelFixture::TearDown();
    }

    bool Run(const std::string& code)
    {
        // The stack is emptied first, so results start at index 1. They last only until the next
        // Run, and a caller must read them before running more text.
        lua_settop(L, 0);
        // Compiling and running share one failure path: either way the message is on top of the
        // stack, is added to the test's failure and then cleared away.
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            ADD_FAILURE() << code << ": " << lua_tostring(L, -1);
            lua_settop(L, 0);
            return false;
        }
        return true;
    }
    // The first result of an expression as a number.
    double Num(const std::string& expr)
    {
        // The type is checked strictly, so a boolean or a numeric string is a failure. Functions
        // that answer yes or no must therefore return 1 or 0 as numbers.
        if (!Run("return " + expr) || lua_type(L, 1) != LUA_TNUMBER) {
            ADD_FAILURE() << expr << " gave no number";
            return -12345.0;
        }
        return lua_tonumber(L, 1);
    }
    // Three numbers of a statement that leaves a vector3 in v.
    vector3 Vec(const std::string& code)
    {
        // The text must set v, as a global or as a local of the same chunk. If it fails, the zero
        // vector is returned, but Run has already marked the test as failed, so a comparison with
        // zero cannot hide it.
        if (!Run(code + "; return v.x, v.y, v.z"))
            return {};
        return vector3(float(lua_tonumber(L, 1)), float(lua_tonumber(L, 2)), float(lua_tonumber(L, 3)));
    }
    size_t Warnings(const std::string& what) const
    {
        const std::string text = m_log.Text();
        size_t n = 0;
        // The whole log so far is searched, so a caller interested in one call compares the counts
        // before and after it.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // The hero's entity comes from GetPlayer, the others are looked up by their slot. Tests pass a
    // person's number and need not know the difference.
    CEntity* Entity(int slot) const { return slot == m_hero ? game.m_pEM->GetPlayer() : game.m_pEM->GetEntity(slot); }
    CRpgAb* Rpg(int slot) const { return Entity(slot)->GetAbility<CRpgAb>(kRpgSlot); }

    static constexpr int32_t kTool = 4242;
    lua_State* L = nullptr;
};

void ExpectVec(const vector3& a, const vector3& b)
{
    // Components are compared one by one with a tolerance of a few float steps, so a value that
    // went through a Lua number still matches.
    EXPECT_FLOAT_EQ(a.x, b.x);
    EXPECT_FLOAT_EQ(a.y, b.y);
    EXPECT_FLOAT_EQ(a.z, b.z);
}

} // namespace

// Every bad index, each a person the function must not touch: the failure value, one warning naming the
// function, and nothing changed.
TEST_F(PersonApiTest, BadIndicesGiveTheFailureValueAndOneWarning)
{
    struct Case {
        const char* call; // %d is the index
        double failure;
    };
    // Rotations fail with -1000, because -1 is a possible angle. The distance and zone rows put
    // the bad index in different places, so both person arguments are covered.
    const Case cases[] = {
        { "getPersonRotY(%d)", -1000.0 },
        { "getPersonRotX(%d)", -1000.0 },
        { "getPersonHealthRelMax(%d)", 0.0 },
        { "setPersonHealthRelMax(%d, 50)", -1.0 },
        { "isPersonDead(%d)", -1.0 },
        { "personKill(%d)", -1.0 },
        { "getPersonTool(%d)", -1.0 },
        { "dropPersonTool(%d, 1)", -1.0 },
        { "getPersonHealth(%d)", -1.0 },
        { "setPersonHealth(%d, 5)", -1.0 },
        { "isPersonDraw(%d)", -1.0 },
        { "setPersonDraw(%d, true)", -1.0 },
        { "isPersonEnable(%d)", -1.0 },
        { "setPersonEnable(%d, true)", -1.0 },
        { "getPersToPersDist(%d, 1)", -1.0 },
        { "getPersToPersDistSq(1, %d)", -1.0 },
        { "isMainHeroInPersonZone(%d, 100)", -1.0 },
        { "isPersonInPersonZone(0, %d, 100)", -1.0 },
        { "getPersonWeaponAmmo(%d)", -1.0 },
        { "setPersonWeaponAmmo(%d, 3)", -1.0 },
        { "getPersonWeaponAmmoMax(%d)", -1.0 },
        { "setPersonCanReload(%d, true)", -1.0 },
        { "getPersonGroup(%d)", -1.0 },
        { "setPersonGroup(%d, 3)", -1.0 },
        { "persSetAdditionToolParam(%d, vector3(1, 2, 3), vector3(4, 5, 6))", -1.0 },
        { "setPersonGodModeByMainHero(%d, 7)", -1.0 },
        { "PersSetBase(%d, 1, 2)", -1.0 },
        { "PersWaitAnyBase(%d)", -1.0 },
        { "PersSetTraccer(%d, 0)", -1.0 },
        { "PersSetShootLight(%d, 0)", -1.0 },
        { "PersAiControl(%d, 1)", -1.0 },
    };
    // The groups stand for the persons' state: setPersonGroup is among the calls, and a bad index
    // that fell on a real person would change one of them to 3.
    const int32_t groups[2] = { Models[m_hero]->group, Models[kSoldier]->group };
    for (const Case& c : cases) {
        // The function's name is the part before the bracket. With the colon added when searching,
        // getPersonWeaponAmmo does not also count the lines of getPersonWeaponAmmoMax.
        const std::string name(c.call, std::string(c.call).find('('));
        // The person count and one beyond are empty slots, which no function takes for a person.
        for (int index : { -1, PersonCount, PersonCount + 1, kMaxPersons }) {
            char call[160];
            std::snprintf(call, sizeof call, c.call, index);
            const size_t before = Warnings(name + ":");
            EXPECT_EQ(Num(call), c.failure) << call;
            EXPECT_EQ(Warnings(name + ":"), before + 1) << call;
        }
    }
    EXPECT_EQ(Models[m_hero]->group, groups[0]);
    EXPECT_EQ(Models[kSoldier]->group, groups[1]);
    // personKill works by posting an event, so an empty queue shows that no refused index reached
    // an entity.
    EXPECT_EQ(GetEventQueue()->Size(), 0u) << "no kill was posted";

    // The functions without a result leave everything as it was.
    const vector3 soldierAt = Models[kSoldier]->position;
    const float yaw = Models[kSoldier]->yaw;
    // Without a result to compare, each call only has to run without a Lua error. setPersonRotX
    // gets the soldier, a real person but one without a pitch. 4294967297 is 2^32 + 1, which would
    // become the soldier's number 1 if it were cut to 32 bits.
    for (const char* call : { "setPersonPosition(-1, vector3(1, 2, 3))", "setPersonPosition(160, vector3(1, 2, 3))",
             "setPersonRotY(-1, 2)", "setPersonRotY(2, 2)", "setPersonRotX(1, 2)", "PersonClearAllAttachedTools(-1)",
             "PersonClearAllAttachedTools(4294967297)" })
        EXPECT_TRUE(Run(call)) << call;
    ExpectVec(Models[kSoldier]->position, soldierAt);
    EXPECT_EQ(Models[kSoldier]->yaw, yaw);
    ExpectVec(Vec("v = getPersonPosition(-1)"), vector3(0, 0, 0));
    ExpectVec(Vec("v = getPersonPosition(160)"), vector3(0, 0, 0));
    ExpectVec(Vec("v = getPersonHeadPosition(-1)"), vector3(0, 0, 0));
}

// The person AI's orders reach the person record from scripts.
TEST_F(PersonApiTest, PersonOrdersSwitchTracersLightsAiAndBase)
{
    Person& soldier = *Models[kSoldier];
    // The record holds the switches the other way round: the script's 0 for off is stored as 1 in
    // tracerOff, and the same goes for the shot light and the AI control.
    EXPECT_EQ(Num("PersSetTraccer(1, 0)"), 1.0);
    EXPECT_EQ(soldier.ai.tracerOff, 1);
    EXPECT_EQ(Num("PersSetShootLight(1, 0)"), 1.0);
    EXPECT_EQ(soldier.ai.shotLightOff, 1);
    EXPECT_EQ(Num("PersSetShootLight(1, 1)"), 1.0);
    EXPECT_EQ(soldier.ai.shotLightOff, 0);
    EXPECT_EQ(Num("PersAiControl(1, 0)"), 1.0);
    // One order sets two fields, and both have to follow.
    EXPECT_EQ(soldier.aiControlOff, 1);
    EXPECT_EQ(soldier.aiControlOffB, 1);
    const uint32_t bank = soldier.animBank;
    EXPECT_EQ(Num("PersSetBase(1, 4, 9)"), 1.0);
    EXPECT_EQ(soldier.ai.baseValue, 9);
    EXPECT_EQ(soldier.animBank, bank) << "kind 4 keeps the bank";
    soldier.ai.waitFlags[0] = 1;
    // A wait flag that is still set gives 0. That differs from the -1 of a bad index, so a script
    // can tell waiting from failure.
    EXPECT_EQ(Num("PersWaitAnyBase(1)"), 0.0);
    soldier.ai.waitFlags[0] = 0;
}

TEST_F(PersonApiTest, PositionHeadingAndTheHeroCamera)
{
    ExpectVec(Vec("v = getPersonPosition(1)"), Models[kSoldier]->position);
    Run("setPersonPosition(1, vector3(10, 20, 30))");
    ExpectVec(Models[kSoldier]->position, vector3(10, 20, 30));

    // The hero's "position" is his camera: the person stays where he is.
    const vector3 heroAt = Models[m_hero]->position;
    Run(WithHero("setPersonPosition(HERO, vector3(1, 2, 3))"));
    ExpectVec(Models[m_hero]->position, heroAt);
    ExpectVec(Vec("v = vector3(); getMainHeroCameraPos(v)"), vector3(1, 2, 3));
    Run("setMainHeroCameraPos(vector3(4, 5, 6))");
    EXPECT_EQ(CameraPosition[2], 6.0f);
    // The look-at point is written straight into the global. The script then gets it in the first
    // vector, and in the second the camera position set just before, whose y is 5.
    CameraLookAt[0] = 7.0f;
    if (Run("a, f = vector3(), vector3(); getMainHeroAtFrom(a, f); return a.x, f.y")) {
        EXPECT_EQ(lua_tonumber(L, 1), 7.0);
        EXPECT_EQ(lua_tonumber(L, 2), 5.0);
    }

    Models[kSoldier]->headPosition = vector3(1, 170, 2);
    ExpectVec(Vec("v = getPersonHeadPosition(1)"), vector3(1, 170, 2));
    // A soldier's head position is read from his record, but the hero's comes from the eye
    // position of his movement ability, so the two need separate checks.
    const auto* post = Entity(m_hero)->GetAbility<CMoverPostUpdateAb>(kMoverPostUpdateSlot);
    ASSERT_NE(post, nullptr);
    ExpectVec(Vec(WithHero("v = getPersonHeadPosition(HERO)")), post->GetEyePosition());

    Run("setPersonRotY(1, 0.5)");
    EXPECT_FLOAT_EQ(Models[kSoldier]->yaw, 0.5f);
    EXPECT_FLOAT_EQ(float(Num("getPersonRotY(1)")), 0.5f);
    Run(WithHero("setPersonRotY(HERO, 1.25); setPersonRotX(HERO, -0.25)"));
    EXPECT_EQ(HeroYaw, 1.25f);
    EXPECT_EQ(HeroYawAccumulator, 1.25f) << "mouse look must not turn the hero back";
    EXPECT_EQ(HeroPitchAccumulator, -0.25f);
    EXPECT_EQ(Num(WithHero("getPersonRotY(HERO)")), 1.25);
    EXPECT_EQ(Num(WithHero("getPersonRotX(HERO)")), -0.25);
    // The value is the same as for a bad index, but no warning is written, so a script may ask any
    // living person without filling the log.
    EXPECT_EQ(Num("getPersonRotX(1)"), -1000.0) << "only the hero has a pitch";
    EXPECT_EQ(Warnings("getPersonRotX:"), 0u) << "another person's pitch is no fault";
}

TEST_F(PersonApiTest, HealthDeathAndKill)
{
    Run("setPersonHealth(1, 42)");
    // Health is held by the entity's ability, and the script function writes there; the check
    // reads the ability directly.
    EXPECT_EQ(Rpg(kSoldier)->GetParamFloat(kRpgHP), 42.0f);
    EXPECT_EQ(Num("getPersonHealth(1)"), 42.0);
    EXPECT_EQ(Num("isPersonDead(1)"), 0.0);

    Models[kSoldier]->maxHealth = 200.0f;
    // 25 percent of the maximum of 200 is 50. Both the maximum and the result are read from the
    // person record here.
    EXPECT_EQ(Num("setPersonHealthRelMax(1, 25)"), 1.0);
    EXPECT_EQ(Models[kSoldier]->health, 50.0f);
    EXPECT_EQ(Num("getPersonHealthRelMax(1)"), 25.0);
    Models[kSoldier]->maxHealth = 0.0f;
    EXPECT_EQ(Num("getPersonHealthRelMax(1)"), 0.0) << "no maximum, no division by zero";

    // The kill of the hero's index goes to the player's entity, with the largest damage there is.
    EXPECT_EQ(Num(WithHero("personKill(HERO)")), 1.0);
    // The kill is only posted, not carried out: the event waits in the queue. It must be the sole
    // entry, because the next line takes the first one and casts it to a damage event.
    ASSERT_EQ(GetEventQueue()->Size(), 1u);
    const auto* kill = static_cast<const CDamageEvent*>(GetEventQueue()->Events()[0]);
    EXPECT_EQ(kill->target, game.m_pEM->GetPlayer());
    EXPECT_EQ(kill->data.amount, FLT_MAX);
    EXPECT_EQ(kill->data.damageKind, 5);

    Run("setPersonHealth(1, 0)");
    EXPECT_EQ(Num("isPersonDead(1)"), Rpg(kSoldier)->IsDead() ? 1.0 : 0.0);
    // The comparison with the ability would also hold if both said alive, so the plain 1 is
    // checked as well.
    EXPECT_EQ(Num("isPersonDead(1)"), 1.0);
}

TEST_F(PersonApiTest, FlagsGroupAndEnableWithTheRagdoll)
{
    struct Case {
        const char* set;
        const char* get;
        double expected;
    };
    // The rows run in order and build on each other. The god mode and reload setters are followed
    // by isPersonDraw, which must still give the 1 from the second row; their own fields are
    // checked after the loop.
    const Case cases[] = {
        { "setPersonDraw(1, false)", "isPersonDraw(1)", 0.0 },
        { "setPersonDraw(1, true)", "isPersonDraw(1)", 1.0 },
        { "setPersonGroup(1, 5)", "getPersonGroup(1)", 5.0 },
        { "setPersonGodModeByMainHero(1, 3)", "isPersonDraw(1)", 1.0 },
        { "setPersonCanReload(1, true)", "isPersonDraw(1)", 1.0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Num(c.set), 1.0) << c.set;
        EXPECT_EQ(Num(c.get), c.expected) << c.get;
    }
    EXPECT_EQ(Models[kSoldier]->godModeByMainHero, 3);
    EXPECT_EQ(Models[kSoldier]->canReload, 1);

    Models[kSoldier]->groupLocked = 1;
    // A locked group can be neither read nor changed by scripts: both calls give -1, and the
    // record keeps the 5 from the table above.
    EXPECT_EQ(Num("getPersonGroup(1)"), -1.0);
    EXPECT_EQ(Num("setPersonGroup(1, 9)"), -1.0);
    EXPECT_EQ(Models[kSoldier]->group, 5) << "a locked group stays";

    // The soldier's ragdoll follows the enable flag.
    Models[kSoldier]->collisionFromMesh = 0;
    auto* ragdoll = Entity(kSoldier)->GetAbility<CRagdollAb>(kRagdollSlot);
    ASSERT_NE(ragdoll, nullptr);
    EXPECT_EQ(Num("setPersonEnable(1, true)"), 1.0);
    EXPECT_EQ(Num("isPersonEnable(1)"), 1.0);
    EXPECT_TRUE(ragdoll->IsActive());
    EXPECT_EQ(Num("setPersonEnable(1, false)"), 1.0);
    EXPECT_EQ(Num("isPersonEnable(1)"), 0.0);
    EXPECT_FALSE(ragdoll->IsActive());

    // Without a ragdoll ability the flag still changes, and the call reports the missing ragdoll.
    ASSERT_EQ(Entity(m_hero)->GetAbility<CRagdollAb>(kRagdollSlot), nullptr) << "the player has no ragdoll";
    // The flag is set to 1 first so that the change to 0 can be seen. The -1 reports only the
    // missing ragdoll; the person is switched off all the same.
    Models[m_hero]->enabled = 1;
    EXPECT_EQ(Num(WithHero("setPersonEnable(HERO, false)")), -1.0);
    EXPECT_EQ(Models[m_hero]->enabled, 0);
}

TEST_F(PersonApiTest, DistancesAndZonesAreCubesAroundThePerson)
{
    // With the hero at the origin, the soldier's position is the difference between the two, and
    // each row can be checked by eye.
    Models[m_hero]->position = vector3(0, 0, 0);
    struct Case {
        vector3 soldier;
        const char* call;
        double expected;
    };
    // 30 and 40 give the distance 50 and its square 2500. The corner 99, 99, 99 is about 171 away
    // but still inside, because each axis is compared on its own. Between two persons the height
    // has its own limit: 90 passes and 100 does not, although the zone is 1000.
    const Case cases[] = {
        { vector3(30, 0, 40), "getPersToPersDist(HERO, 1)", 50.0 },
        { vector3(30, 0, 40), "getPersToPersDistSq(1, HERO)", 2500.0 },
        { vector3(100, 0, -100), "isMainHeroInPersonZone(1, 100)", 1.0 }, // the bound is inside
        { vector3(100.5, 0, 0), "isMainHeroInPersonZone(1, 100)", 0.0 },
        { vector3(99, 99, 99), "isMainHeroInPersonZone(1, 100)", 1.0 }, // a corner of the cube, not a ball
        { vector3(0, 90, 0), "isPersonInPersonZone(HERO, 1, 1000)", 1.0 },
        { vector3(0, 100, 0), "isPersonInPersonZone(HERO, 1, 1000)", 0.0 }, // too far above
        { vector3(0, 100, 0), "isMainHeroInPersonZone(1, 1000)", 1.0 }, // the hero's zone has no height limit
    };
    for (const Case& c : cases) {
        Models[kSoldier]->position = c.soldier;
        EXPECT_FLOAT_EQ(float(Num(WithHero(c.call))), float(c.expected)) << c.call;
    }
}

TEST_F(PersonApiTest, ToolsAmmunitionAndAttachments)
{
    Person& soldier = *Models[kSoldier];
    // Tool 0 means empty hands, and then ammunition can be neither read nor set.
    soldier.toolState.toolId = 0;
    EXPECT_EQ(Num("getPersonWeaponAmmo(1)"), -1.0) << "no tool in hand";
    EXPECT_EQ(Num("setPersonWeaponAmmo(1, 5)"), -1.0);

    soldier.toolState.toolId = kTool;
    EXPECT_EQ(Num("setPersonWeaponAmmo(1, 7)"), 1.0);
    EXPECT_EQ(soldier.weaponAmmo, 7);
    EXPECT_EQ(Num("getPersonWeaponAmmo(1)"), 7.0);
    // This must come before the next line, where the access by key creates the description and
    // makes the tool known.
    EXPECT_EQ(Num("getPersonWeaponAmmoMax(1)"), -1.0) << "an unknown tool has no clip";
    ToolShotViews[kTool].modes[0].clipSize = 30;
    EXPECT_EQ(Num("getPersonWeaponAmmoMax(1)"), 30.0);
    ToolShotViews[kTool].modes[0].clipSize = 0;
    EXPECT_EQ(Num("getPersonWeaponAmmoMax(1)"), -1.0) << "a tool without clip";

    EXPECT_EQ(Num("getPersonTool(1)"), double(kTool));
    // The hero's number is given less 9900, so 9901 comes back as 1, while the soldier's tool
    // number above came back unchanged.
    Models[m_hero]->toolState.toolId = 9901;
    EXPECT_EQ(Num(WithHero("getPersonTool(HERO)")), 1.0) << "the hero's tools count from 9900";

    EXPECT_EQ(Num("persSetAdditionToolParam(1, vector3(1, 2, 3), vector3(4, 5, 6))"), 1.0);
    ExpectVec(soldier.additionalToolParams[0], vector3(1, 2, 3));
    ExpectVec(soldier.additionalToolParams[1], vector3(4, 5, 6));

    soldier.attachedTools[0][0] = 5;
    // The first and the last entry are filled, so a clearing loop that starts late or stops early
    // leaves one of them behind.
    soldier.attachedTools[kPersonAttachedToolCount - 1][1] = 6;
    ASSERT_GE(soldier.meshIndex, 0);
    Mesh* mesh = Meshes[soldier.meshIndex];
    ASSERT_NE(mesh, nullptr);
    ASSERT_GT(mesh->boneCount, 0u);
    // The mesh may have more bones than the attachment table has places, so the smaller of the two
    // gives the last index that is valid in both.
    const int lastBone = std::min(int(mesh->boneCount), kMeshBoneTableSize) - 1;
    mesh->attachMesh[0] = mesh->attachMesh[lastBone] = 3;
    Run("PersonClearAllAttachedTools(1)");
    EXPECT_EQ(soldier.attachedTools[0][0], 0);
    EXPECT_EQ(soldier.attachedTools[kPersonAttachedToolCount - 1][1], 0);
    // The two lists mark an empty place differently: 0 for a person's tool, -1 for a bone's mesh,
    // since 0 is a possible mesh number.
    EXPECT_EQ(mesh->attachMesh[0], -1);
    EXPECT_EQ(mesh->attachMesh[lastBone], -1);
}

TEST_F(PersonApiTest, MainHeroLocksCrouchNoClipAndGrenades)
{
    // The hero is made to run first, so that the lock can be seen to stop him at once and not only
    // to ignore later keys.
    HeroMoveInput = vector3(1, 0, 1);
    HeroMoveState = kHeroRunning;
    auto* post = Entity(m_hero)->GetAbility<CMoverPostUpdateAb>(kMoverPostUpdateSlot);
    ASSERT_NE(post, nullptr);
    Run("disableMainHeroControl()");
    EXPECT_EQ(ControlDisabled, 1);
    EXPECT_EQ(MainHeroControlDisabled, 1);
    EXPECT_EQ(FireKeyBlocked, 1);
    ExpectVec(HeroMoveInput, vector3(0, 0, 0));
    EXPECT_EQ(HeroMoveState, kHeroStill);
    // The movement ability is switched off together with the three control flags, and enabling has
    // to bring back all four.
    EXPECT_FALSE(post->IsEnabled());
    Run("enableMainHeroControl()");
    EXPECT_EQ(ControlDisabled, 0);
    EXPECT_EQ(MainHeroControlDisabled, 0);
    EXPECT_EQ(FireKeyBlocked, 0);
    EXPECT_TRUE(post->IsEnabled());

    Run("setMainHeroCrouch(1)");
    EXPECT_EQ(HeroCrouched, 1);
    EXPECT_EQ(Num("getMainHeroCrouch()"), 1.0);
    Run("setMainHeroNoClip(true)");
    EXPECT_EQ(NoClip, 1);
    Run("setMainHeroNoClip(false)");
    EXPECT_EQ(NoClip, 0);

    // Four different numbers, so a setter that wrote to a neighbour's variable would show up.
    Run("setGrenadeToolNum(11); setMainHeroGrenadeToolNum(12); setGrenadeToolNum2(13); "
        "setMainHeroGrenadeToolNum2(14)");
    EXPECT_EQ(GrenadeToolNum, 11);
    EXPECT_EQ(MainHeroGrenadeToolNum, 12);
    EXPECT_EQ(GrenadeToolNum2, 13);
    EXPECT_EQ(MainHeroGrenadeToolNum2, 14);

    // Switches served by the hero state: callable with and without it.
    for (const char* call : { "setMainHeroDisableHands(true)", "setMainHeroDisableMove(true)",
             "setMainHeroRotLimits(0.5, 1.5)", "setMainHeroDontCrouch(true)", "setMotionBlur(0)", "setMotionBlur(40)",
             "setSepia(1, 2, 3, ARGBColor(255, 10, 20, 30), ARGBColor(0, 1, 2, 3))" })
        EXPECT_TRUE(Run(call)) << call;
}

TEST_F(PersonApiTest, LaserAimsAndTheirFans)
{
    // The answer is 0 even though the beam was queued, so success is read from the list and not
    // from the result.
    EXPECT_EQ(
        Num("drawLaserAim(vector3(1, 2, 3), vector3(0, 0, 1), 500, 1, 2.5, ARGBColor(128, 255, 0, 16), 77)"), 0.0);
    ASSERT_EQ(LaserAimBeams.size(), 1u);
    const LaserAimBeam& beam = LaserAimBeams[0];
    EXPECT_EQ(beam.start[2], 3.0f);
    EXPECT_EQ(beam.direction[2], 1.0f);
    EXPECT_EQ(beam.length, 500.0f);
    EXPECT_EQ(beam.flags, 1);
    EXPECT_EQ(beam.width, 2.5f);
    // Alpha comes first in the packed colour: 128, 255, 0, 16 become 80, FF, 00, 10.
    EXPECT_EQ(beam.color, 0x80FF0010u);
    EXPECT_EQ(beam.owner, 77);
    LaserAimBeams.clear();

    // A view that holds everything within 1 000 000 units of the origin in front of it.
    const float s = 1e-6f;
    // A parallel view without perspective: x and y are scaled by a millionth, so 1 000 000 lands
    // on the edge at 1. Depth is z times half a millionth plus 0.5, which takes -1 000 000 to 0
    // and 1 000 000 to 1. The last row of cases, at z 1e8, gets depth 50.5 and falls outside.
    const float view[16] = { s, 0, 0, 0, 0, s, 0, 0, 0, 0, s * 0.5f, 0, 0, 0, 0.5f, 1 };
    SetClipVolumeFromMatrix(view);
    MainViewFlag = 1;

    struct Case {
        const char* call;
        double result;
        size_t beams;
    };
    // The numbers after the position are length, step and half angle. Step 0.5 with half angle 0.5
    // gives beams at -0.5, 0 and 0.5. Signs do not matter: step -0.125 with -0.5 gives 1 / 0.125 +
    // 1, so 9 beams. A step wider than the half angle, a zero step and a zero length give none.
    const Case cases[] = {
        { "drawLaserAimSector(vector3(0, 0, 0), 100, 0.6, 0.5, vector3(), 0, 1, ARGBColor(), 1)", 0.0, 0 },
        { "drawLaserAimSector(vector3(0, 0, 0), 100, 0.5, 0.5, vector3(), 0, 1, ARGBColor(), 1)", 1.0, 3 },
        { "drawLaserAimSector(vector3(0, 0, 0), -100, -0.125, -0.5, vector3(), 0, 1, ARGBColor(), 1)", 1.0, 9 },
        { "drawLaserAimSector(vector3(0, 0, 0), 0, 0.1, 0.5, vector3(), 0, 1, ARGBColor(), 1)", 0.0, 0 },
        { "drawLaserAimSector(vector3(0, 0, 0), 100, 0, 0.5, vector3(), 0, 1, ARGBColor(), 1)", 0.0, 0 },
        // A step too small to move the angle: refused instead of looping for ever.
        { "drawLaserAimSector(vector3(0, 0, 0), 100, 1e-30, 0.5, vector3(), 0, 1, ARGBColor(), 1)", 0.0, 0 },
        // Outside the view.
        { "drawLaserAimSector(vector3(0, 0, 1e8), 100, 0.5, 0.5, vector3(), 0, 1, ARGBColor(), 1)", 0.0, 0 },
    };
    for (const Case& c : cases) {
        // Emptied for each row, so the number of beams is that of one call and not a running
        // total.
        LaserAimBeams.clear();
        EXPECT_EQ(Num(WithHero(c.call)), c.result) << c.call;
        EXPECT_EQ(LaserAimBeams.size(), c.beams) << c.call;
    }

    // The fan sweeps about y from the x axis: -h, 0, +h; then turned by the yaw of the angles.
    LaserAimBeams.clear();
    Num("drawLaserAimSector(vector3(0, 100, 0), 100, 0.5, 0.5, vector3(0, 1.5707963, 0), 0, 1, ARGBColor(), 1)");
    ASSERT_EQ(LaserAimBeams.size(), 3u);
    // Of three beams the second is the middle one at angle 0, along x before the turn. A quarter
    // turn about y lays it along z; the sign is left open by the absolute value.
    const float* middle = LaserAimBeams[1].direction;
    EXPECT_NEAR(middle[0], 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(middle[2]), 1.0f, 1e-5f);
    EXPECT_NEAR(LaserAimBeams[0].direction[1], 0.0f, 1e-5f);

    // With the ray, a beam into the level stops at what it hits.
    LaserAimBeams.clear();
    const vector3 above = Models[m_hero]->position + vector3(0, 100, 0);
    char call[200];
    // The start is 100 units above the hero. The angle of minus a quarter turn about z points the
    // middle beam straight down, and the 1 after the angles switches the ray on.
    std::snprintf(call, sizeof call,
        "drawLaserAimSector(vector3(%g, %g, %g), 100000, 0.5, 0.5, vector3(0, 0, -1.5707963), 1, 1, ARGBColor(), 1)",
        above.x, above.y, above.z);
    EXPECT_EQ(Num(call), 1.0);
    ASSERT_EQ(LaserAimBeams.size(), 3u);
    // The asked length of 100000 comes back shortened, which can only be the work of the ray.
    EXPECT_LT(LaserAimBeams[1].length, 100000.0f) << "the beam down meets the floor";
}
