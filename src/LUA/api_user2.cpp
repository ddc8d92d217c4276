// The third registration step: digit counters, the screen quake, the music stream step, sound preloading, the
// active cursor, the debug mode, the weapon configuration store, the rope settings class, the animation type
// enumeration and a second name of the Nak model motion query; the level queries and the ropes are in
// api_user2_world.cpp. Thread of the game tick, like every script.
#include "LUA/api_user2.h"

#include "LUA/WeaponCfg.h"
#include "LUA/api_nak.h"
#include "LUA/bind/bind.h"
#include "LUA/cursors.h"
#include "LUA/script_api.h"
#include "core/LogMgr.h"
#include "core/console_vars.h"
#include "core/frame_timing.h"
#include "effects/screen_quake.h"
#include "gui/ScripInterfaceManager.h"
#include "sound/music.h"
#include "sound/sound.h"

#include <cstdint>
#include <string>

namespace {

constexpr float kEndlessQuake = 2000000000.0f; // seconds: until switched off

// ---- digit counters ----

// The GUI manager, or null after one log row while none exists.
ScripInterfaceManager* Gui()
{
    ScripInterfaceManager* m = GetScripInterfaceManager();
    if (!m)
        LogWrite(kLogError, "interface manager does not exist", __FILE__, __LINE__, true);
    return m;
}

int32_t addDigitCounter(
    const std::string& name, uint8_t digits, const std::string& parent, float r1, float r2, float r3, float r4)
{
    ScripInterfaceManager* m = Gui();
    return m ? m->addDigitCounter(name, digits, parent, r1, r2, r3, r4) : 0;
}
int32_t digitCounterAddSprite(const std::string& name, const std::string& sprite)
{
    ScripInterfaceManager* m = Gui();
    return m ? m->addDigitCounterSprite(name, sprite) : -1;
}
void digitCounterSetValue(const std::string& name, uint32_t value)
{
    if (ScripInterfaceManager* m = Gui())
        m->setDigitCounterValue(name, int32_t(value));
}
// Scripts give the rectangle as (left, bottom, right, top) of the counter's (r1, r2, r3, r4) and get it back in
// the same order, so that the two calls round-trip.
void digitCounterSetRect(const std::string& name, float a, float b, float c, float d)
{
    if (ScripInterfaceManager* m = Gui())
        m->setDigitCounterRect(name, a, d, c, b);
}
int32_t digitCounterGetRect(const std::string& name, float& a, float& b, float& c, float& d)
{
    float r1 = 0, r2 = 0, r3 = 0, r4 = 0; // what an unknown counter answers, after the manager's message
    if (ScripInterfaceManager* m = Gui())
        m->getDigitCounterRect(name, &r1, &r2, &r3, &r4);
    a = r1;
    b = r4;
    c = r3;
    d = r2;
    return 1;
}
void digitCounterSetAlphaTest(const std::string& name, uint8_t on)
{
    if (ScripInterfaceManager* m = Gui())
        m->setDigitCounterAlphaTest(name, on);
}
uint8_t digitCounterGetAlphaTest(const std::string& name)
{
    ScripInterfaceManager* m = Gui();
    return m ? uint8_t(m->getDigitCounterAlphaTest(name)) : 255;
}
void digitCounterSetBlendType(const std::string& name, uint8_t type)
{
    if (ScripInterfaceManager* m = Gui())
        m->setDigitCounterBlendType(name, type);
}
uint8_t digitCounterGetBlendType(const std::string& name)
{
    ScripInterfaceManager* m = Gui();
    return m ? uint8_t(m->getDigitCounterBlendType(name)) : 255;
}
// Scripts pass and read the colour as r, g, b, a; the counter keeps it as a, r, g, b.
uint8_t digitCounterSetColor(const std::string& name, float r, float g, float b, float a)
{
    ScripInterfaceManager* m = Gui();
    return m ? uint8_t(m->setDigitCounterColor(name, a, r, g, b)) : 255;
}
uint8_t digitCounterGetColor(const std::string& name, float& r, float& g, float& b, float& a)
{
    ScripInterfaceManager* m = Gui();
    return m ? uint8_t(m->getDigitCounterColor(name, &a, &r, &g, &b)) : 255;
}

// ---- screen quake, music, sounds, cursor, debug mode ----

void StartQuake(float duration, float amplitude)
{
    ScreenQuake.startTime = GameTime;
    ScreenQuake.duration = duration;
    ScreenQuake.active = 1;
    ScreenQuake.amplitude = amplitude;
}
void screenQuakeOn(float amplitude)
{
    StartQuake(kEndlessQuake, amplitude);
}
void screenQuakeOnAutoOff(float duration, float amplitude)
{
    StartQuake(duration, amplitude);
}
void screenQuakeOff()
{
    ScreenQuake.active = 0;
    ScreenQuake.duration = 0.0f;
    ScreenQuake.amplitude = 0.0f;
}

// The two numbers are accepted and not used.
int32_t ScriptStartPlayMusic(uint32_t, uint32_t)
{
    startPlayMusic();
    return 0;
}
void allocSoundResource(const std::string& file)
{
    (void)LoadSample(file.c_str(), 0.0f, 0.0f, 0, 0, nullptr, 0, 0, 0, 0, 0);
}

uint32_t getCursorType()
{
    return uint32_t(ActiveCursorSlot);
}
// Any slot of the table is taken (one without a cursor draws nothing); a slot past the table is refused, so that
// nothing indexes past it.
void setCursorType(uint32_t slot)
{
    if (slot >= uint32_t(kCursorSlots)) {
        LOG_WARNING("setCursorType: no cursor slot %u", slot);
        return;
    }
    ActiveCursorSlot = int32_t(slot);
}
uint8_t getDebugMode()
{
    return DebugMode;
}

// ---- weapon configuration ----

std::string weaponConfigGetCurrentFileName()
{
    return WeaponConfig.CurrentFileName();
}
void weaponConfigSetCurrentFileName(const std::string& name)
{
    WeaponConfig.SetCurrentFileName(name);
}
bool weaponConfigLoadFile(const std::string& name)
{
    return WeaponConfig.LoadFile(name);
}
bool weaponConfigLoad()
{
    return WeaponConfig.Load();
}
bool weaponConfigSaveFile(const std::string& name)
{
    return WeaponConfig.SaveFile(name);
}
bool weaponConfigSave()
{
    return WeaponConfig.Save();
}
bool weaponConfigRegValue(const std::string& name, float value)
{
    return WeaponConfig.RegisterValue(name, value);
}
float weaponConfigGetValue(const std::string& name)
{
    return WeaponConfig.GetValue(name);
}
void weaponConfigSetValue(const std::string& name, float value)
{
    WeaponConfig.SetValue(name, value);
}
float weaponConfigIncValue(const std::string& name, float amount)
{
    return WeaponConfig.IncValue(name, amount);
}

} // namespace

void RegisterUserClass2Functions(lua_State* L)
{
    luab::Module m(L);
    m.class_<ScriptRopeConfig>("RopeConfig")
        .ctor<>()
        .field("pos", &ScriptRopeConfig::pos)
        .field("height", &ScriptRopeConfig::height)
        .field("radius", &ScriptRopeConfig::radius)
        .field("numsegs", &ScriptRopeConfig::numsegs)
        .field("density", &ScriptRopeConfig::density)
        .field("spring", &ScriptRopeConfig::spring)
        .field("damper", &ScriptRopeConfig::damper);
    m.enum_("AnimType", { { "Default", 0 }, { "OrientDepend", 1 }, { "OrientIndepend", 2 } });

    m.def("addDigitCounter", addDigitCounter)
        .def("digitCounterAddSprite", digitCounterAddSprite)
        .def("digitCounterSetValue", digitCounterSetValue)
        .def("digitCounterSetRect", digitCounterSetRect)
        .def("digitCounterGetRect", digitCounterGetRect, luab::out_values<2, 3, 4, 5> {})
        .def("digitCounterSetAlphaTest", digitCounterSetAlphaTest)
        .def("digitCounterGetAlphaTest", digitCounterGetAlphaTest)
        .def("digitCounterSetBlendType", digitCounterSetBlendType)
        .def("digitCounterGetBlendType", digitCounterGetBlendType)
        .def("digitCounterSetColor", digitCounterSetColor)
        .def("digitCounterGetColor", digitCounterGetColor, luab::out_values<2, 3, 4, 5> {});

    m.def("screenQuakeOn", screenQuakeOn)
        .def("screenQuakeOnAutoOff", screenQuakeOnAutoOff)
        .def("screenQuakeOff", screenQuakeOff)
        .def("startPlayMusic", ScriptStartPlayMusic)
        .def("allocSoundResource", allocSoundResource)
        .def("getCursorType", getCursorType)
        .def("setCursorType", setCursorType)
        .def("getDebugMode", getDebugMode);

    m.def("weaponConfigGetCurrentFileName", weaponConfigGetCurrentFileName)
        .def("weaponConfigSetCurrentFileName", weaponConfigSetCurrentFileName)
        .def("weaponConfigLoad", weaponConfigLoadFile)
        .def("weaponConfigLoad", weaponConfigLoad)
        .def("weaponConfigSave", weaponConfigSaveFile)
        .def("weaponConfigSave", weaponConfigSave)
        .def("weaponConfigRegValue", weaponConfigRegValue)
        .def("weaponConfigGetValue", weaponConfigGetValue)
        .def("weaponConfigSetValue", weaponConfigSetValue)
        .def("weaponConfigIncValue", weaponConfigIncValue);

    m.def("getNakMotion", getNakModelMotion);
    RegisterUser2WorldFunctions(m);
}
