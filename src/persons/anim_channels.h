// The animation setters of persons: every part of the game starts an animation on a person through them.
// They only write channel and person fields; the channel advance and the per-frame pose move frames and
// weights. Game tick or main thread; a bad person index is refused (false).
#pragma once

#include <cstdint>

struct AnimClip;
struct AnimationSet;
struct Person;
struct PersonAnimChannel;

// Weight per animation frame unit of the cross-fades that the setters start (a fade of 20 units).
constexpr float CrossfadeRate = 0.05f;

// Clips 0..2047 of a set; clip numbers of the bank-relative uses.
constexpr int kClipCount = 2048;
constexpr int kClipIdle = 0, kClipWalk = 9, kClipRun = 13, kClipReload = 124, kClipThrow = 125, kClipReload2 = 126;

// The set the person's clips come from (its animation file or its mesh's own); null without one.
[[nodiscard]] const AnimationSet* PersonClipSet(const Person& person);
// The per-frame marker bytes of a set of the person: an ".anm" set's frame tags, or the frame events of the mesh
// that owns the set; null for another set or a table shorter than the set.
[[nodiscard]] const uint8_t* PersonFrameMarkers(const Person& person, const AnimationSet* set);
// The clip when it exists in the person's set; null otherwise (also for numbers outside 0..2047).
[[nodiscard]] const AnimClip* PersonClip(const Person& person, int clip);
// The bank (0, 128, 256, 384) of a clip number.
[[nodiscard]] uint32_t ClipBank(int clip);

bool SetPersonAnim(int index, int clip, uint8_t blend, float rate, uint8_t copyMode, uint8_t direct, uint8_t force);
bool SetPersonAnimNow(int index, int clip, uint8_t blendOnChange, float rate, uint8_t copyMode, uint8_t direct);
// channel is the person's channel A or B (isChannelA names which); any other record is refused.
bool SetPersonLayerAnim(int index, PersonAnimChannel* channel, int clip, uint8_t blendOnChange, float rate,
    uint8_t isChannelA, uint8_t mode);
bool CrossfadePersonAnim(int index, int clip, float rateA, float rateB);
bool CrossfadePersonLayerAnim(int index, int clip, float rate, uint8_t isChannelA);
bool PersonAnimToIdle(int index);
// Plays a clip (0..1024) through the override of the person's motion controller.
bool PlayPersonAnimOnce(int index, int clip, float rate);
void ClearPersonAnimOverride(int index);
// Restarts the meshes hung on the person's bones on channel A's clip.
void SyncAttachedMeshAnims(int index);
