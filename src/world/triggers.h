// Level triggers as the main loop and the window procedure see them.
#pragma once

#include <cstdint>

// Runs the level triggers of this iteration.
void UpdateTriggers();
// Esc skip of a scripted scene: when armed (and a trigger cursor mode or script camera is active),
// disarms it, makes the armed trigger the only active one with the armed value and returns true.
bool TakeSceneEscapeSkip();
// Advances the game clock by the game time that passed.
void UpdateGameClock();
// The game time and calendar put aside while the in-game menu is up (world/timed_events.h).
void StoreGameClockStamp();
void RestoreGameClockStamp();

// One-frame flag that a trigger action raises for the persons update; the shader frame clears it.
extern uint8_t TriggerPersonsUpdateFlag;
// Index of the use volume the hero aims at in this frame, -1 for none (FindAimedUseVolume).
extern int32_t UsableVolumeIndex;
// The two interface-mode flags of the trigger actions.
extern uint8_t TriggerInterfaceModes[2];
void UpdateTimedTriggerEvents();
// The per-frame work of the one-shot knock and explosion volumes and the rain shelter volumes.
void UpdatePVolumes();
// True when the camera looks at trigger n closely enough and nothing blocks the view.
bool CheckTriggerLookAt(int32_t n);
// Advances the action list of every active trigger; the end of UpdateTriggers.
void RunTriggerActions();
