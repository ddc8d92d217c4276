/*
 * Holds settings that the developer console can change, carries out some of its commands, and
 * registers the console's entries. RegisterConsoleVariables hands over a name, a type tag and the
 * address of the global itself, so the tag and the declared type have to agree. Commands receive
 * their argument text, read it directly or through SplitTokens, and answer 1 or 0, where 0 stands
 * for arguments they do not accept. FinamCommand keeps its state in CheatFlags and GodMode and
 * places items in the world through CreateCheatItem.
 */
#include "core/console_vars.h"

#include "Entity/Behavior/console_vars.h"
#include "Entity/CVar.h"
#include "Entity/console_vars.h"
#include "LUA/console_vars.h"
#include "PhysX/console_vars.h"
#include "core/ClipThread.h"
#include "core/config.h"
#include "core/console.h"
#include "core/file_system.h"
#include "core/math_helpers.h"
#include "core/profiler.h"
#include "core/xml_tree.h"
#include "effects/console_vars.h"
#include "gui/console_vars.h"
#include "menu/console_vars.h"
#include "persons/console_vars.h"
#include "render/console_vars.h"
#include "sound/console_vars.h"
#include "weapons/console_vars.h"
#include "world/console_vars.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

// The width of each global here is tied to its tag in the registration table: uint8_t goes with
// kConsoleByte, int32_t with kConsoleInt and float with kConsoleFloat. Changing a type here means
// changing the tag as well, because the address is passed on as void* and the compiler cannot
// notice a mismatch.
uint8_t DebugMode = 0;
uint8_t ShowFps = 0;
int32_t DisableAi = 0;
uint8_t LaserEdit = 0;
int32_t MovieMode = 0;
uint8_t SlowMotion = 0;
float SlowMotionMult = 0.1f;
int32_t Difficulty = 1;
// This has no entry in the variable table; ProfileCommand sets it.
uint8_t ProfileMode = 0;
int32_t AppActive = 0;
// FinamCommand writes this together with CheatFlags[kCheatGod], so both hold the same value after
// "health".
int32_t GodMode = 0;

int32_t Phizik = 0, PersMoveCheck = 1, Relief = 1, Relief2 = 1;
float ObjBumpDist = 2000.0f, DofSmooth = 2.5f, HdrEnvGlow = 0.35f, HdrUp = 1.0f, BackLight = 0.0f, SsdBias = 1.5f,
      DBias = 0.0001f, SunSsdBias = 2.5f, SunDBias = 0.0004f;
uint8_t MotionBlurSwitch = 0;
uint8_t StoredTrimesh = 0, StoredStatic = 0, StoredNakModel = 0, StoredRagdoll = 0, StoredContacts = 0,
        StoredEnabled = 0, StoredPersons = 0, StoredMover = 0;

// Indexed by CheatFlag, whose values run from 0 (kCheatGod) to 7 (kCheatKiller). A new enumerator
// needs a larger array here and in the extern declaration.
int32_t CheatFlags[8] = {};

namespace {

// One row of the registration table. The address has lost its C++ type, so the type tag is all
// that tells the console how many bytes to touch and how to read them.
struct VariableEntry {
    const char* name;
    uint8_t type;
    void* address;
};

// The argument text as value tokens, split the way XML values are.
std::vector<CVar> SplitTokens(const std::string& text)
{
    std::vector<CVar> tokens;
    // Only the value splitting of XmlAttribute is wanted here, so the attribute gets an empty name
    // and lives just for this one call.
    XmlAttribute(std::string(), text).SplitValue(tokens);
    return tokens;
}

std::string Lower(std::string text)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can give.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Creates a cheat item 50 units in front of the camera at its height.
void CreateCheatItem(const char* tool)
{
    float dx = CameraLookAt[0] - CameraPosition[0];
    float dy = CameraLookAt[1] - CameraPosition[1];
    float dz = CameraLookAt[2] - CameraPosition[2];
    // The length includes the height difference, although only x and z are moved. The horizontal
    // shift is therefore 50 for a level view and smaller for a tilted one: a direction of (3, 4,
    // 0) has length 5 and moves x by 50 * 3 / 5 = 30.
    float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    float position[3] = { CameraPosition[0], CameraPosition[1], CameraPosition[2] };
    // When the look-at point equals the camera position there is no direction to divide by, and
    // the item is created at the camera itself.
    if (length > 0.0f) {
        position[0] += 50.0f * dx / length;
        position[2] += 50.0f * dz / length;
    }
    const float naturalSize[3] = { 1.0f, 1.0f, 1.0f };
    CreateTool(tool, position, naturalSize);
}

} // namespace

// Text that does not start with a number counts as 0, since atoi gives 0 for it. The cast keeps
// the low 8 bits, so 256 also ends up as 0. The answer is 1 in every case.
float ProfileCommand(const char*, const std::string& args)
{
    ProfileMode = uint8_t(std::atoi(args.c_str()));
    return 1.0f;
}

// Answers 0 only for an empty argument. Other text answers 1 even when it names nothing to reload,
// so the result does not tell whether ReloadEntityRpgParams ran.
float AbreloadCommand(const char*, const std::string& args)
{
    if (args.empty())
        return 0.0f;
    size_t start = args.find_first_not_of(' ');
    // An argument of spaces alone gives npos, and substr would throw std::out_of_range for it,
    // hence the empty word. Only leading spaces are dropped and the rest is compared whole: "
    // RPG" matches, "rpg x" does not.
    std::string word = start == std::string::npos ? std::string() : Lower(args.substr(start));
    if (word == "rpg")
        ReloadEntityRpgParams();
    return 1.0f;
}

// On a wrong token count rgb is left unwritten, so callers must test the result before reading it.
// Masking wraps rather than clamps: 300 becomes 44 and -1 becomes 255. The values stay on the 0 to
// 255 scale as floats.
bool ParseAmbientRgb(const std::string& args, float rgb[3])
{
    std::vector<CVar> tokens = SplitTokens(args);
    if (tokens.size() != 3)
        return false;
    // Each number is cut to its low 8 bits.
    for (int i = 0; i < 3; ++i)
        rgb[i] = float(std::atoi(tokens[i].text.c_str()) & 0xFF);
    return true;
}

// Answers 1 only when the text parses and StartAmbientFade also accepts the colour, so a 0 can
// come from either step.
float AmbientRgbCommand(const char*, const std::string& args)
{
    float rgb[3];
    if (!ParseAmbientRgb(args, rgb))
        return 0.0f;
    return StartAmbientFade(rgb, 2.0f) ? 1.0f : 0.0f;
}

// Adapter for registration: console commands take a name and an argument text, while PauseCommand
// takes the text alone. Its result is passed on unchanged.
float PauseConsoleCommand(const char*, const std::string& args)
{
    return PauseCommand(args);
}

// The report lists the names noted as missing and those read from disk while packs were in use, in
// two text files under Resourses. WriteReport returns nothing, so the answer is 1 even if a file
// could not be opened.
float ResInfoCommand(const char*, const std::string&)
{
    GetFileSystem()->WriteReport();
    return 1.0f;
}

float SetElementPosCommand(const char*, const std::string& args)
{
    std::vector<CVar> tokens = SplitTokens(args);
    // The exact count is checked first because all five tokens are indexed below: the element name
    // as text, then four numbers.
    if (tokens.size() != 5)
        return 0.0f;
    // Five tokens answer 1 whether or not the element exists (the GUI logs a missing one).
    siElementSetPosition(
        tokens[0].text.c_str(), tokens[1].floatValue, tokens[2].floatValue, tokens[3].floatValue, tokens[4].floatValue);
    return 1.0f;
}

// Handles two kinds of words. Switches need a second token, as in "ammo 1" or "ammo 0", and set a
// flag on or off. Item words such as "medicine" need no second token, create an item and mark its
// flag. An unknown word, an empty argument or a switch without its value answers 0 and changes
// nothing.
float FinamCommand(const char*, const std::string& args)
{
    std::vector<CVar> tokens = SplitTokens(args);
    if (tokens.empty())
        return 0.0f;
    // The typed word is lowered once, so each word it is compared with below, including those in
    // kItems, must be written in lower case.
    const std::string word = Lower(tokens[0].text);
    if (word == "health" || word == "breath" || word == "ammo" || word == "killer") {
        if (tokens.size() < 2)
            return 0.0f;
        int32_t on = tokens[1].boolValue ? 1 : 0;
        // God mode is kept in two places, and both must change together: GodMode, which other code
        // reads, and the cheat's own flag.
        if (word == "health") {
            GodMode = on;
            CheatFlags[kCheatGod] = on;
        } else if (word == "breath") {
            CheatFlags[kCheatBreath] = on;
        } else if (word == "ammo") {
            CheatFlags[kCheatAmmo] = on;
        } else {
            // This branch can only mean "killer", because the outer condition admits just four
            // words. A fifth switch word added there without a branch of its own would land here
            // and set the wrong flag.
            CheatFlags[kCheatKiller] = on;
        }
        return 1.0f;
    }
    // Maps the typed word to the tool name given to CreateTool and to the flag to mark. The two
    // names differ on purpose of the table: "finance" creates "money500" and marks kCheatMoney.
    static const struct {
        const char* word;
        const char* tool;
        CheatFlag flag;
    } kItems[] = { { "medicine", "health", kCheatMedicine }, { "protect", "armor", kCheatArmor },
        { "vision", "nightvision", kCheatVision }, { "finance", "money500", kCheatMoney } };
    for (const auto& item : kItems) {
        if (word != item.word)
            continue;
        CreateCheatItem(item.tool);
        // The flag records that the item was asked for. Unlike the switches, no word of this
        // command sets it back to 0, and repeating the word creates another item.
        CheatFlags[item.flag] = 1;
        return 1.0f;
    }
    return 0.0f;
}

// Registers the table first, then the remaining commands and variables one by one. The sequence is
// fixed, so a new entry should not be slipped in between or sorted.
void RegisterConsoleVariables()
{
    // Two names may share one address: "hdr_glow" and "hdr_glow_def" both change HdrGlow, and
    // "deffered" here and "d" further down both change RendererMode. Each pair must keep the same
    // type tag.
    static const VariableEntry kFirst[] = {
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
    };
    // Goes through the table from top to bottom, so the position of a row decides its place in the
    // registration order.
    for (const VariableEntry& entry : kFirst)
        ConsoleRegisterVariable(entry.name, entry.type, entry.address);

    ConsoleRegisterCommand("reloadfx", ReloadFxCommand);
    ConsoleRegisterCommand("clear_snd_cashe", clear_snd_cashe);
    ConsoleRegisterCommand("get_snd_stats", get_snd_stats);
    // These two variables stand between commands, outside the table, to keep their place in the
    // order. The same holds for "ricohet" and "d" below.
    ConsoleRegisterVariable("mult1", kConsoleFloat, &ContactMult1);
    ConsoleRegisterVariable("mult2", kConsoleFloat, &ContactMult2);
    ConsoleRegisterCommand("nx_vis", nx_vis);
    ConsoleRegisterCommand("nx_tm", nx_tm);
    ConsoleRegisterCommand("nx_act", nx_act);
    ConsoleRegisterCommand("nx_actHW", nx_actHW);
    ConsoleRegisterCommand("nx_cr", nx_cr);
    ConsoleRegisterCommand("nx_stats", nx_stats);
    ConsoleRegisterCommand("nx_trace_contacts", nx_trace_contacts);
    ConsoleRegisterCommand("nx_disable_raycast", nx_disable_raycast);
    ConsoleRegisterCommand("webdebug", WebdebugCommand);
    ConsoleRegisterCommand("edebug", EdebugCommand);
    ConsoleRegisterCommand("aidebug", AidebugCommand);
    ConsoleRegisterCommand("pdebug", PdebugCommand);
    ConsoleRegisterCommand("aidistance", AidistanceCommand);
    ConsoleRegisterCommand("tracedebug", TracedebugCommand);
    ConsoleRegisterCommand("killer", KillerCommand);
    ConsoleRegisterCommand("draw_hp", DrawHpCommand);
    ConsoleRegisterCommand("draw_name", DrawNameCommand);
    ConsoleRegisterCommand("unvisible", UnvisibleCommand);
    ConsoleRegisterCommand("sdebug", SdebugCommand);
    ConsoleRegisterCommand("profile", ProfileCommand);
    ConsoleRegisterVariable("ricohet", kConsoleByte, &Ricochet);
    ConsoleRegisterCommand("abreload", AbreloadCommand);
    ConsoleRegisterCommand("ambientrgb", AmbientRgbCommand);
    ConsoleRegisterVariable("d", kConsoleByte, &RendererMode);
    ConsoleRegisterCommand("cash", CashCommand);
    // The wrapper is registered instead of PauseCommand, whose single parameter does not fit the
    // signature shared by the commands.
    ConsoleRegisterCommand("pause", PauseConsoleCommand);
    ConsoleRegisterCommand("res_info", ResInfoCommand);
    ConsoleRegisterCommand("set_element_pos", SetElementPosCommand);
    ConsoleRegisterCommand("set_health", SetHealthCommand);
    ConsoleRegisterCommand("set_armor", SetArmorCommand);
    ConsoleRegisterCommand("finam", FinamCommand);
}
