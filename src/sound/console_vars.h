// Sound globals the developer console reaches, and the sound commands it calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern int32_t WaveTrace; // "wave_trace": occlusion traces of sounds
extern uint8_t SoundDebug; // the sound debug list, switched by "sdebug"

// "sdebug": a non-zero number switches the debug list on, 0 or nothing off.
float SdebugCommand(const char* name, const std::string& args);

// "clear_snd_cashe": stops and releases every sound source buffer; 0 when there is no sound.
float clear_snd_cashe(const char* name, const std::string& args);
// "get_snd_stats": logs the playing sound sources; 0 when there is no sound.
float get_snd_stats(const char* name, const std::string& args);

// What the debug display queues for a playing source: its text at its position and a sphere of its range.
struct SoundDebugEntry {
    std::string text;
    float position[3] = {};
    float radius = 0.0f;
    uint32_t colour = 0;
};
// The entries queued since the last call (the debug drawing takes them once per frame).
std::vector<SoundDebugEntry> TakeSoundDebugEntries();
