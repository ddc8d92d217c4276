// Script functions of the running game: logging, the level name, the frame time, keys and Escape, the
// trigger switches, the camera's field of view and renderer, and the main hero's switches and weapon-slot
// ammunition. Main thread or the thread of the game tick, like every script.
#include "LUA/HeroStateAbilities.h"
#include "LUA/bind/bind.h"
#include "LUA/cursors.h"
#include "LUA/script_api.h"
#include "Vehicles/vehicles.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/frame_timing.h"
#include "core/game_main.h"
#include "core/game_tick.h"
#include "core/level_flow.h"
#include "core/math_helpers.h"
#include "core/render_frames.h"
#include "menu/game_menu.h"
#include "menu/multiplayer.h"
#include "persons/console_vars.h"
#include "platform/os/window.h"
#include "render/console_vars.h"
#include "weapons/hero_weapons.h"
#include "world/trigger_table.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Trigger record fields the switches touch: enable state, next action, remaining activation count.
constexpr size_t kTriggerEnabled = 2, kTriggerStep = 52, kTriggerActivations = 440;
constexpr int kEscapeKey = 0x01; // key code of Escape in the keyboard state
constexpr float kEscapeGraceSeconds = 2.0f;

// Compass switch and target: kept for the scripts; nothing else reads them.
uint8_t g_compassEnabled = 0;
vector3 g_compassTarget;

int Log(int level, const char* text)
{
    LogWrite(level, text, __FILE__, __LINE__, false);
    return 1;
}
int logCritical(const char* text)
{
    return Log(kLogCritical, text);
}
int logError(const char* text)
{
    return Log(kLogError, text);
}
int logWarning(const char* text)
{
    return Log(kLogWarning, text);
}

// The whole buffer is cleared first, so a shorter name leaves nothing of the longer one behind.
void setLevelName(const char* name)
{
    std::memset(LevelName, 0, sizeof LevelName);
    std::memcpy(LevelName, name, strnlen(name, sizeof LevelName - 1));
}
const char* getLevelName()
{
    return LevelName;
}

std::string FoldPath(const char* s)
{
    std::string r(s);
    for (char& c : r)
        c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}
bool isStrEqual(const char* a, const char* b)
{
    return FoldPath(a) == FoldPath(b);
}

float ScriptFrameTime()
{
    return ClampTickFrameTime(getFrameTime());
}

// Escape is posted to the window rather than handled before returning: a script runs on the tick's thread,
// which must not wait for the main thread that is waiting for the tick.
void gameMoveToMainMenu()
{
    os::PostMessage({ os::MessageType::KeyDown, os::kVkEscape, 0 });
}

int getMultyPlayerSkinNum()
{
    return MultiplayerSkinNumber;
}

int getFirstPressedKey()
{
    return LastKeyDown;
}
int getForceCheckKey(uint32_t action)
{
    return action < uint32_t(kActionCount) && IsActionDown(int(action)) ? 1 : 0;
}
int getForceCheckPrevKey(uint32_t action)
{
    return action < uint32_t(kActionCount) && IsActionPressed(int(action)) ? 1 : 0;
}
bool isEscapePress()
{
    return (KeyboardState[kEscapeKey] & 0x80) != 0;
}
void disableMenuEscape(bool disable)
{
    MenuEscapeLocked = disable ? 1 : 0;
    EscapeDisabled = disable ? 1 : 0;
    if (!disable)
        EscapeGraceTime = kEscapeGraceSeconds;
}
void blockFireKey(uint8_t block)
{
    FireKeyBlocked = block;
}

// -1 for an index outside the table; 0 when switching on is refused (conditions, or with checkCount a
// spent activation count); else 1. A trigger switched on from off runs its action list from the start.
int SwitchTrigger(uint32_t index, int active, bool checkCount)
{
    if (index >= Triggers.size())
        return -1;
    uint8_t* r = Triggers[index].record;
    int32_t count;
    std::memcpy(&count, r + kTriggerActivations, sizeof count);
    if (active != 0) {
        if (!CheckTriggerConditions(index, nullptr))
            return 0;
        if (checkCount && count < 1)
            return 0;
        if (r[kTriggerEnabled] == 0) {
            const int32_t first = 0;
            std::memcpy(r + kTriggerStep, &first, sizeof first);
        }
    }
    r[kTriggerEnabled] = active != 0 ? 1 : 0;
    if (checkCount && r[kTriggerEnabled]) {
        --count;
        std::memcpy(r + kTriggerActivations, &count, sizeof count);
    }
    return 1;
}
int setTriggerActive(uint32_t index, int active)
{
    return SwitchTrigger(index, active, false);
}
int setTriggerActiveOn(uint32_t index)
{
    return SwitchTrigger(index, 1, false);
}
int setTriggerActiveCheckCount(uint32_t index, int active)
{
    return SwitchTrigger(index, active, true);
}

float getGameFOV()
{
    return Fov;
}
void setGameFOV(float fov)
{
    Fov = fov;
}
void setDefferedMode(int mode)
{
    RendererMode = uint8_t(mode);
}
void setCompassEnable(uint8_t on)
{
    g_compassEnabled = on;
}
void setCompassTarget(const vector3& target)
{
    g_compassTarget = target;
}

bool isMainHeroGodMode()
{
    return GodMode != 0;
}
void disableMainHeroHands(uint32_t disable)
{
    HeroHandsDisabled = int32_t(disable);
    if (game.m_pHeroState)
        game.m_pHeroState->SetHandsDisabled(disable != 0);
}
void disableMainHeroRot(uint32_t disable)
{
    MainHeroRotDisabled = int32_t(disable);
}
int getMainHeroCar()
{
    return PlayerVehicleNak;
}
void setDontLeaveVehicle(bool forbid)
{
    if (game.m_pHeroState)
        game.m_pHeroState->SetDontLeaveVehicle(forbid);
}

// The slot at (group, slot); null outside the 10 x 32 table, where every read and write is refused.
HeroWeaponSlot* HeroSlot(uint32_t group, uint32_t slot)
{
    if (group >= uint32_t(kHeroWeaponGroups) || slot >= uint32_t(kHeroWeaponGroupSlots))
        return nullptr;
    return &HeroWeaponSlots.slots[group][slot];
}
int setMainHeroAvailableWeapon(uint32_t group, uint32_t slot, uint32_t option, bool active, bool secondOption)
{
    if (HeroSlot(group, slot))
        (void)SetHeroWeaponSlot(int(group), int(slot), uint8_t(option), active, secondOption);
    return -1;
}
// Reserves and clips are 32-bit counts that scripts see as signed numbers.
void addMainHeroAmmo(uint32_t group, uint32_t slot, int amount)
{
    if (HeroWeaponSlot* s = HeroSlot(group, slot))
        s->reserve[0] = uint32_t(int32_t(s->reserve[0]) + int64_t(amount));
}
void setMainHeroAmmo(uint32_t group, uint32_t slot, int value)
{
    if (HeroWeaponSlot* s = HeroSlot(group, slot))
        s->reserve[0] = uint32_t(value);
}
void setMainHeroAlternativeAmmo(uint32_t group, uint32_t slot, int value)
{
    if (HeroWeaponSlot* s = HeroSlot(group, slot))
        s->reserve[1] = uint32_t(value);
}
int getMainHeroAmmo(uint32_t group, uint32_t slot)
{
    const HeroWeaponSlot* s = HeroSlot(group, slot);
    return s ? int32_t(s->reserve[0]) : -1;
}
int getMainHeroInToolAmmo(uint32_t, uint32_t)
{
    const HeroWeaponSlot* s = CurrentHeroWeaponSlot();
    return s ? int32_t(s->clip[0]) : -1;
}
int setMainHeroInToolAmmo(uint32_t, uint32_t, int value)
{
    if (HeroWeaponSlot* s = CurrentHeroWeaponSlot())
        s->clip[0] = uint32_t(value);
    return 1;
}
void setMainHeroAmmoType(uint32_t type, int amount)
{
    SetHeroAmmo(int(type), amount);
}
int getMainHeroAmmoType(uint32_t type)
{
    return int(CountHeroAmmo(int(type)));
}

} // namespace

void RegisterRuntimeFunctions(luab::Module& m)
{
    m.def("logCritical", logCritical)
        .def("logError", logError)
        .def("logWarning", logWarning)
        .def("setLevelName", setLevelName)
        .def("getLevelName", getLevelName)
        .def("isStrEqual", isStrEqual)
        .def("getFrameTime", ScriptFrameTime)
        .def("gameMoveToMainMenu", gameMoveToMainMenu)
        .def("getMultyPlayerSkinNum", getMultyPlayerSkinNum);

    m.def("getFirstPressedKey", getFirstPressedKey)
        .def("getForceCheckKey", getForceCheckKey)
        .def("getForceCheckPrevKey", getForceCheckPrevKey)
        .def("isEscapePress", isEscapePress)
        .def("disableMenuEscape", disableMenuEscape)
        .def("blockFireKey", blockFireKey)
        .def("setActiveCursor", setActiveCursor)
        .def("addCursor", addCursor);

    m.def("setTriggerActive", setTriggerActive)
        .def("setTriggerActive", setTriggerActiveOn)
        .def("setTriggerActiveCheckCount", setTriggerActiveCheckCount);

    m.def("getGameFOV", getGameFOV)
        .def("setGameFOV", setGameFOV)
        .def("setDefferedMode", setDefferedMode)
        .def("setCompassEnable", setCompassEnable)
        .def("setCompassTarget", setCompassTarget);

    m.def("isMainHeroGodMode", isMainHeroGodMode)
        .def("disableMainHeroHands", disableMainHeroHands)
        .def("disableMainHeroRot", disableMainHeroRot)
        .def("getMainHeroCar", getMainHeroCar)
        .def("setDontLeaveVehicle", setDontLeaveVehicle)
        .def("setMainHeroAvailableWeapon", setMainHeroAvailableWeapon)
        .def("addMainHeroAmmo", addMainHeroAmmo)
        .def("setMainHeroAmmo", setMainHeroAmmo)
        .def("setMainHeroAlternativeAmmo", setMainHeroAlternativeAmmo)
        .def("getMainHeroAmmo", getMainHeroAmmo)
        .def("getMainHeroInToolAmmo", getMainHeroInToolAmmo)
        .def("setMainHeroInToolAmmo", setMainHeroInToolAmmo)
        .def("setMainHeroAmmoType", setMainHeroAmmoType)
        .def("getMainHeroAmmoType", getMainHeroAmmoType);
}
