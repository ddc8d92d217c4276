// The scene file's sound sections: the sound zones, the level's sound emitters and the scene's second music name.
#pragma once

#include <cstdint>

constexpr int kSceneSoundEmitterRecordSize = 180;

// Replaces the sound zones with `count` records of `recordSize` bytes each (at most the zone record's size; the
// rest of each record stays zero) and sets them up. The previous level's ambience tracks go with its zones.
void LoadSceneEaxZones(const uint8_t* records, uint32_t count, int32_t recordSize);
// Replaces the level's sound emitters with `count` records of `recordSize` bytes each (at most 180): each
// emitter's sound is loaded at its position, and its voice is asked to play when the record's playing byte is
// set; the random delay starts cleared.
void LoadSceneSoundEmitters(const uint8_t* records, uint32_t count, int32_t recordSize);
// The scene's second music name, started by the music start; cleared when a level load begins.
extern char SceneSecondMusicName[256];
