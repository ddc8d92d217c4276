// The one OpenAL device and context that the sound device and the stream device share (private).
#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx.h>
#include <memory>
#include <mutex>

namespace audio {

struct AlSystem {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool efx = false;
    ALint sends = 0;
    LPALGENEFFECTS alGenEffects = nullptr;
    LPALDELETEEFFECTS alDeleteEffects = nullptr;
    LPALEFFECTI alEffecti = nullptr;
    LPALEFFECTF alEffectf = nullptr;
    LPALEFFECTFV alEffectfv = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS alGenAuxiliaryEffectSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS alDeleteAuxiliaryEffectSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI alAuxiliaryEffectSloti = nullptr;
    LPALGENFILTERS alGenFilters = nullptr;
    LPALDELETEFILTERS alDeleteFilters = nullptr;
    LPALFILTERI alFilteri = nullptr;
    LPALFILTERF alFilterf = nullptr;
    ~AlSystem();
};

// Opens the default output (OpenAL Soft's null output when the machine has no sound card and
// ALSOFT_DRIVERS says so) on first use; null when none opens. Shared by every user.
std::shared_ptr<AlSystem> AcquireAlSystem();

} // namespace audio
