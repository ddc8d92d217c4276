// The functions of the third registration step, called from Lua text on the game's own state over the loaded
// sample level (person 0 the main hero, person 1 the soldier; Nak models 0 and 4 loose crates, 1..3 navigation
// points, 5 the niche door; trigger 0 the doorway; property volume 1 the water tank), with their effects read
// from the engine's tables and their failure values for indices -1, the count and one beyond.
#include "LUA/cursors.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/PhysXRope.h"
#include "PhysX/Physics.h"
#include "core/console.h"
#include "core/console_vars.h"
#include "core/frame_timing.h"
#include "effects/screen_quake.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"
#include "lua_eval.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "sample_level_fixture.h"
#include "world/nak_model_table.h"
#include "world/pvolumes.h"
#include "world/trigger_table.h"

#include <cmath>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>
#include <vector>

namespace {

constexpr int kSoldier = 1, kTeamMate = 2, kGuard = 3, kCrate = 0, kDoor = 5, kDoorway = 0, kWater = 1;

class User2ApiTest : public SampleLevelFixture {
protected:
    void SetUp() override
    {
        SampleLevelFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_GT(PersonCount, kSoldier);
        ASSERT_EQ(NakModelCount,
            12); // with the niche door, the breakable crate, the terminal, the turret, the AI door and two cover points
        gui = GetScripInterfaceManager();
        ASSERT_NE(gui, nullptr);
        physics = Physics::current();
        ASSERT_NE(physics, nullptr);
        lua.L = L;
    }
    void TearDown() override
    {
        ActiveCursorSlot = 1;
        SampleLevelFixture::TearDown();
    }

    // Runs Lua code, its results left on the stack; fails the test on a Lua error.
    bool Run(const std::string& code)
    {
        if (lua.Run(code))
            return true;
        ADD_FAILURE() << code << ": " << lua.error;
        return false;
    }
    // The results of an expression list as numbers.
    std::vector<double> Nums(const std::string& exprs)
    {
        std::vector<double> r;
        if (Run("return " + exprs))
            for (int i = 1; i <= lua_gettop(L); ++i)
                r.push_back(lua_type(L, i) == LUA_TNUMBER ? lua_tonumber(L, i) : NAN);
        return r;
    }
    double Num(const std::string& expr)
    {
        const std::vector<double> r = Nums(expr);
        return r.empty() ? NAN : r[0];
    }
    std::string Str(const std::string& expr)
    {
        if (!Run("return " + expr) || lua_type(L, 1) != LUA_TSTRING)
            return "(no text)";
        return lua_tostring(L, 1);
    }
    size_t Logged(const std::string& what) const
    {
        const std::string text = m_log.Text();
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // The indices of a list table as scripts read them (1..n), and its "n".
    std::vector<double> List(const char* table)
    {
        std::vector<double> r;
        if (Run(std::string("local t = ") + table + "; local r = {t.n}; for i = 1, t.n do r[#r + 1] = t[i] end"
                + " return unpack(r)"))
            for (int i = 1; i <= lua_gettop(L); ++i)
                r.push_back(lua_tonumber(L, i));
        return r;
    }
    void Step(int n)
    {
        for (int i = 0; i < n; ++i) {
            physics->simulate(1.0f / 60.0f);
            physics->fetchResults();
        }
    }

    LuaEval lua;
    ScripInterfaceManager* gui = nullptr;
    Physics* physics = nullptr;
};

TEST_F(User2ApiTest, EveryFunctionTheClassAndTheEnumerationAreBound)
{
    const char* names[] = { "addDigitCounter", "digitCounterAddSprite", "digitCounterSetValue", "digitCounterSetRect",
        "digitCounterGetRect", "digitCounterSetAlphaTest", "digitCounterGetAlphaTest", "digitCounterSetBlendType",
        "digitCounterGetBlendType", "digitCounterSetColor", "digitCounterGetColor", "screenQuakeOn",
        "screenQuakeOnAutoOff", "screenQuakeOff", "startPlayMusic", "allocSoundResource", "getCursorType",
        "setCursorType", "getDebugMode", "isPointInTrigger", "isPointInZoneProp", "isMainHeroInZone", "isPersonInZone",
        "isMainHeroInWater", "getAllNakModelsInTrigger", "getAllPersons", "getPersonIDByName", "getAllPersonIDByName",
        "getNakMeshFileName", "getNakModelType", "setNakModelType", "setAnyNakModelType", "createRope",
        "attachRopeToNak", "deattachRopeSegment", "deattachRope", "releaseAllVehicles",
        "weaponConfigGetCurrentFileName", "weaponConfigSetCurrentFileName", "weaponConfigLoad", "weaponConfigSave",
        "weaponConfigRegValue", "weaponConfigGetValue", "weaponConfigSetValue", "weaponConfigIncValue",
        "getNakMotion" };
    for (const char* name : names)
        EXPECT_EQ(Str(std::string("type(") + name + ")"), "function") << name;

    EXPECT_EQ(
        Nums("AnimType.Default, AnimType.OrientDepend, AnimType.OrientIndepend"), (std::vector<double> { 0, 1, 2 }));
    EXPECT_EQ(Nums("RopeConfig().pos.x, RopeConfig().pos.y, RopeConfig().pos.z, RopeConfig().height,"
                   " RopeConfig().radius, RopeConfig().numsegs, RopeConfig().density, RopeConfig().spring,"
                   " RopeConfig().damper"),
        (std::vector<double> { 0, 0, 0, 10, 4, 10, 2000, 500, 0.5 }));
    EXPECT_EQ(Nums("(function() local c = RopeConfig(); c.pos.y = 7; c.numsegs = 3; return c.pos.y, c.numsegs end)()"),
        (std::vector<double> { 7, 3 }));

    // The motion query under its second name.
    NakModels[kCrate].set<int32_t>(nakoff::kMotion, 4);
    EXPECT_EQ(Num("getNakMotion(0)"), 4);
    EXPECT_EQ(Num("getNakMotion(1000)"), -1);
    EXPECT_EQ(Logged("getNakModelMotion: no Nak model 1000"), 1u);
}

TEST_F(User2ApiTest, DigitCounters)
{
    EXPECT_EQ(Num("addDigitCounter('score', 3, '', 10, 20, 70, 40)"), 1);
    EXPECT_EQ(Num("addDigitCounter('score', 3, '', 10, 20, 70, 40)"), 0);
    EXPECT_EQ(Num("addDigitCounter('', 3, '', 10, 20, 70, 40)"), 0);
    EXPECT_EQ(Num("addDigitCounter('lost', 3, 'no parent', 10, 20, 70, 40)"), 0);
    EXPECT_EQ(Logged("wrong image set name"), 1u);
    EXPECT_EQ(Logged("parent interface element with name [no parent] not found"), 1u);
    auto* counter = dynamic_cast<SIDigitCounter*>(gui->findElement("score"));
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->m_numDigits, 3);
    EXPECT_FLOAT_EQ(counter->m_digitWidth, 20.0f);

    // Fresh values, then each setter read back through its getter.
    EXPECT_EQ(
        Nums("digitCounterGetAlphaTest('score'), digitCounterGetBlendType('score')"), (std::vector<double> { 1, 1 }));
    EXPECT_EQ(Nums("digitCounterGetColor('score')"), (std::vector<double> { 1, 255, 255, 255, 255 }));
    ASSERT_TRUE(Run("digitCounterSetAlphaTest('score', 0) digitCounterSetBlendType('score', 3)"));
    EXPECT_EQ(
        Nums("digitCounterGetAlphaTest('score'), digitCounterGetBlendType('score')"), (std::vector<double> { 0, 3 }));
    EXPECT_EQ(Num("digitCounterSetColor('score', 10, 20, 30, 40)"), 1);
    EXPECT_EQ(Nums("digitCounterGetColor('score')"), (std::vector<double> { 1, 10, 20, 30, 40 }));
    EXPECT_EQ(counter->m_digitColor.a, 40.0f);
    EXPECT_EQ(counter->m_digitColor.r, 10.0f);

    // The rectangle round-trips; the counter keeps it as left, top, right, bottom = a, d, c, b.
    ASSERT_TRUE(Run("digitCounterSetRect('score', 1, 2, 3, 4)"));
    EXPECT_EQ(Nums("digitCounterGetRect('score')"), (std::vector<double> { 1, 1, 2, 3, 4 }));
    EXPECT_EQ(counter->m_counterRect.left, 1.0f);
    EXPECT_EQ(counter->m_counterRect.top, 4.0f);
    EXPECT_EQ(counter->m_counterRect.right, 3.0f);
    EXPECT_EQ(counter->m_counterRect.bottom, 2.0f);

    // Ten digit sprites, then a value shown with leading zeros.
    ASSERT_TRUE(Run("for d = 0, 9 do assert(addScriptSprite('digit' .. d, 'textures/fire00.dds', d * 8, 0, 8, 8) == 1)"
                    " assert(digitCounterAddSprite('score', 'digit' .. d) == 1) end"));
    ASSERT_TRUE(Run("digitCounterSetRect('score', 0, 40, 30, 20) digitCounterSetValue('score', 7)"));
    ASSERT_EQ(counter->m_digitImages.size(), 3u);
    EXPECT_EQ(counter->m_value, 7u);
    EXPECT_EQ(counter->m_digitImages[0]->m_pSprite, gui->findSprite("digit0"));
    EXPECT_EQ(counter->m_digitImages[1]->m_pSprite, gui->findSprite("digit0"));
    EXPECT_EQ(counter->m_digitImages[2]->m_pSprite, gui->findSprite("digit7"));
    EXPECT_FLOAT_EQ(counter->m_digitWidth, 10.0f);
    ASSERT_TRUE(Run("digitCounterSetValue('score', 1000)")); // four digits on a three-digit counter
    EXPECT_EQ(counter->m_value, 7u);

    // Every function on an empty name, an unknown name and an element of another class.
    ASSERT_TRUE(Run("assert(addStaticImage('picture', 'digit1', '') == 1)"));
    const char* calls[][2] = {
        { "digitCounterGetAlphaTest('%s')", "255" },
        { "digitCounterGetBlendType('%s')", "255" },
        { "digitCounterSetColor('%s', 1, 2, 3, 4)", "255" },
        { "digitCounterGetColor('%s')", "255" },
        { "digitCounterGetRect('%s')", "1" },
        { "digitCounterSetRect('%s', 1, 2, 3, 4)", nullptr },
        { "digitCounterSetAlphaTest('%s', 1)", nullptr },
        { "digitCounterSetBlendType('%s', 1)", nullptr },
        { "digitCounterSetValue('%s', 1)", nullptr },
    };
    const std::pair<const char*, const char*> names[]
        = { { "", "wrong element name" }, { "nothing", "element with name [nothing] not found" },
              { "picture", "element with name [picture] not digit counter class" } };
    for (const auto& [name, message] : names)
        for (const auto& call : calls) {
            std::string code = call[0];
            code.replace(code.find("%s"), 2, name);
            const size_t before = Logged(message);
            if (call[1]) {
                EXPECT_EQ(Num(code), std::stod(call[1])) << code;
            } else {
                EXPECT_TRUE(Run(code));
            }
            EXPECT_EQ(Logged(message), before + 1) << code;
        }
    EXPECT_EQ(Nums("digitCounterGetRect('nothing')"), (std::vector<double> { 1, 0, 0, 0, 0 }));
    EXPECT_EQ(counter->m_digitAlphaTest, 0); // nothing reached the real counter
    EXPECT_EQ(counter->m_digitColor.r, 10.0f);

    const std::pair<const char*, const char*> spriteFailures[] = {
        { "digitCounterAddSprite('', 'digit1')", "wrong element name" },
        { "digitCounterAddSprite('nothing', 'digit1')", "element with name [nothing] not found" },
        { "digitCounterAddSprite('score', 'nosprite')", "sprite with name [nosprite] not found" },
        { "digitCounterAddSprite('picture', 'digit1')", "element with name [picture] not  digit counter class" },
    };
    for (const auto& [code, message] : spriteFailures) {
        const size_t before = Logged(message);
        EXPECT_EQ(Num(code), -1) << code;
        EXPECT_EQ(Logged(message), before + 1) << code;
    }
    EXPECT_EQ(counter->m_digitSprites.size(), 10u);
}

TEST_F(User2ApiTest, ScreenQuakeStateWrittenByTheThreeFunctions)
{
    struct Case {
        const char* code;
        uint8_t active;
        float duration, amplitude;
        bool startsNow;
    };
    const Case cases[] = {
        { "screenQuakeOnAutoOff(1.5, 10)", 1, 1.5f, 10.0f, true },
        { "screenQuakeOn(7)", 1, 2000000000.0f, 7.0f, true },
        { "screenQuakeOff()", 0, 0.0f, 0.0f, false },
    };
    for (const Case& c : cases) {
        GameTime += 3.25f; // each call sees another game time
        ScreenQuake.startTime = -1.0f;
        ASSERT_TRUE(Run(c.code));
        EXPECT_EQ(ScreenQuake.active, c.active) << c.code;
        EXPECT_EQ(ScreenQuake.duration, c.duration) << c.code;
        EXPECT_EQ(ScreenQuake.amplitude, c.amplitude) << c.code;
        EXPECT_EQ(ScreenQuake.startTime, c.startsNow ? GameTime : -1.0f) << c.code;
    }
}

TEST_F(User2ApiTest, MusicStepSoundPreloadCursorAndDebugMode)
{
    EXPECT_EQ(Num("startPlayMusic(1, 2)"), 0);
    EXPECT_TRUE(Run("allocSoundResource('sounds/terminal/buy.wav') allocSoundResource('')"));

    EXPECT_EQ(Num("getCursorType()"), 1);
    for (const char* slot : { "0", "127", "5" }) {
        ASSERT_TRUE(Run(std::string("setCursorType(") + slot + ")"));
        EXPECT_EQ(Num("getCursorType()"), std::stod(slot));
    }
    // Past the 128-slot table: refused with a warning, the slot kept.
    for (const char* slot : { "128", "-1" }) {
        ASSERT_TRUE(Run(std::string("setCursorType(") + slot + ")"));
        EXPECT_EQ(ActiveCursorSlot, 5) << slot;
    }
    EXPECT_EQ(Logged("setCursorType: no cursor slot 128"), 1u);
    EXPECT_EQ(Logged("setCursorType: no cursor slot 4294967295"), 1u);

    ResetConsoleForTests();
    RegisterConsoleVariables(); // as the scene set-up does
    for (const char* line : { "debug 2", "debug 0" }) {
        for (const char* c = line; *c; ++c)
            ConsoleKeyInput(*c);
        ConsoleKeyInput('\r');
        EXPECT_EQ(Num("getDebugMode()"), std::stod(line + 6)) << line;
    }
    ResetConsoleForTests();
}

TEST_F(User2ApiTest, PointsAndPersonsAgainstTriggersVolumesAndBoxes)
{
    const vector3 hero = Models[m_hero]->position;
    const vector3 soldier = Models[kSoldier]->position;
    auto V = [](const vector3& v) {
        return "vector3(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
    };
    const std::string triggers = std::to_string(Triggers.size());
    const std::string volumes = std::to_string(PVolumes.size());
    const std::string persons = std::to_string(PersonCount), heroIndex = std::to_string(m_hero);
    const std::pair<std::string, double> cases[] = {
        { "isPointInTrigger(0, vector3(800, 100, 400))", 1 },
        { "isPointInTrigger(0, vector3(800, 100, 520))", 0 },
        { "isPointInTrigger(-1, vector3(800, 100, 400))", -1 },
        { "isPointInTrigger(" + triggers + ", vector3(800, 100, 400))", -1 },
        { "isPointInTrigger(" + triggers + " + 1, vector3(800, 100, 400))", -1 },
        { "isPointInZoneProp(1, vector3(700, 125, 75))", 1 },
        { "isPointInZoneProp(1, vector3(700, 125, 150))", 0 },
        { "isPointInZoneProp(-1, vector3(700, 125, 75))", -1 },
        { "isPointInZoneProp(" + volumes + ", vector3(700, 125, 75))", -1 },
        { "isPointInZoneProp(" + volumes + " + 1, vector3(700, 125, 75))", -1 },
        // The box is a cube: the corner (r, r, r) away is inside, a step more on one axis is not.
        { "isMainHeroInZone(" + V(hero + vector3(10, -10, 10)) + ", 10)", 1 },
        { "isMainHeroInZone(" + V(hero + vector3(10.5f, 0, 0)) + ", 10)", 0 },
        { "isPersonInZone(1, " + V(soldier + vector3(0, 0, -20)) + ", 20)", 1 },
        { "isPersonInZone(1, " + V(soldier + vector3(0, 0, -21)) + ", 20)", 0 },
        { "isPersonInZone(" + heroIndex + ", " + V(hero) + ", 1)", 1 },
        { "isPersonInZone(-1, " + V(hero) + ", 1)", 0 },
        { "isPersonInZone(" + persons + ", " + V(hero) + ", 1)", 0 },
        { "isPersonInZone(" + persons + " + 1, " + V(hero) + ", 1)", 0 },
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(Num(code), expected) << code;
    EXPECT_EQ(Logged("isPointInTrigger: no trigger"), 3u);
    EXPECT_EQ(Logged("isPointInZoneProp: no property volume"), 3u);
    EXPECT_EQ(Logged("isPersonInZone: no person"), 3u);

    // The person filters: a hidden or disabled soldier, or one of the party, is not found; the hero of the party is.
    const std::string atSoldier = "isPersonInZone(1, " + V(soldier) + ", 1)";
    for (uint8_t Person::*flag : { &Person::draw, &Person::enabled }) {
        Models[kSoldier]->*flag = 0;
        EXPECT_EQ(Num(atSoldier), 0);
        Models[kSoldier]->*flag = 1;
    }
    Models[kSoldier]->partyMember = 1;
    Models[m_hero]->partyMember = 1;
    EXPECT_EQ(Num(atSoldier), 0);
    EXPECT_EQ(Num("isPersonInZone(" + heroIndex + ", " + V(hero) + ", 1)"), 1);
}

TEST_F(User2ApiTest, MainHeroInWaterFollowsTheHeroIntoTheTank)
{
    EXPECT_EQ(Num("isMainHeroInWater(50)"), 0);
    // The hero's box reaches 2 x size on every side: 60 left of the tank's side (x 610) a size of 30 touches it.
    Models[m_hero]->position = vector3(550, 100, 75);
    EXPECT_EQ(Num("isMainHeroInWater(29.5)"), 0);
    EXPECT_EQ(Num("isMainHeroInWater(30.5)"), 1);
    Models[m_hero]->position = vector3(700, 100, 75);
    EXPECT_EQ(Num("isMainHeroInWater(1)"), 1);
    // The tank turned a quarter about the vertical: 65 wide along x now, so the hero 60 past its old side is out.
    Models[m_hero]->position = vector3(700 + 65 + 10, 100, 75);
    EXPECT_EQ(Num("isMainHeroInWater(2)"), 1);
    PVolumes[kWater].yaw = 1.5707964f;
    EXPECT_EQ(Num("isMainHeroInWater(2)"), 0);
    // A level without water.
    Models[m_hero]->position = vector3(700, 100, 75);
    PVolumes[kWater].type = 1;
    EXPECT_EQ(Num("isMainHeroInWater(1)"), 0);
}

TEST_F(User2ApiTest, PersonListsAndLookUpByFileName)
{
    ASSERT_TRUE(Run("personsTable = 'before'"));
    // The soldier, the team-mate, the guard and the hero's model in hand. The scene's person 0 only marked the
    // hero's start and left play; the models of the other weapons belong to the party.
    EXPECT_EQ(Num("getAllPersons()"), 4);
    EXPECT_EQ(List("personsTable"), (std::vector<double> { 4, 1, kTeamMate, kGuard, double(m_hero) }));

    const std::pair<const char*, double> byName[] = {
        // The hero's weapon models come from the weapons' loader, not the scene: no file name of a placement.
        { "getPersonIDByName('soldier.per')", 1 },
        { "getPersonIDByName('hero.per')", 0 },
        { "getPersonIDByName('Soldier.per')", -1 }, // case-sensitive
        { "getPersonIDByName('soldier')", -1 }, // with its extension
        { "getPersonIDByName('persons/soldier.per')", -1 }, // without its folders
        { "getPersonIDByName('')", double(m_hero) },
    };
    for (const auto& [code, expected] : byName)
        EXPECT_EQ(Num(code), expected) << code;

    // Both soldiers are placements of one file; the plain look-up answers the first.
    EXPECT_EQ(Num("getAllPersonIDByName('soldier.per')"), 2);
    EXPECT_EQ(List("personsTable"), (std::vector<double> { 2, kSoldier, kGuard }));
    EXPECT_EQ(Num("getAllPersonIDByName('nobody.per')"), 0);
    EXPECT_EQ(List("personsTable"), (std::vector<double> { 2, kSoldier, kGuard })); // left as it was

    // The active and party filters of the lists; the plain look-up has none.
    Models[kSoldier]->draw = 0;
    EXPECT_EQ(Num("getAllPersonIDByName('soldier.per')"), 1);
    EXPECT_EQ(List("personsTable"), (std::vector<double> { 1, kGuard }));
    EXPECT_EQ(Num("getAllPersons()"), 4); // presence alone counts here
    Models[kSoldier]->partyMember = 1;
    EXPECT_EQ(Num("getAllPersons()"), 3);
    EXPECT_EQ(List("personsTable"), (std::vector<double> { 3, kTeamMate, kGuard, double(m_hero) }));
    EXPECT_EQ(Num("getPersonIDByName('soldier.per')"), 1);
    Models[kSoldier]->inUse = 0;
    Models[m_hero]->partyMember = 1;
    EXPECT_EQ(Num("getAllPersons()"), 3);
    EXPECT_EQ(List("personsTable"), (std::vector<double> { 3, kTeamMate, kGuard, double(m_hero) }));
}

TEST_F(User2ApiTest, NakModelTypesMeshNamesAndTriggerList)
{
    const std::string count = std::to_string(NakModelCount);
    EXPECT_EQ(Str("getNakMeshFileName(0)"), "dynamic_box.msh");
    EXPECT_EQ(Str("getNakMeshFileName(1)"), "sample_route.msh");
    for (const std::string& bad : { std::string("-1"), count, count + " + 1" }) {
        EXPECT_EQ(Str("getNakMeshFileName(" + bad + ")"), "") << bad;
        EXPECT_EQ(Num("getNakModelType(" + bad + ")"), 255) << bad;
        EXPECT_EQ(Num("setNakModelType(" + bad + ", 3)"), 0) << bad;
    }
    EXPECT_EQ(Logged("getNakModelType: no Nak model"), 3u);

    EXPECT_EQ(Num("setNakModelType(4, 9)"), 1);
    EXPECT_EQ(Num("getNakModelType(4)"), 9);
    EXPECT_EQ(NakModels[4].bytes[1788], 9);

    const std::pair<const char*, double> any[] = {
        { "setAnyNakModelType('Models/Navigation/SAMPLE_route.msh', 6)", 3 },
        { "setAnyNakModelType('models\\\\navigation\\\\sample_route.msh', 7)", 0 },
        { "setAnyNakModelType('sample_route.msh', 7)", 0 },
        { "setAnyNakModelType('', 7)", 0 },
    };
    for (const auto& [code, expected] : any)
        EXPECT_EQ(Num(code), expected) << code;
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(Num("getNakModelType(" + std::to_string(n) + ")"), 6) << n;
    EXPECT_EQ(Num("getNakModelType(0)"), 0);
    NakModels[2].loaded() = 0; // a model whose mesh did not load is not renamed
    EXPECT_EQ(Num("setAnyNakModelType('models/navigation/sample_route.msh', 8)"), 2);
    EXPECT_EQ(Num("getNakModelType(2)"), 6);

    // The crate moved into the doorway, as its body carries it there.
    ASSERT_TRUE(Run("nakModelsTable = 'before'"));
    EXPECT_EQ(Num("getAllNakModelsInTrigger(0)"), 0);
    EXPECT_EQ(Str("nakModelsTable"), "before");
    ASSERT_TRUE(Run("setNakPosition(0, vector3(800, 40, 400))"));
    Step(1);
    GameDynamicBody* body = physics->findNakDynamicBody(kCrate);
    ASSERT_NE(body, nullptr);
    body->draw(1.0f / 60.0f); // the frame takes the model's pose from its body
    EXPECT_EQ(Num("getAllNakModelsInTrigger(0)"), 1);
    EXPECT_EQ(List("nakModelsTable"), (std::vector<double> { 1, 0 }));
    NakModels[kCrate].drawFlag() = 0;
    EXPECT_EQ(Num("getAllNakModelsInTrigger(0)"), 0);
    for (const std::string& bad : { std::string("-1"), std::to_string(Triggers.size()) })
        EXPECT_EQ(Num("getAllNakModelsInTrigger(" + bad + ")"), -1) << bad;
}

TEST_F(User2ApiTest, RopesByScript)
{
    ASSERT_TRUE(Run("createRope(vector3(400, 100, 600), 20, 4, 5, 1000)"
                    " local c = RopeConfig(); c.pos = vector3(500, 50, 600); c.numsegs = 3; c.spring = 80"
                    " createRope(c)"));
    ASSERT_EQ(physics->m_ropes.size(), 2u);
    // Lengths in metres; the first with the default spring and damper.
    const RopeConfig expected[]
        = { { { 4, 1, 6 }, 0.2f, 0.04f, 5, 1000, 500, 0.5f }, { { 5, 0.5f, 6 }, 0.1f, 0.04f, 3, 2000, 80, 0.5f } };
    for (size_t i = 0; i < 2; ++i) {
        const RopeConfig& got = physics->m_ropes[i]->config();
        const RopeConfig& want = expected[i];
        const float gotValues[] = { got.pos[0], got.pos[1], got.pos[2], got.height, got.radius, float(got.numsegs),
            got.density, got.spring, got.damper };
        const float wantValues[] = { want.pos[0], want.pos[1], want.pos[2], want.height, want.radius,
            float(want.numsegs), want.density, want.spring, want.damper };
        for (size_t k = 0; k < std::size(gotValues); ++k)
            EXPECT_FLOAT_EQ(gotValues[k], wantValues[k]) << "rope " << i << " value " << k;
    }
    EXPECT_EQ(physics->m_ropes[1]->segments().size(), 3u);

    // Ropes past the list do nothing, with a warning.
    for (const char* code : { "attachRopeToNak(5, 0, 0)", "attachRopeToNak(-1, 0, 0)", "attachRopeToNak(2, 0, 0)",
             "deattachRopeSegment(2, 0)", "deattachRope(2)" })
        ASSERT_TRUE(Run(code));
    EXPECT_EQ(Logged("no rope 2"), 3u);
    EXPECT_EQ(Logged("attachRopeToNak: no rope"), 3u);
    EXPECT_TRUE(physics->m_ropes[0]->attachments().empty());
    EXPECT_TRUE(physics->m_ropes[1]->attachments().empty());

    ASSERT_TRUE(Run("attachRopeToNak(1, 2, 0) attachRopeToNak(1, 0, 4)"));
    EXPECT_EQ(physics->m_ropes[1]->attachments().size(), 2u);
    ASSERT_TRUE(Run("attachRopeToNak(1, 2, 0)"));
    EXPECT_EQ(Logged("You trying to attach already attached segment"), 1u);
    ASSERT_TRUE(Run("deattachRopeSegment(1, 2)"));
    EXPECT_FALSE(physics->m_ropes[1]->isAttached(2));
    EXPECT_TRUE(physics->m_ropes[1]->isAttached(0));
    ASSERT_TRUE(Run("deattachRopeSegment(1, 2)"));
    EXPECT_EQ(Logged("Seg with ID = 2 is not attached"), 1u);
    ASSERT_TRUE(Run("deattachRope(1)"));
    EXPECT_TRUE(physics->m_ropes[1]->attachments().empty());
}

TEST_F(User2ApiTest, RopeHungFromTheDoorSwingsUnderIt)
{
    // Five segments of 28 cm from 100 up; the top one fastened to the door's body, 212 high.
    ASSERT_TRUE(Run("createRope(vector3(400, 100, 600), 20, 4, 5, 1000) attachRopeToNak(0, 4, 5)"));
    ASSERT_EQ(physics->m_ropes.size(), 1u);
    const PhysXRope& rope = *physics->m_ropes[0];
    ASSERT_EQ(rope.attachments().size(), 1u);
    phys::Actor* bottom = rope.segments()[0];
    ASSERT_NE(bottom, nullptr);

    Step(60);
    const phys::Vec3 rest = bottom->getGlobalPosition();
    EXPECT_NEAR(rest.x, 4.0f, 0.05f);
    EXPECT_NEAR(rest.z, 6.0f, 0.05f);
    EXPECT_GT(rest.y, 0.8f); // hanging, not lying on the floor
    EXPECT_LT(rest.y, 1.1f);

    // A push sideways: the bottom swings out and back past its rest point, always below the anchor.
    bottom->setLinearVelocity(phys::Vec3(3.0f, 0, 0));
    float most = rest.x, least = rest.x;
    for (int i = 0; i < 180; ++i) {
        Step(1);
        const phys::Vec3 p = bottom->getGlobalPosition();
        most = std::max(most, p.x);
        least = std::min(least, p.x);
        ASSERT_LT(p.y, 2.12f) << i;
        ASSERT_LT((p - phys::Vec3(4.0f, 2.12f, 6.0f)).magnitude(), 1.3f) << i; // held by the chain
    }
    EXPECT_GT(most, rest.x + 0.2f);
    EXPECT_LT(least, rest.x - 0.05f);
    // Loosened, it falls.
    ASSERT_TRUE(Run("deattachRope(0)"));
    Step(120);
    EXPECT_LT(bottom->getGlobalPosition().y, 0.5f);
}

TEST_F(User2ApiTest, ReleaseAllVehiclesClearsTheRecordsAndTheirModels)
{
    ASSERT_EQ(physics->Vehicles.size(), size_t(NakModelCount));
    physics->Vehicles[kDoor].created = 1; // stands in for a vehicle the level built on the door
    ASSERT_TRUE(Run("releaseAllVehicles()"));
    EXPECT_EQ(physics->Vehicles[kDoor].created, 0);
    EXPECT_EQ(NakModels[kDoor].active(), 0);
    for (int n = 0; n < kDoor; ++n)
        EXPECT_EQ(NakModels[n].active(), 1) << n;
}

} // namespace
