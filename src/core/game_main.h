// The program's entry: start-up in a fixed order, the message loop with one game iteration per idle
// pass, and the shut-down.
#pragma once

#include "platform/os/window.h"

#include <cstdint>
#include <string>
#include <vector>

extern int32_t QuitRequested;
extern uint8_t AppClosing;
extern uint8_t LoadLevelOption;
extern std::string StartLevelName;
extern uint8_t ClipThreadPending;
extern uint8_t ClipThreadStarted;
extern uint8_t MultiProcessor;
extern int32_t LastKeyDown;
extern int32_t FramesSinceLevelLoad;
extern uint8_t EscapeDisabled;
extern float EscapeGraceTime;

constexpr int kExitFail = static_cast<int>(0x80004005u);

// The entry: returns the program's exit code.
int WinMain(const std::vector<std::string>& args);
// Reads "-loadlevel" / "-debugmode" and "startLevel.txt".
void CheckCommandLineParams(const std::vector<std::string>& args);
// The message loop: messages first, one game iteration per idle pass; returns the quit code.
int RunMessageLoop();
// One game iteration of the idle pass.
void GameIteration();
// The window procedure.
int64_t WndProc(const os::WindowMessage& msg);
// The shut-down steps of the destroy message.
void ShutDown();

// Application window and device start-up: 0 on success, kExitFail on failure.
int InitApp();
// Fills DisplayModes from the adapter's modes.
void BuildDisplayModeList();
// The gamma ramp for the gamma option 0..100.
void BuildGammaRamp(int gamma, uint16_t ramp[256]);
