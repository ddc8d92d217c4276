#include "platform/audio/al_private.h"
#include "platform/os/log_sink.h"

namespace audio {
namespace {

std::mutex g_systemMutex;
std::weak_ptr<AlSystem> g_system;

template <typename T> void LoadProc(T& fn, const char* name)
{
    fn = reinterpret_cast<T>(alGetProcAddress(name));
}

} // namespace

AlSystem::~AlSystem()
{
    alcMakeContextCurrent(nullptr);
    if (context)
        alcDestroyContext(context);
    if (device)
        alcCloseDevice(device);
}

std::shared_ptr<AlSystem> AcquireAlSystem()
{
    std::lock_guard<std::mutex> lock(g_systemMutex);
    if (auto existing = g_system.lock())
        return existing;
    auto system = std::make_shared<AlSystem>();
    system->device = alcOpenDevice(nullptr);
    if (!system->device) {
        OS_LOG_WARNING("%s", "no OpenAL output device could be opened");
        return nullptr;
    }
    const bool efx = alcIsExtensionPresent(system->device, "ALC_EXT_EFX") == ALC_TRUE;
    const ALCint attributes[] = { ALC_MAX_AUXILIARY_SENDS, 1, 0 };
    system->context = alcCreateContext(system->device, efx ? attributes : nullptr);
    if (!system->context || !alcMakeContextCurrent(system->context)) {
        OS_LOG_ERROR("%s", "the OpenAL context could not be made");
        return nullptr;
    }
    // Distances are attenuated by the game itself; the mixer only places the sounds.
    alDistanceModel(AL_NONE);
    if (efx) {
        alcGetIntegerv(system->device, ALC_MAX_AUXILIARY_SENDS, 1, &system->sends);
        LoadProc(system->alGenEffects, "alGenEffects");
        LoadProc(system->alDeleteEffects, "alDeleteEffects");
        LoadProc(system->alEffecti, "alEffecti");
        LoadProc(system->alEffectf, "alEffectf");
        LoadProc(system->alEffectfv, "alEffectfv");
        LoadProc(system->alGenAuxiliaryEffectSlots, "alGenAuxiliaryEffectSlots");
        LoadProc(system->alDeleteAuxiliaryEffectSlots, "alDeleteAuxiliaryEffectSlots");
        LoadProc(system->alAuxiliaryEffectSloti, "alAuxiliaryEffectSloti");
        LoadProc(system->alGenFilters, "alGenFilters");
        LoadProc(system->alDeleteFilters, "alDeleteFilters");
        LoadProc(system->alFilteri, "alFilteri");
        LoadProc(system->alFilterf, "alFilterf");
        system->efx
            = system->alGenEffects && system->alGenAuxiliaryEffectSlots && system->alGenFilters && system->sends > 0;
    }
    OS_LOG_INFO(
        "OpenAL output \"%s\"%s", alcGetString(system->device, ALC_DEVICE_SPECIFIER), system->efx ? " with EFX" : "");
    g_system = system;
    return system;
}

} // namespace audio
