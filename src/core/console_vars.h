// The developer console's registered variables and commands of the application core, and the one
// registration of every console entry of the game.
#pragma once

#include <cstdint>
#include <string>

extern uint8_t DebugMode; // "debug": 0..3 debug drawing of scene, volumes, persons, scripts
extern uint8_t ShowFps; // "fps": the statistics overlay
extern int32_t DisableAi; // "disable_ai"
extern uint8_t LaserEdit; // "laser_edit": keys move the laser sight of the current weapon
extern int32_t MovieMode; // "movie": fixed frame time for recording
extern uint8_t SlowMotion; // "slowmo": free camera and slow motion
extern float SlowMotionMult; // "slowmomult": the slow-motion factor
extern int32_t Difficulty; // "Difficult"
extern uint8_t ProfileMode; // set by "profile": the profiler's frame report is shown
extern int32_t AppActive; // the main window has the focus (main loop)
extern int32_t GodMode; // the god-mode cheat, read by scripts, AI and item code

// Registered and kept, read by nothing in the game.
extern int32_t Phizik, PersMoveCheck, Relief, Relief2;
extern float ObjBumpDist, DofSmooth, HdrEnvGlow, HdrUp, BackLight, SsdBias, DBias, SunSsdBias, SunDBias;
extern uint8_t MotionBlurSwitch; // "mblur"
extern uint8_t StoredTrimesh, StoredStatic, StoredNakModel, StoredRagdoll, StoredContacts, StoredEnabled, StoredPersons,
    StoredMover;

// Cheats of "finam": god mode, breath, ammunition, medicine, armour, night vision, money, killer.
enum CheatFlag {
    kCheatGod,
    kCheatBreath,
    kCheatAmmo,
    kCheatMedicine,
    kCheatArmor,
    kCheatVision,
    kCheatMoney,
    kCheatKiller
};
extern int32_t CheatFlags[8];

// Registers the 148 variables and 32 commands in their fixed order; called once at scene set-up.
void RegisterConsoleVariables();

// The core's commands.
float ProfileCommand(const char* name, const std::string& args);
float AbreloadCommand(const char* name, const std::string& args);
float AmbientRgbCommand(const char* name, const std::string& args);
// The colour of "ambientrgb": exactly three numbers, each cut to 0..255; false for other counts.
bool ParseAmbientRgb(const std::string& args, float rgb[3]);
float PauseConsoleCommand(const char* name, const std::string& args);
float ResInfoCommand(const char* name, const std::string& args);
float SetElementPosCommand(const char* name, const std::string& args);
float FinamCommand(const char* name, const std::string& args);

// The game manager's "pause": stops or resumes the simulation work; 0 for an empty argument.
float PauseCommand(const std::string& args);
