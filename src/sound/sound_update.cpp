// The per-frame sound update, occlusion traces against the level's occluder volumes, and the stored
// sound states around pauses.
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "menu/menu_state.h"
#include "platform/audio/audio.h"
#include "sound/console_vars.h"
#include "sound/music.h"
#include "sound/sound_private.h"

#include <algorithm>
#include <cmath>

// Shared by samples and sources: once a ray has been traced, further unforced traces are refused
// until UpdateSound clears the flag. This spreads the rays over many updates.
uint8_t OcclusionTraceDone = 0;
// -1 matches no valid environment, so the first UpdateSound that can send one does so, even for
// environment 0.
int32_t AppliedEaxEnvironment = -1;
int32_t ListenerEaxEnvironment = 0;
// While set, UpdateSound returns at once and leaves all sound state alone.
uint8_t CubeMapRenderFlag = 0;
std::vector<SoundOccluder> SoundOccluders;
std::vector<SoundEmitter> SoundEmitters;

namespace {

// The six faces of a box as corner indices (corners: bit 0 x, bit 1 y, bit 2 z of the maximum).
const int kBoxFaces[6][4] = {
    { 0, 1, 3, 2 },
    { 4, 6, 7, 5 },
    { 0, 4, 5, 1 },
    { 2, 3, 7, 6 },
    { 0, 2, 6, 4 },
    { 1, 5, 7, 3 },
};

// Ray against a triangle (front and back); distance along the unit direction.
bool RayHitsTriangle(const float* o, const float* d, const float* a, const float* b, const float* c, float& t)
{
    const float e1[3] = { b[0] - a[0], b[1] - a[1], b[2] - a[2] };
    const float e2[3] = { c[0] - a[0], c[1] - a[1], c[2] - a[2] };
    const float p[3] = { d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0] };
    // A determinant near zero means that the ray runs parallel to the triangle or that the
    // triangle has no area. Testing its absolute value keeps hits from both sides.
    const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (std::fabs(det) < 1e-12f)
        return false;
    const float inv = 1.0f / det;
    const float s[3] = { o[0] - a[0], o[1] - a[1], o[2] - a[2] };
    // u and v are the barycentric coordinates of the hit; it lies inside the triangle when both
    // are at least 0 and their sum is at most 1.
    const float u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
    if (u < 0.0f || u > 1.0f)
        return false;
    const float q[3] = { s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0] };
    const float v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
    return t >= 0.0f;
}

// Separating-axis test of a segment (midpoint, unit direction, half length) against a box.
bool SegmentOverlapsBox(const float* mid, const float* dir, float halfLength, const SoundOccluder& o)
{
    const float t[3] = { mid[0] - o.centre[0], mid[1] - o.centre[1], mid[2] - o.centre[2] };
    const float h[3] = { dir[0] * halfLength, dir[1] * halfLength, dir[2] * halfLength };
    const float ah[3] = { std::fabs(h[0]), std::fabs(h[1]), std::fabs(h[2]) };
    // First the three box axes: the centres may be no further apart than the two half extents
    // together.
    for (int i = 0; i < 3; ++i)
        if (std::fabs(t[i]) > o.halfSize[i] + ah[i])
            return false;
    // Then the three cross products of the segment with the box axes, which reject segments that
    // pass diagonally by an edge or corner.
    if (std::fabs(t[1] * h[2] - t[2] * h[1]) > o.halfSize[1] * ah[2] + o.halfSize[2] * ah[1])
        return false;
    if (std::fabs(t[2] * h[0] - t[0] * h[2]) > o.halfSize[0] * ah[2] + o.halfSize[2] * ah[0])
        return false;
    if (std::fabs(t[0] * h[1] - t[1] * h[0]) > o.halfSize[0] * ah[1] + o.halfSize[1] * ah[0])
        return false;
    return true;
}

// The state holds references, so functions that take it by value still write into the sample. The
// initialiser is positional and must follow the field order of OcclusionState.
OcclusionState SampleState(SoundSample& s)
{
    return { s.occluderClass, s.occluderKind, s.occlusionTarget, s.occlusionFading, s.fadeStart, s.fadeDuration,
        s.occlusionStart, s.occlusionCurrent };
}

OcclusionState SourceState(SoundSource& s)
{
    return { s.occluderClass, s.occluderKind, s.occlusionTarget, s.occlusionFading, s.fadeStart, s.fadeDuration,
        s.occlusionStart, s.occlusionCurrent };
}

// Fades from the value reached so far, so a change in the middle of a fade causes no jump. The
// caller sets the new target itself.
void StartFade(OcclusionState s)
{
    s.occlusionFading = 1;
    s.fadeStart = GameTime;
    s.fadeDuration = 1.0f;
    s.occlusionStart = s.occlusionCurrent;
}

// Traces from the camera to a position; applies the result to the state.
void TraceAndApply(OcclusionState s, const float* position)
{
    float distance = 0.0f;
    const int hit = TraceOccluders(SoundCameraPosition(), position, &distance);
    if (hit < 0) {
        ApplyOcclusionResult(s, -1, 0, false, nullptr);
        return;
    }
    const SoundOccluder& o = SoundOccluders[size_t(hit)];
    ApplyOcclusionResult(s, o.material, o.kind, true, &o);
}

} // namespace

// Keeps two forms of the same box: centre and half size for the overlap test, corners for the
// triangle tests. Both must change together. For example, -2 to 4 on an axis gives centre 1 and
// half size 3.
void MakeBoxOccluder(SoundOccluder& o, const float mn[3], const float mx[3])
{
    for (int i = 0; i < 3; ++i) {
        o.centre[i] = (mn[i] + mx[i]) * 0.5f;
        o.halfSize[i] = (mx[i] - mn[i]) * 0.5f;
    }
    for (int c = 0; c < 8; ++c) {
        o.corners[c][0] = (c & 1) ? mx[0] : mn[0];
        o.corners[c][1] = (c & 2) ? mx[1] : mn[1];
        o.corners[c][2] = (c & 4) ? mx[2] : mn[2];
    }
}

// Returns an index into SoundOccluders, or -1 when nothing is hit. On a miss hitDistance receives
// the full length of the segment.
int TraceOccluders(const float* from, const float* to, float* hitDistance)
{
    float dir[3] = { to[0] - from[0], to[1] - from[1], to[2] - from[2] };
    const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // Equal end points have no direction, and dividing by the length would give NaN. This return
    // leaves hitDistance unwritten, so callers should initialise it.
    if (length <= 0.0f)
        return -1;
    for (float& v : dir)
        v /= length;
    const float mid[3]
        = { from[0] + dir[0] * length * 0.5f, from[1] + dir[1] * length * 0.5f, from[2] + dir[2] * length * 0.5f };
    int nearest = -1;
    float nearestDistance = length;
    for (size_t i = 0; i < SoundOccluders.size(); ++i) {
        const SoundOccluder& o = SoundOccluders[i];
        if (o.type != 6 || o.off)
            continue;
        // A cheap rejection before up to twelve triangle tests. A segment lying wholly inside a
        // box passes it but reaches no face within its length, so a box around both camera and
        // sound does not occlude.
        if (!SegmentOverlapsBox(mid, dir, length * 0.5f, o))
            continue;
        for (const auto& face : kBoxFaces) {
            float t = 0.0f;
            const bool hit = RayHitsTriangle(from, dir, o.corners[face[0]], o.corners[face[1]], o.corners[face[2]], t)
                || RayHitsTriangle(from, dir, o.corners[face[0]], o.corners[face[2]], o.corners[face[3]], t);
            if (hit && t <= length && t <= nearestDistance) {
                nearest = int(i);
                nearestDistance = t;
                break;
            }
        }
    }
    if (hitDistance)
        *hitDistance = nearestDistance;
    return nearest;
}

// Turns a preset number into a fade target. Both callers of a fresh trace and sources that repeat
// their last result come through here, so an unchanged result must not start the fade again.
void ApplyOcclusionResult(
    OcclusionState s, int preset, uint8_t kind, bool setCustomFromVolume, const SoundOccluder* volume)
{
    // Materials above 9 in level data occlude nothing.
    if (preset < 0 || preset >= 9) {
        // 9 is kept as a class of its own, while negative values and values above 9 become -1: 12
        // is stored as -1. Both have target 0, and the fade starts only when the class changes.
        const int result = preset == 9 ? 9 : -1;
        if (s.occluderClass != result) {
            s.occluderClass = result;
            StartFade(s);
        }
        s.occlusionTarget = 0;
        return;
    }
    // Preset 8 is filled from the volume that was hit. This has to happen before the level is read
    // below. A repeated result passes no volume and reads the entry as it stands.
    if (preset == 8 && setCustomFromVolume && volume) {
        EaxMaterialPresets[8].level = volume->level;
        EaxMaterialPresets[8].lfRatio = volume->lfRatio;
        EaxMaterialPresets[8].roomRatio = volume->roomRatio;
    }
    const int32_t level = EaxMaterialPresets[preset].level;
    // Compares levels, not presets: going from one material to another with the same level starts
    // no fade.
    if (level != s.occlusionTarget)
        StartFade(s);
    s.occlusionTarget = level;
    s.occluderClass = preset;
    s.occluderKind = kind;
}

// Blends linearly from occlusionStart to occlusionTarget. With start 0, target -1000 and a quarter
// of the duration gone, occlusionCurrent is -250.
void StepOcclusionFade(OcclusionState s)
{
    if (s.occlusionFading) {
        // A duration of zero counts as complete, which also avoids a division by zero.
        float a = s.fadeDuration > 0.0f ? (GameTime - s.fadeStart) / s.fadeDuration : 1.0f;
        // The clamp keeps a late update from running past the target.
        if (a > 1.0f) {
            s.occlusionFading = 0;
            a = 1.0f;
        }
        s.occlusionCurrent = int32_t(float(s.occlusionTarget - s.occlusionStart) * a + float(s.occlusionStart));
    } else {
        s.occlusionCurrent = s.occlusionTarget;
    }
}

// forced skips the one-ray limit and the sample's own traced flag, but not WaveTrace 0 or noTrace.
void TraceSampleOcclusion(int index, uint8_t forced)
{
    SoundSample* s = GetSoundSample(index);
    if (!s || WaveTrace == 0 || s->noTrace)
        return;
    if (!forced && (OcclusionTraceDone || s->traced))
        return;
    // Marked for forced traces too, so they also use up the ray that unforced callers would share.
    s->traced = 1;
    OcclusionTraceDone = 1;
    TraceAndApply(SampleState(*s), s->position);
}

void UpdateSampleOcclusionFade(int index)
{
    if (SoundSample* s = GetSoundSample(index))
        StepOcclusionFade(SampleState(*s));
}

// Unlike the sample version, a source that may not trace now applies its last result again. If the
// preset's level has changed since, that starts a fade to the new level.
void SoundSource::TraceOcclusion(uint8_t forced)
{
    if (WaveTrace == 0 || noTrace || occlusionOff)
        return;
    if (!forced && (OcclusionTraceDone || traced)) {
        // No new ray: the last result is applied again.
        const int last = occluderClass;
        // Only presets 0 to 8 carry an occluder kind, so it is handed back here to survive the
        // repeat.
        if (last >= 0 && last < 9)
            ApplyOcclusionResult(SourceState(*this), last, occluderKind, false, nullptr);
        else
            ApplyOcclusionResult(SourceState(*this), last == 9 ? 9 : -1, 0, false, nullptr);
        return;
    }
    traced = 1;
    OcclusionTraceDone = 1;
    TraceAndApply(SourceState(*this), position);
}

void SoundSource::UpdateOcclusionFade()
{
    StepOcclusionFade(SourceState(*this));
}

// An emitter alternates between two states while its voice is silent: with delay 0 it draws a
// random wait, and once that wait is over it sets restart and returns to delay 0. A playing voice
// pauses the cycle.
void UpdateSoundEmitters()
{
    if (!SoundEnabled || MenuState != 0)
        return;
    for (SoundEmitter& e : SoundEmitters) {
        SoundSample* s = GetSoundSample(e.voice);
        if (!s)
            continue;
        // Only withdraws the request; a sound already playing is left to finish.
        if (e.enable == 0)
            s->playRequested = 0;
        if (s->buffer->GetStatus() & audio::kStatusPlaying)
            continue;
        if (e.delay != 0.0f) {
            if (GameTime - e.delayStart >= e.delay) {
                e.delay = 0.0f;
                // Nothing is played here. UpdateSound passes restart on to PlayVoice when it
                // visits the sample, which still needs playRequested.
                s->restart = 1;
            }
        } else if (e.maxDelay != 0) {
            e.delayStart = GameTime;
            // A draw of 16384 with maxDelay 10 waits about 5. A draw of 0 leaves delay at 0, so
            // the next update draws again.
            e.delay = float(GameRand()) / 32767.0f * float(e.maxDelay);
        }
    }
}

void UpdateSound()
{
    if (CubeMapRenderFlag)
        return;
    // Needs only SoundActive, so it also runs when SoundEnabled is off.
    if (SoundActive)
        UpdateZoneAmbience();
    if (!SoundEnabled || !SoundActive)
        return;
    // Read before the flag is cleared. If no ray was traced since the last update, the round is
    // over, and clearing the traced flags lets every sample have its turn again.
    const bool traceReset = OcclusionTraceDone == 0;
    OcclusionTraceDone = 0;
    UpdateListenerMatrices();
    SelectEaxZone();
    // Runs before the samples are visited, so a restart set by an emitter can take effect in this
    // same update.
    UpdateSoundEmitters();
    UpdateSoundSourcePlayback(traceReset);
    const auto visit = [&](int i) {
        SoundSample* s = GetSoundSample(i);
        if (!s)
            return;
        // Comes before the released check so that released samples join the new round as well.
        if (traceReset)
            s->traced = 0;
        if (s->released)
            return;
        UpdateSampleOcclusionFade(i);
        // The request is gone but the voice was started: let it play out and halt it only when the
        // buffer has stopped.
        if (!s->playRequested && s->started) {
            if (!(s->buffer->GetStatus() & audio::kStatusPlaying))
                HaltSample(i);
            return;
        }
        if (s->held) {
            if (s->started && (s->buffer->GetStatus() & audio::kStatusPlaying))
                HaltSample(i);
            return;
        }
        if (!s->loop) {
            if (!s->playRequested)
                return;
            // A maxDistance of -1 means no range limit, so no distance is measured.
            if (s->maxDistance == -1.0f) {
                PlayVoice(i, s->loop, s->restart, -1.0f);
                return;
            }
            // Squared values are compared, which saves a square root; PlayVoice receives the
            // squared distance too.
            const float d2 = SquaredDistanceToCamera(s->position);
            if (d2 <= s->maxDistanceSquared)
                PlayVoice(i, s->loop, s->restart, d2);
            else
                s->playRequested = 0;
            return;
        }
        // Reached only by loops that were not started, since the started ones without a request
        // returned above.
        if (!s->playRequested) {
            HaltSample(i);
            return;
        }
        if (s->maxDistance == -1.0f) {
            PlayVoice(i, s->loop, s->restart, -1.0f);
            return;
        }
        const float d2 = SquaredDistanceToCamera(s->position);
        if (d2 > s->maxDistanceSquared)
            HaltSample(i);
        else
            PlayVoice(i, s->loop, s->restart, d2);
    };
    // In a menu only the menu voices are visited; other samples are neither started nor halted by
    // this pass until the menu closes.
    if (MenuState != 0) {
        for (int i : MenuSoundTable)
            if (i >= 0)
                visit(i);
    } else {
        for (size_t i = 0; i < SoundSamples.size(); ++i)
            visit(int(i));
    }
    int env = ListenerEaxEnvironment;
    // The stored listener environment is reset as well, so a menu leaves no old zone value behind.
    if (MenuState != 0) {
        env = 0;
        ListenerEaxEnvironment = 0;
    }
    // Environments outside the 26 presets fall back to the first.
    if (env < 0 || env > 25)
        env = 0;
    // Sent only on a change. With EaxOption off or no device the applied value stays as it was, so
    // the difference is picked up later.
    if (EaxOption && env != AppliedEaxEnvironment && DirectSoundDevice) {
        AppliedEaxEnvironment = env;
        DirectSoundDevice->SetListenerEnvironment(env);
    }
    UpdateSoundSources();
}

// Takes the snapshot that RestoreSoundStates plays back; a second call overwrites the first.
// Entries without a buffer are skipped and keep older saved values.
void StoreSoundStates()
{
    if (!SoundEnabled)
        return;
    for (auto& p : SoundSamples) {
        SoundSample& s = *p;
        if (!s.buffer)
            continue;
        s.savedStatus = int32_t(s.buffer->GetStatus());
        s.savedPlayRequested = s.playRequested;
        s.savedStarted = s.started;
        s.savedPosition = s.buffer->GetCurrentPosition();
        s.savedVolume = s.buffer->GetVolume();
    }
    for (auto& p : SoundSources) {
        SoundSource& s = *p;
        if (!s.Ready() || !s.buffer)
            continue;
        s.savedPosition = s.buffer->GetCurrentPosition();
        s.savedStatus = int32_t(s.buffer->GetStatus());
        s.savedVolume = s.buffer->GetVolume();
    }
}

// Needs an earlier StoreSoundStates, because it trusts the saved fields as they are. It also
// requires SoundActive, which storing does not.
void RestoreSoundStates()
{
    if (!SoundEnabled || !SoundActive)
        return;
    // Everything is stopped and its flags cleared first, so samples that began after the snapshot
    // do not carry on beside the restored ones.
    for (auto& p : SoundSamples) {
        SoundSample& s = *p;
        s.playRequested = 0;
        s.started = 0;
        if (s.buffer)
            s.buffer->Stop();
    }
    for (auto& p : SoundSamples) {
        SoundSample& s = *p;
        if (!s.buffer)
            continue;
        s.playRequested = s.savedPlayRequested;
        s.started = s.savedStarted;
        if (s.savedStatus & audio::kStatusPlaying)
            s.buffer->Play((s.savedStatus & audio::kStatusLooping) != 0);
        // Position and volume return even for samples that were silent; the sources below are
        // restored only if they were playing.
        s.buffer->SetCurrentPosition(s.savedPosition);
        s.buffer->SetVolume(s.savedVolume);
    }
    for (auto& p : SoundSources) {
        SoundSource& s = *p;
        if (!s.Ready() || !s.buffer || !(s.savedStatus & audio::kStatusPlaying))
            continue;
        s.buffer->Play((s.savedStatus & audio::kStatusLooping) != 0);
        s.buffer->SetCurrentPosition(s.savedPosition);
        s.buffer->SetVolume(s.savedVolume);
    }
}

// Writes straight to the buffers without updating any saved volume, so a later RestoreSoundStates
// can replace it with the stored one.
void SetAllSoundsVolume(int volume)
{
    for (auto& s : SoundSamples)
        if (s->buffer)
            s->buffer->SetVolume(volume);
    for (auto& s : SoundSources)
        if (s->Ready() && s->buffer)
            s->buffer->SetVolume(volume);
}

void InitPaths() { }
