// Entity sound sources and the sound loader thread that makes their buffers.
#include "core/LogMgr.h"
#include "menu/menu_state.h"
#include "platform/audio/audio.h"
#include "platform/os/threads.h"
#include "sound/console_vars.h"
#include "sound/sound_private.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <strings.h>

// Keeps the table of entity sources, fills them from wave files at once or on a loader thread, and
// updates them while they play. AddSoundSource queues a deferred source, UpdateSoundSources hands
// the queued ones to SoundLoaderThread as one batch, and a later call finishes them and runs the
// plays requested meanwhile. UpdateSoundSourcePlayback then handles position, volume, occlusion
// and the release of finished duplicates. The batch holds plain pointers into the table, so the
// table must not be cleared while the loader is busy.
std::vector<std::unique_ptr<SoundSource>> SoundSources;
SoundLoaderBlock SoundLoader;

namespace {

// The hand-over of one batch: the sources to load and the ready sources they may duplicate, gathered by the
// main thread, so that the loader never walks the table while the main thread appends to it.
struct LoaderBatch {
    std::vector<SoundSource*> sources;
    std::vector<std::pair<SoundSource*, int>> candidates;
};

// The go event starts the loader on g_batch. The done event, while set, says that g_batch is free
// to be filled again; a wait that succeeds takes that state away.
os::AutoResetEvent g_goEvent;
os::AutoResetEvent g_doneEvent;
std::once_flag g_eventsOnce;
LoaderBatch g_batch;
std::atomic<bool> g_quit { false };

void InitLoaderEvents()
{
    // Both threads call this, and the event must be set just once. Without this first Set the
    // first batch would wait for a completion that cannot come.
    std::call_once(g_eventsOnce, [] { g_doneEvent.Set(); });
}

void SetupSource3D(SoundSource& s)
{
    if (s.is3D && s.buffer) {
        // Taken from the buffer itself, since a request for 3D does not prove that the buffer is
        // 3D.
        s.buffer3D = s.buffer->Is3D();
        if (EaxOption) {
            // Must be set before ResetEax, which does nothing while the flag is clear.
            s.eaxProps = true;
            s.ResetEax();
        }
    }
}

void ResetForCaller(SoundSource& s)
{
    s.ownerPerson = -1;
    s.ownerBone = -1;
    s.noTrace = 0;
    s.loop = 0;
    s.exclusive = 0;
}

bool SameFile(const SoundSource& s, int32_t length, int32_t sum, uint8_t is3D, const char* name)
{
    // Length and character sum are cheap tests that spare most string comparisons; they do not
    // prove that two names are equal.
    return s.buffer && s.nameLength == length && s.nameSum == sum && s.is3D == is3D && strcasecmp(s.name, name) == 0;
}

// Gives the source a duplicate of the match's buffer.
bool DuplicateInto(SoundSource& slot, const SoundSource& match, int matchIndex, uint8_t persistent)
{
    if (!DirectSoundDevice || !match.buffer)
        return false;
    slot.buffer = DirectSoundDevice->DuplicateBuffer(*match.buffer);
    if (!slot.buffer)
        return false;
    slot.persistent = persistent;
    // A duplicate that is not persistent loses its buffer once UpdateSoundSourcePlayback finds it
    // stopped and not looping.
    slot.releaseWhenDone = !persistent;
    slot.length = match.length;
    // Index and name of the origin are kept together so that Play can make a new duplicate later
    // and check that the origin is still the same sound.
    slot.sharedFrom = matchIndex;
    std::memcpy(slot.sharedName, match.name, sizeof(slot.sharedName));
    SetupSource3D(slot);
    return true;
}

// Runs on the loader thread. A load state of 1 marks a source as the loader's to fill, 2 tells the
// main thread to finish it, and 0 means that no load is under way, also after a failed one.
void LoadPendingSources(const LoaderBatch& batch)
{
    for (SoundSource* s : batch.sources) {
        if (s->loadState.load() != 1)
            continue;
        bool done = false;
        for (const auto& [c, index] : batch.candidates) {
            if (c != s && SameFile(*c, s->nameLength, s->nameSum, s->is3D, s->name)) {
                s->buffer = DirectSoundDevice ? DirectSoundDevice->DuplicateBuffer(*c->buffer) : nullptr;
                if (s->buffer) {
                    s->releaseWhenDone = !s->persistent;
                    s->length = c->length;
                    s->sharedFrom = index;
                    std::memcpy(s->sharedName, c->name, sizeof(s->sharedName));
                    SetupSource3D(*s);
                    done = true;
                }
                // The first match ends the search even if duplicating it failed; the file is then
                // loaded below.
                break;
            }
        }
        if (!done)
            LoadSourceWaveFile(s->name, s);
        // Stored last, after the buffer and the fields that go with it are complete.
        s->loadState.store(s->buffer ? 2 : 0);
    }
}

bool WithinRange(const SoundSource& s)
{
    return SquaredDistanceToCamera(s.position) <= s.maxDistanceSquared;
}

} // namespace

bool LoadSourceWaveFile(const char* name, SoundSource* source)
{
    if (!SoundEnabled || !source)
        return false;
    if (source->buffer) {
        source->buffer->Stop();
        source->buffer.reset();
        source->buffer3D = source->eaxProps = false;
        source->occluderClass = -2;
    }
    LoadedWave wave;
    if (LoadWaveBuffer(name, source->is3D, Sample2DBufferFlags(), wave) != 0)
        return false;
    source->buffer = std::move(wave.buffer);
    // Length in seconds: 176400 bytes of 16-bit stereo at 44100 give 88200 bytes per channel,
    // 44100 samples and 1.0. A channel count or rate of 0 does not lead to a division by zero.
    uint32_t perChannel = wave.dataBytes / std::max<uint16_t>(1, wave.channels);
    if (wave.bits == 16)
        perChannel /= 2;
    source->length = wave.rate ? float(perChannel) / float(wave.rate) : 0.0f;
    SetupSource3D(*source);
    return source->buffer != nullptr;
}

// Returns a table index, or -1 on failure. An idle source with the same file is handed out again,
// a busy one is duplicated, and otherwise a new entry is made. A deferred entry is returned before
// its file has been looked at, so a missing file shows up later as a source without a buffer.
int AddSoundSource(const char* name, uint8_t is3D, uint8_t deferred, uint8_t persistent)
{
    if (!SoundEnabled || !name || std::strlen(name) < 4)
        return -1;
    if (std::strlen(name) >= size_t(kSoundNameCapacity)) {
        LOG_ERROR("sound name longer than %d characters: \"%.60s...\"", kSoundNameCapacity - 1, name);
        return -1;
    }
    int32_t length = 0, sum = 0;
    SoundNameKey(name, length, sum);
    int firstFree = -1;
    int lastFree = -1;
    for (size_t i = 0; i < SoundSources.size(); ++i) {
        SoundSource& s = *SoundSources[i];
        if (!s.Ready())
            continue;
        // A slot that a caller holds is never given to another caller (it would then drive two owners' sounds).
        if (!s.buffer) {
            if (!s.handedOut) {
                if (firstFree < 0)
                    firstFree = int(i);
                lastFree = int(i);
            }
            continue;
        }
        if (!SameFile(s, length, sum, is3D, name))
            continue;
        // A persistent request never takes over an existing source, even an idle one; it gets a
        // duplicate.
        const bool busy = (s.buffer->GetStatus() & audio::kStatusPlaying) || s.exclusive || persistent;
        if (!busy) {
            ResetForCaller(s);
            s.handedOut = 1;
            return int(i);
        }
        for (size_t j = i + 1; j < SoundSources.size() && firstFree < 0; ++j)
            if (SoundSources[j]->Ready() && !SoundSources[j]->buffer && !SoundSources[j]->handedOut)
                lastFree = int(j);
        int slotIndex = firstFree >= 0 ? firstFree : lastFree;
        if (slotIndex < 0) {
            SoundSources.push_back(std::make_unique<SoundSource>());
            slotIndex = int(SoundSources.size() - 1);
        }
        SoundSource& slot = *SoundSources[size_t(slotIndex)];
        // The duplicate carries no name of its own, so later searches and loader batches keep
        // finding the origin instead.
        slot.name[0] = 0;
        slot.nameLength = slot.nameSum = 0;
        ResetForCaller(slot);
        slot.noSlowMotion = 0;
        slot.is3D = is3D;
        if (!DuplicateInto(slot, *SoundSources[i], int(i), persistent))
            return -1;
        slot.handedOut = 1;
        return slotIndex;
    }
    auto s = std::make_unique<SoundSource>();
    s->is3D = is3D;
    s->persistent = persistent;
    s->queued.store(deferred);
    std::memcpy(s->name, name, size_t(length) + 1);
    s->nameLength = length;
    s->nameSum = sum;
    if (deferred) {
        SoundLoader.pending.fetch_add(1);
    } else if (!LoadSourceWaveFile(name, s.get())) {
        // The entry has not been added to the table yet, so a failed load leaves nothing behind.
        return -1;
    }
    // A source created here keeps its buffer after playing; a deferred one becomes releasable if
    // the loader fills it with a duplicate.
    s->releaseWhenDone = 0;
    s->sharedFrom = -1;
    s->handedOut = 1;
    SoundSources.push_back(std::move(s));
    return int(SoundSources.size() - 1);
}

// The pointer stays good while the table grows, because the entries are allocated separately, and
// dies with ReleaseSoundSources.
SoundSource* CreateSoundSource(const std::string& name, uint8_t is3D, uint8_t deferred, uint8_t persistent)
{
    if (name.empty())
        return nullptr;
    const int index = AddSoundSource(name.c_str(), is3D, deferred, persistent);
    return index < 0 ? nullptr : SoundSources[size_t(index)].get();
}

void SoundSource::SetPositionAndRange(const float* p, float minD, float maxD, float factor)
{
    volumeFactor = factor;
    if (p)
        std::copy(p, p + 3, position);
    // A minimum of 0 stands for 30 percent of the maximum: a range of 2000 gives 600.
    minDistance = minD == 0.0f ? 0.3f * maxD : minD;
    maxDistance = maxD;
    maxDistanceSquared = maxD * maxD;
    if (Ready() && is3D && buffer) {
        buffer->SetMaxDistance(maxD);
        // The minimum is deliberately the maximum: the buffer adds no rolloff within range,
        // because ComputeVolume already includes the attenuation.
        buffer->SetMinDistance(maxD);
        ApplyPosition();
    }
}

void SoundSource::SetOwner(int person, int bone)
{
    ownerPerson = person;
    ownerBone = person < 0 ? -1 : bone;
}

void SoundSource::ApplyPosition()
{
    if (!Ready() || !is3D || !buffer || !buffer3D)
        return;
    float p[3];
    TransformToListener(position, p);
    buffer->SetPosition(p[0], p[1], p[2]);
}

// Scales the part of the volume above -c by the percentage, then adds occlusion. Attenuation -2000
// at 50 percent gives (6000 - 2000) / 2 - 6000 = -4000, and occlusion of -2800 lowers it to -6800.
int SoundSource::ComputeVolume(int attenuation, int percent) const
{
    const int c = std::max(6000, std::abs(attenuation));
    int v = std::max((c + attenuation) * percent / 100 - c, -c);
    if (!occlusionOff)
        v += occlusionCurrent;
    return std::max(v, -10000);
}

// Starts the sound if it can be heard now, and otherwise remembers the request. Without a buffer
// the arguments are stored for UpdateSoundSources to replay after loading.
void SoundSource::Play(uint8_t loopArg, uint8_t restart, uint8_t exclusiveArg, uint8_t occlusion)
{
    if (!SoundActive || !SoundEnabled)
        return;
    occlusionOff = !occlusion;
    // A finished duplicate gave its buffers back; its owner still holds it, so it takes a new duplicate.
    if (Ready() && !buffer && sharedName[0] && sharedFrom >= 0 && size_t(sharedFrom) < SoundSources.size()) {
        const SoundSource& origin = *SoundSources[size_t(sharedFrom)];
        // The origin's slot may have been given to another sound in the meantime, so its name is
        // compared before its buffer is duplicated.
        if (origin.buffer && strcasecmp(origin.name, sharedName) == 0 && DirectSoundDevice) {
            buffer = DirectSoundDevice->DuplicateBuffer(*origin.buffer);
            SetupSource3D(*this);
            // The new buffer knows none of the stored distances or the position; this passes them
            // on again.
            if (buffer)
                SetPositionAndRange(nullptr, minDistance, maxDistance, volumeFactor);
        }
    }
    if (!Ready() || !buffer) {
        pendingLoop = loopArg;
        loop = loopArg;
        pendingRestart = restart;
        pendingExclusive = exclusiveArg;
        playPending = 1;
        return;
    }
    loop = loopArg;
    // Stored before the range test, so an exclusive source that is too far away now is started by
    // UpdateSoundSourcePlayback when the camera comes near.
    exclusive = exclusiveArg;
    const float d2 = SquaredDistanceToCamera(position);
    if (d2 > maxDistanceSquared) {
        Stop();
        return;
    }
    const int attenuation = DistanceAttenuation(std::sqrt(d2), minDistance, maxDistance);
    if (is3D && occlusion)
        TraceOcclusion(1);
    else
        UpdateOcclusionFade();
    buffer->SetVolume(ComputeVolume(attenuation, int(float(SoundVolume) * volumeFactor)));
    if (restart)
        buffer->SetCurrentPosition(0);
    buffer->Play(loop != 0);
}

void SoundSource::Stop()
{
    // The buffer may still belong to the loader, so the stop is recorded and carried out later.
    if (!Ready())
        stopRequested = 1;
    else
        StopNow();
}

void SoundSource::StopNow()
{
    if (buffer)
        buffer->Stop();
}

void SoundSource::ResetEax()
{
    if (EaxOption && eaxProps && buffer)
        SetBufferEaxDefaults(*buffer);
}

void UpdateSoundSources()
{
    InitLoaderEvents();
    // While the loader is busy it may be writing to these sources, so finished ones wait until the
    // whole batch is done.
    if (!SoundLoader.busy.load()) {
        for (auto& p : SoundSources) {
            SoundSource& s = *p;
            if (s.loadState.load() != 2)
                continue;
            s.loadState.store(0);
            s.SetPositionAndRange(nullptr, s.minDistance, s.maxDistance, s.volumeFactor);
            if (s.playPending && !s.stopRequested)
                s.Play(s.pendingLoop, s.pendingRestart, s.pendingExclusive, !s.occlusionOff);
            s.playPending = 0;
            s.stopRequested = 0;
        }
    }
    if (SoundLoader.pending.load() != 0 && !SoundLoader.busy.load()) {
        // The loader sets this event before it clears busy, so the wait is not expected to block
        // here.
        if (!g_doneEvent.Wait(os::kWaitInfinite, "sound loader"))
            return;
        g_batch = LoaderBatch();
        for (size_t i = 0; i < SoundSources.size(); ++i) {
            SoundSource& s = *SoundSources[i];
            if (s.queued.load()) {
                // Set before queued is cleared, so that the source is at no moment neither queued
                // nor loading.
                s.loadState.store(1);
                s.queued.store(0);
                g_batch.sources.push_back(&s);
            } else if (s.loadState.load() == 0 && s.buffer && s.name[0]) {
                g_batch.candidates.emplace_back(&s, int(i));
            }
        }
        SoundLoader.pending.store(0);
        // Must precede the go event. A quick loader could otherwise clear busy first, and the late
        // store would leave it set for good.
        SoundLoader.busy.store(1);
        g_goEvent.Set();
    }
}

namespace {

// The source moves to its owner's bone; a bone the person does not have leaves it where it is.
void FollowOwner(SoundSource& s)
{
    float at[3];
    if (LocatePersonBone && LocatePersonBone(s.ownerPerson, s.ownerBone, at)) {
        std::copy(at, at + 3, s.position);
        s.ApplyPosition();
    }
}

} // namespace

void UpdateSoundSourcePlayback(bool traceReset)
{
    if (MenuState != 0)
        return;
    for (size_t i = 0; i < SoundSources.size(); ++i) {
        SoundSource& s = *SoundSources[i];
        if (!s.Ready() || !s.buffer)
            continue;
        if (traceReset)
            s.traced = 0;
        if (SoundDebug)
            DrawSoundSourceDebug(s);
        if (s.stopRequested) {
            s.stopRequested = 0;
            s.StopNow();
        }
        const uint32_t status = s.buffer->GetStatus();
        if (status & audio::kStatusPlaying) {
            if (s.ownerPerson >= 0)
                FollowOwner(s);
            s.UpdateOcclusionFade();
            ApplyFrequencyRule(*s.buffer, s.noSlowMotion);
            const float d2 = SquaredDistanceToCamera(s.position);
            // An out-of-range source is stopped; if it is exclusive, the branch below starts it
            // again on return.
            if (d2 > s.maxDistanceSquared) {
                s.Stop();
                continue;
            }
            const int attenuation = DistanceAttenuation(std::sqrt(d2), s.minDistance, s.maxDistance);
            s.buffer->SetVolume(s.ComputeVolume(attenuation, int(float(SoundVolume) * s.volumeFactor)));
            if (s.is3D) {
                s.ApplyPosition();
                s.TraceOcclusion(0);
            }
        } else if (s.exclusive && WithinRange(s)) {
            if (s.ownerPerson >= 0)
                FollowOwner(s);
            // Restart is 0, so Play does not rewind the buffer.
            s.Play(s.loop, 0, 1, !s.occlusionOff);
        } else if (s.releaseWhenDone && !s.loop) {
            // The entry stays with its holder, and its next Play makes a new duplicate.
            s.buffer.reset();
            s.buffer3D = s.eaxProps = false;
        }
    }
}

bool WaitForSoundLoaderIdle()
{
    InitLoaderEvents();
    if (!SoundLoader.busy.load())
        return true;
    const bool idle = g_doneEvent.Wait(os::kWaitInfinite, "sound loader");
    // The wait used up the done state; it is set again for the next wait in UpdateSoundSources.
    g_doneEvent.Set();
    return idle;
}

PersonBoneLocator LocatePersonBone = nullptr;
// Goes up when the table is cleared; a source pointer taken under an older count no longer points
// at a live source.
uint32_t SoundSourceGeneration = 0;

void ReleaseSoundSources()
{
    // Has to come first, as the loader may still be writing through pointers to these sources.
    WaitForSoundLoaderIdle();
    for (auto& s : SoundSources) {
        if (s->buffer) {
            s->buffer->Stop();
            s->buffer.reset();
        }
    }
    SoundSources.clear();
    ++SoundSourceGeneration;
    SoundLoader.pending.store(0);
}

void SoundLoaderThread()
{
    // The counters are not reset here: sources queued before the thread got going stay queued.
    InitLoaderEvents();
    while (!g_quit.load()) {
        // The timeout lets the loop look at g_quit even if no batch arrives.
        if (!g_goEvent.Wait(200))
            continue;
        // StopSoundLoaderThread uses the go event as a wake-up, in which case there is no new
        // batch to load.
        if (g_quit.load())
            break;
        LoadPendingSources(g_batch);
        // Done before busy: a main thread that sees busy cleared can then count on the event being
        // set.
        g_doneEvent.Set();
        SoundLoader.busy.store(0);
        std::this_thread::yield();
    }
    // Cleared so that a thread started later does not end at once.
    g_quit.store(false);
}

// Asks the thread to end and wakes it, but does not wait for it; a batch in progress is finished
// first.
void StopSoundLoaderThread()
{
    g_quit.store(true);
    g_goEvent.Set();
}
