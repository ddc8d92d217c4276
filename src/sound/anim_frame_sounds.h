// Sounds bound to animation frames.
#pragma once

#include <cstdint>
#include <functional>

struct AnimationSet;
struct PersonSoundSet;

// Plays the sounds of the set's frames from `from` up to `to` for the person; speak is the frame tag the
// motion code passed over (0 none), altSpeech its second-mode flag. The float argument is not read.
void PlayAnimFrameSounds(int person, const AnimationSet* set, int from, int to, int unused, int speak, int altSpeech);

// What the frame sounds read of a person, gathered by the persons code (which owns the record).
struct FrameSoundPerson {
    const uint8_t* events = nullptr; // the set's sound byte of each frame; null: no frame sounds
    int frameCount = 0;
    bool isHero = false;
    bool baseIdle = false; // the current animation is the base animation + 125: no speech
    bool keepPlayPosition = false; // person state 42: the voice plays on without rewinding
    int weapon = 0; // the current tool id while the tool count is not 0, else 0
    float position[3] = {}; // the person's position plus its sound offset
    float speechPosition[3] = {};
    const int32_t* weaponSlots = nullptr; // 19 voices: stop1..4, dost1..2, reld1..5, areld, pfire, fire and afire
    const PersonSoundSet* stopIdle = nullptr;
    std::function<int()> materialBelow; // asked only for a step event; 64 or more: no material
};

// Plays the frame sounds of frames from..to of a person described by `who`; the persons code calls it.
void PlayFrameSounds(int person, const FrameSoundPerson& who, int from, int to, int speak, int altSpeech);
