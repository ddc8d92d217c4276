/*
 * Checks the runtime and forwarded script functions in two ways: that registering them adds
 * exactly the listed names to a bare Lua state, and that calls made from Lua text change or read
 * the right engine state. The calls run on a fixture that puts small tables of models, waypoints,
 * static meshes and cameras in place of the level's. Those tables and the flags beside them are
 * globals shared by the whole test program, so TearDown restores or resets them after each test.
 * Within a test the state carries over from one call to the next, which makes the order of the
 * calls part of the expectations.
 */
#include "LUA/cursors.h"
#include "Vehicles/vehicles.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/render_frames.h"
#include "menu/menu_state.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"
#include "render/console_vars.h"
#include "render/debug_draw.h"
#include "script_api_fixture.h"
#include "weapons/ItemBelt.h"
#include "world/level_map.h"
#include "world/nak_model_table.h"
#include "world/waypoints.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Every function that the runtime and forwarded groups put into the global table.
const char* const kRegisteredNames[] = {
    // runtime, input, triggers, camera, main hero
    "logCritical",
    "logError",
    "logWarning",
    "setLevelName",
    "getLevelName",
    "isStrEqual",
    "getFrameTime",
    "gameMoveToMainMenu",
    "getMultyPlayerSkinNum",
    "getFirstPressedKey",
    "getForceCheckKey",
    "getForceCheckPrevKey",
    "isEscapePress",
    "disableMenuEscape",
    "blockFireKey",
    "setActiveCursor",
    "addCursor",
    "setTriggerActive",
    "setTriggerActiveCheckCount",
    "getGameFOV",
    "setGameFOV",
    "setDefferedMode",
    "setCompassEnable",
    "setCompassTarget",
    "isMainHeroGodMode",
    "disableMainHeroHands",
    "disableMainHeroRot",
    "getMainHeroCar",
    "setDontLeaveVehicle",
    "setMainHeroAvailableWeapon",
    "addMainHeroAmmo",
    "setMainHeroAmmo",
    "setMainHeroAlternativeAmmo",
    "getMainHeroAmmo",
    "getMainHeroInToolAmmo",
    "setMainHeroInToolAmmo",
    "setMainHeroAmmoType",
    "getMainHeroAmmoType",
    // the frame's own
    "setCursorOffsets",
    "AddDecal",
    "EnableNakSelfIllum",
    "SetAmbient",
    // served by other subsystems
    "MakeAutoSave",
    "addGameFont",
    "drawVector",
    "drawVector2Point",
    "drawScriptText",
    "drawScriptText2",
    "StaticMeshEnable",
    "BusyWayPoint",
    "getVehicleVelocity",
    "getVehicleMotorRpm",
    "getVehicleGear",
    "SetVehicleLock",
    "SitInVehicle",
    "LeaveVehicle",
    "GetDynamicBodyRootColliderPos",
    "SetDynamicCanDamage",
    "addSphericalExplosion",
    "showCameraView",
    "getPersonBonePos",
    "getPersonBoneDir",
    "isMainHeroFonarikEnable",
    "setMainHeroFonarikEnable",
    "CreateTool",
    "GetMainHeroMotionFrame",
    "ActivateMainHeroCar",
    "DeactivateMainHeroCar",
    "GetHeroCash",
    "ChangeHeroCash",
    "addMainHeroAmmoType",
    "subMainHeroAmmoType",
    "ammoTypeSetMaximum",
    "turretSetAim",
    "turretSetAimAngles",
    "turretGetAimAngles",
    "turretSetFire",
    "turretFlameThrower",
    "clearMainHeroAllWeapons",
    "setMultyPlayerTeam1Params",
    "setMultyPlayerTeam2Params",
    "AddScriptWorldLight",
    "SetScriptLightPosition",
    "SetWorldLightEffect",
    "startLerpWithColor",
    "resetLerpWithColor",
    "checkLerpWithColorEnd",
    "startFromNormal2Black",
    "startFromBlack2Normal",
    "startFromNormal2White",
    "startFromWhite2Normal",
    "enableMotionBlurFx",
    "enableInverseFx",
    "enableColorDecrementFx",
    "enableRadialBlurFx",
    "enableEdgeDetectFx",
    "enableMonochromeFx",
    "enableColorFilterFx",
    "enableMonochrome2Fx",
    "ShowMainMenu",
    "ShowHint",
    "HideHint",
    "CreateHint",
    "setHelpString",
    "IsDrawUnvisibleIcon",
    "SetDrawUnvisibleIcon",
    "PDAEnableInput",
    "PDAAddNote",
    "PDAChangeInfo",
    "DetectBetTerminal",
    "DetectHackTerminal",
    "playBuySound",
    "playExitSound",
    "playNoMoneySound",
    "playMakeBetSound",
};

// Collects the names of the functions in the global table. The key's type is tested before
// lua_tostring is called, because that call turns a number key into a string in place, which would
// confuse lua_next.
std::set<std::string> GlobalFunctions(lua_State* L)
{
    std::set<std::string> names;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TFUNCTION)
            names.insert(lua_tostring(L, -2));
        // Pops the value and leaves the key, which the next lua_next call needs to continue from.
        lua_pop(L, 1);
    }
    return names;
}

} // namespace

TEST(ScriptApiRegistration, BothGroupsRegisterExactlyTheirNames)
{
    lua_State* L = luaL_newstate();
    // Whatever the bare state already holds is noted first, so that only newly added names are
    // compared.
    const std::set<std::string> before = GlobalFunctions(L);
    {
        // The module lives in its own block, so it is gone before the globals are read and well
        // before the state is closed.
        luab::Module m(L);
        RegisterRuntimeFunctions(m);
        RegisterForwardedFunctions(m);
    }
    std::set<std::string> added;
    for (const std::string& name : GlobalFunctions(L))
        if (!before.count(name))
            added.insert(name);
    lua_close(L);
    const std::set<std::string> expected(std::begin(kRegisteredNames), std::end(kRegisteredNames));
    // Comparing whole sets catches a missing name as well as an extra one. A new function
    // therefore has to be added to kRegisteredNames too.
    EXPECT_EQ(added, expected);
}

namespace {

// A row pairs a script call with a check that runs straight after it. The check sees the effects
// of the earlier rows as well.
struct ForwarderRow {
    const char* call;
    std::function<bool()> changed; // the engine state the call must leave
};

// Each table gets two entries, so index 1 is the last valid one and 2 the first to be refused.
class ForwarderTest : public ScriptApiTest {
protected:
    void SetUp() override
    {
        m_naks.assign(2, NakModel {});
        m_savedNaks = NakModels;
        m_savedNakCount = NakModelCount;
        // The global points into the vector's own storage, so m_naks must not be resized while a
        // test runs.
        NakModels = m_naks.data();
        NakModelCount = 2;
        Waypoints.assign(2, Waypoint {});
        LevelMaps[0].staticMeshes.resize(2);
        // Cameras 3 and 9, both off.
        uint8_t cameras[2 * (4 + kScriptCameraRecordSize)] = {};
        // Each record is a four-byte id followed by kScriptCameraRecordSize bytes, so the second
        // id starts at 4 + kScriptCameraRecordSize. Everything else stays zero, which leaves the
        // cameras off.
        cameras[0] = 3;
        cameras[4 + kScriptCameraRecordSize] = 9;
        ASSERT_TRUE(LoadScriptCameras(cameras, 2, kScriptCameraRecordSize));
        // The flashlight starts available and lit, so that switching it off is a visible change.
        FlashlightAvailable = 1;
        FlashlightOn = 1;
        DebugLineQueue.clear();
        DebugTextQueue.clear();
    }
    void TearDown() override
    {
        // The global must stop pointing at m_naks before the fixture and its vector are destroyed.
        NakModels = m_savedNaks;
        NakModelCount = m_savedNakCount;
        Waypoints.clear();
        LevelMaps[0].staticMeshes.clear();
        ScriptCameras.clear();
        ScriptCameraActive = 0;
        FlashlightAvailable = 0;
        FlashlightOn = 0;
        DebugLineQueue.clear();
        DebugTextQueue.clear();
        CursorOffsets[0] = CursorOffsets[1] = 0;
        MenuState = 0;
        DebugMode = 0;
        FireKeyBlocked = 0;
        GodMode = 0;
        HeroHandsDisabled = 0;
        MainHeroRotDisabled = 0;
        Fov = 70.0f;
        RendererMode = m_savedRenderer;
        PlayerVehicleNak = -1;
    }

    std::vector<NakModel> m_naks;
    NakModel* m_savedNaks = nullptr;
    int m_savedNakCount = 0;
    // Taken when the fixture object is constructed, before SetUp and before a test can change the
    // mode.
    uint8_t m_savedRenderer = RendererMode;
};

} // namespace

TEST_F(ForwarderTest, EachCallReachesItsService)
{
    // Row order matters: drawVector expects one queued line and drawVector2Point a second, and the
    // hidden text must be tried while the text queue is empty. EnableNakSelfIllum stores the flag
    // reversed, so false writes 1. BusyWayPoint is also called with -1 and 2, which must touch
    // neither waypoint. Mode 257 is cut to a byte, 257 - 256 = 1.
    const ForwarderRow rows[] = {
        { "setCursorOffsets(3, -4)", [] { return CursorOffsets[0] == 3 && CursorOffsets[1] == -4; } },
        { "EnableNakSelfIllum(1, false)", [this] { return m_naks[1].bytes[9024] == 1 && m_naks[0].bytes[9024] == 0; } },
        { "drawVector(vector3(1, 2, 3), vector3(0, 1, 0), 10, 4278255360)",
            [] {
                // The end point is the start plus direction times length: y is 2 + 1 * 10 = 12.
                // The colour 4278255360 is 0xFF00FF00 in decimal.
                return DebugLineQueue.size() == 1 && DebugLineQueue[0].to.y == 12.0f
                    && DebugLineQueue[0].colour == 0xFF00FF00u;
            } },
        { "drawVector2Point(vector3(1, 2, 3), vector3(4, 5, 6), 1)",
            [] { return DebugLineQueue.size() == 2 && DebugLineQueue[1].to.z == 6.0f; } },
        { "drawScriptText('hidden', vector3(), 1, true)", [] { return DebugTextQueue.empty(); } },
        { "drawScriptText2('shown', vector3(0, 5, 0), 1, true)",
            [] {
                return DebugTextQueue.size() == 1 && DebugTextQueue[0].text == "shown" && DebugTextQueue[0].mode != 0;
            } },
        { "BusyWayPoint(1, 5) BusyWayPoint(-1, 5) BusyWayPoint(2, 5)",
            [] { return Waypoints[1].busyUntil > 0.0f && Waypoints[0].busyUntil == 0.0f; } },
        { "StaticMeshEnable(1, 7)", [] { return LevelMaps[0].staticMeshes[1].enabled == 7; } },
        { "showCameraView(9, true)", [] { return ScriptCameras[9]->active == 1 && ScriptCameras[3]->active == 0; } },
        { "setMainHeroFonarikEnable(false)", [] { return FlashlightAvailable == 0 && FlashlightOn == 0; } },
        { "ShowMainMenu(true)", [] { return MenuState == 1; } },
        { "blockFireKey(1)", [] { return FireKeyBlocked == 1; } },
        { "setGameFOV(55)", [] { return Fov == 55.0f; } },
        { "setDefferedMode(257)", [] { return RendererMode == 1; } },
        { "disableMainHeroRot(1)", [] { return MainHeroRotDisabled == 1; } },
        { "disableMainHeroHands(1)", [] { return HeroHandsDisabled == 1; } },
    };
    for (const ForwarderRow& row : rows) {
        exec(row.call);
        EXPECT_TRUE(row.changed()) << row.call;
    }
    // With DebugMode at 3 this call adds an entry behind 'shown'. Its mode is 0, where
    // drawScriptText2 left a non-zero one.
    DebugMode = 3;
    exec("drawScriptText('debug', vector3(), 1, false)");
    ASSERT_EQ(DebugTextQueue.size(), 2u);
    EXPECT_EQ(DebugTextQueue[1].mode, 0);
}

TEST_F(ForwarderTest, QueriesReadTheirEngineState)
{
    EXPECT_TRUE(truth("isMainHeroFonarikEnable()"));
    GodMode = 1;
    PlayerVehicleNak = 1;
    Fov = 80.0f;
    EXPECT_TRUE(truth("isMainHeroGodMode()"));
    EXPECT_EQ(num("getMainHeroCar()"), 1);
    EXPECT_EQ(num("getGameFOV()"), 80.0);
}

TEST_F(ForwarderTest, IndicesOutsideTheirTablesAreRefused)
{
    // The functions do not share one success value: EnableNakSelfIllum answers 0 and
    // StaticMeshEnable 1, with -1 for a refused index in both. CreateTool answers 4294967295,
    // which is -1 read as an unsigned 32-bit number.
    struct Case {
        const char* call;
        double result;
    };
    for (const Case& c : {
             Case { "EnableNakSelfIllum(-1, true)", -1 },
             Case { "EnableNakSelfIllum(2, true)", -1 },
             Case { "EnableNakSelfIllum(1, true)", 0 },
             Case { "StaticMeshEnable(-1, 1)", -1 },
             Case { "StaticMeshEnable(2, 1)", -1 },
             Case { "StaticMeshEnable(1, 1)", 1 },
             Case { "getVehicleGear(-1)", -1 },
             Case { "CreateTool('no such tool', vector3(), vector3())", 4294967295.0 },
         })
        EXPECT_EQ(num(c.call), c.result) << c.call;
    // Passing true stores 0, the reverse of the flag, as with the 1 that false stores in the table
    // test above.
    EXPECT_EQ(m_naks[1].bytes[9024], 0);

    // An index without a person or body gives the zero vector, not nil, so scripts can go on
    // calculating with the result. The comparison is made in Lua with the == of vector3.
    for (const char* call : { "getPersonBonePos(-1, 'Bip01 Head')", "getPersonBoneDir(200, 'Bip01', vector3(1, 1, 1))",
             "GetDynamicBodyRootColliderPos(-1)" })
        EXPECT_TRUE(truth(std::string(call) + " == vector3(0, 0, 0)")) << call;
}

TEST_F(ForwarderTest, KeptFunctionsAnswerAsBefore)
{
    ASSERT_TRUE(run("return turretGetAimAngles(3)"));
    // The run leaves its results on the stack, a leading 1 followed by the two angles.
    ASSERT_EQ(lua_gettop(L), 3);
    EXPECT_EQ(lua_tonumber(L, 1), 1);
    EXPECT_EQ(lua_tonumber(L, 2), 0);
    EXPECT_EQ(lua_tonumber(L, 3), 0);
    // The four answers are added up, so 1 from each gives 4.
    EXPECT_EQ(num("turretSetAim(0, vector3()) + turretSetAimAngles(0, 1, 2) + turretSetFire(0, 1)"
                  "+ turretFlameThrower(0, true)"),
        4);
    exec("clearMainHeroAllWeapons() setMultyPlayerTeam1Params(1, 2, 3) setMultyPlayerTeam2Params(1, 2, 3)");
}

// The cash functions work on the item belt: never below 0, the new cash answered; the motion frame is the hero's
// first layer's frame, truncated.
TEST_F(ForwarderTest, HeroCashAndMotionFrameReachTheBelt)
{
    // A belt left by an earlier test could hold cash. Releasing it first makes the count start
    // from 0.
    ReleaseItemBelt();
    EXPECT_EQ(num("ChangeHeroCash(300)"), 300);
    // 300 - 1000 would be -700 and is held at 0. The debt is not remembered, so the 45 added below
    // gives 45.
    EXPECT_EQ(num("ChangeHeroCash(-1000)"), 0);
    EXPECT_EQ(num("GetHeroCash()"), 0);
    EXPECT_EQ(num("ChangeHeroCash(45)"), 45);
    EXPECT_EQ(GetItemBelt()->getCash(), 45);
    // The belt outlives the test unless it is released, and its 45 would reach the next one.
    ReleaseItemBelt();

    const float savedFrame = MainHero_Controller.channelA.frame;
    MainHero_Controller.channelA.frame = 12.9f;
    EXPECT_EQ(num("GetMainHeroMotionFrame()"), 12);
    MainHero_Controller.channelA.frame = savedFrame;
}
