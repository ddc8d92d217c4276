// Sound globals the developer console reaches, and the sound commands it calls.
#pragma once

#include <cstdint>
#include <string>

extern int32_t WaveTrace; // "wave_trace": occlusion traces of sounds
extern uint8_t SoundDebug; // the sound debug list, switched by "sdebug"

// "sdebug": a non-zero number switches the debug list on, 0 or nothing off.
float SdebugCommand(const char* name, const std::string& args);

// "clear_snd_cashe": stops and releases every sound source buffer; 0 when there is no sound.
float clear_snd_cashe(const char* name, const std::string& args);
// "get_snd_stats": logs the playing sound sources; 0 when there is no sound.
float get_snd_stats(const char* name, const std::string& args);
