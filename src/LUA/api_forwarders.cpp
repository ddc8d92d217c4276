// Script functions served by other subsystems: debug drawing, fonts, static meshes, way points, vehicles,
// dynamic bodies, explosions, cameras, person bones, the hero's lantern, tools, cash and ammunition, world
// lights, screen blends and post effects, the menu, HUD, hints and PDA. Each checks the indices it is given and
// hands the call on; the turret and multiplayer-team functions are kept for old scripts and do nothing.
#include "LUA/api_forwarders.h"

#include "LUA/bind/bind.h"
#include "LUA/cursors.h"
#include "LUA/script_api.h"
#include "PhysX/Explosions.h"
#include "PhysX/GameDynamicBody.h"
#include "Vehicles/vehicles.h"
#include "core/GameMgr.h"
#include "core/frame_requests.h"
#include "core/math_helpers.h"
#include "effects/post_effects.h"
#include "effects/world_lights.h"
#include "gui/SIElement.h"
#include "menu/HelpString.h"
#include "menu/HintManager.h"
#include "menu/Hud.h"
#include "menu/PDA.h"
#include "menu/menu_state.h"
#include "persons/camera.h"
#include "persons/hero_controller.h"
#include "persons/person_motion.h"
#include "persons/persons.h"
#include "render/debug_draw.h"
#include "render/game_font.h"
#include "render/static_models.h"
#include "weapons/ItemBelt.h"
#include "weapons/console_vars.h"
#include "weapons/hero_weapons.h"
#include "weapons/tool_names.h"
#include "weapons/tool_tables.h"
#include "weapons/world_tools.h"
#include "world/nak_model_table.h"
#include "world/waypoints.h"

#include <algorithm>
#include <climits>
#include <string>

namespace {

// The Nak record's byte that keeps the model's self-illuminated parts from glowing.
constexpr size_t kNakSelfIllumOff = 9024;
// Exclusive upper bound for the ammunition type in ammoTypeSetMaximumChecked: 0 to 255 pass, 256
// and above are ignored.
constexpr uint32_t kAmmoTypes = 256;

// Indices that scripts pass as unsigned numbers; those beyond the signed range are out of every table.
bool SignedIndex(uint32_t index, int& out)
{
    // The comparison is made while the value is still unsigned: 2147483647 passes, 2147483648 is
    // refused instead of turning negative in the cast. On refusal out is not written, so callers
    // must test the answer before they read it.
    if (index > uint32_t(INT_MAX))
        return false;
    out = int(index);
    return true;
}

// Answers 0 when the flag was written and -1 when the index is outside the model table. The stored
// byte is the inverse of the argument: on = true writes 0, on = false writes 1.
int EnableNakSelfIllum(int nak, bool on)
{
    // The unsigned cast folds the test for negative numbers into one comparison: -1 becomes
    // 4294967295 and is refused. std::max keeps a negative model count from becoming a huge bound;
    // it counts as 0, so every index is refused.
    if (uint32_t(nak) >= uint32_t(std::max(NakModelCount, 0)))
        return -1;
    NakModels[nak].bytes[kNakSelfIllumOff] = on ? 0 : 1;
    return 0;
}

// The channels are converted to float without scaling, so the script's numbers reach the fade as
// they are. The result of StartAmbientFade is dropped and the script gets no answer.
void SetAmbient(int r, int g, int b, float seconds)
{
    const float rgb[3] = { float(r), float(g), float(b) };
    (void)StartAmbientFade(rgb, seconds);
}

void drawScriptTextAt(const char* text, const vector3& position, uint32_t colour, bool world)
{
    drawScriptText(text, position, colour, world ? 1 : 0);
}
void drawScriptText2At(const char* text, const vector3& position, uint32_t colour, bool world)
{
    drawScriptText2(text, position, colour, world ? 1 : 0);
}

// An index beyond the signed range answers -1 without calling the engine; otherwise the script
// gets what StaticMeshEnable answers. The condition runs first, so index is read only after
// SignedIndex has filled it.
int StaticMeshEnableAt(uint32_t mesh, uint8_t on)
{
    int index;
    return SignedIndex(mesh, index) ? StaticMeshEnable(index, on) : -1;
}

// Copies the physics vector into the vector3 that scripts work with. A refused index gives a zero
// vector, which a script cannot tell from a body standing at the origin. Only the signed range is
// tested here, not the number of bodies.
vector3 GetDynamicBodyRootColliderPosAt(uint32_t nak)
{
    int index;
    if (!SignedIndex(nak, index))
        return {};
    const phys::Vec3 p = GetDynamicBodyRootColliderPos(index);
    return { p.x, p.y, p.z };
}
// A refused index is dropped silently: the script gets neither an answer nor a log row from this
// layer.
void SetDynamicCanDamageAt(uint32_t nak, bool on)
{
    int index;
    if (SignedIndex(nak, index))
        SetDynamicCanDamage(index, on);
}

void addSphericalExplosionAt(const vector3& position, const std::string& setting)
{
    addSphericalExplosion(position, setting);
}

// The bone queries need a person that exists; any other index gives (0, 0, 0).
bool PersonExists(uint32_t person)
{
    // The order matters: both range tests must come before Models[person], because && stops at the
    // first failure and so keeps the read inside the array. With PersonCount at 3, persons 0 to 2
    // go on to the null test and 3 is refused at once.
    return person < uint32_t(std::max(PersonCount, 0)) && person < uint32_t(kMaxPersons) && Models[person];
}
vector3 getPersonBonePosAt(uint32_t person, const char* bone)
{
    return PersonExists(person) ? getPersonBonePos(int(person), bone) : vector3 {};
}
vector3 getPersonBoneDirAt(uint32_t person, const char* bone, const vector3& local)
{
    return PersonExists(person) ? getPersonBoneDir(int(person), bone, local) : vector3 {};
}

uint32_t CreateScriptTool(const std::string& name, const vector3& position, const vector3& scale)
{
    const float at[3] = { position.x, position.y, position.z }, size[3] = { scale.x, scale.y, scale.z };
    // The answer is handed out unsigned, so a -1 from CreateTool would reach the script as
    // 4294967295.
    return uint32_t(CreateTool(name.c_str(), at, size));
}

// Without an item belt the answer is 0, the same as for a hero with no money.
int GetHeroCash()
{
    const ItemBelt* belt = GetItemBelt();
    return belt ? belt->getCash() : 0;
}
// The sum is read back from the belt after the change, so the script sees what the belt really
// holds and not its own arithmetic. Without a belt nothing changes and the answer is 0.
int ChangeHeroCash(int amount)
{
    ItemBelt* belt = GetItemBelt();
    if (!belt)
        return 0;
    belt->changeCash(amount);
    return belt->getCash();
}

// The new total of an ammunition type, held inside what a 32-bit count can take.
int AmmoTotal(int type, int64_t change)
{
    // Both parts are added in 64 bits, so the sum cannot overflow before it is clamped. A count of
    // 10 with a change of -25 gives -15 and is stored as 0; 2147483647 plus 1 is held at
    // 2147483647.
    const int64_t total = int64_t(CountHeroAmmo(type)) + change;
    return int(std::clamp<int64_t>(total, 0, INT_MAX));
}
// Reads the count, adds and writes the whole total back. The answer is 0 even when the total was
// clamped.
int addMainHeroAmmoType(int type, int amount)
{
    SetHeroAmmo(type, AmmoTotal(type, amount));
    return 0;
}
int subMainHeroAmmoType(int type, int amount)
{
    // The amount is widened before it is negated: the lowest int, -2147483648, has no positive
    // counterpart in 32 bits, but it has one in 64.
    SetHeroAmmo(type, AmmoTotal(type, -int64_t(amount)));
    return 0;
}
int ammoTypeSetMaximumChecked(int type, int maximum)
{
    // The cast turns a negative type into a large number, so one comparison covers both ends. The
    // answer is 0 whether or not the maximum was set.
    if (uint32_t(type) < kAmmoTypes)
        ammoTypeSetMaximum(type, maximum);
    return 0;
}

int turretSetAim(uint32_t, const vector3&)
{
    return 1;
}
int turretSetAimAngles(uint32_t, float, float)
{
    return 1;
}
// Both angles stay as the caller passed them; only the 1 is answered.
int turretGetAimAngles(uint32_t, float&, float&)
{
    return 1;
}
int turretSetFire(uint32_t, int)
{
    return 1;
}
int turretFlameThrower(uint32_t, bool)
{
    return 1;
}
void clearMainHeroAllWeapons() { }
// Registered under two script names, one for each team, since neither needs a body of its own.
void setMultyPlayerTeamParams(uint32_t, uint32_t, uint32_t) { }

uint32_t AddScriptWorldLightAt(const LightDesc& desc, const vector3& position, const vector3& direction)
{
    return uint32_t(AddScriptWorldLight(desc, position, direction));
}
void SetScriptLightPositionAt(uint32_t light, const vector3& position)
{
    SetScriptLightPosition(light, position);
}

void startLerpWithColorOf(const ARGBColor& colour, uint8_t mode, float seconds)
{
    startLerpWithColor(PackARGBColor(colour), mode, seconds);
}

// Only stores 1 or 0 in the shared MenuState; nothing is opened or closed during this call.
void ShowMainMenu(bool on)
{
    MenuState = on ? 1 : 0;
}

// The common gate of the three hint functions: an empty name, or a game without a hint manager,
// gives null and the call is silently ignored.
HintManager* Hints(const std::string& name)
{
    return name.empty() ? nullptr : game.m_pHints;
}
void ShowHint(const std::string& name)
{
    if (HintManager* h = Hints(name))
        h->ShowHint(name);
}
void HideHint(const std::string& name)
{
    if (HintManager* h = Hints(name))
        h->HideHint(name);
}
void CreateHint(const std::string& name)
{
    if (HintManager* h = Hints(name))
        h->CreateHint(name);
}
void setHelpString(uint32_t line)
{
    int n;
    // SignedIndex runs only when the help object exists, and SetLine only when n has been filled,
    // so n is never read unset.
    if (HelpString* help = HelpString::Get(); help && SignedIndex(line, n))
        help->SetLine(n);
}
bool IsDrawUnvisibleIcon()
{
    const Hud* hud = Hud::Get();
    return hud && hud->IsHiddenIconVisible();
}
void SetDrawUnvisibleIcon(bool on)
{
    // Without a HUD the wish is lost: nothing stores it for a HUD made later, so the script has to
    // call again.
    if (Hud* hud = Hud::Get())
        hud->SetDrawHiddenIcon(on);
}

// Needs the HUD first and then its PDA. Either may be null, so each caller tests the result.
CPDA* Pda()
{
    Hud* hud = Hud::Get();
    return hud ? hud->GetPDA() : nullptr;
}
void PDAEnableInput(bool on)
{
    if (CPDA* pda = Pda())
        pda->EnableInput(on);
}
void PDAAddNote(const std::string& text)
{
    if (CPDA* pda = Pda())
        pda->AddNote(text);
}
void PDAChangeInfo(const std::string& text, int number)
{
    if (CPDA* pda = Pda())
        pda->ChangeInfo(text, number);
}
// The terminal kinds that the two Detect functions compare with. Any other kind, and a missing
// PDA, makes both answer false.
constexpr int kBetTerminal = 1, kHackTerminal = 3;
bool DetectBetTerminal()
{
    const CPDA* pda = Pda();
    return pda && pda->TerminalKind() == kBetTerminal;
}
bool DetectHackTerminal()
{
    const CPDA* pda = Pda();
    return pda && pda->TerminalKind() == kHackTerminal;
}
void playBuySound()
{
    PlayTerminalSound("sounds/terminal/buy.wav");
}
void playExitSound()
{
    PlayTerminalSound("sounds/terminal/exit.wav");
}
void playNoMoneySound()
{
    PlayTerminalSound("sounds/terminal/nomoney.wav");
}
void playMakeBetSound()
{
    PlayTerminalSound("sounds/terminal/stavka.wav");
}

} // namespace

// The quoted names are what scripts call, so changing one breaks the scripts, while the C++
// functions behind them can be renamed freely. A wrapper is registered under the plain name of the
// function it guards; functions registered directly get no check in this layer.
void RegisterForwardedFunctions(luab::Module& m)
{
    m.def("setCursorOffsets", setCursorOffsets)
        .def("EnableNakSelfIllum", EnableNakSelfIllum)
        .def("SetAmbient", SetAmbient);
    // Adds the decal and car functions to the same module; they have their own file because they
    // take phys::Vec3 instead of vector3.
    RegisterVectorForwarders(m);

    m.def("MakeAutoSave", MakeAutoSave)
        .def("addGameFont", addGameFont)
        .def("drawVector", drawVector)
        .def("drawVector2Point", drawVector2Point)
        .def("drawScriptText", drawScriptTextAt)
        .def("drawScriptText2", drawScriptText2At)
        .def("StaticMeshEnable", StaticMeshEnableAt)
        .def("BusyWayPoint", BusyWayPoint);

    m.def("getVehicleVelocity", getVehicleVelocity)
        .def("getVehicleMotorRpm", getVehicleMotorRpm)
        .def("getVehicleGear", getVehicleGear)
        .def("SetVehicleLock", SetVehicleLock)
        .def("SitInVehicle", SitInVehicle)
        .def("LeaveVehicle", LeaveVehicle)
        .def("GetDynamicBodyRootColliderPos", GetDynamicBodyRootColliderPosAt)
        .def("SetDynamicCanDamage", SetDynamicCanDamageAt)
        .def("addSphericalExplosion", addSphericalExplosionAt);

    m.def("showCameraView", showCameraView)
        .def("getPersonBonePos", getPersonBonePosAt)
        .def("getPersonBoneDir", getPersonBoneDirAt)
        .def("isMainHeroFonarikEnable", isMainHeroFonarikEnable)
        .def("setMainHeroFonarikEnable", setMainHeroFonarikEnable);

    m.def("CreateTool", CreateScriptTool)
        .def("GetMainHeroMotionFrame", GetMainHeroMotionFrame)
        .def("GetHeroCash", GetHeroCash)
        .def("ChangeHeroCash", ChangeHeroCash)
        .def("addMainHeroAmmoType", addMainHeroAmmoType)
        .def("subMainHeroAmmoType", subMainHeroAmmoType)
        .def("ammoTypeSetMaximum", ammoTypeSetMaximumChecked);

    // out_values numbers the parameters from 1: the turret index is 1, so 2 and 3 are the two
    // float references. These numbers must follow any change to the parameter list.
    m.def("turretSetAim", turretSetAim)
        .def("turretSetAimAngles", turretSetAimAngles)
        .def("turretGetAimAngles", turretGetAimAngles, luab::out_values<2, 3> {})
        .def("turretSetFire", turretSetFire)
        .def("turretFlameThrower", turretFlameThrower)
        .def("clearMainHeroAllWeapons", clearMainHeroAllWeapons)
        .def("setMultyPlayerTeam1Params", setMultyPlayerTeamParams)
        .def("setMultyPlayerTeam2Params", setMultyPlayerTeamParams);

    m.def("AddScriptWorldLight", AddScriptWorldLightAt)
        .def("SetScriptLightPosition", SetScriptLightPositionAt)
        .def("SetWorldLightEffect", SetWorldLightEffect)
        .def("startLerpWithColor", startLerpWithColorOf)
        .def("resetLerpWithColor", resetLerpWithColor)
        .def("checkLerpWithColorEnd", checkLerpWithColorEnd)
        .def("startFromNormal2Black", startFromNormal2Black)
        .def("startFromBlack2Normal", startFromBlack2Normal)
        .def("startFromNormal2White", startFromNormal2White)
        .def("startFromWhite2Normal", startFromWhite2Normal)
        .def("enableMotionBlurFx", enableMotionBlurFx)
        .def("enableInverseFx", enableInverseFx)
        .def("enableColorDecrementFx", enableColorDecrementFx)
        .def("enableRadialBlurFx", enableRadialBlurFx)
        .def("enableEdgeDetectFx", enableEdgeDetectFx)
        .def("enableMonochromeFx", enableMonochromeFx)
        .def("enableColorFilterFx", enableColorFilterFx)
        .def("enableMonochrome2Fx", enableMonochrome2Fx);

    m.def("ShowMainMenu", ShowMainMenu)
        .def("ShowHint", ShowHint)
        .def("HideHint", HideHint)
        .def("CreateHint", CreateHint)
        .def("setHelpString", setHelpString)
        .def("IsDrawUnvisibleIcon", IsDrawUnvisibleIcon)
        .def("SetDrawUnvisibleIcon", SetDrawUnvisibleIcon)
        .def("PDAEnableInput", PDAEnableInput)
        .def("PDAAddNote", PDAAddNote)
        .def("PDAChangeInfo", PDAChangeInfo)
        .def("DetectBetTerminal", DetectBetTerminal)
        .def("DetectHackTerminal", DetectHackTerminal)
        .def("playBuySound", playBuySound)
        .def("playExitSound", playExitSound)
        .def("playNoMoneySound", playNoMoneySound)
        .def("playMakeBetSound", playMakeBetSound);
}
