/*
 * Turns the scene file's raw sound records into the live zone and emitter tables. Each loader
 * first replaces its table with default entries, then fills them one by one from the padded copy
 * that SceneRecord returns.
 */
#include "sound/scene_sounds.h"

#include "core/LogMgr.h"
#include "core/scene_records.h"
#include "sound/music.h"
#include "sound/sound.h"
#include "sound/sound_private.h"

#include <cstring>
#include <vector>

char SceneSecondMusicName[256] = {};

void LoadSceneEaxZones(const uint8_t* records, uint32_t count, int32_t recordSize)
{
    ReleaseAmbienceTracks();
    EaxZones.assign(count, EaxZone());
    for (uint32_t i = 0; i < count; ++i)
        ReadEaxZoneRecord(SceneRecord(records, i, recordSize, kEaxZoneRecordSize).data(), EaxZones[i]);
    // Runs once all zones are read, so the set-up works on the complete table.
    InitEaxZones();
}

void LoadSceneSoundEmitters(const uint8_t* records, uint32_t count, int32_t recordSize)
{
    SoundEmitters.assign(count, SoundEmitter());
    for (uint32_t i = 0; i < count; ++i) {
        const std::vector<uint8_t> r = SceneRecord(records, i, recordSize, kSceneSoundEmitterRecordSize);
        char file[129] = {};
        // Copies 128 bytes into 129, so a name that fills its field still ends in zero.
        std::memcpy(file, r.data(), 128);
        const float position[3] = { GetF(&r[144]), GetF(&r[148]), GetF(&r[152]) };
        SoundEmitter& e = SoundEmitters[i];
        e.enable = r[142];
        e.voice
            = LoadSample(file, GetF(&r[128]), GetF(&r[132]), int(Get32(&r[136])), r[140], position, r[141], 0, 0, 0, 0);
        e.maxDelay = Get32(&r[160]);
        // Null when the load failed; the emitter keeps its place, and only a record with a name is
        // logged.
        if (SoundSample* sample = GetSoundSample(e.voice))
            sample->playRequested = e.enable;
        else if (file[0] != 0)
            LOG_WARNING("Sound emitter %u: no sound [%s]", i, file);
    }
}
