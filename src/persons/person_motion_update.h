// The per-frame motion step of the persons the player's side animates directly (the main hero and its
// auxiliary person): death hand-over, aim easing, tool models, frame advance, clip ends, fidgets and arrival.
#pragma once

#include <cstdint>

struct AnimationSet;
struct Person;
struct PersonAnimChannel;

// One motion step of person `index` on `channel` (its channel B record, channel number 0). The caller
// scales AnimFrameUnits by MotionScale around the call. Main thread; nothing for a null person or channel.
void UpdatePersonMotion(Person* person, int index, PersonAnimChannel* channel, int channelNumber);
// The tool models on the bones of the person's current level of detail and the animation set of the
// tool in hand (the motion update's form of the channel advance's step).
void RefreshPersonBoneTools(Person& person, int index);
// The last non-zero frame event of the set over the frames from `from` up to (not including) `to`.
uint8_t LastFrameEvent(const Person& person, const AnimationSet* set, float from, float to);
