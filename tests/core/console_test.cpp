#include "Entity/Behavior/console_vars.h"
#include "Entity/console_vars.h"
#include "LUA/console_vars.h"
#include "PhysX/console_vars.h"
#include "core/ClipThread.h"
#include "gui/console_vars.h"
#include "menu/console_vars.h"
#include "persons/console_vars.h"
#include "weapons/console_vars.h"
#include "core/GameMgr.h"
#include "core/math_helpers.h"
#include "core/config.h"
#include "core/console.h"
#include "core/console_vars.h"
#include "core/profiler.h"
#include "effects/console_vars.h"
#include "render/console_vars.h"
#include "sound/console_vars.h"
#include "test_support.h"
#include "world/console_vars.h"

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

void Type(const std::string& text)
{
    for (char c : text)
        ConsoleKeyInput(c);
}

void Enter(const std::string& text)
{
    Type(text);
    ConsoleKeyInput('\r');
}

// Returns a copy as std::string, so EXPECT_EQ compares text instead of addresses and the result
// survives later scrolling.
std::string Line(int index)
{
    return ConsoleLines[index];
}

// Globals because the callback is a plain function with no object to store its results in. The
// test zeroes g_calls before each row, so a count of 1 also proves that g_lastArgs is not left
// over from the row before.
std::string g_lastArgs;
int g_calls = 0;
// Keeps the argument text exactly as received, leading blanks included, so the test can see where
// the console splits name from arguments.
float RecordingCommand(const char*, const std::string& args)
{
    g_lastArgs = args;
    ++g_calls;
    return 1.0f;
}

// The game's table, filled once for the run as the scene set-up does.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registration has to start from an empty table: other tests expect exactly 180 entries
        // and look some of them up by fixed index.
        ResetConsoleForTests();
        RegisterConsoleVariables();
    }
    // GoogleTest also runs this after a failed ASSERT, so entries and lines from a broken test do
    // not reach the next one.
    void TearDown() override { ResetConsoleForTests(); }
};

} // namespace

TEST_F(ConsoleTest, PrintsAndSetsByType)
{
    // Known starting values, because several rows print a variable before any row has set it.
    Fov = 70.0f;
    AmbientColor = 0x20202020;
    DebugMode = 0;
    PsmCache = 2;
    SlowMotionMult = 0.1f;
    struct Case {
        const char* typed;
        const char* printed; // the newest output line, or "" when the line set a value
    };
    // What follows the name decides the outcome: text starting with a digit sets the value, while
    // "-1", ".5" and "ff00ff" leave it alone and print it. A row that sets is usually followed by
    // one that prints, which shows what was stored: 300 written to the debug byte reads back as
    // 300 - 256 = 44.
    const Case cases[] = {
        { "slowmomult", "slowmomult 0.100000" },
        { "FOV", "fov 70.000000" }, // names ignore case; the entry's own spelling prints
        { "fov 90", "" },
        { "fov", "fov 90.000000" },
        { "fov -1", "fov 90.000000" }, // -1 prints instead of setting
        { "fov 1.5", "" },
        { "fov", "fov 1.500000" },
        { "fov .5", "fov 1.500000" }, // no leading digit: prints
        { "ambient", "ambient 0x20202020" },
        { "ambient 0x404040", "" },
        { "ambient ff00ff", "ambient 0x404040" },
        { "psmcashe 1", "" },
        { "psmcashe", "psmcashe 1" },
        { "debug 3", "" },
        { "debug", "debug 3" },
        { "debug 300", "" },
        { "debug", "debug 44" }, // a byte keeps the low 8 bits
        { "  psmcashe   7", "" }, // leading and repeated blanks
        { "psmcashe", "psmcashe 7" },
    };
    for (const Case& c : cases) {
        Enter(c.typed);
        if (*c.printed) {
            EXPECT_EQ(Line(1), c.printed) << c.typed;
            EXPECT_EQ(Line(2), c.typed) << c.typed;
        } else {
            EXPECT_EQ(Line(1), c.typed) << c.typed;
        }
        // The input must be empty again, or the next row would be appended to this one.
        EXPECT_EQ(Line(0), "");
    }
    // The rows check only console text; this confirms that the bound globals changed too. Fov is
    // 1.5 because "fov 1.5" was the last row to set it.
    EXPECT_FLOAT_EQ(Fov, 1.5f);
    EXPECT_EQ(AmbientColor, 0x404040);
    DebugMode = 0;
    Fov = 70.0f;
}

TEST_F(ConsoleTest, BothRendererNamesSwitchTheSameByte)
{
    // Starts at 1 so that "d 0" has a visible effect.
    RendererMode = 1;
    Enter("d 0");
    EXPECT_EQ(RendererMode, 0);
    Enter("deffered 1");
    EXPECT_EQ(RendererMode, 1);
    Enter("deffered 0");
    // The value was set through "deffered" and is read through "d": the entries share one byte,
    // but each prints under its own name.
    Enter("d");
    EXPECT_EQ(Line(1), "d 0");
    HdrGlow = 1.5f;
    // Another shared binding: "hdr_glow_def" writes the same float as "hdr_glow".
    Enter("hdr_glow_def 2");
    EXPECT_FLOAT_EQ(HdrGlow, 2.0f);
    HdrGlow = 1.5f;
}

TEST_F(ConsoleTest, UnknownNamesAnswerUnknownCommand)
{
    Enter("nosuchthing 5");
    EXPECT_EQ(Line(1), "Unknown command");
    // The rejected text is still echoed, one line above the answer.
    EXPECT_EQ(Line(2), "nosuchthing 5");
    Enter("fo"); // a prefix is not a name
    EXPECT_EQ(Line(1), "Unknown command");
    // The opposite of "fo": here the entry's name is a prefix of the typed word. Only a match of
    // the whole word counts.
    Enter("fovx");
    EXPECT_EQ(Line(1), "Unknown command");
}

TEST_F(ConsoleTest, EveryAssignmentAppliesAddtoolAndTheSpeed)
{
    // The speed starts out of step with the percentage, so reading 150 / 100 = 1.5 afterwards
    // proves that the assignment recalculated it.
    GameSpeedPercent = 150;
    GameSpeed = 1.0f;
    Enter("addtool 5");
    EXPECT_EQ(ConsoleAddTool, 0); // applied and cleared
    EXPECT_FLOAT_EQ(GameSpeed, 1.5f);
    // 3.0 does not fit the 150 percent still in force; a recalculation on printing would turn it
    // back into 1.5.
    GameSpeed = 3.0f;
    Enter("fov"); // printing does not
    EXPECT_FLOAT_EQ(GameSpeed, 3.0f);
    GameSpeedPercent = 100;
    GameSpeed = 1.0f;
}

TEST_F(ConsoleTest, InputLineEditing)
{
    ConsoleKeyInput('\b'); // backspace on an empty line
    EXPECT_EQ(Line(0), "");
    ConsoleKeyInput('\r'); // Enter on an empty line: nothing at all
    EXPECT_EQ(Line(1), "");

    Type("fovv");
    ConsoleKeyInput('\b');
    EXPECT_EQ(Line(0), "fov");

    // Empties the input without submitting it; otherwise the "fov" left there would take up the
    // first three characters.
    ConsoleLines[0][0] = 0;
    // Characters beyond kConsoleInputLimit are dropped. The part that was kept can still be
    // submitted, and the echo repeats it in full.
    Type(std::string(260, 'x'));
    EXPECT_EQ(Line(0).size(), size_t(kConsoleInputLimit));
    ConsoleKeyInput('\r');
    EXPECT_EQ(Line(1), "Unknown command");
    EXPECT_EQ(Line(2), std::string(kConsoleInputLimit, 'x'));
}

TEST_F(ConsoleTest, HistoryRecallsOutputLines)
{
    Enter("psmcashe 2");
    ConsoleHistoryIndex = 0;
    // The caller moves the index first; ConsoleRecallHistory then validates it and copies that
    // line to the input. Index 1 is the newest output line.
    ConsoleHistoryIndex += 1;
    ConsoleRecallHistory();
    EXPECT_EQ(Line(0), "psmcashe 2");
    ConsoleHistoryIndex += 1; // the next line is empty: nothing copied, back to 1
    ConsoleLines[0][0] = 0;
    ConsoleRecallHistory();
    EXPECT_EQ(ConsoleHistoryIndex, 1);
    EXPECT_EQ(Line(0), "");

    for (int i = 0; i < 10; ++i)
        Enter("psmcashe"); // more output than the console keeps
    EXPECT_EQ(Line(6), "psmcashe");
    EXPECT_EQ(Line(7), "psmcashe 2");
    ConsoleHistoryIndex = 9; // out of range becomes 1
    ConsoleRecallHistory();
    EXPECT_EQ(ConsoleHistoryIndex, 1);
    EXPECT_EQ(Line(0), "psmcashe 2");
    // A negative index falls back to 1 in the same way.
    ConsoleHistoryIndex = -2;
    ConsoleRecallHistory();
    EXPECT_EQ(ConsoleHistoryIndex, 1);
}

TEST(ConsoleTable, CommandsGetTheRestOfTheLine)
{
    // No fixture here, so the table is emptied by hand and "cmd" becomes its only entry.
    ResetConsoleForTests();
    ConsoleRegisterCommand("cmd", RecordingCommand);
    struct Case {
        const char* typed;
        const char* args;
    };
    // The callback receives everything after the name, separating blanks included: "cmd  5" passes
    // two blanks and the 5. Commands must therefore skip leading blanks themselves. "CMD" shows
    // that command names ignore case as variable names do.
    const Case cases[] = { { "cmd", "" }, { "cmd 5", " 5" }, { "cmd  5", "  5" }, { "CMD a b c", " a b c" } };
    for (const Case& c : cases) {
        g_calls = 0;
        Enter(c.typed);
        EXPECT_EQ(g_calls, 1) << c.typed;
        EXPECT_EQ(g_lastArgs, c.args) << c.typed;
        EXPECT_EQ(Line(1), c.typed) << "a command prints nothing";
    }
    ResetConsoleForTests();
}

TEST(ConsoleTable, RegistrationFillsAtMost256Entries)
{
    ResetConsoleForTests();
    // The table stores the address of each variable, so the bound values need storage that
    // outlasts the registration calls.
    static int32_t values[300];
    static char names[300][8];
    for (int i = 0; i < 300; ++i) {
        // The longest name, "v299", takes five bytes with its terminating zero and fits the eight
        // available.
        std::snprintf(names[i], sizeof(names[i]), "v%d", i);
        ConsoleRegisterVariable(names[i], kConsoleInt, &values[i]);
    }
    // v0 to v255 fill the table; the remaining 300 - 256 = 44 registrations are ignored, so "v299"
    // below is unknown.
    EXPECT_EQ(ConsoleEntryCount, 256u);
    EXPECT_STREQ(ConsoleTable[255].name, "v255");
    Enter("v299");
    EXPECT_EQ(Line(1), "Unknown command");
    ResetConsoleForTests();
}

TEST(ConsoleTable, ValueAccessByType)
{
    // The small unsigned values have their top bit set, so a wrong sign extension would show: 200
    // read as a signed byte would be -56.
    int32_t i32 = -7;
    uint16_t u16 = 65535;
    uint8_t u8 = 200;
    float f = -2.75f;
    EXPECT_EQ(ConsoleReadInt(&i32, kConsoleInt), -7);
    EXPECT_EQ(ConsoleReadInt(&i32, kConsoleHex), -7);
    EXPECT_EQ(ConsoleReadInt(&u16, kConsoleUint16), 65535);
    EXPECT_EQ(ConsoleReadInt(&u8, kConsoleByte), 200);
    // Conversion cuts toward zero, giving -2; rounding down would give -3.
    EXPECT_EQ(ConsoleReadInt(&f, kConsoleFloat), -2);
    // Type 5 matches no known type, so the result is 0 and not the -7 stored there.
    EXPECT_EQ(ConsoleReadInt(&i32, 5), 0);
    EXPECT_FLOAT_EQ(ConsoleReadFloat(&f, kConsoleFloat), -2.75f);
    EXPECT_FLOAT_EQ(ConsoleReadFloat(&u8, kConsoleByte), 200.0f);

    // FLT_MAX lies far outside the int range, where a plain C++ cast is undefined, so the helper
    // has to limit the value itself.
    float huge = FLT_MAX;
    EXPECT_EQ(ConsoleReadInt(&huge, kConsoleFloat), INT32_MAX); // no overflow

    // Only the low 16 bits fit: 0x12345 becomes 0x2345.
    ConsoleWriteInt(0x12345, &u16, kConsoleUint16);
    EXPECT_EQ(u16, 0x2345);
    // As unsigned, -1 is 4294967295. A float has 24 significant bits and cannot hold that exactly,
    // so it rounds to 4294967296.
    ConsoleWriteInt(-1, &f, kConsoleFloat); // taken as unsigned
    EXPECT_FLOAT_EQ(f, 4294967296.0f);
    ConsoleWriteFloat(9.9f, &i32, kConsoleInt);
    EXPECT_EQ(i32, 9);
    // The fraction goes first and then the high bits: 300.5 becomes 300, and 300 - 256 = 44.
    ConsoleWriteFloat(300.5f, &u8, kConsoleByte);
    EXPECT_EQ(u8, 44);
    // Writing with an unknown type changes nothing, so the 9 stored above remains.
    ConsoleWriteInt(1, &i32, 5);
    EXPECT_EQ(i32, 9);
}

TEST_F(ConsoleTest, GameRegisters148VariablesAnd32Commands)
{
    EXPECT_EQ(ConsoleEntryCount, 180u);
    int variables = 0, commands = 0;
    std::set<std::string> names;
    for (uint32_t i = 0; i < ConsoleEntryCount; ++i) {
        const ConsoleEntry& e = ConsoleTable[i];
        ASSERT_TRUE(e.used);
        EXPECT_TRUE(names.insert(e.name).second) << "duplicate " << e.name;
        // Compares two booleans, so it passes only when exactly one of the pointers is set; an
        // entry with both or neither fails.
        EXPECT_NE(e.variable == nullptr, e.callback == nullptr) << e.name;
        if (e.variable) {
            ++variables;
            // Type codes above kConsoleHex are not valid for a variable. The value helpers also
            // handle kConsoleUint16, but no entry in the game's table uses it.
            EXPECT_LE(e.type, kConsoleHex) << e.name;
            EXPECT_NE(e.type, kConsoleUint16) << e.name;
        } else {
            ++commands;
        }
    }
    EXPECT_EQ(variables, 148);
    EXPECT_EQ(commands, 32);
    // Fixed positions catch an entry that was added, removed or moved. Index 144 is the first
    // command, after 144 variables, and 179 is the last entry.
    EXPECT_STREQ(ConsoleTable[0].name, "disable_ai");
    EXPECT_STREQ(ConsoleTable[144].name, "reloadfx");
    EXPECT_STREQ(ConsoleTable[172].name, "d");
    EXPECT_EQ(ConsoleTable[172].variable, ConsoleTable[38].variable); // "deffered"
    EXPECT_STREQ(ConsoleTable[179].name, "finam");
}

TEST_F(ConsoleTest, RegistrationFollowsTheTableEntryByEntry)
{
    // Every entry in registration order: a variable with its type and the global it is bound to, or a
    // command (no type, no variable).
    struct Expected {
        const char* name;
        // These defaults let a command row consist of its name alone.
        uint8_t type = 0;
        // An untyped pointer, because the bound globals have different types and only their
        // addresses are compared.
        const void* variable = nullptr;
    };
    // A new console entry needs a row here at the same position. The totals of 180, 148 and 32 and
    // the fixed indexes in the test above may need to change with it.
    const Expected expected[] = {
        { "disable_ai", kConsoleInt, &DisableAi },
        { "gravity", kConsoleByte, &Gravity },
        { "phizik", kConsoleInt, &Phizik },
        { "pers_move_check", kConsoleInt, &PersMoveCheck },
        { "pers_move", kConsoleInt, &PersMove },
        { "shadows", kConsoleByte, &ShadowsEnabled },
        { "smooth_shadows", kConsoleInt, &SmoothShadows },
        { "wave_trace", kConsoleInt, &WaveTrace },
        { "addtool", kConsoleInt, &ConsoleAddTool },
        { "newtrace", kConsoleByte, &NewTrace },
        { "movie", kConsoleInt, &MovieMode },
        { "bump", kConsoleInt, &BumpEnabled },
        { "bump_level", kConsoleInt, &LevelBumpEnabled },
        { "debug", kConsoleByte, &DebugMode },
        { "noclip", kConsoleByte, &NoClip },
        { "portals", kConsoleByte, &PortalsEnabled },
        { "lod", kConsoleInt, &LodEnabled },
        { "wire", kConsoleByte, &Wireframe },
        { "hudenable", kConsoleByte, &HudEnable },
        { "vshaders", kConsoleInt, &VertexShaderConsts },
        { "fps", kConsoleByte, &ShowFps },
        { "drawpersons", kConsoleInt, &DrawPersons },
        { "objshadows", kConsoleInt, &ObjectShadows },
        { "calcsmoke", kConsoleByte, &CalcSmoke },
        { "checksmoke", kConsoleByte, &CheckSmoke },
        { "drawsmoke", kConsoleByte, &DrawSmoke },
        { "drawstatic", kConsoleByte, &DrawStaticModels },
        { "drawnakmd", kConsoleByte, &DrawNakModelsEnabled },
        { "ps", kConsoleInt, &PixelShaderLevel },
        { "person_bump_dist", kConsoleFloat, &PersonBumpDist },
        { "obj_bump_dist", kConsoleFloat, &ObjBumpDist },
        { "selfshade", kConsoleInt, &SelfShadeEnabled },
        { "infbullets", kConsoleByte, &InfiniteBullets },
        { "occlude", kConsoleInt, &OcclusionQueries },
        { "tween", kConsoleInt, &Tweening },
        { "hdr", kConsoleByte, &HdrEnabled },
        { "eyehdr", kConsoleByte, &EyeHdr },
        { "parallax", kConsoleInt, &ParallaxEnabled },
        { "deffered", kConsoleByte, &RendererMode },
        { "scissor", kConsoleByte, &ScissorEnabled },
        { "mblur", kConsoleByte, &MotionBlurSwitch },
        { "blurf", kConsoleInt, &BlurStrength },
        { "aspect", kConsoleFloat, &Aspect },
        { "fov", kConsoleFloat, &Fov },
        { "wide", kConsoleByte, &WideScreen },
        { "relief", kConsoleInt, &Relief },
        { "relief2", kConsoleInt, &Relief2 },
        { "hdr_glow", kConsoleFloat, &HdrGlow },
        { "hdr_mdl_glow", kConsoleFloat, &HdrMdlGlow },
        { "hdr_env_glow", kConsoleFloat, &HdrEnvGlow },
        { "hdr_spec", kConsoleFloat, &HdrSpec },
        { "hdr_coeff", kConsoleFloat, &HdrCoeff },
        { "hdr_max", kConsoleFloat, &HdrMax },
        { "hdr_min", kConsoleFloat, &HdrMin },
        { "hdr_up", kConsoleFloat, &HdrUp },
        { "dof", kConsoleByte, &Dof },
        { "dof_dist", kConsoleFloat, &DofDist },
        { "dof_size", kConsoleFloat, &DofSize },
        { "dof_rad", kConsoleFloat, &DofRad },
        { "dof_falloff", kConsoleFloat, &DofFalloff },
        { "fog", kConsoleByte, &FogEnabled },
        { "fog_def", kConsoleByte, &FogDef },
        { "fog_start", kConsoleFloat, &FogStart },
        { "fog_end", kConsoleFloat, &FogEnd },
        { "EnvLrpSpd", kConsoleFloat, &EnvLrpSpd },
        { "DEF_SUN_MULT", kConsoleFloat, &DefSunMult },
        { "DEF_LIGHT_MULT", kConsoleFloat, &DefLightMult },
        { "MH_AMBIENT_MUL", kConsoleFloat, &MhAmbientMul },
        { "nvis", kConsoleByte, &NightVision },
        { "moon", kConsoleByte, &Moon },
        { "dof_smooth", kConsoleFloat, &DofSmooth },
        { "weaponbob", kConsoleByte, &WeaponBob },
        { "overlay", kConsoleByte, &Overlay },
        { "overlay_r", kConsoleFloat, &OverlayR },
        { "overlay_g", kConsoleFloat, &OverlayG },
        { "overlay_b", kConsoleFloat, &OverlayB },
        { "overlay_v", kConsoleFloat, &OverlayV },
        { "ao", kConsoleByte, &AmbientOcclusion },
        { "slowmo", kConsoleByte, &SlowMotion },
        { "slowmomult", kConsoleFloat, &SlowMotionMult },
        { "blur", kConsoleByte, &DamageBlur },
        { "blur_size", kConsoleFloat, &BlurSize },
        { "AlphaSSDBIAS", kConsoleFloat, &AlphaSsdBias },
        { "AlphaDBIAS", kConsoleFloat, &AlphaDBias },
        { "zfar", kConsoleFloat, &ZFar },
        { "ZClip", kConsoleFloat, &ZClip },
        { "znear", kConsoleFloat, &ZNear },
        { "sunrays", kConsoleByte, &SunRays },
        { "sunrays_force", kConsoleFloat, &SunRaysForce },
        { "sunrays_len", kConsoleFloat, &SunRaysLen },
        { "light_disable_dist", kConsoleFloat, &LightDisableDist },
        { "light_disable_spec", kConsoleFloat, &LightDisableSpec },
        { "ambient", kConsoleHex, &AmbientColor },
        { "cube", kConsoleByte, &CubeShot },
        { "Fog_Mask_Size", kConsoleFloat, &FogMaskSize },
        { "SKY_TONE_TEX_SIZE", kConsoleFloat, &SkyToneTexSize },
        { "SKY_TONE_TEX_ROT", kConsoleFloat, &SkyToneTexRot },
        { "BackLight", kConsoleFloat, &BackLight },
        { "aa", kConsoleByte, &EdgeAa },
        { "aaw", kConsoleFloat, &EdgeAaWidth },
        { "Difficult", kConsoleInt, &Difficulty },
        { "grass", kConsoleInt, &GrassEnabled },
        { "laser_edit", kConsoleByte, &LaserEdit },
        { "DrawWorld", kConsoleInt, &DrawWorld },
        { "hal_emt", kConsoleByte, &HalEmitters },
        { "sse", kConsoleInt, &ProcessorSseFlag },
        { "hdr_glow_def", kConsoleFloat, &HdrGlow },
        { "hdr_offset_def", kConsoleFloat, &HdrOffsetDef },
        { "ssdbias", kConsoleFloat, &SsdBias },
        { "dbias", kConsoleFloat, &DBias },
        { "nearclip", kConsoleFloat, &ShadowNearClip },
        { "farclip", kConsoleFloat, &ShadowFarClip },
        { "psmcashe", kConsoleInt, &PsmCache },
        { "camera2pers", kConsoleInt, &CameraToPerson },
        { "sun_ssdbias", kConsoleFloat, &SunSsdBias },
        { "sun_dbias", kConsoleFloat, &SunDBias },
        { "drawmipmap", kConsoleInt, &DrawMipmap },
        { "useao", kConsoleByte, &UseAo },
        { "disable_sun", kConsoleByte, &DisableSun },
        { "disable_mh", kConsoleByte, &DisableMainHeroModel },
        { "def_scissor", kConsoleByte, &DefScissor },
        { "def_stencil", kConsoleByte, &DefStencil },
        { "shade_type", kConsoleByte, &ShadeType },
        { "cubemap", kConsoleByte, &CubeReflections },
        { "multicore", kConsoleByte, &ClipThreadControl.active },
        { "fonarik", kConsoleByte, &FlashlightAvailable },
        { "instace", kConsoleByte, &Instancing },
        { "light_debug", kConsoleByte, &LightDebug },
        { "hwskin", kConsoleByte, &HwSkinning },
        { "rain", kConsoleInt, &RainMode },
        { "nohints", kConsoleInt, &NoHints },
        { "colorcorrect", kConsoleByte, &ColorCorrect },
        { "trimesh", kConsoleByte, &StoredTrimesh },
        { "static", kConsoleByte, &StoredStatic },
        { "nakmodel", kConsoleByte, &StoredNakModel },
        { "ragdoll", kConsoleByte, &StoredRagdoll },
        { "contacts", kConsoleByte, &StoredContacts },
        { "enabled", kConsoleByte, &StoredEnabled },
        { "persons", kConsoleByte, &StoredPersons },
        { "mover", kConsoleByte, &StoredMover },
        { "scripts_update", kConsoleByte, &ScriptsUpdate },
        { "scripts_reload", kConsoleByte, &ScriptsReload },
        { "gui", kConsoleByte, &GuiEnabled },
        { "disablehero", kConsoleInt, &HeroHandsDisabled },
        { "reloadfx" },
        { "clear_snd_cashe" },
        { "get_snd_stats" },
        { "mult1", kConsoleFloat, &ContactMult1 },
        { "mult2", kConsoleFloat, &ContactMult2 },
        { "nx_vis" },
        { "nx_tm" },
        { "nx_act" },
        { "nx_actHW" },
        { "nx_cr" },
        { "nx_stats" },
        { "nx_trace_contacts" },
        { "nx_disable_raycast" },
        { "webdebug" },
        { "edebug" },
        { "aidebug" },
        { "pdebug" },
        { "aidistance" },
        { "tracedebug" },
        { "killer" },
        { "draw_hp" },
        { "draw_name" },
        { "unvisible" },
        { "sdebug" },
        { "profile" },
        { "ricohet", kConsoleByte, &Ricochet },
        { "abreload" },
        { "ambientrgb" },
        { "d", kConsoleByte, &RendererMode },
        { "cash" },
        { "pause" },
        { "res_info" },
        { "set_element_pos" },
        { "set_health" },
        { "set_armor" },
        { "finam" },
    };
    // ASSERT stops the test on a size mismatch, because the loop below runs to the table's count
    // and would otherwise index past this array.
    ASSERT_EQ(ConsoleEntryCount, std::size(expected));
    for (uint32_t i = 0; i < ConsoleEntryCount; ++i) {
        const ConsoleEntry& e = ConsoleTable[i];
        const Expected& x = expected[i];
        // Adds the index and expected name to every failure in this pass, since the checks below
        // do not say which entry they concern.
        SCOPED_TRACE(std::to_string(i) + " " + x.name);
        EXPECT_EQ(e.used, 1);
        EXPECT_STREQ(e.name, x.name);
        EXPECT_EQ(e.variable, x.variable);
        if (x.variable) {
            // The type decides how many bytes an assignment writes. A byte global registered as
            // kConsoleInt would have its neighbours overwritten.
            EXPECT_EQ(e.type, x.type);
            EXPECT_EQ(e.callback, nullptr);
        } else {
            EXPECT_EQ(e.type, 0);
            EXPECT_NE(e.callback, nullptr);
        }
    }
    // Looks at the slot just after the last entry, which exists because 180 is below the capacity
    // of 256.
    EXPECT_FALSE(ConsoleTable[ConsoleEntryCount].used);
}

TEST_F(ConsoleTest, SwitchAndNumberCommands)
{
    struct Case {
        const char* typed;
        const uint8_t* flag;
        uint8_t expected;
    };
    // The switch commands store 1 for a non-zero number and 0 for zero, for text that is no number
    // or for no argument: "aidebug 7" gives 1 and "sdebug x" gives 0. "profile" differs by keeping
    // the number itself. Rows that expect 0 come after one that turned the same flag on, so they
    // prove a change.
    const Case cases[] = {
        { "edebug 1", &EntityDebug, 1 },
        { "edebug", &EntityDebug, 0 },
        { "aidebug 7", &AiDebug, 1 },
        { "aidebug 0", &AiDebug, 0 },
        { "webdebug 2", &WebDebug, 1 },
        { "tracedebug 1", &TraceDebug, 1 },
        { "tracedebug", &TraceDebug, 0 },
        { "killer 1", &KillerMode, 1 },
        { "killer", &KillerMode, 0 },
        { "draw_hp 1", &DrawEntityHp, 1 },
        { "draw_name 1", &DrawEntityName, 1 },
        { "unvisible 1", &PlayerUnvisible, 1 },
        { "unvisible", &PlayerUnvisible, 0 },
        { "sdebug 1", &SoundDebug, 1 },
        { "sdebug x", &SoundDebug, 0 },
        { "profile 3", &ProfileMode, 3 },
        { "profile", &ProfileMode, 0 },
    };
    for (const Case& c : cases) {
        Enter(c.typed);
        EXPECT_EQ(*c.flag, c.expected) << c.typed;
    }

    // The distance is stored squared, 30 * 30 = 900, so code that uses it must compare squared
    // distances.
    Enter("pdebug 30");
    EXPECT_EQ(PathDebug, 1);
    EXPECT_FLOAT_EQ(PathDebugDistSq, 900.0f);
    Enter("pdebug");
    EXPECT_EQ(PathDebug, 0);

    // Here a missing argument is not read as 0, unlike with the switches above; the current
    // distance stays.
    AiDistance = FLT_MAX;
    Enter("aidistance");
    EXPECT_EQ(AiDistance, FLT_MAX); // alone: unchanged
    Enter("aidistance 40");
    EXPECT_FLOAT_EQ(AiDistance, 40.0f);
    AiDistance = FLT_MAX;
    // The rows above only ever turned these three on; the other flags have already been returned
    // to 0.
    DrawEntityHp = DrawEntityName = WebDebug = 0;
}

TEST(ConsoleCommands, ArgumentCountsAndWords)
{
    // -1 cannot come out of the parser, which yields 0 to 255, so a 0 read below must have been
    // written by it.
    float rgb[3] = { -1, -1, -1 };
    // Exactly three numbers are required; two, none and four are all refused.
    EXPECT_FALSE(ParseAmbientRgb("255 0", rgb));
    EXPECT_FALSE(ParseAmbientRgb("", rgb));
    EXPECT_FALSE(ParseAmbientRgb(" 1 2 3 4", rgb));
    // Each component keeps its low 8 bits, so 256 becomes 0 and the 300 below becomes 44. Repeated
    // blanks count as a single separator.
    ASSERT_TRUE(ParseAmbientRgb(" 256 0 0", rgb));
    EXPECT_FLOAT_EQ(rgb[0], 0.0f);
    ASSERT_TRUE(ParseAmbientRgb("  10   20 300", rgb));
    EXPECT_FLOAT_EQ(rgb[0], 10.0f);
    EXPECT_FLOAT_EQ(rgb[1], 20.0f);
    EXPECT_FLOAT_EQ(rgb[2], 44.0f);

    // Refused alone.
    EXPECT_EQ(AbreloadCommand("abreload", ""), 0.0f);
    // Command functions return 1 when they accept their arguments and 0 when they refuse them.
    // They are called here with the leading blank that the console would pass on.
    EXPECT_EQ(AbreloadCommand("abreload", "  RPG"), 1.0f);
    EXPECT_EQ(AbreloadCommand("abreload", " rpgx"), 1.0f);
    EXPECT_EQ(AmbientRgbCommand("ambientrgb", " 255 0"), 0.0f);
    // A name with three numbers is still refused, as is an empty argument text.
    EXPECT_EQ(SetElementPosCommand("set_element_pos", " hud 1 2 3"), 0.0f);
    EXPECT_EQ(SetElementPosCommand("set_element_pos", ""), 0.0f);
}

TEST(ConsoleCommands, FinamCheats)
{
    // Cleared first so that the opening row can show that "health" without a value leaves its flag
    // at 0.
    for (int32_t& flag : CheatFlags)
        flag = 0;
    GodMode = 0;
    struct Case {
        const char* args;
        int flag;
        int32_t value;
    };
    // The first four cheats are tested with a value, where a non-zero number is stored as 1, so
    // 2.5 gives 1. The last four take effect on the word alone. Cheat words ignore case.
    const Case cases[] = {
        { " health", kCheatGod, 0 }, // no second token: nothing
        { " health 1", kCheatGod, 1 },
        { " HEALTH 0", kCheatGod, 0 },
        { " breath 1", kCheatBreath, 1 },
        { " ammo 2.5", kCheatAmmo, 1 },
        { " killer 1", kCheatKiller, 1 },
        { " killer x", kCheatKiller, 0 }, // not a number reads as false
        { " vision", kCheatVision, 1 }, // creates the item at once
        { " medicine", kCheatMedicine, 1 },
        { " protect", kCheatArmor, 1 },
        { " finance", kCheatMoney, 1 },
    };
    for (const Case& c : cases) {
        FinamCommand("finam", c.args);
        EXPECT_EQ(CheatFlags[c.flag], c.value) << c.args;
    }
    // "health" also drives GodMode besides its own flag. It is entered again because the table
    // left it at 0.
    FinamCommand("finam", " health 1");
    EXPECT_EQ(GodMode, 1);
    // Eight values for the eight cheats tested above. CheatFlags must hold at least that many,
    // since memcpy and memcmp both take their size from this copy.
    int32_t before[8];
    std::memcpy(before, CheatFlags, sizeof(before));
    EXPECT_EQ(FinamCommand("finam", " nothing 1"), 0.0f);
    EXPECT_EQ(FinamCommand("finam", ""), 0.0f);
    EXPECT_EQ(std::memcmp(before, CheatFlags, sizeof(before)), 0);
    for (int32_t& flag : CheatFlags)
        flag = 0;
    GodMode = 0;
}

TEST_F(ConsoleTest, PauseAndResInfoReachTheirOwners)
{
    // A non-zero start makes an untouched multiplier distinguishable from the 0 that pausing sets.
    SlowMotionMult = 0.1f;
    Enter("pause"); // refused alone: nothing changes
    EXPECT_EQ(GamePaused, 0);
    EXPECT_FLOAT_EQ(SlowMotionMult, 0.1f);
    Enter("pause 1");
    EXPECT_EQ(GamePaused, 1);
    EXPECT_EQ(PauseSlowMotion, 1);
    EXPECT_FLOAT_EQ(SlowMotionMult, 0.0f);
    Enter("pause 0");
    EXPECT_EQ(GamePaused, 0);
    // The test restores the multiplier itself and does not depend on what "pause 0" leaves in it.
    SlowMotionMult = 0.1f;

    // Declared before cwd, so it is destroyed after it: the working directory is released before
    // the folder it refers to.
    testing_support::TempDir dir;
    std::filesystem::create_directories(dir / "Resourses");
    testing_support::ScopedCurrentDir cwd(dir.path());
    // The command writes both reports to a path relative to the working directory, so the switch
    // has to come before it.
    Enter("res_info");
    EXPECT_TRUE(std::filesystem::exists(dir / "Resourses/not_found.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "Resourses/from_disc.txt"));
}
