/*
 * Opens the OpenAL device and context and shares them among all users in the process.
 * AcquireAlSystem returns the living system or builds a new one, and the last owner to let go
 * closes it. In loopback mode the mixer has no real output, and the caller pulls the mixed sound
 * with RenderOpenALLoopback. The mode is read when a system is built, so UseOpenALLoopback must
 * come before the first acquire.
 */
#include "platform/audio/al_private.h"
#include "platform/audio/audio.h"
#include "platform/os/log_sink.h"

#include <AL/alext.h>
#include <vector>

namespace audio {
namespace {

// Guards the shared system and the loopback settings below.
std::mutex g_systemMutex;
// Weak, so that this global does not itself keep the device open.
std::weak_ptr<AlSystem> g_system;
int g_loopbackRate = 0; // 0: the real output
LPALCLOOPBACKOPENDEVICESOFT g_loopbackOpen = nullptr;
LPALCRENDERSAMPLESSOFT g_loopbackRender = nullptr;

template <typename T> void LoadProc(T& fn, const char* name)
{
    // Gives null for an unknown name, and needs a current context.
    fn = reinterpret_cast<T>(alGetProcAddress(name));
}

} // namespace

AlSystem::~AlSystem()
{
    // A context must not be current when it is destroyed, and a device can close only after its
    // contexts are gone. This also cleans up a system that was only partly built.
    alcMakeContextCurrent(nullptr);
    if (context)
        alcDestroyContext(context);
    if (device)
        alcCloseDevice(device);
}

namespace {
constexpr ALCint kMonoSources = 8192;
constexpr ALCint kStereoSources = 256;
} // namespace

std::shared_ptr<AlSystem> AcquireAlSystem()
{
    std::lock_guard<std::mutex> lock(g_systemMutex);
    if (auto existing = g_system.lock())
        return existing;
    auto system = std::make_shared<AlSystem>();
    // A nonzero rate is set only after both loopback functions were found, so the pointer is valid
    // here.
    system->device = g_loopbackRate ? g_loopbackOpen(nullptr) : alcOpenDevice(nullptr);
    if (!system->device) {
        OS_LOG_WARNING("%s", "no OpenAL output device could be opened");
        return nullptr;
    }
    const bool efx = alcIsExtensionPresent(system->device, "ALC_EXT_EFX") == ALC_TRUE;
    std::vector<ALCint> attributes;
    // Every loaded voice keeps a source of its own, as a sound buffer does: a level's weapon, impact and
    // script sounds with their copies run into the thousands, far past the mixer's default of 256.
    attributes.insert(attributes.end(), { ALC_MONO_SOURCES, kMonoSources, ALC_STEREO_SOURCES, kStereoSources });
    // One send per source is enough, as there is a single reverb slot.
    if (efx)
        attributes.insert(attributes.end(), { ALC_MAX_AUXILIARY_SENDS, 1 });
    // A loopback device has no output format to follow, so it must be given one: stereo floats at
    // the chosen rate.
    if (g_loopbackRate)
        attributes.insert(attributes.end(),
            { ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_FREQUENCY,
                g_loopbackRate });
    // The attribute list ends with a zero.
    attributes.push_back(0);
    system->context = alcCreateContext(system->device, attributes.data());
    if (!system->context || !alcMakeContextCurrent(system->context)) {
        OS_LOG_ERROR("%s", "the OpenAL context could not be made");
        return nullptr;
    }
    // Distances are attenuated by the game itself; the mixer only places the sounds.
    alDistanceModel(AL_NONE);
    if (efx) {
        // The number asked for is only a request, so the number granted is read back.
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
    OS_LOG_INFO("OpenAL output \"%s\" (%s)", alcGetString(system->device, ALC_DEVICE_SPECIFIER),
        system->efx ? "reverb available" : "no reverb");
    // Stored only after everything worked, so a failed attempt leaves nothing behind and the next
    // call tries again.
    g_system = system;
    return system;
}

bool UseOpenALLoopback(int rate)
{
    std::lock_guard<std::mutex> lock(g_systemMutex);
    // Zero or less returns to the real output for the next system that is opened.
    if (rate <= 0) {
        g_loopbackRate = 0;
        return true;
    }
    if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE)
        return false;
    g_loopbackOpen
        = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    g_loopbackRender = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!g_loopbackOpen || !g_loopbackRender)
        return false;
    g_loopbackRate = rate;
    return true;
}

bool RenderOpenALLoopback(float* out, int frames)
{
    std::lock_guard<std::mutex> lock(g_systemMutex);
    const auto system = g_system.lock();
    if (!g_loopbackRate || !system)
        return false;
    // Writes two floats per frame, so 480 frames need room for 960.
    g_loopbackRender(system->device, out, frames);
    return true;
}

} // namespace audio
