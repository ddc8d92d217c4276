// The stream device, the global music and ambient streams and the music fader.
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "core/load_thread.h"
#include "menu/menu_state.h"
#include "platform/audio/stream.h"
#include "render/video.h"
#include "sound/music.h"
#include "sound/sound_private.h"

#include <cstring>
#include <mutex>
#include <strings.h>

std::shared_ptr<audio::StreamDevice> StreamDevice;
// Stays 1 until InitStreamDevice opens a device, which keeps the stream calls below idle.
int32_t StreamsUnavailable = 1;
std::shared_ptr<audio::OutputStream> MusicStream;
std::shared_ptr<audio::OutputStream> AmbientStream;
char MenuMusicName[kMusicNameCapacity] = {};
char OpenedMusicName[kMusicNameCapacity] = {};
// The level name last taken over; emptying it makes a later update outside the menu take
// LevelMusicName again.
char WantedMusicName[kMusicNameCapacity] = {};
char WantedAmbientName[kMusicNameCapacity] = {};
char LevelMusicName[kMusicNameCapacity] = {};
char LevelAmbientName[kMusicNameCapacity] = {};
int32_t SavedMusicPosition = 0;
int32_t SavedAmbientPosition = 0;
// Set by StopMusic and PlayMusic: the next startPlayMusic clears it and returns before it could
// start or replace the stream.
int32_t MusicSkipFlag = 0;
int32_t AmbientSkipFlag = 0;
// Its factor starts at 0, so the global streams are silent until a fade upward.
MusicTrack MusicFader;
int32_t& MusicEnabled = MusicOn;

namespace {

// The level load stops the music on the load thread while the loading screen starts its own on the main
// thread: the streams and their state are reached under this lock.
std::recursive_mutex g_streamLock;

bool g_deviceOpened = false;
// The menu music name whose opening failed: it is not tried again (and logged again) every frame; another
// name, or a name that opens, clears it.
char g_failedMusicName[kMusicNameCapacity] = {};

bool StreamsAvailable()
{
    return StreamsUnavailable == 0;
}
bool MusicOnAndAvailable()
{
    return MusicEnabled != 0 && StreamsAvailable();
}
bool VideoPlays()
{
    return IsVideoPlaying();
}
bool LoadPending()
{
    return LoadThreadControl.loadPending != 0;
}

// name equals the first strlen(reference) characters of wanted, ignoring case.
bool SameOverLength(const char* wanted, const char* reference)
{
    // An empty reference compares no characters and matches, so an empty level name changes
    // nothing.
    return strncasecmp(wanted, reference, std::strlen(reference)) == 0;
}

// Cuts the name at its first dot and puts ".ogg" there. The field holds 255 characters: a dot too close to the
// end of the field makes the name too long, and it is then refused instead of being written past the field.
bool ForceOggExtension(char (&name)[kMusicNameCapacity])
{
    char* dot = std::strchr(name, '.');
    if (!dot)
        return false;
    // The 5 counts ".ogg" and the ending zero: in 256 bytes a dot at index 251 still fits, one at
    // 252 does not. The emptied name then matches in SameOverLength, so the message is not logged
    // every frame.
    if (size_t(dot - name) + 5 > sizeof(name)) {
        LOG_ERROR("music name too long for its field: \"%.60s...\"", name);
        name[0] = 0;
        return false;
    }
    std::memcpy(dot, ".ogg", 5);
    return true;
}

void OpenGlobalStream(std::shared_ptr<audio::OutputStream>& stream, const char* name, int volumePercent)
{
    // A failed open leaves null here and drops the former stream too. The volume is set before
    // play, so the stream does not start at a wrong level.
    stream = OpenMusicStream(name, false);
    if (stream) {
        stream->setRepeat(true);
        stream->setVolume(float(volumePercent) * MusicFader.faderFactor * 0.01f);
        stream->play();
    }
}

} // namespace

// Reads the whole file into memory. It takes no lock itself; the global streams are opened by
// callers that hold it.
std::shared_ptr<audio::OutputStream> OpenMusicStream(const char* name, bool wav)
{
    if (!StreamsAvailable() || !StreamDevice || !name || !name[0])
        return nullptr;
    std::vector<uint8_t> bytes;
    if (!ReadSoundFile(name, bytes))
        return nullptr;
    return StreamDevice->OpenSound(
        std::move(bytes), wav ? audio::StreamFormat::kWav : audio::StreamFormat::kOggVorbis, name);
}

// May be called again: the streams are dropped each time, but an opened device is kept. After a
// failed opening the next call tries once more.
void InitStreamDevice()
{
    const std::lock_guard<std::recursive_mutex> guard(g_streamLock);
    MusicStream.reset();
    AmbientStream.reset();
    g_failedMusicName[0] = 0;
    if (g_deviceOpened)
        return;
    StreamDevice = audio::OpenStreamDevice();
    if (StreamDevice) {
        StreamsUnavailable = 0;
        g_deviceOpened = true;
    } else {
        StreamsUnavailable = 1;
    }
}

void ReleaseStreamDevice()
{
    const std::lock_guard<std::recursive_mutex> guard(g_streamLock);
    MusicStream.reset();
    AmbientStream.reset();
    StreamDevice.reset();
    StreamsUnavailable = 1;
    g_deviceOpened = false;
}

void StartMusicFade(uint8_t direction, float speed)
{
    const std::lock_guard<std::recursive_mutex> guard(g_streamLock);
    // Direction 0 becomes state 1, down, and 1 becomes state 2, up; 0 is left for no fade. The
    // factor is not reset, so a fade turned round goes on from where it was.
    MusicFader.faderState = uint8_t(direction + 1);
    MusicFader.faderSpeed = speed;
}

void UpdateMusicFade()
{
    const std::lock_guard<std::recursive_mutex> guard(g_streamLock);
    if (!MusicOnAndAvailable() || VideoPlays() || MusicFader.faderState == 0)
        return;
    // Speed 0.5 and a frame time of 0.1 move the factor by 0.05, a full fade in about 20 updates.
    const float step = MusicFader.faderSpeed * getFrameTime();
    if (MusicFader.faderState == 1) {
        MusicFader.faderFactor -= step;
        if (MusicFader.faderFactor <= 0.0f) {
            MusicFader.faderFactor = 0.0f;
            MusicFader.faderState = 0;
        }
    } else {
        MusicFader.faderFactor += step;
        if (MusicFader.faderFactor >= 1.0f) {
            MusicFader.faderFactor = 1.0f;
            MusicFader.faderState = 0;
        }
    }
    // Both take the lock again, which is why it is recursive. MusicVolume serves the ambient
    // stream as well: 80 percent at factor 0.5 gives 0.4 for either.
    SetMusicVolume(MusicVolume);
    SetAmbientVolume(MusicVolume);
}

// Unlike StopMusic and StopAmbient it neither rewinds nor sets a skip flag, so startPlayMusic may
// resume the menu music at its next call.
void StopMusicAndAmbient()
{
    const std::lock_guard<std::recursive_mutex> guard(g_streamLock);
    if (!StreamsAvailable())
        return;
    if (MusicStream)
        MusicStream->stop();
    if (AmbientStream)
        AmbientStream->stop();
}

void StopMusic()
{
    const std::lock_guard<std::recursive_mutex> guard(g_streamLock);
    if (!StreamsAvailable() || !MusicStream)
        return;
    MusicStream->stop();
    MusicStream->setPosition(0);
    // Zeroed too, or a later RestoreMusicPosition would jump back to the old place.
    SavedMusicPosition = 0;
    MusicSkipFlag = 1;
}

void StopAmbient()
{
    const std::lock_guard<std::recursive_mutex> guard(g_streamLock);
    if (!StreamsAvailable() || !AmbientStream)
        return;
    AmbientStream->stop();
    AmbientStream->setPosition(0);
    SavedAmbientPosition = 0;
    AmbientSkipFlag = 1;
}

void PlayMusic()
{
    const std::lock_guard<std::recursive_mutex> guard(g_streamLock);
    if (!MusicOnAndAvailable() || !MusicStream)
        return;
    MusicStream->play();
    MusicSkipFlag = 1;
}

void PlayAmbient()
{
    const std::lock_guard<std::recursive_mutex> guard(g_streamLock);
    if (!MusicOnAndAvailable() || !AmbientStream)
        return;
    AmbientStream->play();
    AmbientSkipFlag = 1;
}

void SetMusicVolume(int percent)
{
    const std::lock_guard<std::recursive_mutex> guard(g_streamLock);
    if (MusicOnAndAvailable() && MusicStream)
        MusicStream->setVolume(float(percent) * MusicFader.faderFactor * 0.01f);
}

void SetAmbientVolume(int percent)
{
    const std::lock_guard<std::recursive_mutex> guard(g_streamLock);
    if (MusicOnAndAvailable() && AmbientStream)
        AmbientStream->setVolume(float(percent) * MusicFader.faderFactor * 0.01f);
}

void SaveMusicPosition()
{
    const std::lock_guard<std::recursive_mutex> guard(g_streamLock);
    if (MusicOnAndAvailable() && MusicStream)
        SavedMusicPosition = MusicStream->getPosition();
}

void SaveAmbientPosition()
{
    const std::lock_guard<std::recursive_mutex> guard(g_streamLock);
    if (MusicOnAndAvailable() && AmbientStream)
        SavedAmbientPosition = AmbientStream->getPosition();
}

void RestoreMusicPosition()
{
    const std::lock_guard<std::recursive_mutex> guard(g_streamLock);
    if (MusicOnAndAvailable() && MusicStream)
        MusicStream->setPosition(SavedMusicPosition);
}

void RestoreAmbientPosition()
{
    const std::lock_guard<std::recursive_mutex> guard(g_streamLock);
    if (MusicOnAndAvailable() && AmbientStream)
        AmbientStream->setPosition(SavedAmbientPosition);
}

// Outside the menu and loading it only takes over the level's name and opens no stream; otherwise
// it keeps MenuMusicName playing. The order matters: the music switch and the video mute apply
// even on a skipped call.
void startPlayMusic()
{
    const std::lock_guard<std::recursive_mutex> guard(g_streamLock);
    if (!MusicEnabled) {
        if (MusicStream && MusicStream->isPlaying())
            MusicStream->stop();
        return;
    }
    if (!StreamsAvailable())
        return;
    // A pending load wins over the video, so the loading screen's music is not muted.
    const bool muted = VideoPlays() && !LoadPending();
    if (muted)
        SetMusicVolume(0);
    if (MusicSkipFlag) {
        MusicSkipFlag = 0;
        return;
    }
    if (MusicStream) {
        const float target = float(MusicVolume) * MusicFader.faderFactor * 0.01f;
        // Same formula as SetMusicVolume, so equality means nothing to do. After a video the muted
        // stream differs from it and gets its volume back.
        if (MusicStream->getVolume() != target)
            SetMusicVolume(muted ? 0 : MusicVolume);
    }
    if (MenuState == 0 && !LoadPending()) {
        if (SameOverLength(WantedMusicName, LevelMusicName))
            return;
        // Forgotten so that the next menu opens its music anew, even under the same name.
        OpenedMusicName[0] = 0;
        if (!ForceOggExtension(LevelMusicName))
            return;
        std::memcpy(WantedMusicName, LevelMusicName, sizeof(WantedMusicName));
        return;
    }
    WantedMusicName[0] = 0;
    if (MusicStream && std::strlen(OpenedMusicName) == std::strlen(MenuMusicName)
        && strcasecmp(OpenedMusicName, MenuMusicName) == 0) {
        if (!MusicStream->isPlaying())
            MusicStream->play();
        return;
    }
    // Also ends the call for an empty menu name when no other name has failed.
    if (!MusicStream && strcasecmp(g_failedMusicName, MenuMusicName) == 0)
        return;
    // Taken before the stream is replaced, while the old one can still be asked.
    SaveMusicPosition();
    // One letter and ".ogg" make 5 characters; anything shorter leaves the present stream alone.
    if (std::strlen(MenuMusicName) < 5)
        return;
    std::memcpy(OpenedMusicName, MenuMusicName, sizeof(OpenedMusicName));
    OpenGlobalStream(MusicStream, OpenedMusicName, muted ? 0 : MusicVolume);
    if (MusicStream)
        g_failedMusicName[0] = 0;
    else
        std::memcpy(g_failedMusicName, OpenedMusicName, sizeof(g_failedMusicName));
}

void UpdateAmbientStream()
{
    const std::lock_guard<std::recursive_mutex> guard(g_streamLock);
    if (!MusicEnabled) {
        if (AmbientStream && AmbientStream->isPlaying())
            AmbientStream->stop();
        return;
    }
    if (!StreamsAvailable())
        return;
    if (VideoPlays())
        SetAmbientVolume(0);
    if (AmbientSkipFlag) {
        AmbientSkipFlag = 0;
        return;
    }
    if (MenuState != 0) {
        WantedAmbientName[0] = 0;
        // The playing test lets the position be saved once on entering the menu, not over and over
        // from a stopped stream. The emptied name makes the return to the level open the file
        // again.
        if (AmbientStream && AmbientStream->isPlaying()) {
            SaveAmbientPosition();
            AmbientStream->stop();
        }
        return;
    }
    if (SameOverLength(WantedAmbientName, LevelAmbientName))
        return;
    if (!ForceOggExtension(LevelAmbientName))
        return;
    std::memcpy(WantedAmbientName, LevelAmbientName, sizeof(WantedAmbientName));
    OpenGlobalStream(AmbientStream, WantedAmbientName, MusicVolume);
    // The position belongs to the stream, so the place kept at the menu can be set only after the
    // opening.
    if (AmbientStream)
        RestoreAmbientPosition();
}

void SetCurrentMusicName(const char* name)
{
    const std::lock_guard<std::recursive_mutex> guard(g_streamLock);
    if (!name || !name[0]) {
        WantedMusicName[0] = 0;
        return;
    }
    std::snprintf(MenuMusicName, sizeof(MenuMusicName), "%s", name);
}

const char* CurrentMusicName()
{
    // Points into the shared buffer, which the next SetCurrentMusicName with a name overwrites;
    // copy it to keep it.
    return MenuMusicName;
}
