// Level music and ambience tracks: streamed sounds with fades, 3D placement, menu capture and the level
// music section of saved games.
#include "core/LogMgr.h"
#include "core/frame_timing.h"
#include "menu/menu_state.h"
#include "platform/audio/stream.h"
#include "sound/AlarmMusic.h"
#include "sound/music.h"
#include "sound/sound_private.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

// Both lists own their tracks through unique_ptr, so a MusicTrack keeps its address when the
// vector grows. The index handed to callers is the place in the list. The code here only appends
// or clears, so an index holds until the whole list is released.
std::vector<std::unique_ptr<MusicTrack>> LevelMusicTracks;
std::vector<std::unique_ptr<MusicTrack>> AmbienceTracks;

namespace {

// MenuState as each list last saw it. UpdateTrackList overwrites the value it is given, so with
// one shared variable the list updated first would use up a menu change and the other would miss
// it.
int g_levelMenuState = 0;
int g_ambienceMenuState = 0;

// Looks at a single letter, the third from the end: in "theme.wav" (9 characters) that is index 6,
// a 'w'. The length test keeps the index from wrapping below zero.
bool IsWavName(const char* name, size_t length)
{
    return length >= 3 && (name[length - 3] == 'w' || name[length - 3] == 'W');
}

// Zeroes the record and opens its stream; false when the name is empty, too long or cannot be opened.
bool OpenTrack(MusicTrack& t, const char* name)
{
    t = MusicTrack();
    const size_t length = name ? std::strlen(name) : 0;
    if (length == 0)
        return false;
    if (length >= sizeof(t.name)) {
        LOG_ERROR("music track name longer than %d characters: \"%.60s...\"", kMusicNameCapacity - 1, name);
        return false;
    }
    // length + 1 takes the terminating zero along; the test above has left room for it.
    std::memcpy(t.name, name, length + 1);
    t.nameLength = int32_t(length);
    t.stream = OpenMusicStream(t.name, IsWavName(t.name, length));
    return t.stream != nullptr;
}

// Uses the stream unchecked, so call it only after OpenTrack succeeded or the stream was tested.
void ResetTrackState(MusicTrack& t, bool repeat, float volume)
{
    t.stream->setRepeat(repeat);
    t.stream->stop();
    t.stream->setPosition(0);
    t.volume = volume;
    t.fadeFactor = 1.0f;
    t.fadeState = 0;
    t.started = 0;
    t.paused = 0;
    t.occlusionInterpolating = 0;
    t.occlusionFactor = 1.0f;
    t.distanceFactor = 1.0f;
}

// SoundVolume is a percentage, hence the 0.01. With SoundVolume 80, volume 1, fade 0.5, occlusion
// 1 and distance 0.5 the result is 0.2. A single factor of 0 makes the product 0, which
// UpdateTrackList takes as the sign to stop the stream.
float LevelVolume(const MusicTrack& t, float fade)
{
    return float(SoundVolume) * t.volume * fade * t.occlusionFactor * t.distanceFactor * 0.01f;
}

float AmbienceVolume(const MusicTrack& t, float fade)
{
    return float(SoundVolume) * t.volume * fade * t.distanceFactor * 0.01f;
}

// Null without alarm music or when its index is outside the level list; no track then matches it
// and all are handled as ordinary ones.
const MusicTrack* AlarmTrack()
{
    AlarmMusic* alarm = AlarmMusic::Instance();
    return alarm ? GetLevelMusicTrack(alarm->CurrentTrack()) : nullptr;
}

// Compares the remembered menu state with the present one: leaving the menu restores the captured
// stream state, entering it captures and stops, and otherwise the track is placed, faded and
// started or stopped. A change from one non-zero state to another counts as no change.
void UpdateTrackList(std::vector<std::unique_ptr<MusicTrack>>& list, int& remembered, bool level)
{
    const int m = MenuState;
    const MusicTrack* alarm = level ? AlarmTrack() : nullptr;
    for (auto& p : list) {
        MusicTrack& t = *p;
        if (!t.stream)
            continue;
        if (remembered != 0 && m == 0) {
            // A paused track must stay silent after the menu, and one that was not started on
            // entry has no current capture to restore.
            if (t.started && !t.paused) {
                if (t.savedPlaying)
                    t.stream->play();
                else
                    t.stream->stop();
                t.stream->setRepeat(t.savedRepeat != 0);
                t.stream->setPosition(t.savedPosition);
                t.stream->setVolume(t.savedVolume);
            }
            continue;
        }
        if (remembered == 0 && m != 0) {
            if (t.started) {
                // The capture has to come before stop(), or savedPlaying would record the stopped
                // stream.
                t.savedPlaying = t.stream->isPlaying();
                t.savedPosition = t.stream->getPosition();
                t.savedRepeat = t.stream->getRepeat();
                t.savedVolume = t.stream->getVolume();
                t.stream->stop();
            }
            continue;
        }
        const auto formula = [&](float fade) { return level ? LevelVolume(t, fade) : AmbienceVolume(t, fade); };
        // "Before" is the volume of the last update: taken after the new placement it would already be 0 for a
        // track that just left its range, and such a track would play on silently instead of stopping.
        const float before = formula(t.fadeFactor);
        t.Update3D();
        if (t.fadeState != 0) {
            // fadeSpeed is the change of the factor per unit of getFrameTime(): speed 0.5 and a
            // frame time of 0.1 move it by 0.05, so a full fade takes about 20 such updates.
            const float step = t.fadeSpeed * getFrameTime();
            if (t.fadeState == 1) {
                t.fadeFactor -= step;
                // The clamp to exactly 0 matters, because the stop below compares the volume with
                // 0.0f.
                if (t.fadeFactor <= 0.0f) {
                    t.fadeFactor = 0.0f;
                    t.fadeState = 0;
                }
            } else {
                t.fadeFactor += step;
                if (t.fadeFactor >= 1.0f) {
                    t.fadeFactor = 1.0f;
                    t.fadeState = 0;
                }
            }
            // The alarm track's volume is not set here, but its fade factor still moves and the
            // start and stop below still apply to it.
            if (&t != alarm)
                t.stream->setVolume(formula(t.fadeFactor));
        }
        const float after = formula(t.fadeFactor);
        if (t.stream->getVolume() != after && &t != alarm)
            t.stream->setVolume(after);
        // Only the edges start or stop the stream; going from 0.4 to 0.3 changes just the volume.
        // A fade to silence leaves started set, so a later FadeUp lifts the volume from 0 and
        // plays the stream again.
        if (before == 0.0f && after > 0.0f && t.started && !t.paused)
            t.stream->play();
        else if (before != 0.0f && after == 0.0f)
            t.stream->stop();
    }
    // Stored after the loop, so that each track of the list sees the same menu change.
    remembered = m;
}

} // namespace

// The byte offsets must match those in ReadMusicTrackRecord. The stream itself is not stored, only
// hadStream.
void WriteMusicTrackRecord(const MusicTrack& t, uint8_t out[kMusicTrackRecordSize])
{
    // Clears the unused bytes between the fields too, so none of the caller's uninitialised buffer
    // reaches the saved game.
    std::memset(out, 0, kMusicTrackRecordSize);
    std::memcpy(out, t.name, sizeof(t.name));
    Put32(out + 256, uint32_t(t.nameLength));
    PutF(out + 264, t.faderFactor);
    out[268] = t.faderState;
    PutF(out + 272, t.faderSpeed);
    PutF(out + 280, t.fadeFactor);
    PutF(out + 284, t.volume);
    out[288] = t.fadeState;
    PutF(out + 292, t.fadeSpeed);
    out[297] = t.started;
    out[298] = t.paused;
    Put32(out + 300, uint32_t(t.occlusionTarget));
    PutF(out + 304, t.occlusionTargetLF);
    PutF(out + 308, t.occlusionTargetRoom);
    Put32(out + 312, uint32_t(t.occluderMaterial));
    out[317] = t.occlusionInterpolating;
    PutF(out + 320, t.interpolationStart);
    PutF(out + 324, t.interpolationDuration);
    Put32(out + 328, uint32_t(t.interpolationStartLevel));
    PutF(out + 332, t.interpolationStartLF);
    PutF(out + 336, t.interpolationStartRoom);
    Put32(out + 340, uint32_t(t.occlusionCurrent));
    PutF(out + 344, t.occlusionCurrentLF);
    PutF(out + 348, t.occlusionCurrentRoom);
    out[352] = t.occlusionTraceOff;
    PutF(out + 356, t.occlusionFactor);
    PutF(out + 360, t.distanceFactor);
    out[368] = t.positional;
    for (int i = 0; i < 3; ++i)
        PutF(out + 372 + 4 * i, t.position[i]);
    PutF(out + 384, t.minDistance);
    PutF(out + 388, t.maxDistance);
    out[392] = t.savedPlaying;
    Put32(out + 396, uint32_t(t.savedPosition));
    out[400] = t.savedRepeat;
    PutF(out + 404, t.savedVolume);
    out[408] = t.hadStream;
}

// The track comes out without a stream; LoadLevelMusic opens one when hadStream is set. The stored
// name length at offset 256 is ignored and counted anew, so that it fits the name even after a
// cut.
void ReadMusicTrackRecord(const uint8_t in[kMusicTrackRecordSize], MusicTrack& t)
{
    t = MusicTrack();
    std::memcpy(t.name, in, sizeof(t.name));
    t.name[sizeof(t.name) - 1] = 0; // a stored name without its terminating zero is cut, never read past
    t.nameLength = int32_t(std::strlen(t.name));
    t.faderFactor = GetF(in + 264);
    t.faderState = in[268];
    t.faderSpeed = GetF(in + 272);
    t.fadeFactor = GetF(in + 280);
    t.volume = GetF(in + 284);
    t.fadeState = in[288];
    t.fadeSpeed = GetF(in + 292);
    t.started = in[297];
    t.paused = in[298];
    t.occlusionTarget = int32_t(Get32(in + 300));
    t.occlusionTargetLF = GetF(in + 304);
    t.occlusionTargetRoom = GetF(in + 308);
    t.occluderMaterial = int32_t(Get32(in + 312));
    t.occlusionInterpolating = in[317];
    t.interpolationStart = GetF(in + 320);
    t.interpolationDuration = GetF(in + 324);
    t.interpolationStartLevel = int32_t(Get32(in + 328));
    t.interpolationStartLF = GetF(in + 332);
    t.interpolationStartRoom = GetF(in + 336);
    t.occlusionCurrent = int32_t(Get32(in + 340));
    t.occlusionCurrentLF = GetF(in + 344);
    t.occlusionCurrentRoom = GetF(in + 348);
    t.occlusionTraceOff = in[352];
    t.occlusionFactor = GetF(in + 356);
    t.distanceFactor = GetF(in + 360);
    t.positional = in[368];
    for (int i = 0; i < 3; ++i)
        t.position[i] = GetF(in + 372 + 4 * i);
    t.minDistance = GetF(in + 384);
    t.maxDistance = GetF(in + 388);
    t.savedPlaying = in[392];
    t.savedPosition = int32_t(Get32(in + 396));
    t.savedRepeat = in[400];
    t.savedVolume = GetF(in + 404);
    t.hadStream = in[408];
}

MusicTrack* GetLevelMusicTrack(int index)
{
    return index >= 0 && size_t(index) < LevelMusicTracks.size() ? LevelMusicTracks[size_t(index)].get() : nullptr;
}

MusicTrack* GetAmbienceTrack(int index)
{
    return index >= 0 && size_t(index) < AmbienceTracks.size() ? AmbienceTracks[size_t(index)].get() : nullptr;
}

// Returns -1 for an empty name or a file that does not open. A non-positional track of the same
// name, ignoring case, is reset and handed out again if its stream is not playing; while it plays,
// the name gets another track.
int AddLevelMusicTrack(const char* name)
{
    if (!name || !name[0])
        return -1;
    const size_t length = std::strlen(name);
    for (size_t i = 0; i < LevelMusicTracks.size(); ++i) {
        MusicTrack& t = *LevelMusicTracks[i];
        if (!t.positional && size_t(t.nameLength) == length && strcasecmp(t.name, name) == 0 && t.stream
            && !t.stream->isPlaying()) {
            ResetTrackState(t, true, 1.0f);
            return int(i);
        }
    }
    auto t = std::make_unique<MusicTrack>();
    if (!OpenTrack(*t, name))
        return -1;
    ResetTrackState(*t, true, 1.0f);
    LevelMusicTracks.push_back(std::move(t));
    return int(LevelMusicTracks.size() - 1);
}

int Add3DLevelMusicTrack(const char* name, const float* position, float minDistance, float maxDistance)
{
    auto t = std::make_unique<MusicTrack>();
    if (!OpenTrack(*t, name))
        return -1;
    ResetTrackState(*t, true, 1.0f);
    t->positional = 1;
    if (position)
        std::copy(position, position + 3, t->position);
    t->minDistance = minDistance;
    t->maxDistance = maxDistance;
    // Must follow ResetTrackState, which sets 1. From 0, the first update in range sees the volume
    // rise and plays the stream if the track is started.
    t->distanceFactor = 0.0f;
    LevelMusicTracks.push_back(std::move(t));
    return int(LevelMusicTracks.size() - 1);
}

// Adds a new track on each call, even for a name already in the list, and leaves it stopped until
// Play.
int AddAmbienceTrack(const char* name, uint8_t repeat, float volume)
{
    auto t = std::make_unique<MusicTrack>();
    if (!OpenTrack(*t, name))
        return -1;
    ResetTrackState(*t, repeat != 0, volume);
    AmbienceTracks.push_back(std::move(t));
    return int(AmbienceTracks.size() - 1);
}

// Starts silent: distanceFactor 0 makes the next update see a volume of 0 before Update3D works
// out the real factor, so a positional track is not heard at full volume before it is placed.
void MusicTrack::Play()
{
    if (!stream)
        return;
    paused = 0;
    started = 1;
    distanceFactor = 0.0f;
    stream->setVolume(0.0f);
    stream->play();
}

// started stays set; the paused flag alone keeps UpdateTrackList from playing the track again
// until Play clears it.
void MusicTrack::Pause()
{
    if (!stream)
        return;
    paused = 1;
    stream->stop();
}

// Clearing started keeps later updates and the end of a menu from playing the track again.
void MusicTrack::Stop()
{
    if (!stream)
        return;
    paused = 0;
    started = 0;
    stream->stop();
    stream->setPosition(0);
}

void MusicTrack::SetVolume(float v)
{
    if (!stream)
        return;
    volume = v;
    stream->setVolume(float(SoundVolume) * fadeFactor * v * 0.01f);
}

void MusicTrack::Rewind()
{
    if (stream)
        stream->setPosition(0);
}

void MusicTrack::SetRepeat(bool repeat)
{
    if (stream)
        stream->setRepeat(repeat);
}

bool MusicTrack::IsPlaying() const
{
    return stream && stream->isPlaying();
}

// Only records the request; UpdateTrackList moves fadeFactor on from its present value, so
// reversing a fade midway makes no jump. State 1 falls to 0, state 2 rises to 1.
void MusicTrack::FadeDown(float speed)
{
    fadeState = 1;
    fadeSpeed = speed;
}

void MusicTrack::FadeUp(float speed)
{
    fadeState = 2;
    fadeSpeed = speed;
}

// Leaves fadeState alone, so a running fade goes on from the new value.
void MusicTrack::SetFadeFactor(float factor)
{
    fadeFactor = factor;
}

void MusicTrack::Update3D()
{
    if (!positional) {
        distanceFactor = 1.0f;
        return;
    }
    const float* cam = SoundCameraPosition();
    float toTrack[3] = { position[0] - cam[0], 0.0f, position[2] - cam[2] };
    float look[3];
    SoundCameraDirection(look);
    look[1] = 0.0f;
    // Horizontal angle between the view direction and the track, as both vectors have their height
    // zeroed. Its cosine is negative behind the camera; its sine becomes the pan, 0 straight
    // ahead.
    const float a = DirectionYaw(toTrack) - DirectionYaw(look);
    const float cosA = std::cos(a);
    // Directly behind, cosA is -1 and rear 0.67; from the side forward it is 1.
    const float rear = cosA < 0.0f ? 1.0f - std::fabs(cosA) * 0.33f : 1.0f;
    const float dx = position[0] - cam[0], dy = position[1] - cam[1], dz = position[2] - cam[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Share of the range used up; 1 beyond maxDistance gives factor 0. With minDistance 100,
    // maxDistance 500 and d 200, v is 0.25 and a track ahead gets 0.75. Equal distances would
    // divide by zero, hence the second test.
    float v = 1.0f;
    if (d <= maxDistance) {
        TraceOcclusion();
        const float x = d - minDistance;
        v = x > 0.0f && maxDistance > minDistance ? x / (maxDistance - minDistance) : 0.0f;
    }
    UpdateOcclusion();
    distanceFactor = (1.0f - v) * rear;
    if (stream) {
        stream->setPan(std::sin(a));
        stream->setVolume(volume * fadeFactor * float(SoundVolume) * distanceFactor * 0.01f);
    }
}

// With sound off the streams stop, except the alarm's, while started and paused keep their values.
// The remembered menu states are not refreshed either, so a state that differs by then is handled
// on the first call with sound on.
void UpdateLevelMusic()
{
    if (!SoundActive || !SoundEnabled) {
        const MusicTrack* alarm = AlarmTrack();
        for (auto& t : LevelMusicTracks)
            if (t->stream && t.get() != alarm)
                t->stream->stop();
        for (auto& t : AmbienceTracks)
            if (t->stream)
                t->stream->stop();
        return;
    }
    UpdateTrackList(AmbienceTracks, g_ambienceMenuState, false);
    UpdateTrackList(LevelMusicTracks, g_levelMenuState, true);
}

// Writes the track count and record size, then one record per track: three tracks take 8 + 3 * 412
// = 1244 bytes. After a failed write nothing more is written.
bool SaveLevelMusic(FILE* file)
{
    if (!file)
        return false;
    uint8_t header[8];
    Put32(header, uint32_t(LevelMusicTracks.size()));
    Put32(header + 4, kMusicTrackRecordSize);
    bool ok = std::fwrite(header, 1, 8, file) == 8;
    for (auto& p : LevelMusicTracks) {
        MusicTrack& t = *p;
        if (t.stream) {
            // In a menu UpdateTrackList has stopped the streams, and reading them now would save
            // playing tracks as stopped; the values captured on entry are written instead.
            if (MenuState == 0) {
                t.savedPlaying = t.stream->isPlaying();
                t.savedPosition = t.stream->getPosition();
                t.savedRepeat = t.stream->getRepeat();
                t.savedVolume = t.stream->getVolume();
            }
            t.hadStream = 1;
        } else {
            t.hadStream = 0;
        }
        uint8_t record[kMusicTrackRecordSize];
        WriteMusicTrackRecord(t, record);
        ok = ok && std::fwrite(record, 1, sizeof(record), file) == sizeof(record);
    }
    return ok;
}

// Releases the old tracks first, so a failure leaves an empty list, not a mix. Streams are opened
// but not started; ResumeLevelMusic does that.
bool LoadLevelMusic(FILE* file)
{
    ReleaseLevelMusic();
    if (!file)
        return false;
    uint8_t header[8];
    if (std::fread(header, 1, 8, file) != 8) {
        LOG_ERROR("%s", "level music: the saved section is cut short");
        return false;
    }
    const uint32_t count = Get32(header);
    const uint32_t size = Get32(header + 4);
    // Records are read into 412-byte records: a different size, or more tracks than any level could add,
    // means a damaged section.
    if (size != kMusicTrackRecordSize || count > 4096) {
        LOG_ERROR("level music: damaged section (%u records of %u bytes)", unsigned(count), unsigned(size));
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t record[kMusicTrackRecordSize];
        if (std::fread(record, 1, sizeof(record), file) != sizeof(record)) {
            LOG_ERROR("level music: the saved section ends after %u of %u records", unsigned(i), unsigned(count));
            ReleaseLevelMusic();
            return false;
        }
        auto t = std::make_unique<MusicTrack>();
        ReadMusicTrackRecord(record, *t);
        if (t->hadStream)
            t->stream = OpenMusicStream(t->name, IsWavName(t->name, size_t(t->nameLength)));
        // Added even when its file did not open: dropping it would shift the indices of the tracks
        // after it.
        LevelMusicTracks.push_back(std::move(t));
    }
    return true;
}

// Restores as on leaving the menu, but for each track with a stream: savedPlaying alone decides,
// not started or paused.
void ResumeLevelMusic()
{
    for (auto& p : LevelMusicTracks) {
        MusicTrack& t = *p;
        if (!t.stream)
            continue;
        if (t.savedPlaying)
            t.stream->play();
        else
            t.stream->stop();
        t.stream->setRepeat(t.savedRepeat != 0);
        t.stream->setPosition(t.savedPosition);
        t.stream->setVolume(t.savedVolume);
    }
}

// Destroys the tracks, so pointers from GetLevelMusicTrack must not be used afterwards.
void ReleaseLevelMusic()
{
    for (auto& t : LevelMusicTracks)
        if (t->stream)
            t->stream->stop();
    LevelMusicTracks.clear();
}

void ReleaseAmbienceTracks()
{
    for (auto& t : AmbienceTracks)
        if (t->stream)
            t->stream->stop();
    AmbienceTracks.clear();
}
