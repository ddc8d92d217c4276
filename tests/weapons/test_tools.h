// Test set-ups shared by the weapons tests: tool descriptions made by code, and the sound system on the
// recording device.
#pragma once

#include "core/app_window.h"
#include "core/config.h"
#include "platform/audio/recording.h"
#include "sound/sound.h"
#include "weapons/tool_desc.h"

#include <memory>

// Appends a zeroed description for the tool id, with no flash model and no emitters.
inline ToolDesc& AddTestToolDesc(int32_t id)
{
    ToolDescTable.push_back(ToolDesc {});
    ToolIdMap[id] = ToolDescCount++;
    ToolDesc& d = ToolDescTable.back();
    d.modeA.flashModelSlot = d.modeB.flashModelSlot = -1;
    d.modeA.emitterSlot1 = d.modeA.emitterSlot2 = d.modeB.emitterSlot1 = d.modeB.emitterSlot2 = -1;
    return d;
}

// Sound on at full volume over the recording device for the scope; the voices and the device go at its end.
class ScopedRecordingSound {
public:
    ScopedRecordingSound()
    {
        audio::SetDeviceFactory(
            [](bool) -> std::unique_ptr<audio::SoundDevice> { return std::make_unique<audio::RecordingDevice>(); });
        SoundOn = 1;
        SoundVolume = 100;
        InitDSound();
    }
    ~ScopedRecordingSound()
    {
        SoundOn = 1; // a scope that turned sound off still has its voices released before their device goes
        ReleaseAllSamples();
        ReleaseDirectSound();
        audio::SetDeviceFactory(nullptr);
        SoundVolume = m_volume;
    }
    ScopedRecordingSound(const ScopedRecordingSound&) = delete;
    ScopedRecordingSound& operator=(const ScopedRecordingSound&) = delete;

private:
    int32_t m_volume = SoundVolume;
};

// The quad index buffers a test made with CreateQuadIndexBuffers (the game keeps them for the device's life).
inline void ReleaseTestQuadIndexBuffers()
{
    for (gfx::IndexBuffer** buffer : { &QuadIndexBuffer, &DecalQuadIndexBuffer })
        if (*buffer) {
            (*buffer)->Release();
            *buffer = nullptr;
        }
}
