// Buffer occlusion properties, the sound console commands and the sound debug display.
#include "core/LogMgr.h"
#include "core/math_helpers.h"
#include "platform/audio/audio.h"
#include "render/debug_draw.h"
#include "sound/console_vars.h"
#include "sound/sound_private.h"

#include <cstdio>

namespace {

// Null comes back for an unknown index, with EaxOption off, or for a sample without eaxProps, and
// the setters below test for it, so in those cases they silently do nothing.
audio::SoundBuffer* EaxBuffer(int index)
{
    SoundSample* s = GetSoundSample(index);
    return s && EaxOption && s->eaxProps ? s->buffer.get() : nullptr;
}

void ClearOcclusion(audio::SoundBuffer& b)
{
    // A level of 0 switches the effect off; the two ratios go back to fixed resting values so that
    // nothing of an earlier preset stays behind.
    b.SetProperty(audio::kPropOcclusionLFRatio, 0.25f);
    b.SetProperty(audio::kPropOcclusion, 0.0f);
    b.SetProperty(audio::kPropOcclusionRoomRatio, 0.5f);
}

void ClearObstruction(audio::SoundBuffer& b)
{
    b.SetProperty(audio::kPropObstructionLFRatio, 0.0f);
    b.SetProperty(audio::kPropObstruction, 0.0f);
}

// Guards the indexing of EaxMaterialPresets. The trace results -1 and 9, which both stand for no
// occlusion, fail this test.
bool ValidPreset(int preset)
{
    return preset >= 0 && preset < 9;
}

} // namespace

void SetBufferEaxDefaults(audio::SoundBuffer& b)
{
    ClearOcclusion(b);
    ClearObstruction(b);
}

void ResetSampleEax(int index)
{
    if (audio::SoundBuffer* b = EaxBuffer(index))
        SetBufferEaxDefaults(*b);
}

void ClearSampleOcclusion(int index)
{
    if (audio::SoundBuffer* b = EaxBuffer(index))
        ClearOcclusion(*b);
}

void ClearSampleObstruction(int index)
{
    if (audio::SoundBuffer* b = EaxBuffer(index))
        ClearObstruction(*b);
}

// Occlusion and obstruction exclude each other here: setting one first clears the other. An
// invalid preset returns before anything is touched, so the buffer keeps its previous properties;
// use ClearSampleOcclusion to remove them.
void SetSampleOcclusionPreset(int index, int preset)
{
    audio::SoundBuffer* b = EaxBuffer(index);
    if (!b || !ValidPreset(preset))
        return;
    ClearObstruction(*b);
    b->SetProperty(audio::kPropOcclusionLFRatio, EaxMaterialPresets[preset].lfRatio);
    b->SetProperty(audio::kPropOcclusionRoomRatio, EaxMaterialPresets[preset].roomRatio);
    b->SetProperty(audio::kPropOcclusion, float(EaxMaterialPresets[preset].level));
}

// The mirror of SetSampleOcclusionPreset. Obstruction takes only a low-frequency ratio and a
// level, so the preset's roomRatio is not used.
void SetSampleObstructionPreset(int index, int preset)
{
    audio::SoundBuffer* b = EaxBuffer(index);
    if (!b || !ValidPreset(preset))
        return;
    ClearOcclusion(*b);
    b->SetProperty(audio::kPropObstructionLFRatio, EaxMaterialPresets[preset].lfRatio);
    b->SetProperty(audio::kPropObstruction, float(EaxMaterialPresets[preset].level));
}

void ClearSoundCache()
{
    // The loader may be duplicating from these buffers.
    WaitForSoundLoaderIdle();
    for (auto& p : SoundSources) {
        SoundSource& s = *p;
        if (!s.Ready())
            continue;
        // The name and its length and sum go together, so no emptied source keeps a look-up key
        // for a sound it no longer holds.
        s.name[0] = 0;
        s.nameLength = s.nameSum = 0;
        s.sharedName[0] = 0;
        if (s.buffer) {
            s.buffer->Stop();
            s.buffer.reset();
            // Both flags describe the buffer that was just released, so they must not outlive it.
            s.buffer3D = s.eaxProps = false;
        }
    }
}

void PrintSoundStats()
{
    for (auto& p : SoundSources) {
        SoundSource& s = *p;
        if (!s.Ready() || !s.buffer)
            continue;
        // The status is read once, so all the flags tested below belong to the same moment.
        const uint32_t status = s.buffer->GetStatus();
        if (status & audio::kStatusPlaying) {
            StartupLog(s.name);
            StartupLog("DSBSTATUS_PLAYING");
            if (status & audio::kStatusLooping)
                StartupLog("DSBSTATUS_LOOPING");
        }
        if (status & audio::kStatusBufferLost)
            StartupLog("DSBSTATUS_BUFFERLOST");
    }
}

void DrawSoundSourceDebug(const SoundSource& s)
{
    if (!s.buffer || !(s.buffer->GetStatus() & audio::kStatusPlaying))
        return;
    char text[200];
    // A long name is cut so that the text fits, with its terminator, in 200 bytes.
    std::snprintf(text, sizeof(text), "%s [%3.1f][%3.1f]", s.name, double(s.maxDistance), double(s.volumeFactor));
    vector3 position;
    position.x = s.position[0];
    position.y = s.position[1];
    position.z = s.position[2];
    // A full queue drops only the label; the sphere below is still drawn.
    if (DebugTextQueue.size() < kMaxQueuedDebugItems)
        DebugTextQueue.push_back({ 1, position, text, 0xffffffffu });
    if (DebugRenderer* renderer = GetDebugRenderer())
        renderer->AddDebugSphere(position, s.maxDistance, 0xff00ff00u);
}

// Console handler: the arguments are ignored, and the result is 1 when the cache was cleared or 0
// when sound is off.
float clear_snd_cashe(const char*, const std::string&)
{
    if (!SoundEnabled) {
        LOG_WARNING("%s", "clear_snd_cashe: sound is off");
        return 0.0f;
    }
    ClearSoundCache();
    return 1.0f;
}

// Same result convention as clear_snd_cashe: 1 when the list was printed, 0 when sound is off.
float get_snd_stats(const char*, const std::string&)
{
    if (!SoundEnabled) {
        LOG_WARNING("%s", "get_snd_stats: sound is off");
        return 0.0f;
    }
    PrintSoundStats();
    return 1.0f;
}
